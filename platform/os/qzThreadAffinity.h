// Pinning of the calling thread to a set of logical CPUs.
#ifndef QZ_PLATFORM_OS_QZTHREADAFFINITY_H_
#define QZ_PLATFORM_OS_QZTHREADAFFINITY_H_

#include <cstdint>

namespace qz {
namespace os {

// Restricts the calling thread (only it, not the process) to the logical CPUs whose
// bits are set in `mask` (bit n = CPU n). False when the system refused (a mask naming
// no CPU the thread may use, for instance); the affinity is then unchanged.
bool pinCurrentThread(uint64_t mask) noexcept;

// The calling thread's affinity (the CPUs it may run on: its own set within the
// process's cpuset) as a mask of CPUs 0 to 63 (0 if it cannot be read).
uint64_t currentThreadAffinity() noexcept;

}  // namespace os
}  // namespace qz

#endif  // QZ_PLATFORM_OS_QZTHREADAFFINITY_H_
