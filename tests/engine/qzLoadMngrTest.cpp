#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/qzLoadMngr.h"
#include "platform/os/qzCpuTopology.h"
#include "platform/os/qzNamedMutex.h"
#include "platform/os/qzOsError.h"
#include "platform/os/qzOsTestUtil.h"
#include "platform/os/qzProcess.h"
#include "platform/os/qzSharedMemory.h"
#include "platform/os/qzThreadAffinity.h"

namespace {

using qztest::FakeCpu;
using qztest::FakeSysfs;
using qztest::packageCpus;
using qztest::runInChild;
using qztest::startChild;
using qztest::waitChild;

const std::vector<uint64_t> kSplitSiblingMasks = {0x11, 0x22, 0x44, 0x88};

// Each test gets shared objects of its own and, by default, a fake four-core machine
// whose sibling threads are numbered i and i + 4.
class LoadMngrTest : public ::testing::Test {
 protected:
  LoadMngrTest() {
    machine.cpus("0-7", packageCpus(8, [](int i) { return i % 4; }));
  }

  QzLoadMngrConfig config(const std::string& sysfsRoot = std::string()) const {
    QzLoadMngrConfig c;
    c.mutexName = names.mutex;
    c.tableName = names.table;
    c.sysfsRoot = sysfsRoot.empty() ? machine.root() : sysfsRoot;
    return c;
  }

  // The table as the test sees it, mapped apart from any manager. Read it only while
  // no other process works on it.
  QzSharedCoreTable& table() {
    if (!view) view.reset(new qz::os::SharedMemoryRegion(names.table, sizeof(QzSharedCoreTable)));
    return *static_cast<QzSharedCoreTable*>(view->data());
  }

  // The use counts of the cores of table t (first coreCount of them).
  static std::vector<uint64_t> countsIn(const QzSharedCoreTable& t) {
    std::vector<uint64_t> counts;
    for (std::size_t i = 0; i < QzLoadMngr::coreLimit(t); ++i)
      counts.push_back(t.cores[i].useCount);
    return counts;
  }
  // The per-core counters of the record of `pid` in table t (first coreCount of them);
  // empty when the process has no record.
  static std::vector<uint64_t> recordOfIn(const QzSharedCoreTable& t, uint64_t pid) {
    for (const QzProcessRecord& r : t.processes) {
      if (r.pid == pid) {
        return std::vector<uint64_t>(r.perCoreUse, r.perCoreUse + QzLoadMngr::coreLimit(t));
      }
    }
    return {};
  }

  // The same, read from the test's own view of the table.
  std::vector<uint64_t> useCounts() { return countsIn(table()); }
  std::vector<uint64_t> recordOf(uint64_t pid) { return recordOfIn(table(), pid); }

  int recordsOf(uint64_t pid) {
    int n = 0;
    for (const QzProcessRecord& r : table().processes) n += r.pid == pid;
    return n;
  }

