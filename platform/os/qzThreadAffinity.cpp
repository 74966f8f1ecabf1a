/*
 * Converts between a 64-bit mask and the cpu_set_t that the affinity calls take, one bit per CPU.
 */
#include "platform/os/qzThreadAffinity.h"

#include <pthread.h>
#include <sched.h>

namespace qz {
namespace os {

bool pinCurrentThread(uint64_t mask) noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < 64; ++cpu) {
    if ((mask >> cpu) & 1u) CPU_SET(cpu, &set);
  }
  return ::pthread_setaffinity_np(::pthread_self(), sizeof(set), &set) == 0;
}

uint64_t currentThreadAffinity() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  uint64_t mask = 0;
  for (int cpu = 0; cpu < 64; ++cpu) {
    // The 64-bit one keeps shifts past bit 31 valid: CPUs 0 and 33 give 0x200000001.
    if (CPU_ISSET(cpu, &set)) mask |= uint64_t{1} << cpu;
  }
  return mask;
}

}  // namespace os
}  // namespace qz
