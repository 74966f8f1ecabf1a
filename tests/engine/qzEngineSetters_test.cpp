// The setter exports: their own checks in order, the groups they re-apply, and which groups stay
// applied when a later step fails, seen through QZ_LPR_GetEngineParams.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "engine/qzLPREngine.h"
#include "engine/qzLoadMngr.h"
#include "platform/os/qzOsTestUtil.h"
#include "platform/qzBackend.h"
#include "qzEngineTestUtil.h"
#include "qz_lpr.h"

namespace {

// Used as an ROI origin. Adding even a width of 1 leaves the int32_t range, so those rows are
// refused only if the range check holds up without relying on that sum.
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

// The braces fill the members by position, so a change in the struct's member order shifts these
// values silently. Tests copy this record and alter the fields they care about, so that a refusal
// can be put down to that change.
QZ_LPR_PerformanceParams defaultPerf() { return QZ_LPR_PerformanceParams{-1, 0, 0, 0, 0, 1, 0}; }

// An engine of the generic country (profile 0, backend 0) with a detector, built through a
// recording factory.
class SetterTest : public testing::Test {
 protected:
  // The engine gets the address of factory_, so the factory has to outlive it. A failed ASSERT
  // here skips the test body, but TearDown still runs.
  void SetUp() override {
    ASSERT_EQ(createEngineExt(&engine_, QZ_LPR_Configuration{}, defaultPerf(), dir_.path().c_str(),
                              nullptr, &factory_),
              QZ_LPR_OK);
    handle_ = asHandle(engine_);
  }
  // Releases the engine while the factory and the directory still exist. The backend reset undoes
  // a removeBackend left behind when a test stops early; the manager is a singleton, so the
  // removal would otherwise reach later tests.
  void TearDown() override {
    releaseEngineImpl(&engine_);
    qz::BackendManager::getInstance().resetBackends();
  }
  // Returns a snapshot by value, so a copy taken before a call can be compared with one taken
  // after it. EXPECT is used because gtest's ASSERT macros work only in functions returning void.
  QZ_LPR_EngineParams live() const {
    QZ_LPR_EngineParams params;
    EXPECT_EQ(QZ_LPR_GetEngineParams(handle_, &params), QZ_LPR_OK);
    return params;
  }