  qztest::SharedNames names;
  FakeSysfs machine;
  std::unique_ptr<qz::os::SharedMemoryRegion> view;
};

// The processor topology decides the core records the first manager writes.
TEST_F(LoadMngrTest, DescribesTheCoresOfTheTopologyOnAFreshTable) {
  struct Case {
    const char* name;
    std::string online;
    std::vector<FakeCpu> cpus;
    std::vector<uint64_t> masks;
  };
  const Case cases[] = {
      {"4 cores / 8 threads, siblings i and i+4", "0-7",
       packageCpus(8, [](int i) { return i % 4; }), kSplitSiblingMasks},
      {"4 cores / 8 threads, siblings side by side",
       "0-7",
       packageCpus(8, [](int i) { return i / 2; }),
       {0x3, 0xC, 0x30, 0xC0}},
      {"4 cores / 4 threads", "0-3", packageCpus(4, [](int i) { return i; }), {0x1, 0x2, 0x4, 0x8}},
      {"4 cores / 6 threads", "0-5", packageCpus(6, [](int i) { return i % 4; }), {}},
      {"3 cores / 6 threads of 3, 2 and 1",
       "0-5",
       packageCpus(6, [](int i) { return i < 3 ? 0 : (i < 5 ? 1 : 2); }),
       {}},
      {"unreadable topology", "", {}, {}},
  };
  for (const Case& c : cases) {
    qztest::SharedNames own;
    FakeSysfs sysfs;
    sysfs.cpus(c.online, c.cpus);
    QzLoadMngrConfig cfg{own.mutex, own.table, sysfs.root()};
    QzLoadMngr manager(cfg);
    QzSharedCoreTable& t = *manager.table();
    ASSERT_EQ(t.coreCount, c.masks.size()) << c.name;
    for (std::size_t i = 0; i < c.masks.size(); ++i) {
      EXPECT_EQ(t.cores[i].mask, c.masks[i]) << c.name << ", core " << i;
      EXPECT_EQ(t.cores[i].useCount, 0u) << c.name << ", core " << i;
    }
    if (c.masks.empty()) {
      for (auto op :
           {+[](QzLoadMngr& m) { m.leaseLeastUsedCore(); },
            +[](QzLoadMngr& m) { m.leaseCore(0x1); }, +[](QzLoadMngr& m) { m.releaseCore(0x1); }}) {
        try {
          op(manager);
          ADD_FAILURE() << c.name << ": no exception without cores";
        } catch (const QzLoadMngrException& e) {
          EXPECT_EQ(e.code, kQzLoadMngrNoCpuInfo) << c.name;
          EXPECT_STREQ(e.what(), "CPU information is unavailable.") << c.name;
        }
        EXPECT_TRUE(manager.mutex().try_lock()) << c.name << ": mutex left locked by a throw";
        manager.mutex().unlock();
      }
    }
  }
}

// Only cores whose logical CPUs all lie in the allowed set (the CPUs the leasing thread may
// run on) are chosen from; the cores of these tables hold CPUs 2i and 2i + 1.
TEST_F(LoadMngrTest, ChoosesTheLeastUsedAllowedCoreWithTiesToTheLowerIndex) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  constexpr int kNone = -1;
  struct Case {
    std::vector<uint64_t> counts;
    uint64_t allowed;
    int chosen;
  };
  const Case cases[] = {
      {{2, 1, 1, 3}, kMax, 1},      {{0, 0, 0, 0}, kMax, 0},
      {{2, 1, 1}, kMax, 1},         {{7}, kMax, 0},
      {{3, 2, 1, 0}, kMax, 3},      {{kMax, 0}, kMax, 1},
      {{1, kMax}, kMax, 0},         {{0, 0, 0, 0}, 0xF0, 2},  // taskset -c 4-7
      {{0, 5, 1, 0}, 0xFC, 3},                                // core 0 outside the set
      {{0, 0, 0, 0}, 0x7, 0},                                 // core 1 only half inside
      {{4, 0, 0, 0}, 0x7, 0},                                 // ... so core 0 although it is busier
      {{0, 0, 0, 0}, 0x6, kNone},                             // no core wholly inside
      {{0, 0, 0, 0}, 0xF00, kNone},                           // CPUs of no core
      {{0, 0, 0, 0}, 0, kNone},                               // affinity unreadable
  };
  for (const Case& c : cases) {
    QzSharedCoreTable t{};
    t.coreCount = c.counts.size();
    for (std::size_t i = 0; i < c.counts.size(); ++i)
      t.cores[i] = {uint64_t{3} << (2 * i), c.counts[i]};
    const std::string row =
        "counts " + ::testing::PrintToString(c.counts) + ", allowed " + std::to_string(c.allowed);
    if (c.chosen == kNone) {
      try {
        QzLoadMngr::chooseCore(t, c.allowed);
        ADD_FAILURE() << row << ": a core was chosen";
      } catch (const QzLoadMngrException& e) {
        EXPECT_EQ(e.code, kQzLoadMngrNoCpuInfo) << row;
      }
      continue;
    }
    EXPECT_EQ(QzLoadMngr::chooseCore(t, c.allowed), uint64_t{3} << (2 * c.chosen)) << row;
  }
  QzSharedCoreTable empty{};
  EXPECT_THROW(QzLoadMngr::chooseCore(empty), QzLoadMngrException);
}

// A lease restricted to an allowed set that excludes core 0 takes the least-used core of the
// others, and a set without a whole core leases nothing.
TEST_F(LoadMngrTest, LeasesOnlyCoresInsideTheAllowedSet) {
  QzLoadMngr manager(config());  // cores 0x11, 0x22, 0x44, 0x88
  EXPECT_EQ(manager.leaseLeastUsedCore(0xEE), 0x22u);
  EXPECT_EQ(manager.leaseLeastUsedCore(0xEE), 0x44u);
  EXPECT_EQ(manager.leaseLeastUsedCore(0xCC), 0x88u);
  EXPECT_THROW(manager.leaseLeastUsedCore(0x0F), QzLoadMngrException);
  EXPECT_EQ(useCounts(), (std::vector<uint64_t>{0, 1, 1, 1}));
  EXPECT_EQ(recordOf(manager.processId()), (std::vector<uint64_t>{0, 1, 1, 1}));
  EXPECT_EQ(manager.leaseLeastUsedCore(), 0x11u);
}

