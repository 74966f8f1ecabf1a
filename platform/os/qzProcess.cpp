#include "platform/os/qzProcess.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace qz {
namespace os {
namespace {

// Liveness through kill(pid, 0): only "no such process" means ended; a process of
// another user answers EPERM and is alive.
bool endedByKill(pid_t pid) {
  if (::kill(pid, 0) == 0) return false;
  return errno == ESRCH;
}

}  // namespace

uint64_t currentProcessId() noexcept {
  return static_cast<uint64_t>(static_cast<uint32_t>(::getpid()));
}

uint64_t currentUserId() noexcept { return static_cast<uint64_t>(::geteuid()); }

bool processHasEnded(uint64_t id) noexcept {
  if (id == 0 || id > static_cast<uint64_t>(INT_MAX)) return true;
  const pid_t pid = static_cast<pid_t>(id);
#ifdef SYS_pidfd_open
  // kill(pid, 0) succeeds for a zombie; a pidfd polls readable as soon as the process
  // has exited, waited for or not.
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    pollfd p{static_cast<int>(fd), POLLIN, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    ::close(static_cast<int>(fd));
    if (rc >= 0) return rc > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
    return endedByKill(pid);
  }
  // ESRCH: no such process. EINVAL (ENOENT on newer kernels): the id names a thread
  // that leads no process, so no process of that id runs.
  if (errno == ESRCH || errno == EINVAL || errno == ENOENT) return true;
#endif
  // No pidfd support (ENOSYS) or no descriptor to spare.
  return endedByKill(pid);
}

}  // namespace os
}  // namespace qz