  QzTempDir dir_;
  // A detector receives the fail code when it is created, so changing detectorFailCode in a test
  // affects only detectors created afterwards.
  QzRecordingFactory factory_;
  QzLPREngine* engine_ = nullptr;
  // The same pointer as engine_, cast for the exports. Tests act through handle_ and look at
  // internals through engine_.
  QZ_LPR_Engine* handle_ = nullptr;
};

using Call = std::function<int32_t(QZ_LPR_Engine*)>;

// The remaining fields are zero, as in the configuration the fixture's engine starts with, so only
// the two arguments can cause a refusal.
QZ_LPR_Configuration configWith(int32_t profile, int32_t finetune) {
  QZ_LPR_Configuration config{};
  config.Profile = profile;
  config.FinetuneLPBBox = finetune;
  return config;
}

// Every refused call returns its status and leaves the live block as it was; each accepted call
// returns 0.
TEST_F(SetterTest, OwnChecksInOrder) {
  // Serves the null-handle row, which expects -2. The same size on a real handle gives -3, which
  // shows that the handle is checked before the limits.
  const QZ_LPR_VideoParams tooWide{6000, 100, 1};
  const QZ_LPR_PerformanceParams negativeDevice{-1, 0, -1, 0, 0, 1, 0};
  struct Row {
    const char* name;
    Call call;
    int32_t status;
  };
  // The helpers capture each record by value in the closure they return. The call runs later, in
  // the loop below, when the argument itself is gone, so the address passed to the setter must be
  // that of the captured copy.
  const auto video = [](QZ_LPR_VideoParams v) {
    return [v](QZ_LPR_Engine* e) { return QZ_LPR_SetVideoParameters(e, &v); };
  };
  const auto roi = [](int32_t enabled, QZ_LPR_Rect r) {
    return [enabled, r](QZ_LPR_Engine* e) { return QZ_LPR_SetROI(e, enabled, &r); };
  };
  const auto common = [](QZ_LPR_CommonParams c) {
    return [c](QZ_LPR_Engine* e) { return QZ_LPR_SetCommonParams(e, &c); };
  };
  const auto config = [](QZ_LPR_Configuration c) {
    return [c](QZ_LPR_Engine* e) { return QZ_LPR_SetConfiguration(e, &c); };
  };
  const auto confPerf = [](QZ_LPR_Configuration c, QZ_LPR_PerformanceParams p) {
    return [c, p](QZ_LPR_Engine* e) { return QZ_LPR_SetConfAndPerfParams(e, &c, &p); };
  };
  const auto perf = [](QZ_LPR_PerformanceParams p) {
    return [p](QZ_LPR_Engine* e) { return QZ_LPR_SetPerformanceParams(e, &p); };
  };
  // From here on each record departs from the default in one field. 999 and 1000 sit on either
  // side of the interval limit.
  QZ_LPR_PerformanceParams interval999 = defaultPerf();
  interval999.minFrameIntervalMs = 999;
  QZ_LPR_PerformanceParams interval1000 = defaultPerf();
  interval1000.minFrameIntervalMs = 1000;
  QZ_LPR_PerformanceParams intervalNegative = defaultPerf();
  intervalNegative.minFrameIntervalMs = -1;
  QZ_LPR_PerformanceParams deviceWithoutBackend = defaultPerf();
  deviceWithoutBackend.DeviceId = 1;
  QZ_LPR_PerformanceParams speed4 = defaultPerf();
  speed4.SpeedTradeoff = 4;
  QZ_LPR_PerformanceParams cores = defaultPerf();
  cores.NumCores = -2;

  // All rows run on one engine, so what an accepted row stores is still there for the rows after
  // it. Many rows come in pairs around a limit: an ROI at x 99 with width 1 ends at 100 and
  // passes, while width 2 ends at 101 and is refused; maxChars 159 passes and 160 does not.
  const Row rows[] = {
      // Video: record, sizes, handle, limits, pixel format.
      {"video null record", [](QZ_LPR_Engine* e) { return QZ_LPR_SetVideoParameters(e, nullptr); },
       -2},
      {"video width 0", video({0, 100, 1}), -2},
      {"video height -1", video({100, -1, 1}), -2},
      {"video too wide on a null handle",
       [tooWide](QZ_LPR_Engine*) { return QZ_LPR_SetVideoParameters(nullptr, &tooWide); }, -2},
      {"video 6000 wide", video({6000, 100, 1}), -3},
      {"video 5761 high", video({100, 5761, 2}), -3},
      {"video pixel format 3", video({100, 100, 3}), -3},
      {"video pixel format 0", video({100, 100, 0}), -3},
      {"video 5760 wide", video({5760, 16, 2}), 0},
      // Location
      {"location null", [](QZ_LPR_Engine* e) { return QZ_LPR_SetLocationParams(e, nullptr); }, -2},
      // Configuration
      {"configuration null", [](QZ_LPR_Engine* e) { return QZ_LPR_SetConfiguration(e, nullptr); },
       -2},
      {"profile 8", config(configWith(8, 0)), -2},
      {"profile 5", config(configWith(5, 0)), -2},
      {"fine-tune 2", config(configWith(0, 2)), -2},
      {"fine-tune -1", config(configWith(0, -1)), -2},
      {"conf and perf: profile 8", confPerf(configWith(8, 0), defaultPerf()), -2},
      {"conf and perf: negative device", confPerf(configWith(0, 0), negativeDevice), -2},
      {"conf and perf: null performance",
       [](QZ_LPR_Engine* e) {
         // A valid configuration, so the null performance record is the only thing left to refuse.
         const QZ_LPR_Configuration c{};
         return QZ_LPR_SetConfAndPerfParams(e, &c, nullptr);
       },
       -2},
      // Performance: own check, then the range checks of the application.
      {"performance null", [](QZ_LPR_Engine* e) { return QZ_LPR_SetPerformanceParams(e, nullptr); },
       -2},
      {"performance negative device", perf(negativeDevice), -2},
      {"interval 999", perf(interval999), 0},
      {"interval 1000", perf(interval1000), -2},
      {"interval -1", perf(intervalNegative), -2},
      {"device 1 with backend 0", perf(deviceWithoutBackend), -2},
      {"speed trade-off 4", perf(speed4), -2},
      {"cores -2", perf(cores), -2},
      // ROI
      {"roi null", [](QZ_LPR_Engine* e) { return QZ_LPR_SetROI(e, 1, nullptr); }, -2},
      {"roi {99, 0, 1, 100}", roi(1, {99, 0, 1, 100}), 0},
      {"roi {99, 0, 2, 100}", roi(1, {99, 0, 2, 100}), -2},
      {"roi negative x", roi(1, {-1, 0, 10, 10}), -2},
      {"roi zero height", roi(1, {0, 0, 10, 0}), -2},
      {"roi huge x with width 1", roi(1, {kIntMax, 0, 1, 10}), -2},
      {"roi huge y with height 1", roi(1, {0, kIntMax, 10, 1}), -2},
      // Common parameters
      {"common null", [](QZ_LPR_Engine* e) { return QZ_LPR_SetCommonParams(e, nullptr); }, -2},
      {"common {0, 100, 1, 159}", common({0, 100, 1, 159}), 0},
      {"common minChars 0", common({0, 100, 0, 10}), -2},
      {"common maxChars 160", common({0, 100, 1, 160}), -2},
      {"common minPlateWidth -1", common({-1, 100, 1, 10}), -2},
      {"common min width above max", common({60, 50, 1, 10}), -2},
      {"common maxPlateWidth 101", common({0, 101, 1, 10}), -2},
      {"common minChars above maxChars", common({0, 100, 9, 8}), -2},
      // Processing mode
      {"mode -1", [](QZ_LPR_Engine* e) { return QZ_LPR_SetProcessingMode(e, -1); }, -2},
      {"mode 2", [](QZ_LPR_Engine* e) { return QZ_LPR_SetProcessingMode(e, 2); }, -2},
      {"mode 0", [](QZ_LPR_Engine* e) { return QZ_LPR_SetProcessingMode(e, 0); }, 0},
      // Queries and reset
      {"get params null record",
       [](QZ_LPR_Engine* e) { return QZ_LPR_GetEngineParams(e, nullptr); }, -2},
      {"reset tracks null handle", [](QZ_LPR_Engine*) { return QZ_LPR_ResetLPInfo(nullptr, 1); },
       -2},
  };
  for (const Row& row : rows) {
    // Taken anew for each row, because accepted rows in between change the live block.
    const QZ_LPR_EngineParams before = live();
    EXPECT_EQ(row.call(handle_), row.status) << row.name;
    if (row.status != 0) {
      const QZ_LPR_EngineParams after = live();
      // Comparing the whole block also catches a refused call that altered a group other than its
      // own.
      EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0) << row.name;
    }
  }
}

