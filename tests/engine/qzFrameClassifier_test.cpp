// Country of origin and state through the C interface: the engine's own classifiers load tiny
// ONNX rectifier and classifier models beside the tests' grid detector, the real read stage runs
// the real advanced-feature pass, and a scripted network text road supplies the plate texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detection/qzGridModel.h"
#include "engine/qzComponentFactory.h"
#include "engine/qzLPREngine.h"
#include "onnx_builder.h"
#include "platform/qzBackend.h"
#include "qzAcceptingOcr.h"
#include "qzApplyTestUtil.h"
#include "qzDataDirEngineTest.h"
#include "qzFrameTestUtil.h"
#include "qzRecognizerOnnxModels.h"
#include "qz_lpr.h"
#include "reading/qzReadingTestUtil.h"

namespace {

constexpr int32_t kWidth = 384;
constexpr int32_t kHeight = 288;

using qztest::classifierModel;
using qztest::rectifierModel;

// Germany's region classes "!", "0", "1", "2", "3" (F = 5, alphabet C = 40, two positions):
// ranked "2", "3", "1", "0", "!" for any lit crop.
std::string germanClassifier() {
  return classifierModel(2 * 40, {0, 10, 20, 40, 30}, {0, 0, 0, 0, 0});
}

// Europe's country classes (F = 18, C = 42, one position): "DEU" (class 1) scores 10 m, "FRA"
// (class 7) a constant 5.5, so crops brighter than m = 0.55 are German and darker ones French.
std::string europeanClassifier() {
  std::vector<float> brightness(18, 0.0f);
  std::vector<float> constant(18, 0.0f);
  brightness[1] = 10.0f;
  constant[7] = 5.5f;
  return classifierModel(42, brightness, constant);
}

// Forwards to a real network and logs "<model file> <batch>" for every run.
class CountingNet : public qz::INetBackend {
 public:
  CountingNet(std::unique_ptr<qz::INetBackend> inner, std::vector<std::string>* log)
      : inner_(std::move(inner)), log_(log) {}
  void load(const std::string& path, const std::vector<std::string>& in,
            const std::vector<std::string>& out, const std::string& variant,
            const std::string& extraPath) override {
    file_ = path.substr(path.find_last_of('/') + 1);
    inner_->load(path, in, out, variant, extraPath);
  }
  std::vector<std::string> getInputNames() const override { return inner_->getInputNames(); }
  std::vector<std::string> getOutputNames() const override { return inner_->getOutputNames(); }
  qz::TensorLayout getInputLayout(size_t i) const override { return inner_->getInputLayout(i); }
  qz::TensorLayout getOutputLayout(size_t i) const override { return inner_->getOutputLayout(i); }
  void run(const std::vector<qz::Tensor>& in, std::vector<qz::Tensor>& out) override {
    log_->push_back(file_ + " " + std::to_string(in.empty() ? 0 : in[0].dimSize(0)));
    inner_->run(in, out);
  }
  void setOption(int32_t option, int32_t value) override { inner_->setOption(option, value); }
  int32_t query(int32_t what) const override { return inner_->query(what); }
  void setInputFeed(const qz::NetInputFeed& feed) override { inner_->setInputFeed(feed); }

 private:
  std::unique_ptr<qz::INetBackend> inner_;
  std::vector<std::string>* log_;
  std::string file_;
};

class CountingInstance : public qz::BackendInstance {
 public:
  CountingInstance(std::shared_ptr<qz::BackendInstance> inner, std::vector<std::string>* log)
      : inner_(std::move(inner)), log_(log) {}
  qz::BackendId id() const override { return inner_->id(); }
  using qz::BackendInstance::createNetBackend;
  std::unique_ptr<qz::INetBackend> createNetBackend(qz::DeviceType type, int32_t device) override {
    auto net = inner_->createNetBackend(type, device);
    return net ? std::make_unique<CountingNet>(std::move(net), log_) : nullptr;
  }

 private:
  std::shared_ptr<qz::BackendInstance> inner_;
  std::vector<std::string>* log_;
};

// The built-in components with the real read stage; the network text road is scripted: a plate
// left of the frame's middle reads "BAB1234", one right of it "AB123CD".
class QzClassifyingFactory : public QzComponentFactory {
 public:
  QzClassifyingFactory() : stage(passes) {
    passes.cnn = [](QzLPCandidateVec& c, std::vector<std::string>& texts, auto&, auto&,
                    const std::string&, int32_t, std::vector<cv::Rect>& textBoxes,
                    std::vector<std::string>& types, QzRankedLists& typeLists) {
      texts.clear();
      for (size_t i = 0; i < c.size(); ++i) {
        texts.push_back(c[i].x < kWidth / 2 ? "BAB1234" : "AB123CD");
        textBoxes[i] = candidateRect(c[i]);
      }
      types.assign(c.size(), "");
      typeLists.assign(c.size(), {});
      return 0;
    };
  }
  QzPlateReadStage& plateReadStage() override { return stage; }
  // The text is scripted: the OCRs load no model file.
  std::shared_ptr<QzNewOCR> createOcr() override { return std::make_shared<QzAcceptingOcr>(); }

