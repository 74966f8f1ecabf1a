/*
 * Builds the exception text, appending the errno's description only when the error is nonzero.
 */
#include "platform/os/qzOsError.h"

#include <system_error>

namespace qz {
namespace os {

OsError::OsError(const std::string& what, int error)
    : std::runtime_error(error != 0 ? what + ": " + std::generic_category().message(error) : what),
      error_(error) {}

}  // namespace os
}  // namespace qz