// Null handles are refused by every engine export.
TEST(SetterExports, NullHandles) {
  // These values are acceptable in themselves, so the null handle alone explains each status.
  const QZ_LPR_VideoParams video{100, 100, 1};
  const QZ_LPR_LocationParams location{};
  const QZ_LPR_Configuration config{};
  const QZ_LPR_PerformanceParams perf = defaultPerf();
  const QZ_LPR_Rect rect{0, 0, 10, 10};
  const QZ_LPR_CommonParams common{0, 100, 5, 10};
  QZ_LPR_EngineParams params;
  QZ_LPR_IgnoreRects rects{};
  struct Row {
    const char* name;
    int32_t status;
  };
  // The exports are called while this array is being initialised, in the order written; the loop
  // below only compares the collected statuses.
  const Row rows[] = {
      {"SetVideoParameters", QZ_LPR_SetVideoParameters(nullptr, &video)},
      {"SetLocationParams", QZ_LPR_SetLocationParams(nullptr, &location)},
      {"SetConfiguration", QZ_LPR_SetConfiguration(nullptr, &config)},
      {"SetPerformanceParams", QZ_LPR_SetPerformanceParams(nullptr, &perf)},
      {"SetConfAndPerfParams", QZ_LPR_SetConfAndPerfParams(nullptr, &config, &perf)},
      {"SetROI", QZ_LPR_SetROI(nullptr, 1, &rect)},
      {"SetCommonParams", QZ_LPR_SetCommonParams(nullptr, &common)},
      {"SetProcessingMode", QZ_LPR_SetProcessingMode(nullptr, 0)},
      {"GetEngineParams", QZ_LPR_GetEngineParams(nullptr, &params)},
      {"ResetLPInfo", QZ_LPR_ResetLPInfo(nullptr, 0)},
      {"SetIgnoreRects", QZ_LPR_SetIgnoreRects(nullptr, &rects)},
      {"GetIgnoreRects", QZ_LPR_GetIgnoreRects(nullptr, &rects)},
      {"ResetIgnoreRects", QZ_LPR_ResetIgnoreRects(nullptr)},
  };
  for (const Row& row : rows) EXPECT_EQ(row.status, QZ_LPR_ERR_INVALID_ARG) << row.name;
}

