// qz::Exception: the one exception type of the platform layer.
//
// Every failure the platform layer reports on purpose (a missing model file, an
// absent backend, a failed tensor check, a bad frame) is a qz::Exception carrying
// a status code and a message. Other exceptions may still pass through from the
// libraries underneath (cv::Exception, std::bad_alloc); callers that want to
// turn every failure into a status catch those too.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace qz {

// Status codes carried by qz::Exception. The values are stable; callers may
// compare against them but should prefer the message for reporting.
enum StatusCode : int32_t {
  kStatusError = 1,        // a failure without a more precise class
  kStatusAssertion = 2,    // an internal consistency check failed
  kStatusBadArgument = 3,  // an argument is out of its documented range
  kStatusNotFound = 4,     // a file, key or name does not exist
  kStatusUnavailable = 5,  // a backend or device is not present
  kStatusBadModel = 6,     // a model file or container cannot be parsed
  kStatusUnsupported = 7,  // a format or operation this layer does not handle
};

class Exception : public std::exception {
 public:
  Exception(int32_t status, std::string message);
  // An exception raised by a failed check: message() is
  // "Assertion failed: <condition>", and the function, file and line are kept.
  Exception(int32_t status, std::string message, std::string function, std::string file, int line);

  int32_t status() const noexcept { return status_; }
  // The plain message, e.g. "This device isn't available.".
  const std::string& message() const noexcept { return message_; }
  // Function, file and line of the failed check; empty / 0 when not given.
  const std::string& function() const noexcept { return function_; }
  const std::string& file() const noexcept { return file_; }
  int line() const noexcept { return line_; }
  // Same text as message().
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int32_t status_;
  std::string message_;
  std::string function_;
  std::string file_;
  int line_ = 0;
};

}  // namespace qz

// Throws qz::Exception(kStatusAssertion, "Assertion failed: <cond>") naming the
// enclosing function, file and line when cond is false.
#define QZ_ASSERT(cond)                                                                        \
  do {                                                                                         \
    if (!(cond))                                                                               \
      throw ::qz::Exception(::qz::kStatusAssertion, std::string("Assertion failed: ") + #cond, \
                            __func__, __FILE__, __LINE__);                                     \
  } while (0)
