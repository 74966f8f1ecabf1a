// Detector failures as the engine reports them: stub detectors in the real facade's creator
// table fail in every way the facade converts, and the engine turns the facade's codes into
// the computed detector statuses; the default factory builds the real facade and grid detector.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "detection/qzGridModel.h"
#include "detection/qzILPD.h"
#include "detection/qzLPD.h"
#include "engine/qzLPREngine.h"
#include "onnx_builder.h"
#include "platform/qzFakeNetBackend.h"
#include "qzAcceptingOcr.h"
#include "qzApplyTestUtil.h"
#include "qzEngineTestUtil.h"
#include "reading/qzGlyphWeightWriter.h"

namespace {

// What a stub detector does when it is created or reconfigured.
using Action = std::function<void()>;

class StubDetector : public QzILPD {
 public:
  explicit StubDetector(Action onConfigure) : onConfigure_(std::move(onConfigure)) {}
  void configure(const QzLPDConfig&) override { onConfigure_(); }
  void detectBatch(const std::vector<cv::Mat>& images,
                   std::vector<QzLPCandidateVec>& results) override {
    results.assign(images.size(), QzLPCandidateVec());
  }
  void detect(const cv::Mat&, QzLPCandidateVec& candidates) override { candidates.clear(); }

 private:
  Action onConfigure_;
};

// The real facade with one stub row per grid kind: creation runs onCreate (a null stub when
// returnNull), reconfiguration runs onConfigure. Every created configuration is kept. The OCRs
// accept every profile.
class StubFacadeFactory : public QzComponentFactory {
 public:
  std::shared_ptr<QzDetectorFacade> createDetector(const std::string& dataDir,
                                                   const std::string& extraPath) override {
    std::vector<QzLPDCreator> creators;
    for (const int32_t bit : {4, 8}) {
      creators.push_back({bit,
                          [this](const std::string&, const std::string&, const QzLPDConfig& config,
                                 int32_t typeBit) -> std::shared_ptr<QzILPD> {
                            created.push_back(config);
                            createdTypeBits.push_back(typeBit);
                            if (onCreate) onCreate();
                            if (returnNull) return nullptr;
                            return std::make_shared<StubDetector>([this] {
                              if (onConfigure) onConfigure();
                            });
                          }});
    }
    return std::make_shared<QzLPDFacade>(dataDir, extraPath, creators);
  }
  std::shared_ptr<QzNewOCR> createOcr() override { return std::make_shared<QzAcceptingOcr>(); }

  // Classifiers (the European mode builds one) are logged, not loaded.
  std::unique_ptr<QzAdvFeatureClassifier> createAdvClassifier() override {
    return std::make_unique<QzLoggingClassifier>(&classifierLog);
  }