TEST_F(SetterTest, AcceptedValuesAreStored) {
  // Four different values, so a mix-up of members would show. The rectangle ends at 40 and 60,
  // inside the 100 limit.
  const QZ_LPR_Rect rect{10, 20, 30, 40};
  ASSERT_EQ(QZ_LPR_SetROI(handle_, 7, &rect), QZ_LPR_OK);
  EXPECT_EQ(live().roi.enabled, 7);  // any non-zero value turns the ROI on
  EXPECT_EQ(live().roi.rect.height, 40);
  // The ROI has to arrive in two places, the live block and the detector. This is an ASSERT
  // because the next lines dereference the holder.
  ASSERT_NE(engine_->reader.detectorHolder, nullptr);
  EXPECT_TRUE(engine_->reader.detectorHolder->roiEnabled);
  EXPECT_EQ(engine_->reader.detectorHolder->roiY, 20);

  QZ_LPR_LocationParams location{};
  std::memset(&location, 'L', sizeof(location));  // any bytes; an unterminated text is ended
  ASSERT_EQ(QZ_LPR_SetLocationParams(handle_, &location), QZ_LPR_OK);
  const QZ_LPR_EngineParams stored = live();
  for (const char* text : stored.location.text) {
    // The explicit length takes in the whole buffer, terminator included. 127 letters and one zero
    // make 128 characters, so a text cut short or left unterminated fails.
    EXPECT_EQ(std::string(text, QZ_LPR_TEXT_SIZE), std::string(127, 'L') + '\0');
  }

  const QZ_LPR_CommonParams common{1, 90, 2, 8};
  ASSERT_EQ(QZ_LPR_SetCommonParams(handle_, &common), QZ_LPR_OK);
  EXPECT_EQ(live().common.maxPlateWidth, 90);
  ASSERT_EQ(QZ_LPR_SetProcessingMode(handle_, 0), QZ_LPR_OK);
  EXPECT_EQ(live().processingMode, 0);

  QZ_LPR_PerformanceParams perf = defaultPerf();
  perf.minFrameIntervalMs = 250;
  perf.NumCores = 4;
  ASSERT_EQ(QZ_LPR_SetPerformanceParams(handle_, &perf), QZ_LPR_OK);
  EXPECT_EQ(live().performance.minFrameIntervalMs, 250);
  // The performance values must reach the profile record as well as the live block checked above.
  EXPECT_EQ(engine_->context().profiles[0].minFrameIntervalMs, 250);
  EXPECT_EQ(engine_->context().profiles[0].numCores, 4);
}

TEST_F(SetterTest, UnchangedConfigurationRebuildsNothing) {
  // SetUp has already created detectors, so the test counts from here and not from zero.
  const int detectors = factory_.detectorsCreated;
  QZ_LPR_Configuration same{};
  EXPECT_EQ(QZ_LPR_SetConfiguration(handle_, &same), QZ_LPR_OK);
  same.Reserved3 = 2;  // not compared, not stored
  EXPECT_EQ(QZ_LPR_SetConfiguration(handle_, &same), QZ_LPR_OK);
  EXPECT_EQ(factory_.detectorsCreated, detectors);
  // The second call counted as unchanged although Reserved3 differed, so its 2 never reached the
  // live block.
  EXPECT_EQ(live().configuration.Reserved3, 0);

  QZ_LPR_Configuration changed{};
  changed.Reserved2 = 5;  // compared: a new configuration
  EXPECT_EQ(QZ_LPR_SetConfiguration(handle_, &changed), QZ_LPR_OK);
  // Exactly one more detector: a difference in a single compared field is enough for a rebuild.
  EXPECT_EQ(factory_.detectorsCreated, detectors + 1);
  EXPECT_EQ(live().configuration.Reserved2, 5);
}