  qzread::ScriptedPasses passes;
  QzReadingStage stage;
};

// A dark frame (30) with 96 x 32 blocks of the given levels at the given corners.
QzHostFrame blocksFrame(const std::vector<std::pair<cv::Point, uint8_t>>& blocks) {
  QzHostFrame host(kWidth, kHeight, kWidth, 30);
  for (const auto& [p, level] : blocks) {
    for (int32_t r = p.y; r < p.y + 32; ++r)
      for (int32_t c = p.x; c < p.x + 96; ++c)
        host.luma[static_cast<size_t>(r * kWidth + c)] = level;
  }
  return host;
}

class FrameClassifier : public QzDataDirEngineTest {
 protected:
  void SetUp() override {
    qz::BackendManager& manager = qz::BackendManager::getInstance();
    manager.registerBackend(0, std::make_shared<CountingInstance>(manager.getBackend(0), &runs));
  }
  void TearDown() override {
    QzDataDirEngineTest::TearDown();
    qz::BackendManager::getInstance().resetBackends();
  }
  void create(const QZ_LPR_Configuration& config) {
    QzDataDirEngineTest::create(factory, config, kWidth, kHeight);
  }
  // The runs of the networks loaded from files ending in `suffix`, as their batch sizes.
  std::vector<std::string> runsOf(const std::string& suffix) const {
    std::vector<std::string> batches;
    for (const std::string& line : runs) {
      const std::string file = line.substr(0, line.find(' '));
      if (file.size() >= suffix.size() &&
          file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
        batches.push_back(line);
    }
    return batches;
  }

  QzClassifyingFactory factory;
  std::vector<std::string> runs;
};

TEST_F(FrameClassifier, GermanStateFromTheDistrictCodeLength) {
  qztest::writeFile(dir.file("net14_0.qzd"), qzdet::gridModelBytes(kWidth, kHeight, 1));
  qztest::writeFile(dir.file("net14_0_0.qzs"), rectifierModel());
  qztest::writeFile(dir.file("net14_0_1.qzs"), germanClassifier());
  create(makeConfiguration(14, 0, 6, 0, 1, 0));
  QzHostFrame host = blocksFrame({{{96, 128}, 235}});
  process(host);
  ASSERT_EQ(results.count, 1);
  const QZ_LPR_LPInfoEx& record = results.records[0];
  EXPECT_STREQ(record.text, "BAB1234");
  EXPECT_STREQ(record.state, "DE_BA");
  const char* expected[] = {"DE_BA", "DE_BAB", "DE_B", "DE_Other", "NA"};
  for (size_t k = 0; k < 5; ++k)
    EXPECT_STREQ(record.stateCandidates[k].label, expected[k]) << "candidate " << k;
  // The best candidate carries the plate score 10 as a confidence: trunc(10 / 0.7).
  EXPECT_FLOAT_EQ(record.stateCandidates[0].score, 14.0f);
  EXPECT_EQ(runsOf(".qzs"), (std::vector<std::string>{"net14_0_0.qzs 1", "net14_0_1.qzs 1"}));
}

TEST_F(FrameClassifier, EuropeanModeStatesOnlyForTheConfiguredCountry) {
  qztest::writeFile(dir.file("net3_0.qzd"), qzdet::gridModelBytes(kWidth, kHeight, 1));
  qztest::writeFile(dir.file("net3_0_0.qzc"), rectifierModel());
  qztest::writeFile(dir.file("net3_0_1.qzc"), europeanClassifier());
  qztest::writeFile(dir.file("net14_0_0.qzs"), rectifierModel());
  qztest::writeFile(dir.file("net14_0_1.qzs"), germanClassifier());
  create(makeConfiguration(14, 1, 6, 1, 1, 0));
  // A bright plate on the left, a darker one on the right.
  QzHostFrame host = blocksFrame({{{48, 128}, 250}, {{240, 128}, 140}});
  process(host);
  ASSERT_EQ(results.count, 2);
  bool sawGerman = false;
  bool sawFrench = false;
  for (int32_t i = 0; i < results.count; ++i) {
    const QZ_LPR_LPInfoEx& record = results.records[i];
    const std::string text = record.text;
    if (text == "BAB1234") {
      sawGerman = true;
      EXPECT_STREQ(record.country, "DEU");
      EXPECT_STREQ(record.state, "DE_BA");
    } else {
      sawFrench = true;
      EXPECT_EQ(text, "AB123CD");
      EXPECT_STREQ(record.country, "FRA");
      EXPECT_STREQ(record.state, "NA");
    }
  }
  EXPECT_TRUE(sawGerman && sawFrench);
  // Both plates went through the country networks in one batch, only the German one through the
  // region networks.
  EXPECT_EQ(runsOf(".qzc"), (std::vector<std::string>{"net3_0_0.qzc 2", "net3_0_1.qzc 2"}));
  EXPECT_EQ(runsOf(".qzs"), (std::vector<std::string>{"net14_0_0.qzs 1", "net14_0_1.qzs 1"}));
}

}  // namespace
