/*
 * Builds an exception by moving the given strings into its members; the shorter form leaves
 * function and file empty and line at 0.
 */
#include "platform/qzException.h"

#include <utility>

namespace qz {

Exception::Exception(int32_t status, std::string message)
    : status_(status), message_(std::move(message)) {}

Exception::Exception(int32_t status, std::string message, std::string function, std::string file,
                     int line)
    : status_(status),
      message_(std::move(message)),
      function_(std::move(function)),
      file_(std::move(file)),
      line_(line) {}

}  // namespace qz