TEST_F(SetterTest, ProfileRecordsFollowTheConfiguration) {
  QZ_LPR_Configuration europe{};
  europe.country = 13;
  europe.Reserved1 = 1;
  europe.Profile = 6;
  // Here the value does take effect, as thresholdLevel 2 below, because other fields of the record
  // differ and the configuration is applied.
  europe.Reserved3 = 2;
  ASSERT_EQ(QZ_LPR_SetConfiguration(handle_, &europe), QZ_LPR_OK);
  // Country 13 with Reserved1 1 gives two profile records, the same pair as in the
  // ProfileRecordCount table.
  EXPECT_EQ(engine_->context().profiles.size(), 2u);
  EXPECT_EQ(engine_->context().profiles[0].thresholdLevel, 2);
  EXPECT_EQ(engine_->context().configuration.country, 13);
  EXPECT_EQ(engine_->reader.ocrMode, 6);
}

// Which groups stay applied when a later step of the same call fails.
TEST_F(SetterTest, FailedStepsKeepEarlierGroups) {
  // The steps below share one engine and depend on their order: each starts from what the previous
  // failure or success left behind.
  const QZ_LPR_CommonParams common{1, 90, 2, 8};
  const QZ_LPR_Rect rect{5, 5, 50, 50};

  // A detector that cannot be set up: computed status, configuration not stored, no detector.
  factory_.detectorFailCode = 3;
  QZ_LPR_Configuration usa{};
  usa.country = 2;
  usa.Profile = 6;
  // The status carries the country: -50000000 less 2 * 10000 gives -50020000. Facade code 3 adds
  // nothing more, whereas code 4 would take off another 10.
  EXPECT_EQ(QZ_LPR_SetConfiguration(handle_, &usa), -50020000);
  EXPECT_EQ(live().configuration.country, 0);
  // The previous detector is gone although the stored configuration is still the old one, so the
  // engine has no detector until a configuration succeeds.
  EXPECT_EQ(engine_->reader.detectorHolder, nullptr);

  // Without a detector the common group stores the mode and the common parameters, then stops.
  EXPECT_EQ(QZ_LPR_SetProcessingMode(handle_, 0), QZ_LPR_ERR_NO_STATE);
  EXPECT_EQ(live().processingMode, 0);
  EXPECT_EQ(QZ_LPR_SetCommonParams(handle_, &common), QZ_LPR_ERR_NO_STATE);
  EXPECT_EQ(live().common.maxChars, 8);
  EXPECT_EQ(QZ_LPR_SetROI(handle_, 1, &rect), QZ_LPR_ERR_NO_STATE);
  // Unlike the common group, the ROI is not stored when the detector is missing: the block keeps
  // the disabled, 100 wide rectangle.
  EXPECT_EQ(live().roi.enabled, 0);
  EXPECT_EQ(live().roi.rect.width, 100);

  // A working detector again.
  factory_.detectorFailCode = -1;
  // The same record as in the failed call. As that call stored nothing, this one is not taken for
  // an unchanged configuration and builds the detector.
  EXPECT_EQ(QZ_LPR_SetConfiguration(handle_, &usa), QZ_LPR_OK);
  EXPECT_EQ(live().configuration.country, 2);
  EXPECT_EQ(QZ_LPR_SetROI(handle_, 1, &rect), QZ_LPR_OK);
  EXPECT_EQ(live().roi.rect.width, 50);

  // Profile resolution fails after the location group: the texts are stored all the same.
  qz::BackendManager::getInstance().removeBackend(0);
  QZ_LPR_LocationParams location{};
  std::strcpy(location.text[1], "Gate 4");
  // With backend 0 removed the call fails, yet the next line finds the new text in place. A caller
  // can't take an error to mean that nothing was stored.
  EXPECT_EQ(QZ_LPR_SetLocationParams(handle_, &location), QZ_LPR_ERR_NOT_FOUND);
  EXPECT_STREQ(live().location.text[1], "Gate 4");
  qz::BackendManager::getInstance().resetBackends();

  // A country without rules, and a profile the country's rules do not offer.
  QZ_LPR_Configuration noRules = usa;
  noRules.country = 59;
  EXPECT_EQ(QZ_LPR_SetConfiguration(handle_, &noRules), QZ_LPR_ERR_UNSUPPORTED_CONFIG);
  QZ_LPR_Configuration glyphUsa = usa;
  glyphUsa.Profile = 0;
  EXPECT_EQ(QZ_LPR_SetConfiguration(handle_, &glyphUsa), QZ_LPR_ERR_INVALID_ARG);
  // These two refusals leave both the stored configuration and the detector in place, in contrast
  // to the detector failure at the start of the test.
  EXPECT_EQ(live().configuration.Profile, 6);
  EXPECT_NE(engine_->reader.detectorHolder, nullptr);
}

