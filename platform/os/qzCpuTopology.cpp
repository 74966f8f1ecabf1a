/*
 * Turns the kernel's text files about processors into counts and per-core affinity masks. Each
 * file is read whole, trimmed and parsed strictly, so a stray character fails the parse instead of
 * yielding a partial number. The online list decides which CPUs are visited; each one's package
 * and core ids then pick the mask its bit joins. Results are built in locals and handed over only
 * on success, which keeps the caller's output intact after a failure.
 */
#include "platform/os/qzCpuTopology.h"

#include <cctype>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>

namespace qz {
namespace os {
namespace {

// Ids above this are treated as malformed text rather than parsed into huge ranges.
constexpr uint64_t kMaxListedId = 1u << 20;

bool readFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Accepts digits only, so signs, blanks and an empty string fail. The limit is checked after every
// digit, so v is at most kMaxListedId before the next multiplication and cannot overflow, however
// long the text.
bool parseUnsigned(const std::string& s, uint64_t* value) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > kMaxListedId) return false;
  }
  *value = v;
  return true;
}

// A kernel id list ("0-3,8,10-11"): calls `use(id)` for every listed id.
template <typename Use>
bool parseIdList(const std::string& text, Use use) {
  const std::string list = trim(text);
  if (list.empty()) return false;
  std::stringstream items(list);
  std::string item;
  // Ids are passed to `use` as each item is parsed, so "0-3,x" reports 0 to 3 before returning
  // false. Callers must discard what they gathered on failure.
  while (std::getline(items, item, ',')) {
    const std::size_t dash = item.find('-');
    uint64_t first = 0, last = 0;
    if (dash == std::string::npos) {
      if (!parseUnsigned(item, &first)) return false;
      last = first;
    } else if (!parseUnsigned(item.substr(0, dash), &first) ||
               !parseUnsigned(item.substr(dash + 1), &last) || last < first) {
      return false;
    }
    for (uint64_t id = first; id <= last; ++id) use(id);
  }
  // A trailing comma leaves an empty last item that getline does not return.
  return list.back() != ',';
}

// A decimal id as sysfs writes it; package ids may be -1 where the platform has none.
bool readSignedId(const std::string& path, int64_t* id) {
  std::string text;
  if (!readFile(path, &text)) return false;
  std::string s = trim(text);
  bool negative = false;
  // The sign is removed first because parseUnsigned refuses it: "-1" becomes "1" and is negated
  // below, while a lone "-" leaves an empty string and fails.
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.erase(0, 1);
  }
  uint64_t v = 0;
  if (!parseUnsigned(s, &v)) return false;
  *id = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

}  // namespace

bool parseCpuList(const std::string& text, uint64_t* mask) {
  uint64_t m = 0;
  if (!parseIdList(text, [&m](uint64_t id) {
        // Shifting a 64-bit value by 64 or more is undefined, hence the test. A list such as
        // "64-70" therefore succeeds with mask 0, which readCpuTopology rejects.
        if (id < 64) m |= uint64_t{1} << id;
      })) {
    return false;
  }
  *mask = m;
  return true;
}

int32_t readCpuTopology(const std::string& sysfsRoot, CpuTopology* out) {
  const std::string cpuDir = sysfsRoot + "/devices/system/cpu/";
  std::string text;
  uint64_t online = 0;
  if (!readFile(cpuDir + "online", &text) || !parseCpuList(text, &online) || online == 0) {
    return 1;
  }

  CpuTopology topology;
  std::vector<std::pair<int64_t, int64_t>> coreKeys;  // (package, core) per entry of coreMasks
  std::set<int64_t> packages;
  for (int cpu = 0; cpu < 64; ++cpu) {
    const uint64_t bit = uint64_t{1} << cpu;
    if ((online & bit) == 0) continue;
    const std::string topo = cpuDir + "cpu" + std::to_string(cpu) + "/topology/";
    int64_t package = 0, core = 0;
    if (!readSignedId(topo + "physical_package_id", &package) ||
        !readSignedId(topo + "core_id", &core)) {
      return 1;
    }
    packages.insert(package);
    // The package is part of the key because core ids can repeat between packages. With CPUs 0 to
    // 3 on cores 0, 1, 0, 1 of one package, the masks become 0b0101 and 0b1010. New keys are
    // appended to both vectors together, so index i means the same core in each.
    std::size_t i = 0;
    while (i < coreKeys.size() && coreKeys[i] != std::make_pair(package, core)) ++i;
    if (i == coreKeys.size()) {
      coreKeys.emplace_back(package, core);
      topology.coreMasks.push_back(0);
    }
    topology.coreMasks[i] |= bit;
    ++topology.logicalProcessors;
  }
  topology.packages = static_cast<int32_t>(packages.size());

  // A kernel built without NUMA support has no node directory: one node.
  int32_t nodes = 0;
  // Counts listed ids, not the highest one: "0,2" gives 2. A malformed list also falls back to one
  // node, dropping any partial count.
  if (readFile(sysfsRoot + "/devices/system/node/online", &text) &&
      parseIdList(text, [&nodes](uint64_t) { ++nodes; })) {
    topology.numaNodes = nodes;
  } else {
    topology.numaNodes = 1;
  }
  *out = std::move(topology);
  return 0;
}

int32_t queryCpuTopology(int32_t& cores, int32_t& logicalProcessors, int32_t& numaNodes,
                         int32_t& packages, const std::string& sysfsRoot) {
  CpuTopology topology;
  if (readCpuTopology(sysfsRoot, &topology) != 0) return 1;
  cores = static_cast<int32_t>(topology.coreMasks.size());
  logicalProcessors = topology.logicalProcessors;
  numaNodes = topology.numaNodes;
  packages = topology.packages;
  return 0;
}

}  // namespace os
}  // namespace qz
