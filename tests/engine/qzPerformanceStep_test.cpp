// Performance application: the checks of a block and what a refused block leaves, the
// re-initialisation of every component in order and a failure in its middle, and the lease of
// the least-used core from the process-wide load manager (on a fake three-core machine with
// shared objects of this test process).
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "engine/qzLPREngine.h"
#include "engine/qzLoadMngr.h"
#include "platform/os/qzNamedMutex.h"
#include "platform/os/qzOsTestUtil.h"
#include "platform/os/qzThreadAffinity.h"
#include "platform/qzBackend.h"
#include "platform/qzFakeNetBackend.h"
#include "qzApplyTestUtil.h"
#include "qzEngineTestUtil.h"

namespace {

bool samePerformance(const QZ_LPR_PerformanceParams& a, const QZ_LPR_PerformanceParams& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

class PerformanceStepTest : public testing::Test {
 protected:
  void TearDown() override {
    releaseEngineImpl(&engine_);
    qz::BackendManager::getInstance().resetBackends();
  }
  void create(const QZ_LPR_Configuration& config) {
    ASSERT_EQ(createEngineExt(&engine_, config, defaultPerformance(), dir_.path().c_str(), nullptr,
                              &factory_),
              QZ_LPR_OK);
    factory_.log = QzApplyLog();
  }
  int32_t apply(const QZ_LPR_PerformanceParams& perf) {
    return QZ_LPR_SetPerformanceParams(asHandle(engine_), &perf);
  }

  QzTempDir dir_;
  QzLoggingFactory factory_;
  QzLPREngine* engine_ = nullptr;
};

// Each refused block returns its status and changes nothing: live block, profile record 0,
// components and lease stay as they were. (Through the setter exports the profile is resolved
// first, so an absent backend may already end there.)
TEST_F(PerformanceStepTest, BlockChecks) {
  struct Row {
    const char* name;
    QZ_LPR_PerformanceParams perf;  // ProcMode, Backend, DeviceId, OptLevel, SpeedTradeoff,
                                    // NumCores, minFrameIntervalMs
    int32_t liveProcMode;
    int32_t liveNumCores;
    int32_t status;
  };
  const Row rows[] = {
      {"interval 999", {-1, 0, 0, 0, 0, 1, 999}, -1, 1, 0},
      {"interval 1000", {-1, 0, 0, 0, 0, 1, 1000}, -1, 1, -2},
      {"interval -1", {-1, 0, 0, 0, 0, 1, -1}, -1, 1, -2},
      {"speed trade-off 4", {-1, 0, 0, 0, 4, 1, 0}, -1, 1, -2},
      {"speed trade-off -1", {-1, 0, 0, 0, -1, 1, 0}, -1, 1, -2},
      {"device kind -2", {-2, 0, 0, 0, 0, 1, 0}, -1, 1, -2},
      {"device kind 3", {3, 0, 0, 0, 0, 1, 0}, -1, 1, -2},
      {"device id -1", {-1, 0, -1, 0, 0, 1, 0}, -1, 1, -2},
      {"device id 1 on backend 0", {-1, 0, 1, 0, 0, 1, 0}, -1, 1, -2},
      {"device id 1 on backend 2 (absent)", {-1, 2, 1, 0, 0, 1, 0}, -1, 1, -3},
      {"device id 1 on backend 14 (absent)", {-1, 14, 1, 0, 0, 1, 0}, -1, 1, -3},
      {"backend 20", {-1, 20, 0, 0, 0, 1, 0}, -1, 1, -2},
      {"backend -1", {-1, -1, 0, 0, 0, 1, 0}, -1, 1, -2},
      {"optimisation level 2", {-1, 0, 0, 2, 0, 1, 0}, -1, 1, -2},
      {"cores -2", {-1, 0, 0, 0, 0, -2, 0}, -1, 1, -2},
      {"cores 4, only stored", {-1, 0, 0, 0, 0, 4, 0}, -1, 1, 0},
      {"backend 3 absent", {-1, 3, 0, 0, 0, 1, 0}, -1, 1, -3},
      {"device kind 1 kept", {-1, 0, 0, 0, 0, 1, 0}, 1, 1, -2},
      {"device kind 1 to 2", {2, 0, 0, 0, 0, 1, 0}, 1, 1, -2},
      {"leased core kept", {-1, 0, 0, 0, 0, 1, 0}, -1, -1, -2},
      {"leased core given up for 0", {-1, 0, 0, 0, 0, 0, 0}, -1, -1, -2},
  };
  for (const Row& row : rows) {
    create(makeConfiguration(2, 0, 6, 1, 1, 0));
    QZ_LPR_PerformanceParams& live = engine_->state->params->performance;
    live.ProcMode = row.liveProcMode;
    live.NumCores = row.liveNumCores;
    const QZ_LPR_PerformanceParams before = live;
    const QzCountryProfile record0 = engine_->context().profiles[0];

    const QzEngineSettings settings =
        buildEngineSettings(engine_->liveParams().configuration, row.perf);
    EXPECT_EQ(engine_->setPerformance(record0, row.perf, settings), row.status) << row.name;
    if (row.status == 0) {
      EXPECT_TRUE(samePerformance(live, row.perf)) << row.name;
      EXPECT_EQ(engine_->context().profiles[0].numCores, row.perf.NumCores) << row.name;
      EXPECT_EQ(engine_->context().profiles[0].minFrameIntervalMs, row.perf.minFrameIntervalMs)
          << row.name;
    } else {
      EXPECT_TRUE(samePerformance(live, before)) << row.name;
      EXPECT_EQ(engine_->context().profiles[0].minFrameIntervalMs, record0.minFrameIntervalMs)
          << row.name;
      EXPECT_EQ(engine_->context().profiles[0].rules.settings.backend,
                record0.rules.settings.backend)
          << row.name;
      EXPECT_TRUE(factory_.log.entries.empty()) << row.name;
    }
    EXPECT_EQ(engine_->loadManager, nullptr) << row.name;
    releaseEngineImpl(&engine_);
  }
}

// Every component that exists is set up again, in a fixed order, with profile record 0 as the
// new block made it.
TEST_F(PerformanceStepTest, ComponentsAreSetUpAgainInOrder) {
  struct Row {
    QZ_LPR_Configuration config;
    std::vector<std::string> log;
  };
  const Row rows[] = {
      {makeConfiguration(32, 3, 6, 1, 1, 1),
       {"detector c32 k4", "ocr c32 f111 m3", "ocr c20 f111 m0", "ocr c28 f110 m0",
        "ocr c35 f000 m0", "ocr c36 f000 m0", "type c32 t1", "multi c32 f111"}},
      {makeConfiguration(28, 0, 6, 0, 1, 0),
       {"detector c28 k4", "ocr c28 f010 m0", "multi c28 f010"}},
      {makeConfiguration(2, 0, 6, 1, 1, 0), {"detector c2 k4", "ocr c2 f110 m0", "adv k4 c2 f11"}},
      {makeConfiguration(3, 0, 6, 1, 0, 0), {"detector c3 k4", "ocr c3 f100 m0", "adv k1 c3 f10"}},
      {makeConfiguration(51, 0, 6, 0, 0, 1), {"detector c51 k4", "ocr c51 f001 m0", "type c51 t1"}},
  };
  for (const Row& row : rows) {
    const std::string name = "country " + std::to_string(row.config.country);
    create(row.config);
    QZ_LPR_PerformanceParams perf = defaultPerformance();
    perf.minFrameIntervalMs = 40;
    EXPECT_EQ(apply(perf), QZ_LPR_OK) << name;
    EXPECT_EQ(factory_.log.entries, row.log) << name;
    EXPECT_EQ(engine_->context().profiles[0].minFrameIntervalMs, 40) << name;
    EXPECT_EQ(engine_->liveParams().performance.minFrameIntervalMs, 40) << name;
    releaseEngineImpl(&engine_);
  }
}

// A component that fails to set up again ends the step: record 0 already holds the new values,
// the components before it were set up again, those after it were not, and the live block keeps
// the previous performance block.
TEST_F(PerformanceStepTest, FailureMidwayKeepsWhatWasDone) {
  create(makeConfiguration(32, 3, 6, 1, 1, 1));
  factory_.log.failures["type c32 t1"] = -15;
  QZ_LPR_PerformanceParams perf = defaultPerformance();
  perf.minFrameIntervalMs = 40;
  EXPECT_EQ(apply(perf), -15);
  const std::vector<std::string> expected = {
      "detector c32 k4", "ocr c32 f111 m3", "ocr c20 f111 m0", "ocr c28 f110 m0",
      "ocr c35 f000 m0", "ocr c36 f000 m0", "type c32 t1"};
  EXPECT_EQ(factory_.log.entries, expected);
  EXPECT_EQ(engine_->context().profiles[0].minFrameIntervalMs, 40);
  EXPECT_EQ(engine_->liveParams().performance.minFrameIntervalMs, 0);
  EXPECT_NE(engine_->reader.detectorHolder, nullptr);
  EXPECT_EQ(engine_->reader.ocrs.size(), 5u);
  EXPECT_NE(engine_->reader.multiFeatureRecognizer, nullptr);
}

// A new device id reaches every OCR instance, the member countries' ones included, together with
// the new backend.
TEST_F(PerformanceStepTest, MembersFollowTheNewDevice) {
  const qz::ScopedBackend backend2(1, std::make_shared<qz::FakeNetScript>());
  create(makeConfiguration(32, 3, 6, 1, 1, 1));
  QZ_LPR_PerformanceParams perf = defaultPerformance(2);
  perf.DeviceId = 1;
  ASSERT_EQ(apply(perf), QZ_LPR_OK);
  ASSERT_EQ(engine_->reader.ocrs.size(), 5u);
  for (size_t i = 0; i < engine_->reader.ocrs.size(); ++i) {
    const QzCountryProfile& used = loggingOcr(*engine_, i)->profiles.back();
    EXPECT_EQ(used.rules.deviceId, 1) << "instance " << i;
    EXPECT_EQ(used.rules.settings.backend, 2) << "instance " << i;
    EXPECT_EQ(engine_->context().profiles.at(i).rules.deviceId, 1) << "record " << i;
  }
}

// A fake machine of three cores, one CPU each, and shared objects that only this test process
// uses; the process-wide load manager is built on them once. The cores' CPUs are the first three
// the process may run on (taskset, a cpuset), so that a lease can pin a thread to them; with only
// two such CPUs the third core gets the CPU above them, which no thread of the process can lease.
struct LeaseMachine {
  qztest::FakeSysfs sysfs;
  qztest::SharedNames names;
  uint64_t processCpus = qz::os::currentThreadAffinity();
  uint64_t coreMasks[3] = {};
  bool configured = false;
  LeaseMachine() {
    std::vector<int> numbers;
    for (int cpu = 0; cpu < 64 && numbers.size() < 3; ++cpu) {
      if (((processCpus >> cpu) & 1) != 0) numbers.push_back(cpu);
    }
    while (!numbers.empty() && numbers.size() < 3) numbers.push_back(numbers.back() + 1);
    if (numbers.empty() || numbers.back() > 63) return;
    std::vector<qztest::FakeCpu> cpus;
    std::string online;
    for (int i = 0; i < 3; ++i) {
      coreMasks[i] = uint64_t{1} << numbers[i];
      online += (i == 0 ? "" : ",") + std::to_string(numbers[i]);
      cpus.push_back({numbers[i], 0, i});
    }
    sysfs.cpus(online, cpus);
    QzLoadMngrConfig config;
    config.mutexName = names.mutex;
    config.tableName = names.table;
    config.sysfsRoot = sysfs.root();
    configured = QzLoadMngr::configureInstance(config);
  }
};

LeaseMachine& leaseMachine() {
  static LeaseMachine machine;
  return machine;
}

class LeaseTest : public PerformanceStepTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(leaseMachine().configured);
    // The cases pin this thread; each starts from the process's own CPUs.
    ASSERT_TRUE(qz::os::pinCurrentThread(leaseMachine().processCpus));
    manager_ = QzLoadMngr::instance();
    ASSERT_EQ(QzLoadMngr::coreLimit(*manager_->table()), 3u);
    saved_ = counts();
    setCounts({0, 0, 0});
  }
  void TearDown() override {
    PerformanceStepTest::TearDown();
    setCounts(saved_);
  }
  std::vector<uint64_t> counts() {
    std::lock_guard<qz::os::NamedRecursiveMutex> lock(manager_->mutex());
    std::vector<uint64_t> result;
    for (size_t i = 0; i < QzLoadMngr::coreLimit(*manager_->table()); ++i) {
      result.push_back(manager_->table()->cores[i].useCount);
    }
    return result;
  }
  void setCounts(const std::vector<uint64_t>& values) {
    std::lock_guard<qz::os::NamedRecursiveMutex> lock(manager_->mutex());
    for (size_t i = 0; i < values.size(); ++i) manager_->table()->cores[i].useCount = values[i];
  }
  // The CPU mask of the fake machine's core i.
  static uint64_t core(int i) { return leaseMachine().coreMasks[i]; }
  static QZ_LPR_PerformanceParams leasing() {
    QZ_LPR_PerformanceParams perf = defaultPerformance();
    perf.NumCores = -1;
    return perf;
  }