// A fresh engine has no rule group for its default profile record: the common group stores the
// processing mode and stops with -5.
TEST(SetterGroups, CommonGroupWithoutRuleGroup) {
  QzLPREngine* engine = nullptr;
  // Created without a configuration or a factory, unlike the fixture's engine, so no setter step
  // has prepared its profile record.
  ASSERT_EQ(createEngineImpl(&engine), QZ_LPR_OK);
  QZ_LPR_EngineParams block = engine->liveParams();
  block.processingMode = 0;
  block.common = QZ_LPR_CommonParams{1, 90, 2, 8};
  EXPECT_EQ(engine->applyEngineParams(block, kGroupCommon, true), QZ_LPR_ERR_NOT_READY);
  EXPECT_EQ(engine->liveParams().processingMode, 0);
  // The common parameters keep their old maxChars of 10. This stop comes earlier than the one for
  // a missing detector, where they are already stored.
  EXPECT_EQ(engine->liveParams().common.maxChars, 10);
  // A group mask of 0 selects nothing to apply, so it succeeds even on an engine that has just
  // answered not ready.
  EXPECT_EQ(engine->applyEngineParams(block, 0, true), QZ_LPR_OK);
  releaseEngineImpl(&engine);
}

TEST(SetterGroups, DetectorFailureStatuses) {
  struct Row {
    int32_t country;
    int code;
    int32_t status;
  };
  // Codes 3 and 4 give statuses computed from the country: country 2 with code 4 is -50000000 -
  // 20000 - 10 = -50020010. Codes 0 and 1 give one fixed status without the country in it.
  const Row rows[] = {
      {0, 3, -50000000},
      {0, 4, -50000010},
      {2, 3, -50020000},
      {2, 4, -50020010},
      {2, 1, QZ_LPR_ERR_NOT_READY},
      {2, 0, QZ_LPR_ERR_NOT_READY},
  };
  for (const Row& row : rows) {
    QzTempDir dir;
    QzRecordingFactory factory;
    factory.detectorFailCode = row.code;
    QZ_LPR_Configuration config{};
    config.country = row.country;
    // Country 2 does not offer profile 0 and would be refused for that before its detector is set
    // up, so it gets profile 6.
    config.Profile = row.country == 0 ? 0 : 6;
    // A non-null marker that is never dereferenced. It makes the null check below prove that a
    // failed creation clears the caller's pointer.
    QzLPREngine* engine = reinterpret_cast<QzLPREngine*>(0x1);
    EXPECT_EQ(
        createEngineExt(&engine, config, defaultPerf(), dir.path().c_str(), nullptr, &factory),
        row.status)
        << "country " << row.country << " code " << row.code;
    EXPECT_EQ(engine, nullptr) << "country " << row.country << " code " << row.code;
  }
}

// The core lease of this program goes through shared objects of its own on a fake one-core
// machine, never through the machine-wide table and mutex; set before any engine leases. The
// core's CPU is the first one the process may run on (taskset, a cpuset), so it can be leased.
struct TestLeaseMachine {
  // The fake tree and the shared names belong to this object, which lives as long as the program,
  // so they remain available to the load manager configured with them.
  qztest::FakeSysfs sysfs;
  qztest::SharedNames names;
  bool configured = false;
  TestLeaseMachine() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Stays 0 if the affinity can't be read. Otherwise the loop stops at the first permitted CPU:
    // with CPUs 3 and 5 allowed it ends at 3. Its bound keeps the index within the set.
    int cpu = 0;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
      while (cpu < CPU_SETSIZE - 1 && !CPU_ISSET(cpu, &allowed)) ++cpu;
    }
    sysfs.cpus(std::to_string(cpu), {{cpu, 0, 0}});
    QzLoadMngrConfig config;
    config.mutexName = names.mutex;
    config.tableName = names.table;
    config.sysfsRoot = sysfs.root();
    // The result is kept, not checked here, because a constructor at namespace scope has no test
    // to fail; the leasing test asserts it.
    configured = QzLoadMngr::configureInstance(config);
  }
};
// At namespace scope, so it is constructed during static initialisation, before gtest runs the
// tests.
const TestLeaseMachine kLeaseMachine;

