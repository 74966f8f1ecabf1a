// Processor topology read from the kernel's sysfs tree.
//
// Only logical CPUs 0 to 63 are counted, so every core's set of logical CPUs fits one
// 64-bit affinity mask. Physical cores are the groups of online CPUs that share a
// package id and a core id; sibling hyperthreads may carry any numbers (Linux usually
// numbers them i and i + N), and each core's mask holds exactly its own CPUs.
#ifndef QZ_PLATFORM_OS_QZCPUTOPOLOGY_H_
#define QZ_PLATFORM_OS_QZCPUTOPOLOGY_H_

#include <cstdint>
#include <string>
#include <vector>

namespace qz {
namespace os {

struct CpuTopology {
  // One affinity mask per physical core (bit n = logical CPU n), ordered by the
  // lowest logical CPU of each core.
  std::vector<uint64_t> coreMasks;
  int32_t logicalProcessors = 0;
  int32_t numaNodes = 0;
  int32_t packages = 0;
};

// Reads <sysfsRoot>/devices/system/cpu/online and, for every online CPU below 64,
// cpuN/topology/physical_package_id and cpuN/topology/core_id; the NUMA node count
// comes from <sysfsRoot>/devices/system/node/online (1 when the kernel has no NUMA
// nodes directory). Returns 0 and fills `out`, or 1 when the CPU list or one of those
// topology files is missing or malformed (then `out` is left untouched).
// `sysfsRoot` is "/sys" on a live system; tests point it at a fake tree.
int32_t readCpuTopology(const std::string& sysfsRoot, CpuTopology* out);

// The four counts of the machine's topology: physical cores, logical processors, NUMA
// nodes and packages. Returns 0 with the counts stored, or 1 with the out-parameters
// untouched when the topology cannot be read.
int32_t queryCpuTopology(int32_t& cores, int32_t& logicalProcessors, int32_t& numaNodes,
                         int32_t& packages, const std::string& sysfsRoot = "/sys");

// Parses a kernel CPU list such as "0-3,8,10-11\n" into a mask of the CPUs below 64
// (higher numbers are dropped). Returns false on malformed text or an empty list.
bool parseCpuList(const std::string& text, uint64_t* mask);

}  // namespace os
}  // namespace qz

#endif  // QZ_PLATFORM_OS_QZCPUTOPOLOGY_H_
