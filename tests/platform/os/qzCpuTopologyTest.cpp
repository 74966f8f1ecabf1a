/*
 * Checks the kernel CPU-list parser and the topology reader, mostly against temporary sysfs trees.
 * A table row supplies the online list and each CPU's package and core ids, FakeSysfs writes them
 * as files, and the reader receives that directory as its root. Core masks are 64-bit, one per
 * physical core, with bit i standing for CPU i. The last test reads the real /sys and so asserts
 * relations between the results instead of exact values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/qzCpuTopology.h"
#include "platform/os/qzOsTestUtil.h"

namespace {

using qztest::FakeCpu;
using qztest::FakeSysfs;
using qztest::packageCpus;

TEST(CpuListTest, ParsesKernelLists) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t mask;
  };
  // "0,2-3" sets bits 0, 2 and 3, which is 1 + 4 + 8 = 0xD. A well-formed list wholly above CPU 63
  // still succeeds, with an empty mask.
  const Case cases[] = {
      {"0\n", true, 0x1},
      {"0-3\n", true, 0xF},
      {"0,2-3", true, 0xD},
      {" 5 \n", true, 0x20},
      {"62-65", true, 0xC000000000000000ull},  // CPUs from 64 on are dropped
      {"64-70", true, 0},
      {"", false, 0},
      {"\n", false, 0},
      {"a", false, 0},
      {"3-1", false, 0},
      {"1,,2", false, 0},
      {"1,", false, 0},
      {"-1", false, 0},
      {"0-", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // The sentinel shows that a failed parse leaves the output untouched; the mask column of a
    // failing row is not used.
    uint64_t mask = 0xDEAD;
    EXPECT_EQ(qz::os::parseCpuList(c.text, &mask), c.ok) << "list \"" << c.text << "\"";
    const uint64_t expected = c.ok ? c.mask : 0xDEAD;
    EXPECT_EQ(mask, expected) << "list \"" << c.text << "\"";
  }
}

TEST(CpuTopologyTest, GroupsCpusIntoPhysicalCores) {
  struct Case {
    const char* name;
    std::string online;
    std::vector<FakeCpu> cpus;
    std::vector<uint64_t> masks;
    int32_t logical;
    int32_t packages;
  };
  // Core ids repeat in each package, so a core is identified by package and core id together.
  // Grouping by core id alone would give 0x5 and 0xA.
  std::vector<FakeCpu> twoPackages = {{0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {3, 1, 1}};
  std::vector<FakeCpu> wide = packageCpus(66, [](int i) { return i; });
  // With i % 4 over eight CPUs, CPUs 0 and 4 share core 0, giving 0x11. With six CPUs only cores 0
  // and 1 get a second thread. Expected masks are ordered by their lowest CPU.
  const Case cases[] = {
      {"4 cores, siblings i and i+4",
       "0-7",
       packageCpus(8, [](int i) { return i % 4; }),
       {0x11, 0x22, 0x44, 0x88},
       8,
       1},
      {"4 cores, siblings side by side",
       "0-7",
       packageCpus(8, [](int i) { return i / 2; }),
       {0x3, 0xC, 0x30, 0xC0},
       8,
       1},
      {"4 cores, no siblings",
       "0-3",
       packageCpus(4, [](int i) { return i; }),
       {0x1, 0x2, 0x4, 0x8},
       4,
       1},
      {"4 cores, 6 threads",
       "0-5",
       packageCpus(6, [](int i) { return i % 4; }),
       {0x11, 0x22, 0x4, 0x8},
       6,
       1},
      {"equal core ids in two packages", "0-3", twoPackages, {0x1, 0x2, 0x4, 0x8}, 4, 2},
      {"offline CPU left out",
       "0-2",
       packageCpus(4, [](int i) { return i; }),
       {0x1, 0x2, 0x4},
       3,
       1},
      {"sparse core ids",
       "0-3",
       packageCpus(4, [](int i) { return 10 * (i % 2); }),
       {0x5, 0xA},
       4,
       1},
      {"CPUs from 64 on are not counted", "0-65", wide, {}, 64, 1},
  };
  for (const Case& c : cases) {
    FakeSysfs sysfs;
    sysfs.cpus(c.online, c.cpus);
    qz::os::CpuTopology topology;
    ASSERT_EQ(qz::os::readCpuTopology(sysfs.root(), &topology), 0) << c.name;
    // The 66-CPU row lists no masks; the disjointness and bit-count checks below cover it.
    if (!c.masks.empty()) {
      EXPECT_EQ(topology.coreMasks, c.masks) << c.name;
    }
    uint64_t all = 0;
    for (uint64_t m : topology.coreMasks) {
      EXPECT_EQ(all & m, 0u) << c.name << ": a CPU belongs to two cores";
      all |= m;
    }
    EXPECT_EQ(__builtin_popcountll(all), c.logical) << c.name;
    EXPECT_EQ(topology.logicalProcessors, c.logical) << c.name;
    EXPECT_EQ(topology.packages, c.packages) << c.name;
    EXPECT_EQ(topology.numaNodes, 1) << c.name << ": no node directory means one node";
  }
}

TEST(CpuTopologyTest, UnreadableTreesReportStatusOneAndLeaveTheOutputAlone) {
  struct Case {
    const char* name;
    std::string online;
    std::vector<FakeCpu> cpus;
  };
  // "64-65" parses but leaves no usable CPU, and "0-4" names CPU 4 although only CPUs 0 to 3 have
  // topology files. Both count as unreadable.
  const Case cases[] = {
      {"no online list", "", packageCpus(4, [](int i) { return i; })},
      {"malformed online list", "0-", packageCpus(4, [](int i) { return i; })},
      {"only CPUs above 63", "64-65", {}},
      {"online CPU without topology", "0-4", packageCpus(4, [](int i) { return i; })},
  };
  for (const Case& c : cases) {
    FakeSysfs sysfs;
    sysfs.cpus(c.online, c.cpus);
    qz::os::CpuTopology topology;
    topology.logicalProcessors = 77;
    EXPECT_EQ(qz::os::readCpuTopology(sysfs.root(), &topology), 1) << c.name;
    EXPECT_EQ(topology.logicalProcessors, 77) << c.name;

    // Negative sentinels cannot be mistaken for counts, so a write on the failure path would show.
    int32_t cores = -5, logical = -5, nodes = -5, packages = -5;
    EXPECT_EQ(qz::os::queryCpuTopology(cores, logical, nodes, packages, sysfs.root()), 1) << c.name;
    EXPECT_EQ(cores, -5) << c.name;
    EXPECT_EQ(packages, -5) << c.name;
  }
  // This tree is written by hand because cpus() takes integer ids and cannot produce malformed
  // text.
  FakeSysfs sysfs;
  sysfs.write("devices/system/cpu/online", "0\n");
  sysfs.write("devices/system/cpu/cpu0/topology/physical_package_id", "0\n");
  sysfs.write("devices/system/cpu/cpu0/topology/core_id", "x\n");
  qz::os::CpuTopology topology;
  EXPECT_EQ(qz::os::readCpuTopology(sysfs.root(), &topology), 1) << "malformed core id";
}

TEST(CpuTopologyTest, QueryCountsCoresThreadsNodesAndPackages) {
  FakeSysfs sysfs;
  // CPUs 6 and 7 join cores 0 and 1 of package 0 across a gap in the list, so six threads share
  // four cores.
  sysfs.cpus("0-3,6-7", {{0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {3, 1, 1}, {6, 0, 0}, {7, 0, 1}});
  sysfs.write("devices/system/node/online", "0-1\n");
  int32_t cores = 0, logical = 0, nodes = 0, packages = 0;
  ASSERT_EQ(qz::os::queryCpuTopology(cores, logical, nodes, packages, sysfs.root()), 0);
  EXPECT_EQ(cores, 4);
  EXPECT_EQ(logical, 6);
  EXPECT_EQ(nodes, 2);
  EXPECT_EQ(packages, 2);
}

TEST(CpuTopologyTest, ReadsThisMachine) {
  qz::os::CpuTopology topology;
  ASSERT_EQ(qz::os::readCpuTopology("/sys", &topology), 0);
  ASSERT_FALSE(topology.coreMasks.empty());
  uint64_t all = 0;
  for (uint64_t m : topology.coreMasks) all |= m;
  EXPECT_EQ(__builtin_popcountll(all), topology.logicalProcessors);
  EXPECT_GE(topology.packages, 1);
  EXPECT_GE(topology.numaNodes, 1);
}

}  // namespace