  QzLoadMngr* manager_ = nullptr;
  std::vector<uint64_t> saved_;
};

TEST_F(LeaseTest, LeastUsedCoreIsLeasedAndTheThreadPinned) {
  setCounts({2, 1, 1});
  create(makeConfiguration(2, 0, 6));
  ASSERT_EQ(apply(leasing()), QZ_LPR_OK);
  EXPECT_EQ(engine_->loadManager, manager_);
  EXPECT_EQ(engine_->leasedCoreMask, core(1));
  EXPECT_EQ(counts(), (std::vector<uint64_t>{2, 2, 1}));
  EXPECT_EQ(qz::os::currentThreadAffinity(), core(1));
  EXPECT_EQ(engine_->liveParams().performance.NumCores, -1);
  EXPECT_EQ(engine_->context().profiles[0].numCores, -1);

  // Once leased, the core choice cannot be given up.
  EXPECT_EQ(apply(defaultPerformance()), QZ_LPR_ERR_INVALID_ARG);
  releaseEngineImpl(&engine_);
  EXPECT_EQ(counts(), (std::vector<uint64_t>{2, 1, 1}));
  // The pin outlives the engine, and threads started from the pinned thread inherit it.
  EXPECT_EQ(qz::os::currentThreadAffinity(), core(1));
  uint64_t inherited = 0;
  std::thread([&] { inherited = qz::os::currentThreadAffinity(); }).join();
  EXPECT_EQ(inherited, core(1));
}