  Action onCreate;
  Action onConfigure;
  bool returnNull = false;
  std::vector<QzLPDConfig> created;
  std::vector<int32_t> createdTypeBits;
  QzApplyLog classifierLog;
};

template <typename E>
Action raise(int32_t code) {
  return [code] { throw E(code, "stub failure"); };
}

Action raiseRuntime() {
  return [] { throw std::runtime_error("stub failure"); };
}

TEST(DetectorStatus, CreationFailuresThroughTheFacade) {
  struct Row {
    const char* name;
    int32_t country;
    int32_t profile;
    int32_t backend;
    Action onCreate;
    bool returnNull;
    int32_t status;
  };
  const Row rows[] = {
      {"grid code 4", 2, 6, 0, raise<QzLPDCNNException>(4), false, -50020000},
      {"grid code 0", 2, 6, 0, raise<QzLPDCNNException>(0), false, -50020000},
      {"fine-tune code 2", 2, 6, 0, raise<QzFTCNNException>(2), false, -50020010},
      {"YOLO code 3", 2, 6, 0, raise<QzLPDYFException>(3), false, -50020000},
      {"FCOS fine-tune code 0", 2, 6, 0, raise<QzFTFCosException>(0), false, -50020010},
      {"grid code 5 swallowed, no detector", 2, 6, 0, raise<QzLPDCNNException>(5), false, -5},
      {"other exception", 2, 6, 0, raiseRuntime(), false, -5},
      {"creator without detector", 2, 6, 0, nullptr, true, -5},
      {"generic country", 0, 0, 0, raise<QzLPDCNNException>(4), false, -50000000},
      {"country 14 on backend 1", 14, 9, 1, raise<QzLPDCNNException>(2), false, -50140100},
      {"country 14 on backend 1, fine-tune", 14, 9, 1, raise<QzFTCNNException>(4), false,
       -50140110},
  };
  for (const Row& row : rows) {
    qz::ScopedBackend backend1(2, std::make_shared<qz::FakeNetScript>());  // backend kind 1
    QzTempDir dir;
    StubFacadeFactory factory;
    factory.onCreate = row.onCreate;
    factory.returnNull = row.returnNull;
    QzLPREngine* engine = reinterpret_cast<QzLPREngine*>(0x1);
    EXPECT_EQ(
        createEngineExt(&engine, makeConfiguration(row.country, 0, row.profile),
                        defaultPerformance(row.backend), dir.path().c_str(), nullptr, &factory),
        row.status)
        << row.name;
    EXPECT_EQ(engine, nullptr) << row.name;
    EXPECT_FALSE(factory.created.empty()) << row.name;
  }
}

// Reconfiguration happens when a performance block is applied: the facade converts the
// detector's failure (a fine-tune failure counts as the detector's here) and the engine loses
// its detector, keeps the previous performance block and reports the status.
TEST(DetectorStatus, ReconfigurationFailuresThroughTheFacade) {
  struct Row {
    const char* name;
    Action onConfigure;
    int32_t status;
  };
  const Row rows[] = {
      {"grid code 2", raise<QzLPDCNNException>(2), -50020000},
      {"grid code 6", raise<QzLPDCNNException>(6), -50020000},
      {"fine-tune code 4", raise<QzFTCNNException>(4), -50020000},
      {"grid code 1 swallowed", raise<QzLPDCNNException>(1), 0},
      {"grid code 5 swallowed", raise<QzLPDCNNException>(5), 0},
      {"other exception", raiseRuntime(), -5},
  };
  for (const Row& row : rows) {
    QzTempDir dir;
    StubFacadeFactory factory;
    QzLPREngine* engine = nullptr;
    ASSERT_EQ(createEngineExt(&engine, makeConfiguration(2, 0, 6), defaultPerformance(),
                              dir.path().c_str(), nullptr, &factory),
              QZ_LPR_OK)
        << row.name;
    factory.onConfigure = row.onConfigure;
    QZ_LPR_PerformanceParams perf = defaultPerformance();
    perf.minFrameIntervalMs = 40;
    EXPECT_EQ(QZ_LPR_SetPerformanceParams(asHandle(engine), &perf), row.status) << row.name;
    EXPECT_EQ(engine->reader.detectorHolder != nullptr, row.status == 0) << row.name;
    EXPECT_EQ(engine->liveParams().performance.minFrameIntervalMs, row.status == 0 ? 40 : 0)
        << row.name;
    // Only one detector was ever created: reconfiguration does not create another.
    EXPECT_EQ(factory.created.size(), 1u) << row.name;
    releaseEngineImpl(&engine);
  }
}

TEST(DetectorStatus, EuropeanModeCreatesTheEuropeDetector) {
  QzTempDir dir;
  StubFacadeFactory factory;
  QzLPREngine* engine = nullptr;
  ASSERT_EQ(createEngineExt(&engine, makeConfiguration(13, 1, 6), defaultPerformance(),
                            dir.path().c_str(), nullptr, &factory),
            QZ_LPR_OK);
  ASSERT_FALSE(factory.created.empty());
  EXPECT_EQ(factory.createdTypeBits.front(), 4);
  EXPECT_EQ(factory.created.front().country, 3);
  EXPECT_EQ(factory.created.front().detectorModelFile, "net3_0.qzd");
  releaseEngineImpl(&engine);
}

// On back end 0 a device id other than 0 fails as the detector's set-up, although the detector's
// file is in place: the detector is built on that device before the performance block is checked.
// The performance setter, and the combined setter with an unchanged configuration, refuse it
// with -2 instead.
TEST(DetectorStatus, DeviceIdOnBackend0FailsAsTheDetector) {
  QzTempDir dir;
  qztest::writeFile(dir.path() + "/net0_0.qzd", qzdet::gridModelBytes());
  qztest::writeGlyphWeightFile(dir.path());
  QZ_LPR_Configuration config{};
  QZ_LPR_PerformanceParams perf = defaultPerformance();
  perf.DeviceId = 1;
  QZ_LPR_Engine* handle = reinterpret_cast<QZ_LPR_Engine*>(0x1);
  EXPECT_EQ(QZ_LPR_CreateEngineExt(&handle, &config, &perf, dir.path().c_str(), nullptr),
            -50000000);
  EXPECT_EQ(handle, nullptr);

  perf.DeviceId = 0;
  ASSERT_EQ(QZ_LPR_CreateEngineExt(&handle, &config, &perf, dir.path().c_str(), nullptr),
            QZ_LPR_OK);
  perf.DeviceId = 1;
  EXPECT_EQ(QZ_LPR_SetPerformanceParams(handle, &perf), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_SetConfAndPerfParams(handle, &config, &perf), QZ_LPR_ERR_INVALID_ARG);
  config.Reserved2 = 1;  // a changed configuration rebuilds the detector first
  EXPECT_EQ(QZ_LPR_SetConfAndPerfParams(handle, &config, &perf), -50000000);
  EXPECT_EQ(QZ_LPR_ReleaseEngine(&handle), QZ_LPR_OK);
}

// The library's own factory: the grid detector loads net<country>_<backend>.qzd from the data
// directory, so an engine cannot be created without it.
TEST(DetectorStatus, DefaultFactoryNeedsTheDetectorModel) {
  QzTempDir dir;
  qztest::writeGlyphWeightFile(dir.path());
  QZ_LPR_Engine* handle = reinterpret_cast<QZ_LPR_Engine*>(0x1);
  EXPECT_EQ(QZ_LPR_CreateEngine(&handle, dir.path().c_str()), -50000000);
  EXPECT_EQ(handle, nullptr);

  auto script = std::make_shared<qz::FakeNetScript>();
  qz::ScopedBackend backend0(0, script);
  ASSERT_EQ(QZ_LPR_CreateEngine(&handle, dir.path().c_str()), QZ_LPR_OK);
  QzLPREngine* engine = reinterpret_cast<QzLPREngine*>(handle);
  ASSERT_NE(engine->reader.detectorHolder, nullptr);
  auto* facade = dynamic_cast<QzLPDFacade*>(engine->reader.detectorHolder->detector.get());
  ASSERT_NE(facade, nullptr);
  EXPECT_TRUE(facade->impl().hasDetector());
  const auto loads = [&script] {
    return std::count_if(script->log.begin(), script->log.end(),
                         [](const std::string& line) { return line.rfind("load ", 0) == 0; });
  };
  EXPECT_EQ(loads(), 1);
  EXPECT_NE(std::find_if(script->log.begin(), script->log.end(),
                         [&dir](const std::string& line) {
                           return line.rfind("load " + dir.normalized() + "net0_0.qzd", 0) == 0;
                         }),
            script->log.end());

  // A performance block that leaves model files and device settings alone keeps the network.
  QZ_LPR_PerformanceParams perf = defaultPerformance();
  perf.minFrameIntervalMs = 100;
  EXPECT_EQ(QZ_LPR_SetPerformanceParams(handle, &perf), QZ_LPR_OK);
  EXPECT_EQ(loads(), 1);
  EXPECT_EQ(QZ_LPR_ReleaseEngine(&handle), QZ_LPR_OK);
}

}  // namespace
