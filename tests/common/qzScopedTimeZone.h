// Sets the process time zone (TZ) for the life of the object and restores the previous one
// afterwards, so tests of local-time conversions do not depend on the machine's zone.
#ifndef QZ_TESTS_ENGINE_QZSCOPEDTIMEZONE_H_
#define QZ_TESTS_ENGINE_QZSCOPEDTIMEZONE_H_

#include <cstdlib>
#include <ctime>
#include <string>

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool hadOld_ = false;
  std::string old_;
};

#endif  // QZ_TESTS_ENGINE_QZSCOPEDTIMEZONE_H_
