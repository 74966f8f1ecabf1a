// Process identity and liveness, and the user a process runs as.
#ifndef QZ_PLATFORM_OS_QZPROCESS_H_
#define QZ_PLATFORM_OS_QZPROCESS_H_

#include <cstdint>

namespace qz {
namespace os {

// The calling process's id, zero-extended to 64 bits.
uint64_t currentProcessId() noexcept;

// The calling process's effective user id: the user whose rights it uses, and who owns
// the shared objects it creates.
uint64_t currentUserId() noexcept;

// True when no running process has this id. A zombie (ended, not yet waited for)
// counts as ended. Ids that cannot name a process (0, or above the pid_t range) count
// as ended. Uses a pidfd when the kernel offers one and falls back to kill(pid, 0);
// a process that exists but belongs to another user counts as running.
bool processHasEnded(uint64_t pid) noexcept;

}  // namespace os
}  // namespace qz

#endif  // QZ_PLATFORM_OS_QZPROCESS_H_
