// The common base of every exception class of the engine: a message that what()
// returns and a 32-bit code that names the failing piece (a country id, a computed
// set-up status, ...). Derived classes only choose the message and the code.
#ifndef QZ_COMMON_QZEXCEPTION_H_
#define QZ_COMMON_QZEXCEPTION_H_

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

class QzException : public std::exception {
 public:
  QzException(std::string message, int32_t code) : message(std::move(message)), code(code) {}
  ~QzException() override = default;
  QzException(const QzException&) = default;
  QzException& operator=(const QzException&) = default;

  const char* what() const noexcept override { return message.c_str(); }

  std::string message;
  int32_t code;
};

#endif  // QZ_COMMON_QZEXCEPTION_H_