TEST_F(LeaseTest, EveryLeasingBlockRebalances) {
  create(makeConfiguration(2, 0, 6));
  ASSERT_EQ(apply(leasing()), QZ_LPR_OK);
  EXPECT_EQ(engine_->leasedCoreMask, core(0));
  EXPECT_EQ(counts(), (std::vector<uint64_t>{1, 0, 0}));
  // The same block again: the least-used core is now core 1; core 0 is given back.
  ASSERT_EQ(apply(leasing()), QZ_LPR_OK);
  EXPECT_EQ(engine_->leasedCoreMask, core(1));
  EXPECT_EQ(counts(), (std::vector<uint64_t>{0, 1, 0}));
  EXPECT_EQ(qz::os::currentThreadAffinity(), core(1));

  // A second engine takes the next least-used core.
  QzLPREngine* second = nullptr;
  ASSERT_EQ(createEngineExt(&second, makeConfiguration(2, 0, 6), leasing(), dir_.path().c_str(),
                            nullptr, &factory_),
            QZ_LPR_OK);
  EXPECT_EQ(second->leasedCoreMask, core(0));
  EXPECT_EQ(counts(), (std::vector<uint64_t>{1, 1, 0}));
  releaseEngineImpl(&second);
  releaseEngineImpl(&engine_);
  EXPECT_EQ(counts(), (std::vector<uint64_t>{0, 0, 0}));
}

