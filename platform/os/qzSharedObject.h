// Opening the POSIX shared-memory objects behind the named mutex and the shared memory
// regions: one user's objects, private to that user.
#ifndef QZ_PLATFORM_OS_QZSHAREDOBJECT_H_
#define QZ_PLATFORM_OS_QZSHAREDOBJECT_H_

#include <sys/types.h>

#include <string>

namespace qz {
namespace os {

// The mode every shared object is created with: read and write for its owner only.
constexpr mode_t kSharedObjectMode = 0600;

// True for a POSIX shared-memory name without its leading slash: 1 to 250 characters,
// no '/'.
bool isSharedObjectName(const std::string& name) noexcept;

// Opens the object of this name read-write (close-on-exec), creating it with mode 0600
// whatever the umask when it is absent. /dev/shm is writable by everyone, so a name can
// be taken by another user first: an object that does not belong to the calling
// process's effective user, or is not a regular file, is refused with EACCES, and an
// own object with any other mode is narrowed to 0600 before it is used. Returns the
// descriptor, or -1 with errno set (EINVAL for a name that isSharedObjectName refuses).
int openOwnSharedObject(const std::string& name);

}  // namespace os
}  // namespace qz

#endif  // QZ_PLATFORM_OS_QZSHAREDOBJECT_H_