TEST_F(LoadMngrTest, LeasesAndReleasesCountInTheCoreAndTheOwnRecord) {
  struct Step {
    char op;  // 'L' lease, 'R' release, 'C' lease the least-used core
    uint64_t mask;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<uint64_t> counts;
  };
  const Case cases[] = {
      {"lease then release", {{'L', 0x44}, {'R', 0x44}}, {0, 0, 0, 0}},
      {"two leases", {{'L', 0x44}, {'L', 0x44}}, {0, 0, 2, 0}},
      {"release at zero stays zero", {{'R', 0x22}}, {0, 0, 0, 0}},
      {"release below the own count", {{'L', 0x22}, {'R', 0x22}, {'R', 0x22}}, {0, 0, 0, 0}},
      {"mask of no core", {{'L', 0x1}, {'R', 0x100}, {'L', 0}}, {0, 0, 0, 0}},
      {"least used three times", {{'C', 0}, {'C', 0}, {'C', 0}}, {1, 1, 1, 0}},
      {"least used after leases", {{'L', 0x11}, {'L', 0x22}, {'C', 0}}, {1, 1, 1, 0}},
      {"fifth lease wraps round", {{'C', 0}, {'C', 0}, {'C', 0}, {'C', 0}, {'C', 0}}, {2, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    qztest::SharedNames own;
    QzLoadMngr manager(QzLoadMngrConfig{own.mutex, own.table, machine.root()});
    QzSharedCoreTable& t = *manager.table();
    for (const Step& s : c.steps) {
      if (s.op == 'L') manager.leaseCore(s.mask);
      if (s.op == 'R') manager.releaseCore(s.mask);
      if (s.op == 'C') manager.leaseLeastUsedCore();
    }
    const QzProcessRecord* mine = nullptr;
    for (const QzProcessRecord& r : t.processes) {
      if (r.pid == manager.processId()) mine = &r;
    }
    ASSERT_NE(mine, nullptr) << c.name;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(t.cores[i].useCount, c.counts[i]) << c.name << ", core " << i;
      EXPECT_EQ(mine->perCoreUse[i], c.counts[i]) << c.name << ", own record, core " << i;
      EXPECT_EQ(t.cores[i].mask, kSplitSiblingMasks[i]) << c.name << ", core " << i;
    }
  }
}

// The guard gives back the extra lease it holds, also when the caller's later steps throw.
TEST_F(LoadMngrTest, LeaseGuardGivesItsLeaseBack) {
  QzLoadMngr manager(config());
  try {
    CoreLeaseGuard guard(&manager, manager.leaseLeastUsedCore());
    EXPECT_EQ(useCounts(), (std::vector<uint64_t>{1, 0, 0, 0}));
    throw std::runtime_error("a later step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(useCounts(), (std::vector<uint64_t>{0, 0, 0, 0}));
  EXPECT_EQ(recordOf(manager.processId()), (std::vector<uint64_t>{0, 0, 0, 0}));
}

// Two processes on one table: the first describes the cores; the second keeps them
// although its own topology differs, and its leases count alongside the first's.
TEST_F(LoadMngrTest, ProcessesShareOneTable) {
  QzLoadMngr parent(config());
  parent.leaseLeastUsedCore();
  FakeSysfs other;
  other.cpus("0-1", packageCpus(2, [](int i) { return i; }));
  qztest::Signal leased;
  qztest::Signal done;
  const pid_t child = startChild([&] {
    QzLoadMngr manager(config(other.root()));
    const bool first = manager.leaseLeastUsedCore() == 0x22;
    const bool second = manager.leaseLeastUsedCore() == 0x44;
    leased.notify();
    done.wait();
    return first && second ? 0 : 1;
  });
  ASSERT_TRUE(leased.wait());
  EXPECT_EQ(table().coreCount, 4u);
  EXPECT_EQ(table().cores[1].mask, 0x22u);
  EXPECT_EQ(useCounts(), (std::vector<uint64_t>{1, 1, 1, 0}));
  EXPECT_EQ(recordOf(static_cast<uint64_t>(child)), (std::vector<uint64_t>{0, 1, 1, 0}));
  EXPECT_EQ(recordOf(parent.processId()), (std::vector<uint64_t>{1, 0, 0, 0}));
  EXPECT_EQ(parent.leaseLeastUsedCore(), 0x88u);
  done.notify();
  EXPECT_EQ(waitChild(child), 0);
  // The child returned from its body: its manager was destroyed and gave its leases back.
  EXPECT_EQ(useCounts(), (std::vector<uint64_t>{1, 0, 0, 1}));
  EXPECT_EQ(recordsOf(static_cast<uint64_t>(child)), 0);
}

// Engines in several processes lease at the same time: the choice and the lease happen
// under one lock, so no two of them take the same least-used core.
TEST_F(LoadMngrTest, ConcurrentLeasesSpreadOverTheCores) {
  { QzLoadMngr describe(config()); }
  qztest::Signal go;
  std::vector<pid_t> children;
  std::vector<qztest::Signal> leased(4);
  qztest::Signal finish;
  for (int c = 0; c < 4; ++c) {
    children.push_back(startChild([&, c] {
      QzLoadMngr manager(config());
      go.wait();
      for (int i = 0; i < 200; ++i) manager.releaseCore(manager.leaseLeastUsedCore());
      manager.leaseLeastUsedCore();
      leased[c].notify();
      finish.wait();
      return 0;
    }));
  }
  go.notify(4);
  for (qztest::Signal& s : leased) ASSERT_TRUE(s.wait());
  EXPECT_EQ(useCounts(), (std::vector<uint64_t>{1, 1, 1, 1}));
  finish.notify(4);
  for (pid_t pid : children) EXPECT_EQ(waitChild(pid), 0);
  EXPECT_EQ(useCounts(), (std::vector<uint64_t>{0, 0, 0, 0}));
}

// A process killed while it holds leases: the next manager gives them back, whether the
// process was waited for or is still a zombie.
TEST_F(LoadMngrTest, NextManagerReapsAKilledProcess) {
  for (const bool waited : {false, true}) {
    qztest::SharedNames own;
    QzLoadMngrConfig cfg{own.mutex, own.table, machine.root()};
    QzLoadMngr parent(cfg);
    parent.leaseCore(0x44);
    qztest::Signal leased;
    const pid_t child = startChild([&] {
      QzLoadMngr manager(cfg);
      manager.leaseCore(0x44);
      manager.leaseCore(0x44);
      leased.notify();
      ::pause();
      return 0;
    });
    ASSERT_TRUE(leased.wait());
    EXPECT_EQ(parent.table()->cores[2].useCount, 3u);
    ::kill(child, SIGKILL);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | (waited ? 0 : WNOWAIT)),
              0);

    EXPECT_EQ(runInChild([&] {
                QzLoadMngr next(cfg);
                return 0;
              }),
              0);
    EXPECT_EQ(parent.table()->cores[2].useCount, 1u) << (waited ? "waited" : "zombie");
    int childRecords = 0;
    for (const QzProcessRecord& r : parent.table()->processes)
      childRecords += r.pid == uint64_t(child);
    EXPECT_EQ(childRecords, 0) << (waited ? "waited" : "zombie");
    if (!waited) waitChild(child);
  }
}

// A process killed while it holds the mutex blocks nobody; its leases are reaped.
TEST_F(LoadMngrTest, AProcessKilledHoldingTheMutexBlocksNobody) {
  QzLoadMngr parent(config());
  qztest::Signal holding;
  const pid_t child = startChild([&] {
    QzLoadMngr manager(config());
    manager.leaseCore(0x22);
    manager.mutex().lock();
    holding.notify();
    ::pause();
    return 0;
  });
  ASSERT_TRUE(holding.wait());
  ::kill(child, SIGKILL);
  EXPECT_EQ(waitChild(child), 1000 + SIGKILL);
  // In a child with a time-out, so that a hang fails the test instead of blocking it.
  EXPECT_EQ(runInChild(
                [&] {
                  QzLoadMngr next(config());
                  return next.leaseLeastUsedCore() == 0x11 ? 0 : 1;
                },
                10),
            0);
  EXPECT_EQ(useCounts(), (std::vector<uint64_t>{0, 0, 0, 0}));
  EXPECT_EQ(parent.leaseLeastUsedCore(), 0x11u);
}

// Whatever another process wrote into coreCount, no loop reaches past the 64 records.
TEST_F(LoadMngrTest, ACoreCountAbove64IsReadAs64) {
  const pid_t ended = startChild([] { return 0; });
  ASSERT_EQ(waitChild(ended), 0);
  QzSharedCoreTable& t = table();
  t.coreCount = 1000;
  for (std::size_t i = 0; i < 64; ++i) t.cores[i] = {uint64_t{1} << i, 5};
  t.cores[40].useCount = 3;
  // Read as core records, these process-record bytes would be a core of count 0.
  t.processes[0].pid = 0;
  t.processes[63].pid = static_cast<uint64_t>(ended);
  for (uint64_t& use : t.processes[63].perCoreUse) use = 2;

  QzLoadMngr manager(config());
  EXPECT_EQ(t.coreCount, 1000u) << "a described table is left as it is";
  EXPECT_EQ(t.processes[63].pid, 0u) << "the ended process was not reaped";
  EXPECT_EQ(t.cores[40].useCount, 1u);
  EXPECT_EQ(t.cores[63].useCount, 3u);
  EXPECT_EQ(manager.leaseLeastUsedCore(), uint64_t{1} << 40);
  manager.leaseCore(uint64_t{1} << 63);
  manager.releaseCore(uint64_t{1} << 63);
  EXPECT_EQ(t.cores[63].useCount, 3u);
}

// With all 64 process records taken by live processes, a process still leases and
// releases through the core records, and leaves the others' records alone.
TEST_F(LoadMngrTest, WorksWithoutAProcessRecord) {
  QzSharedCoreTable& t = table();
  const uint64_t live = static_cast<uint64_t>(::getppid());
  for (QzProcessRecord& r : t.processes) {
    r.pid = live;
    r.perCoreUse[3] = 1;
  }
  {
    QzLoadMngr manager(config());
    EXPECT_EQ(recordsOf(manager.processId()), 0);
    EXPECT_EQ(manager.leaseLeastUsedCore(), 0x11u);
    EXPECT_EQ(manager.leaseLeastUsedCore(), 0x22u);
    manager.releaseCore(0x22);
    EXPECT_EQ(useCounts(), (std::vector<uint64_t>{1, 0, 0, 0}));
  }
  // Not in a record, the remaining lease stays counted after the manager is gone.
  EXPECT_EQ(useCounts(), (std::vector<uint64_t>{1, 0, 0, 0}));
  for (const QzProcessRecord& r : t.processes) {
    EXPECT_EQ(r.pid, live);
    EXPECT_EQ(r.perCoreUse[3], 1u);
    EXPECT_EQ(r.perCoreUse[0], 0u);
  }
}

TEST_F(LoadMngrTest, ConstructionFailuresReportTheirCodeAndLeaveNothingLocked) {
  QzLoadMngrConfig badTable = config();
  badTable.tableName = "no/such/dir";
  try {
    QzLoadMngr manager(badTable);
    ADD_FAILURE() << "a table that cannot be created was accepted";
  } catch (const QzLoadMngrException& e) {
    EXPECT_EQ(e.code, kQzLoadMngrNoSharedMemory);
    EXPECT_STREQ(e.what(), "Can't get information about shared memory.");
  }
  qz::os::NamedRecursiveMutex mutex(names.mutex);
  EXPECT_EQ(runInChild([&] { return qz::os::NamedRecursiveMutex(names.mutex).try_lock() ? 0 : 1; }),
            0);

  QzLoadMngrConfig badMutex = config();
  badMutex.mutexName = "no/such/dir";
  EXPECT_THROW(QzLoadMngr manager(badMutex), qz::os::OsError);
}

// Each user leases from a table of its own. While this user's table holds a lease, a process
// of another user leases and releases a core: it cannot open this user's objects, it gets a
// fresh table of its own (so the core this user leased is free there), and this user's table
// is left as it was. The names are the test's own, in the per-user form of the default names.
TEST_F(LoadMngrTest, AnotherUserLeasesFromATableOfItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  ASSERT_EQ(::chmod(machine.root().c_str(), 0755), 0);  // the other user reads the fake machine
  const std::string mutexBase = qztest::uniqueName("user-mutex");
  const std::string tableBase = qztest::uniqueName("user-table");
  // Both users' objects go when the test ends, passed or not.
  struct Cleanup {
    std::vector<std::string> names;
    ~Cleanup() {
      for (const std::string& name : names) qz::os::SharedMemoryRegion::remove(name);
    }
  } cleanup;
  for (const std::string& base : {mutexBase, tableBase}) {
    for (const uid_t user : {::geteuid(), qztest::kOtherUser}) {
      cleanup.names.push_back(base + "." + std::to_string(user));
    }
  }

  const QzLoadMngrConfig mine{userSharedObjectName(mutexBase), userSharedObjectName(tableBase),
                              machine.root()};
  QzLoadMngr manager(mine);
  ASSERT_EQ(manager.leaseLeastUsedCore(), 0x11u);
  const int result = runInChild([&] {
    if (!qztest::becomeOtherUser()) return qztest::kCannotSwitchUser;
    const QzLoadMngrConfig defaults;
    if (defaults.mutexName != "QZSharedMutex.65534" ||
        defaults.tableName != "QZSharedMemory.65534") {
      return 1;
    }
    try {
      QzLoadMngr theirs(mine);
      return 2;
    } catch (const std::exception&) {
      // Mode 0600: the first user's mutex is out of reach.
    }
    QzLoadMngr own(QzLoadMngrConfig{userSharedObjectName(mutexBase),
                                    userSharedObjectName(tableBase), machine.root()});
    const uint64_t mask = own.leaseLeastUsedCore();
    if (mask != 0x11) return 3;
    own.releaseCore(mask);
    return countsIn(*own.table()) == std::vector<uint64_t>{0, 0, 0, 0} ? 0 : 4;
  });
  if (result == qztest::kCannotSwitchUser) GTEST_SKIP() << "this process may not change its user";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(countsIn(*manager.table()), (std::vector<uint64_t>{1, 0, 0, 0}));
  int records = 0;
  for (const QzProcessRecord& r : manager.table()->processes) records += r.pid != 0;
  EXPECT_EQ(records, 1) << "a process of the other user registered in this user's table";
  for (const std::string& base : {mutexBase, tableBase}) {
    struct stat st;
    const std::string other = base + "." + std::to_string(qztest::kOtherUser);
    ASSERT_EQ(::stat(qztest::sharedObjectPath(other).c_str(), &st), 0) << other;
    EXPECT_EQ(st.st_uid, qztest::kOtherUser) << other;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << other;
  }
}

// The engine pins the thread that leased to the leased core's CPUs.
TEST_F(LoadMngrTest, PinningToALeasedCoreGivesThatCoresAffinity) {
  const uint64_t allowed = qz::os::currentThreadAffinity();
  for (const std::string& root : {std::string("/sys"), machine.root()}) {
    qztest::SharedNames own;
    QzLoadMngr manager(QzLoadMngrConfig{own.mutex, own.table, root});
    if (manager.table()->coreCount == 0) continue;  // a machine with mixed cores
    for (int lease = 0; lease < 2; ++lease) {
      uint64_t mask = 0, seen = 0;
      std::thread([&] {
        mask = manager.leaseLeastUsedCore();
        if ((mask & ~allowed) == 0) qz::os::pinCurrentThread(mask);
        seen = qz::os::currentThreadAffinity();
      }).join();
      if ((mask & ~allowed) != 0) continue;  // CPUs this process may not use
      EXPECT_EQ(seen, mask) << root << ", lease " << lease;
    }
  }
}

// The process-wide manager: built once, given back at exit, and harmless afterwards.
TEST_F(LoadMngrTest, ProcessWideManagerReturnsItsLeasesWhenTheProcessLeaves) {
  // In children, so that this test process keeps no process-wide manager.
  EXPECT_EQ(runInChild([&] {
              if (!QzLoadMngr::configureInstance(config())) return 1;
              QzLoadMngr* manager = QzLoadMngr::instance();
              if (QzLoadMngr::instance() != manager) return 2;
              if (QzLoadMngr::configureInstance(config())) return 3;
              manager->leaseLeastUsedCore();
              std::exit(0);  // runs the exit handlers, unlike the helper's _exit
            }),
            0);
  // The table and its mutex stay in /dev/shm for the next process, with no lease left.
  for (const std::string& name : {names.mutex, names.table}) {
    EXPECT_TRUE(std::filesystem::exists("/dev/shm/" + name)) << name;
  }
  EXPECT_EQ(useCounts(), (std::vector<uint64_t>{0, 0, 0, 0}));
  for (const QzProcessRecord& r : table().processes) EXPECT_EQ(r.pid, 0u);

  EXPECT_EQ(runInChild([&] {
              QzLoadMngr::configureInstance(config());
              QzLoadMngr* manager = QzLoadMngr::instance();
              const uint64_t mask = manager->leaseLeastUsedCore();
              QzLoadMngr::shutdownInstance();
              // Released after the manager is gone: nothing happens, nothing is touched.
              QzLoadMngr::releaseLease(manager, mask);
              try {
                QzLoadMngr::instance();
                return 4;
              } catch (const QzLoadMngrException& e) {
                return e.code == kQzLoadMngrUnknownError ? 0 : 5;
              }
            }),
            0);
  EXPECT_EQ(useCounts(), (std::vector<uint64_t>{0, 0, 0, 0}));
}

// Unloading the library that holds the process-wide manager gives its leases back
// while the process goes on.
TEST_F(LoadMngrTest, UnloadingTheLibraryReturnsItsLeases) {
  void* library = ::dlopen(QZ_LOADMNGR_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using LeaseOne = int (*)(const char*, const char*, const char*);
  const LeaseOne leaseOne = reinterpret_cast<LeaseOne>(::dlsym(library, "qzTestLeaseOneCore"));
  ASSERT_NE(leaseOne, nullptr) << ::dlerror();
  const QzLoadMngrConfig c = config();
  ASSERT_EQ(leaseOne(c.mutexName.c_str(), c.tableName.c_str(), c.sysfsRoot.c_str()), 0);
  ASSERT_EQ(leaseOne(c.mutexName.c_str(), c.tableName.c_str(), c.sysfsRoot.c_str()), 0);
  EXPECT_EQ(useCounts(), (std::vector<uint64_t>{1, 1, 0, 0}));
  EXPECT_EQ(recordOf(qz::os::currentProcessId()), (std::vector<uint64_t>{1, 1, 0, 0}));
  ASSERT_EQ(::dlclose(library), 0);
  EXPECT_EQ(useCounts(), (std::vector<uint64_t>{0, 0, 0, 0}));
  EXPECT_EQ(recordsOf(qz::os::currentProcessId()), 0);
}

// A forked copy of a process leaves the table alone when it exits: the leases in the
// inherited manager belong to the parent.
TEST_F(LoadMngrTest, AForkedChildExitingLeavesTheParentsLeases) {
  EXPECT_EQ(runInChild([&] {
              QzLoadMngr::configureInstance(config());
              QzLoadMngr* manager = QzLoadMngr::instance();
              const uint64_t mask = manager->leaseLeastUsedCore();
              const int copy = runInChild([]() -> int { std::exit(0); });
              if (copy != 0) return 10 + copy;
              std::lock_guard<qz::os::NamedRecursiveMutex> lock(manager->mutex());
              const QzSharedCoreTable& t = *manager->table();
              int records = 0;
              for (const QzProcessRecord& r : t.processes) {
                if (r.pid == manager->processId() && r.perCoreUse[0] == 1) ++records;
              }
              return mask == 0x11 && t.cores[0].useCount == 1 && records == 1 ? 0 : 1;
            }),
            0);
}

// The releaseLease helper gives back a live manager's lease like releaseCore.
TEST_F(LoadMngrTest, ReleaseLeaseThroughTheLiveManager) {
  EXPECT_EQ(
      runInChild([&] {
        QzLoadMngr::configureInstance(config());
        QzLoadMngr* manager = QzLoadMngr::instance();
        const uint64_t mask = manager->leaseLeastUsedCore();
        qztest::SharedNames otherNames;
        QzLoadMngr other(QzLoadMngrConfig{otherNames.mutex, otherNames.table, machine.root()});
        other.leaseCore(mask);
        QzLoadMngr::releaseLease(&other, mask);  // not the process-wide one: ignored
        if (other.table()->cores[0].useCount != 1) return 3;
        if (manager->table()->cores[0].useCount != 1) return 1;
        QzLoadMngr::releaseLease(manager, mask);
        return manager->table()->cores[0].useCount == 0 ? 0 : 2;
      }),
      0);
}

// A record left with this process's id by an earlier owner (it died unreaped and Linux gave
// its id to this process) is given back at registration and reused: this process ends up with
// one record, and leaving the table takes back its own leases only, not a live process's.
TEST_F(LoadMngrTest, ARecordWithThisProcesssIdIsStale) {
  struct Case {
    const char* name;
    std::size_t staleIndex;
    std::vector<uint64_t> staleUse;
  };
  const Case cases[] = {
      {"stale record without leases", 1, {0, 0, 0, 0}},
      {"stale record with leases", 1, {0, 2, 0, 1}},
      {"stale record after a free one", 5, {3, 0, 0, 0}},
  };
  const uint64_t self = qz::os::currentProcessId();
  const uint64_t live = static_cast<uint64_t>(::getppid());
  for (const Case& c : cases) {
    qztest::SharedNames own;
    const QzLoadMngrConfig cfg{own.mutex, own.table, machine.root()};
    { QzLoadMngr describe(cfg); }
    qz::os::SharedMemoryRegion region(own.table, sizeof(QzSharedCoreTable));
    QzSharedCoreTable& t = *static_cast<QzSharedCoreTable*>(region.data());
    // A live process holds one lease on core 1; the stale record's leases are counted too.
    t.processes[0].pid = live;
    t.processes[0].perCoreUse[1] = 1;
    t.processes[c.staleIndex].pid = self;
    for (std::size_t i = 0; i < 4; ++i) {
      t.processes[c.staleIndex].perCoreUse[i] = c.staleUse[i];
      t.cores[i].useCount = c.staleUse[i] + (i == 1 ? 1 : 0);
    }
    {
      QzLoadMngr manager(cfg);
      int mine = 0;
      for (const QzProcessRecord& r : t.processes) mine += r.pid == self;
      EXPECT_EQ(mine, 1) << c.name;
      EXPECT_EQ(t.cores[1].useCount, 1u) << c.name << ": the stale leases were not given back";
      EXPECT_EQ(manager.leaseLeastUsedCore(), 0x11u) << c.name;
      EXPECT_EQ(manager.leaseLeastUsedCore(), 0x44u) << c.name;
    }
    EXPECT_EQ(t.processes[0].pid, live) << c.name;
    EXPECT_EQ(t.processes[0].perCoreUse[1], 1u) << c.name;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(t.cores[i].useCount, i == 1 ? 1u : 0u) << c.name << ", core " << i;
    }
  }
}

// A process killed while holding the mutex may leave an operation half done. The next locker
// sets every core count to the sum of the records' leases, so no count stays too high or too
// low for ever; the dead process's record is reaped as usual afterwards.
TEST_F(LoadMngrTest, AnOperationHalfDoneByAKilledHolderIsRepaired) {
  struct Case {
    const char* name;
    // Run by the doomed process on the table it holds locked, after its two leases on core 2.
    void (*halfDone)(QzSharedCoreTable& t, QzProcessRecord& own);
  };
  const Case cases[] = {
      {"lease: core counted, record not",
       [](QzSharedCoreTable& t, QzProcessRecord&) { ++t.cores[3].useCount; }},
      {"release: core lowered, record not",
       [](QzSharedCoreTable& t, QzProcessRecord&) { --t.cores[2].useCount; }},
      {"leaving: core lowered, record kept",
       [](QzSharedCoreTable& t, QzProcessRecord&) { t.cores[2].useCount -= 2; }},
      {"leaving: record freed, counters kept",
       [](QzSharedCoreTable&, QzProcessRecord& own) { own.pid = 0; }},
  };
  for (const Case& c : cases) {
    qztest::SharedNames own;
    const QzLoadMngrConfig cfg{own.mutex, own.table, machine.root()};
    QzLoadMngr parent(cfg);
    parent.leaseCore(0x11);
    qztest::Signal holding;
    const pid_t doomed = startChild([&] {
      QzLoadMngr manager(cfg);
      manager.leaseCore(0x44);
      manager.leaseCore(0x44);
      manager.mutex().lock();
      for (QzProcessRecord& r : manager.table()->processes) {
        if (r.pid == manager.processId()) c.halfDone(*manager.table(), r);
      }
      holding.notify();
      ::pause();
      return 0;
    });
    ASSERT_TRUE(holding.wait()) << c.name;
    ::kill(doomed, SIGKILL);
    EXPECT_EQ(waitChild(doomed), 1000 + SIGKILL) << c.name;

    // The parent's next operation takes the mutex over and repairs the counts.
    parent.leaseCore(0x22);
    const std::vector<uint64_t> doomedUse = recordOfIn(*parent.table(), uint64_t(doomed));
    const std::vector<uint64_t> expected =
        doomedUse.empty() ? std::vector<uint64_t>{1, 1, 0, 0} : std::vector<uint64_t>{1, 1, 2, 0};
    EXPECT_EQ(countsIn(*parent.table()), expected) << c.name;
    // A new manager reaps the dead process: only the parent's leases stay.
    EXPECT_EQ(runInChild([&] {
                QzLoadMngr next(cfg);
                return 0;
              }),
              0)
        << c.name;
    EXPECT_EQ(countsIn(*parent.table()), (std::vector<uint64_t>{1, 1, 0, 0})) << c.name;
  }
}

// Processes killed at random points of lease and release loops (and of their managers'
// construction, which reaps the ones killed before): after every kill the core counts equal
// the sum of the leases of the live processes' records.
TEST_F(LoadMngrTest, CountsStayConsistentWhenProcessesAreKilledAnywhere) {
  FakeSysfs twoCores;
  twoCores.cpus("0-1", packageCpus(2, [](int i) { return i; }));
  const QzLoadMngrConfig cfg{names.mutex, names.table, twoCores.root()};
  constexpr int kRounds = 300;
  // In a child with a time-out, so that a hang fails the test instead of blocking it.
  const int result = runInChild(
      [&] {
        std::mt19937 rng(20260611);
        auto startWorker = [&](uint32_t seed) {
          return startChild(
              [&cfg, seed] {
                QzLoadMngr manager(cfg);
                std::mt19937 steps(seed);
                std::vector<uint64_t> held;
                for (;;) {
                  if (held.size() < 3 && steps() % 2 == 0) {
                    held.push_back(manager.leaseLeastUsedCore());
                  } else if (!held.empty()) {
                    manager.releaseCore(held.back());
                    held.pop_back();
                  }
                }
                return 0;
              },
              120);
        };
        pid_t workers[2] = {startWorker(rng()), startWorker(rng())};
        for (int round = 0; round < kRounds; ++round) {
          ::usleep(rng() % 2000);
          const int victim = static_cast<int>(rng() % 2);
          ::kill(workers[victim], SIGKILL);
          if (waitChild(workers[victim]) != 1000 + SIGKILL) return 2;
          workers[victim] = startWorker(rng());
          QzLoadMngr check(cfg);  // repairs and reaps what the kill left
          std::lock_guard<qz::os::NamedRecursiveMutex> lock(check.mutex());
          const QzSharedCoreTable& t = *check.table();
          if (t.coreCount != 2) return 3;
          for (std::size_t i = 0; i < 2; ++i) {
            uint64_t sum = 0;
            for (const QzProcessRecord& r : t.processes) {
              if (r.pid == 0) continue;
              if (qz::os::processHasEnded(r.pid)) return 4;
              sum += r.perCoreUse[i];
            }
            if (t.cores[i].useCount != sum) {
              std::fprintf(stderr, "round %d: core %zu counts %llu, records %llu\n", round, i,
                           static_cast<unsigned long long>(t.cores[i].useCount),
                           static_cast<unsigned long long>(sum));
              return 5;
            }
          }
        }
        for (const pid_t w : workers) {
          ::kill(w, SIGKILL);
          waitChild(w);
        }
        return 0;
      },
      240);
  EXPECT_EQ(result, 0);
}

}  // namespace