TEST_F(LeaseTest, TableWithoutCoresKeepsThePreviousLease) {
  create(makeConfiguration(2, 0, 6));
  ASSERT_EQ(apply(leasing()), QZ_LPR_OK);
  factory_.log = QzApplyLog();
  const QZ_LPR_PerformanceParams before = engine_->liveParams().performance;
  uint64_t coreCount = 0;
  {
    std::lock_guard<qz::os::NamedRecursiveMutex> lock(manager_->mutex());
    coreCount = manager_->table()->coreCount;
    manager_->table()->coreCount = 0;
  }
  QZ_LPR_PerformanceParams perf = leasing();
  perf.minFrameIntervalMs = 40;
  EXPECT_EQ(apply(perf), QZ_LPR_ERR_UNSUPPORTED);
  {
    std::lock_guard<qz::os::NamedRecursiveMutex> lock(manager_->mutex());
    manager_->table()->coreCount = coreCount;
  }
  EXPECT_EQ(engine_->loadManager, manager_);
  EXPECT_EQ(engine_->leasedCoreMask, core(0));
  EXPECT_EQ(counts(), (std::vector<uint64_t>{1, 0, 0}));
  EXPECT_EQ(qz::os::currentThreadAffinity(), core(0));
  EXPECT_TRUE(samePerformance(engine_->liveParams().performance, before));
  EXPECT_TRUE(factory_.log.entries.empty());
  // The engine stays usable.
  EXPECT_EQ(apply(perf), QZ_LPR_OK);
  EXPECT_EQ(engine_->liveParams().performance.minFrameIntervalMs, 40);
}

