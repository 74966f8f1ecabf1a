// The facade over the real grid detector with fake networks: how the grid
// detector's own failures reach the engine, and that reconfiguring with an unchanged
// profile keeps the loaded network.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "detection/qzLPD.h"
#include "qzDetectionTestUtil.h"

namespace {

using qzdet::expectThrows;

// A profile of country 0 whose only rule group takes backend kind 3 with or without
// the fine-tune flag and gives the one-class grid detector.
QzCountryProfile backendThreeProfile(bool fineTune, int32_t deviceId = 0) {
  QzCountryProfile profile;
  // Kind 4 is set twice, here and in the group's detector kinds below. The two must agree, as a
  // detector refuses a group whose kinds lack its bit.
  profile.detectorKind = 4;
  profile.rules.country = 0;
  profile.rules.deviceId = deviceId;
  profile.rules.settings.backend = 3;
  profile.rules.settings.finetuneBBox = fineTune;
  QzRuleGroup group;
  group.selectors.emplace_back(
      std::vector<int32_t>{0}, std::vector<int32_t>{3}, std::vector<int32_t>{0},
      std::vector<int32_t>{0}, std::map<int32_t, std::vector<int32_t>>{{3, {-1, 0}}},
      std::vector<int32_t>{0, 1}, std::vector<bool>{true, true, true}, std::vector<int32_t>{0});
  group.params.detector.kinds = 4;
  group.params.detector.minPlateHeight = 2;
  group.params.detector.coverageThreshold = 0.5f;
  group.params.detector.groupThreshold = 1.0f;
  group.params.detector.groupEps = 0.2f;
  profile.rules.ruleGroups.push_back(group);
  return profile;
}

// Builds a new script on each call, so the log entries and spoiled fields of one test or table row
// do not show up in the next.
std::shared_ptr<qz::FakeNetScript> backendThreeScript() {
  return qzdet::gridScript(std::make_shared<qzdet::GridPlanes>(384, 288, 1),
                           qz::TensorDataType::kF32, 0);
}

// Counts log lines that start with "create". With position 0, rfind can match only at the start of
// the line, so the word further along in an entry does not count.
size_t creates(const qz::FakeNetScript& script) {
  return static_cast<size_t>(
      std::count_if(script.log.begin(), script.log.end(),
                    [](const std::string& l) { return l.rfind("create", 0) == 0; }));
}

TEST(LPDFacadeGrid, FineTuneUnavailableIsCodeFourAtCreationAndThreeAtReconfiguration) {
  auto script = backendThreeScript();
  qz::ScopedBackend backend(3, script);
  {
    // The inner block ends this facade's life before the second one starts, so the reconfiguration
    // below begins from a facade that has loaded without the flag.
    QzLPD::Impl facade("/data", "");
    expectThrows<QzLPDException>([&] { facade.configure(backendThreeProfile(true)); }, 4,
                                 "Can't create CNN FT.", "creation");
    EXPECT_FALSE(facade.hasDetector());
  }
  QzLPD::Impl facade("/data", "");
  facade.configure(backendThreeProfile(false));
  ASSERT_TRUE(facade.hasDetector());
  // Another device id reloads the networks, and the fine-tune network then fails.
  expectThrows<QzLPDException>([&] { facade.configure(backendThreeProfile(true, 1)); }, 3,
                               "Can't configure CNN LPD.", "reconfiguration");
  EXPECT_TRUE(facade.hasDetector()) << "a failed reconfiguration keeps the detector";
}

TEST(LPDFacadeGrid, UnchangedProfileKeepsTheLoadedNetwork) {
  auto script = backendThreeScript();
  // Declared before the facade and so destroyed after it: the fake backend stays registered for as
  // long as the facade's network exists.
  qz::ScopedBackend backend(3, script);
  QzLPD::Impl facade("/data", "/second");
  facade.configure(backendThreeProfile(false));
  facade.configure(backendThreeProfile(false));
  // One creation for two configure calls: the second call, with an equal profile, adds no "create"
  // entry.
  EXPECT_EQ(creates(*script), 1u);
  // The file name joins country 0 and backend kind 3. The second directory given to the facade
  // follows the last bar.
  EXPECT_EQ(script->log[2], "load /data/net0_3.qzd||/second");
}

TEST(LPDFacadeGrid, DetectionFailuresOfTheGridDetector) {
  struct Row {
    const char* name;
    std::function<void(qz::FakeNetScript&)> spoil;
    int32_t code;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"one network output",
       [](qz::FakeNetScript& s) {
         // Names and layouts shrink together so that the script still describes a consistent
         // network, only one with a single output.
         s.outputNames.resize(1);
         s.outputLayouts.resize(1);
       },
       3, "CNN LPD can't detect LPs."},
      {"input format 2", [](qz::FakeNetScript& s) { s.inputFormat = 2; }, 0,
       "Unknown error during detection."},
      {"run fails in the library", [](qz::FakeNetScript& s) { s.failRun = "device lost"; }, 0,
       "Unknown error during detection."},
  };
  for (const Row& row : rows) {
    auto script = backendThreeScript();
    // The script is spoiled before configure, which stands outside expectThrows and must still
    // succeed. The failure therefore has to come from detect: code 3 where the detector itself
    // objects, code 0 where the exception comes from elsewhere.
    row.spoil(*script);
    qz::ScopedBackend backend(3, script);
    QzLPD::Impl facade("/data", "");
    facade.configure(backendThreeProfile(false));
    QzLPCandidateVec list;
    expectThrows<QzLPDException>([&] { facade.detect(cv::Mat(100, 100, CV_8UC1), list); }, row.code,
                                 row.message, row.name);
  }
}

}  // namespace
