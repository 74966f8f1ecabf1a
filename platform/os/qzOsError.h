// The one exception type of the OS layer: a failed system call, with its errno and a
// message naming the call and the object it was made on.
#ifndef QZ_PLATFORM_OS_QZOSERROR_H_
#define QZ_PLATFORM_OS_QZOSERROR_H_

#include <stdexcept>
#include <string>

namespace qz {
namespace os {

class OsError : public std::runtime_error {
 public:
  OsError(const std::string& what, int error);
  // The errno of the failed call (0 when the failure was not a system call's).
  int error() const noexcept { return error_; }

 private:
  int error_;
};

}  // namespace os
}  // namespace qz

#endif  // QZ_PLATFORM_OS_QZOSERROR_H_