// Without a rule group for the settings the new lease and the pinning stay, but record 0 and
// the live block do not change.
TEST_F(LeaseTest, NoRuleGroupKeepsTheNewLease) {
  create(makeConfiguration(2, 0, 6));
  const QzCountryProfile record0 = engine_->context().profiles[0];
  QzEngineSettings settings = record0.rules.settings;
  settings.profile = 99;
  QZ_LPR_PerformanceParams perf = leasing();
  perf.minFrameIntervalMs = 40;
  EXPECT_EQ(engine_->setPerformance(record0, perf, settings), QZ_LPR_ERR_UNSUPPORTED);
  EXPECT_EQ(engine_->loadManager, manager_);
  EXPECT_EQ(counts(), (std::vector<uint64_t>{1, 0, 0}));
  EXPECT_EQ(engine_->context().profiles[0].minFrameIntervalMs, 0);
  EXPECT_EQ(engine_->liveParams().performance.NumCores, 1);
  EXPECT_TRUE(factory_.log.entries.empty());
}

// A manager that cannot be had (here: already shut down in a child process) fails the block
// with -1 and leases nothing.
TEST_F(LeaseTest, ManagerFailureLeasesNothing) {
  const int result = qztest::runInChild([this] {
    QzLoadMngr::shutdownInstance();
    QzLPREngine* engine = nullptr;
    QzLoggingFactory factory;
    if (createEngineExt(&engine, makeConfiguration(2, 0, 6), defaultPerformance(),
                        dir_.path().c_str(), nullptr, &factory) != QZ_LPR_OK) {
      return 10;
    }
    QZ_LPR_PerformanceParams perf = leasing();
    const int32_t status = QZ_LPR_SetPerformanceParams(asHandle(engine), &perf);
    const bool leased = engine->loadManager != nullptr;
    const int32_t cores = engine->liveParams().performance.NumCores;
    releaseEngineImpl(&engine);
    if (status != QZ_LPR_ERR_FAILED) return 11;
    if (leased || cores != 1) return 12;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(counts(), (std::vector<uint64_t>{0, 0, 0}));
}

// A thread whose allowed CPUs exclude core 0's (taskset, a cpuset) leases the least-used core
// among those it may run on and is pinned to it, whatever the other cores' counts.
TEST_F(LeaseTest, OnlyCoresInsideTheThreadsCpusAreLeased) {
  const uint64_t processCpus = qz::os::currentThreadAffinity();
  create(makeConfiguration(2, 0, 6));
  int32_t status = -100;
  uint64_t pinned = 0;
  std::thread([&] {
    if (!qz::os::pinCurrentThread(processCpus & (core(1) | core(2)))) return;
    status = apply(leasing());
    pinned = qz::os::currentThreadAffinity();
  }).join();
  ASSERT_EQ(status, QZ_LPR_OK);
  EXPECT_EQ(engine_->leasedCoreMask, core(1));
  EXPECT_EQ(pinned, core(1));
  EXPECT_EQ(counts(), (std::vector<uint64_t>{0, 1, 0}));
}

// When no core of the table lies wholly inside the thread's CPUs the block fails as on a
// machine without cores: nothing is leased, the previous lease and pinning stay.
TEST_F(LeaseTest, NoCoreInsideTheThreadsCpusKeepsThePreviousLease) {
  const uint64_t processCpus = qz::os::currentThreadAffinity();
  if (processCpus == ~uint64_t{0}) GTEST_SKIP() << "this process may run on every CPU below 64";
  const uint64_t outside = ~processCpus;
  const uint64_t foreign = outside & (~outside + 1);  // the lowest CPU the process may not use
  create(makeConfiguration(2, 0, 6));
  ASSERT_EQ(apply(leasing()), QZ_LPR_OK);
  ASSERT_EQ(engine_->leasedCoreMask, core(0));
  std::vector<uint64_t> masks;
  {
    std::lock_guard<qz::os::NamedRecursiveMutex> lock(manager_->mutex());
    for (size_t i = 1; i < 3; ++i) {
      masks.push_back(manager_->table()->cores[i].mask);
      manager_->table()->cores[i].mask = foreign | manager_->table()->cores[i].mask;
    }
  }
  QZ_LPR_PerformanceParams perf = leasing();
  perf.minFrameIntervalMs = 40;
  int32_t status = -100;
  uint64_t pinned = 0;
  std::thread([&] {
    // Core 0 is the busy one now; cores 1 and 2 reach a CPU the thread may not use.
    if (!qz::os::pinCurrentThread(processCpus & ~core(0))) return;
    const uint64_t before = qz::os::currentThreadAffinity();
    status = apply(perf);
    pinned = qz::os::currentThreadAffinity() == before ? 1 : 0;
  }).join();
  {
    std::lock_guard<qz::os::NamedRecursiveMutex> lock(manager_->mutex());
    for (size_t i = 1; i < 3; ++i) manager_->table()->cores[i].mask = masks[i - 1];
  }
  ASSERT_NE(status, -100) << "the thread could not be pinned";
  EXPECT_EQ(status, QZ_LPR_ERR_UNSUPPORTED);
  EXPECT_EQ(pinned, 1u) << "the thread's affinity changed";
  EXPECT_EQ(engine_->leasedCoreMask, core(0));
  EXPECT_EQ(counts(), (std::vector<uint64_t>{1, 0, 0}));
  EXPECT_EQ(engine_->liveParams().performance.minFrameIntervalMs, 0);
}

}  // namespace
