#include "platform/os/qzSharedObject.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qz {
namespace os {
namespace {

// Closes fd and returns -1 with errno set to `error`.
int refuse(int fd, int error) {
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

bool isSharedObjectName(const std::string& name) noexcept {
  return !name.empty() && name.size() <= 250 && name.find('/') == std::string::npos;
}

int openOwnSharedObject(const std::string& name) {
  if (!isSharedObjectName(name)) {
    errno = EINVAL;
    return -1;
  }
  const std::string path = "/" + name;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kSharedObjectMode);
    if (fd >= 0) break;
    if (errno != EEXIST) return -1;
    fd = ::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0 && errno != ENOENT) return -1;
    // Removed between the two calls: try again.
  }
  if (fd < 0) {
    errno = EAGAIN;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) return refuse(fd, errno);
  // Another user's object could be written by that user, and whoever writes the mutex or
  // the table can stall or misdirect this process: never use one.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return refuse(fd, EACCES);
  // The umask may have narrowed a new object's mode; an own object left wider by an
  // earlier program is narrowed too.
  if ((st.st_mode & 07777) != kSharedObjectMode && ::fchmod(fd, kSharedObjectMode) != 0) {
    return refuse(fd, errno);
  }
  return fd;
}

}  // namespace os
}  // namespace qz