TEST_F(SetterTest, PerformanceLocksOnceLeasedOrOnDeviceKind1) {
  // Stops before a lease could be taken from the real machine's table.
  ASSERT_TRUE(kLeaseMachine.configured);
  cpu_set_t affinity;
  ASSERT_EQ(sched_getaffinity(0, sizeof(affinity), &affinity), 0);
  // A copy, so the setter calls below cannot change the record that is later passed to
  // setPerformance.
  const QzCountryProfile record = engine_->context().profiles[0];
  QZ_LPR_PerformanceParams leased = defaultPerf();
  leased.NumCores = -1;
  ASSERT_EQ(QZ_LPR_SetPerformanceParams(handle_, &leased), QZ_LPR_OK);
  QZ_LPR_PerformanceParams plain = defaultPerf();
  // The very values the engine was created with are refused now: once a core is leased, a request
  // without NumCores -1 no longer passes.
  EXPECT_EQ(QZ_LPR_SetPerformanceParams(handle_, &plain), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(live().performance.NumCores, -1);

  // Written straight into the engine's state, which puts it on kind 1 without going through the
  // setter.
  engine_->state->params->performance.ProcMode = 1;
  // Keeps NumCores -1, so the refusal comes from the change of kind and not from the lease rule
  // tested above.
  QZ_LPR_PerformanceParams kind2 = leased;
  kind2.ProcMode = 2;
  EXPECT_EQ(
      engine_->setPerformance(record, kind2, buildEngineSettings(QZ_LPR_Configuration{}, kind2)),
      QZ_LPR_ERR_INVALID_ARG);
  // Process id 0 means the calling thread. Later tests run on this same thread and would otherwise
  // inherit the pinning.
  sched_setaffinity(0, sizeof(affinity), &affinity);  // the lease pinned this thread
}

TEST_F(SetterTest, ResetLPInfoGoesThroughTheTracker) {
  QZ_LPR_LPInfoExSet set{};
  QZ_LPR_Frame frame{};
  const int32_t flags[3] = {0, 0, 0};
  set.count = 2;
  // The same set serves as both record arguments, and the ids are read back from it. Numbering
  // starts at 0, so the two records get 0 and 1.
  engine_->tracker->update(set, set, 0, frame, engine_->context().scores, 0, flags);
  EXPECT_EQ(set.records[1].id, 1);

  EXPECT_EQ(QZ_LPR_ResetLPInfo(handle_, 0), QZ_LPR_OK);  // numbering goes on
  set.count = 1;
  engine_->tracker->update(set, set, 0, frame, engine_->context().scores, 0, flags);
  // Ids 0 and 1 were handed out before the reset, so the next one is 2.
  EXPECT_EQ(set.records[0].id, 2);

  // Adds a track by hand, so that the empty list after the reset shows it was cleared and not
  // merely empty all along.
  engine_->tracker->tracks.emplace_back();
  EXPECT_EQ(QZ_LPR_ResetLPInfo(handle_, 1), QZ_LPR_OK);  // numbering restarts at 0
  EXPECT_TRUE(engine_->tracker->tracks.empty());
  engine_->tracker->update(set, set, 0, frame, engine_->context().scores, 0, flags);
  EXPECT_EQ(set.records[0].id, 0);
}

// An internal fault inside a setter (here: the profile list lost) comes back as a status; no
// exception crosses the interface.
TEST_F(SetterTest, StrayExceptionsBecomeStatuses) {
  engine_->context().profiles.clear();
  // All the values below would pass the setters' own checks, so each call gets as far as the empty
  // profile list. That holds even for the configuration, which equals the stored one.
  const QZ_LPR_VideoParams video{640, 480, 2};
  const QZ_LPR_LocationParams location{};
  const QZ_LPR_Configuration config{};
  const QZ_LPR_PerformanceParams perf = defaultPerf();
  const QZ_LPR_Rect rect{0, 0, 50, 50};
  const QZ_LPR_CommonParams common{0, 100, 5, 10};
  struct Row {
    const char* name;
    int32_t status;
  };
  const Row rows[] = {
      {"SetVideoParameters", QZ_LPR_SetVideoParameters(handle_, &video)},
      {"SetLocationParams", QZ_LPR_SetLocationParams(handle_, &location)},
      {"SetConfiguration", QZ_LPR_SetConfiguration(handle_, &config)},
      {"SetPerformanceParams", QZ_LPR_SetPerformanceParams(handle_, &perf)},
      {"SetConfAndPerfParams", QZ_LPR_SetConfAndPerfParams(handle_, &config, &perf)},
      {"SetROI", QZ_LPR_SetROI(handle_, 1, &rect)},
      {"SetCommonParams", QZ_LPR_SetCommonParams(handle_, &common)},
      {"SetProcessingMode", QZ_LPR_SetProcessingMode(handle_, 1)},
  };
  for (const Row& row : rows) EXPECT_EQ(row.status, QZ_LPR_ERR_FAILED) << row.name;
  // Puts one record back, so that TearDown releases an engine whose profile list is not empty.
  engine_->context().profiles.resize(1);
}

TEST(EngineParams, NormalizeDirectoryPath) {
  struct Row {
    std::string text;
    int32_t status;
    std::string stored;
  };
  // Sits at the size limit. With "/" added it is 4095 characters, and 4096 with the terminator,
  // which fits. With "b" it still needs a separator, making 4097, and is refused.
  const std::string long4094(4094, 'a');
  // Either kind of slash counts as a trailing separator. An empty path stays empty; turning it
  // into "/" would make it the root directory.
  const Row rows[] = {
      {"/data/models", 0, "/data/models/"}, {"/data/models/", 0, "/data/models/"},
      {"C:\\models\\", 0, "C:\\models\\"},  {"", 0, ""},
      {long4094 + "b", -12, "unchanged"},   {long4094 + "/", 0, long4094 + "/"},
  };
  for (const Row& row : rows) {
    char dest[QZ_LPR_PATH_SIZE];
    // A non-zero fill shows both whether a refused call wrote to the buffer and whether an
    // accepted one zeroed the rest of it.
    std::memset(dest, 'u', sizeof(dest));
    EXPECT_EQ(normalizeDirectoryPath(row.text.c_str(), dest), row.status) << row.text.size();
    if (row.status != 0) {
      EXPECT_EQ(dest[0], 'u') << row.text.size();
      // After a refusal the buffer may hold no terminator, so it must not be read as a string
      // below.
      continue;
    }
    EXPECT_EQ(std::string(dest), row.stored) << row.text;
    // Starts at the terminator and runs to the end of the buffer: the unused tail must be zero
    // too. ASSERT stops at the first wrong byte instead of reporting thousands.
    for (size_t i = row.stored.size(); i < sizeof(dest); ++i) {
      ASSERT_EQ(dest[i], 0) << row.text << " byte " << i;
    }
  }
}

TEST(EngineParams, ProfileRecordCount) {
  struct Row {
    int32_t country;
    int32_t subMode;
    size_t records;
  };
  // The count depends on both values: country 52 has six records in sub-mode 1 but one in sub-mode
  // 7.
  const Row rows[] = {
      {13, 1, 2}, {57, 1, 2}, {3, 1, 1},  {58, 1, 1}, {5, 3, 3},  {53, 3, 3}, {54, 3, 3},
      {33, 3, 2}, {20, 7, 5}, {35, 7, 5}, {32, 3, 5}, {52, 1, 6}, {52, 7, 1}, {0, 0, 1},
  };
  // Shared by all rows, so the list both grows and shrinks, for example from five records to six
  // and then to one. Its first record is written before the first resize, so a new context must
  // already have one.
  QzFrameContext context;
  for (const Row& row : rows) {
    QZ_LPR_Configuration config{};
    config.country = row.country;
    config.Reserved1 = row.subMode;
    context.profiles[0].ocrKind = 64;  // leading records stay
    resizeProfileRecords(context, config);
    EXPECT_EQ(context.profiles.size(), row.records) << row.country << "/" << row.subMode;
    EXPECT_EQ(context.profiles[0].ocrKind, 64) << row.country << "/" << row.subMode;
    // Resizing also stores the configuration in the context, so the record count and the country
    // stay in step.
    EXPECT_EQ(context.configuration.country, row.country);
  }
}

}  // namespace
