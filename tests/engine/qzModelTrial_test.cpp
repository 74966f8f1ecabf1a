// The model trial: models that crash OpenCV, or take more memory or time than the budgets allow,
// are refused when the engine is created, by the trial in its helper process also where the layer
// check is switched off; a helper that is killed, hangs or is missing refuses the model and leaves
// no process behind; a model whose largest batch fails runs one image at a time; a model tried once
// is not tried again in the process.
#include "platform/trial/qzModelTrial.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "detection/qzDamagedModels.h"
#include "detection/qzDetectorNet.h"
#include "detection/qzLPDCNN.h"
#include "onnx_builder.h"
#include "platform/qzBackend.h"
#include "platform/qzException.h"
#include "platform/qzOnnxBackend.h"
#include "qz_lpr.h"
#include "reading/qzOcrOnnxModels.h"

namespace {

using qzdamaged::Dims;
using qztest::OnnxBuilder;
using testing::HasSubstr;

// "big": the input resized (nearest) to 2048 x 2048.
void resizedTo2048(OnnxBuilder& b) {
  b.initializer("roi", {0}, {});
  b.initializer("scales", {0}, {});
  b.initializerInt64("sizes", {4}, {1, 3, 2048, 2048});
  onnx::AttributeProto* mode =
      b.node("Resize", {"data", "roi", "scales", "sizes"}, {"big"})->add_attribute();
  mode->set_name("mode");
  mode->set_type(onnx::AttributeProto::STRING);
  mode->set_s("nearest");
}

// The tests' grid detector (384 x 288, as the damaged models' detectors) with `branch` before it:
// nodes that read "data" and give names nothing reads. OpenCV computes every layer before the
// last one asked for, so the branch runs in every forward.
std::string detectorWithBranch(const std::function<void(OnnxBuilder&)>& branch,
                               const Dims& input = {1, 3, 288, 384}) {
  OnnxBuilder b(13);
  b.input("data", onnx::TensorProto::FLOAT, input);
  branch(b);
  b.node("Identity", {"data"}, {"x"});
  qzdamaged::addGridHeads(b);
  return b.bytes();
}

std::vector<float> zeros(size_t n) { return std::vector<float>(n, 0.0f); }

struct Hostile {
  const char* name;
  std::function<std::string()> bytes;
  const char* reason;  // a part of the trial's refusal
  bool gigabytes;      // it takes the helper seconds to fill the memory budget
};

// The examples, each at about the smallest size that still crashes or exceeds a budget.
const std::vector<Hostile>& hostileModels() {
  static const std::vector<Hostile> models = {
      // A reduction behind a reshape to Shape of its input: OpenCV folds Shape at the declared
      // input, the check infers at the fed one, and the reduction read past its input. OpenCV's
      // layer shapes at the fed input fail first.
      {"reduce mean behind a reshape to a shape folded at the declared input",
       [] {
         return detectorWithBranch(
             [](OnnxBuilder& b) {
               b.initializer("wd", {3, 3, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
               OnnxBuilder::attr(b.node("Conv", {"data", "wd"}, {"c"}), "kernel_shape", Dims{1, 1});
               b.node("Shape", {"c"}, {"s"});
               b.node("Reshape", {"c", "s"}, {"r"});
               OnnxBuilder::attr(b.node("ReduceMean", {"r"}, {"m"}), "axes", Dims{2, 3});
             },
             {1, 3, 576, 768});
       },
       "OpenCV fails in its layer shapes at 1x3x288x384", false},
      // A product whose weights are a ConstantOfShape sized by Shape of the input, declared
      // 2^20 wide: OpenCV folds it at the declared width (2^20 x 300 floats, 1.26 GB), the check
      // saw it at the fed width.
      {"product by a constant sized at the declared width 2^20",
       [] {
         return detectorWithBranch(
             [](OnnxBuilder& b) {
               b.node("Shape", {"data"}, {"s"});
               b.initializerInt64("i3", {1}, {3});
               OnnxBuilder::attr(b.node("Gather", {"s", "i3"}, {"w"}), "axis", int64_t{0});
               b.initializerInt64("k", {1}, {300});
               OnnxBuilder::attr(b.node("Concat", {"w", "k"}, {"ws"}), "axis", int64_t{0});
               qzdamaged::setTensorValue(*b.node("ConstantOfShape", {"ws"}, {"folded"}), {1}, {0});
               b.node("MatMul", {"data", "folded"}, {"p"});
             },
             {1, 3, 16, int64_t{1} << 20});
       },
       "needs more than 1.1 GB in its import", true},
      // An 8-bit constant in a product: OpenCV keeps the 8-bit blob and reads it as floats, four
      // times its length, here of 3 x 2^22 channels.
      {"product by an 8-bit constant",
       [] {
         return detectorWithBranch([](OnnxBuilder& b) {
           const int64_t channels = int64_t{3} << 22;
           resizedTo2048(b);
           b.initializerInt64("wide_shape", {4}, {1, channels, 1, 1});
           b.node("Reshape", {"big", "wide_shape"}, {"wide"});
           onnx::NodeProto* constant = b.node("ConstantOfShape", {"wide_shape"}, {"c8"});
           onnx::AttributeProto* value = constant->add_attribute();
           value->set_name("value");
           value->set_type(onnx::AttributeProto::TENSOR);
           value->mutable_t()->set_data_type(onnx::TensorProto::INT8);
           value->mutable_t()->add_dims(1);
           value->mutable_t()->add_int32_data(1);
           b.node("Mul", {"wide", "c8"}, {"scaled"});
         });
       },
       "crashed (SIG", false},
      // Offsets of a convolution computed in 32-bit integers: pads and strides of 2^30.
      {"conv of pads and strides 2^30",
       [] {
         return detectorWithBranch([](OnnxBuilder& b) {
           b.initializer("wd", {3, 3, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
           auto* conv = b.node("Conv", {"data", "wd"}, {"far"});
           const int64_t big = int64_t{1} << 30;
           OnnxBuilder::attr(conv, "kernel_shape", Dims{1, 1});
           OnnxBuilder::attr(conv, "pads", Dims{big, big, big, big});
           OnnxBuilder::attr(conv, "strides", Dims{big, big});
         });
       },
       "crashed (SIG", false},
      // A product of two computed 1 x 3 x 2048 x 2048 tensors, which OpenCV runs on one thread:
      // 2.6e10 multiply-adds, below the check's budget, and tens of seconds a frame (at 1024 x
      // 1024 it stays within the budget here).
      {"matmul of two computed 2048 x 2048 tensors",
       [] {
         return detectorWithBranch([](OnnxBuilder& b) {
           resizedTo2048(b);
           b.node("MatMul", {"big", "big"}, {"product"});
         });
       },
       "a forward takes more than 3 s at 1x3x288x384", false},
      // A transposed convolution of a 64 x 64 kernel and 48 outputs on a 36 x 48 map: a column
      // buffer of 48 x 4096 x 1728 floats (1.4 GB) that no budget of the check counts, filled
      // slowly: the forward's clock or the peak memory stops it, whichever comes first.
      {"conv transpose 64 x 64 on a 36 x 48 map",
       [] {
         return detectorWithBranch([](OnnxBuilder& b) {
           b.initializer("w8", {3, 3, 8, 8}, zeros(3 * 3 * 64));
           auto* down = b.node("Conv", {"data", "w8"}, {"map"});
           OnnxBuilder::attr(down, "kernel_shape", Dims{8, 8});
           OnnxBuilder::attr(down, "strides", Dims{8, 8});
           b.initializer("wt", {3, 48, 64, 64}, zeros(3 * 48 * 64 * 64));
           auto* up = b.node("ConvTranspose", {"map", "wt"}, {"up"});
           OnnxBuilder::attr(up, "kernel_shape", Dims{64, 64});
         });
       },
       "at 1x3x288x384", true},
      // One 16 MB weight read by 100 products: OpenCV keeps a transposed copy per node, 1.6 GB.
      {"one weight read by 100 products",
       [] {
         return detectorWithBranch([](OnnxBuilder& b) {
           b.node("GlobalAveragePool", {"data"}, {"mean"});
           OnnxBuilder::attr(b.node("Flatten", {"mean"}, {"row"}), "axis", int64_t{1});
           b.initializer("w0", {3, 2048}, zeros(3 * 2048));
           b.node("MatMul", {"row", "w0"}, {"m0"});
           b.initializer("shared", {2048, 2048}, zeros(2048 * 2048));
           for (int i = 0; i < 100; ++i)
             b.node("MatMul", {"m" + std::to_string(i), "shared"}, {"m" + std::to_string(i + 1)});
         });
       },
       "needs more than 1.1 GB in its import", true},
  };
  return models;
}

class ModelTrialTest : public testing::Test {
 protected:
  void SetUp() override {
    write(qzdamaged::kDetector, qzdet::gridModelBytes(384, 288, 1));
    write(qzdamaged::kRectifier, qzdamaged::soundRectifier());
    write(qzdamaged::kRecognizer, qzdamaged::soundRecognizer());
  }
  void TearDown() override {
    qz::setOnnxLayerRulesForTests(true);
    qz::setTrialHelperForTests("");
    qz::setTrialStepSecondsForTests(0);
  }
  void write(qzdamaged::Slot slot, const std::string& bytes) {
    qztest::writeFile(dir.file(qzdamaged::fileOf(slot)), bytes);
  }
  // Creates an engine (profile 6) on the directory and releases it; the status, and in `said`
  // what the library wrote to standard error meanwhile.
  int32_t create(std::string& said) {
    QZ_LPR_Configuration config{};
    config.country = qzdamaged::kCountry;
    config.Profile = 6;
    QZ_LPR_PerformanceParams performance{-1, 0, 0, 0, 0, 1, 0};
    QZ_LPR_Engine* engine = nullptr;
    testing::internal::CaptureStderr();
    const int32_t status =
        QZ_LPR_CreateEngineExt(&engine, &config, &performance, dir.path().c_str(), "");
    said = testing::internal::GetCapturedStderr();
    if (status == 0) QZ_LPR_ReleaseEngine(&engine);
    return status;
  }
  // Creates an engine on the detector `model`: refused, by the trial, also when the layer check
  // does not refuse it first.
  void expectRefused(const Hostile& model) {
    SCOPED_TRACE(model.name);
    const int32_t refused = qzdamaged::refusedStatus(qzdamaged::kDetector);
    write(qzdamaged::kDetector, model.bytes());
    std::string said;
    EXPECT_EQ(create(said), refused);
    EXPECT_THAT(said, HasSubstr("net2_0.qzd'"));
    if (said.find("is refused: ") == std::string::npos) {  // the check came first
      qz::setOnnxLayerRulesForTests(false);
      EXPECT_EQ(create(said), refused);
      qz::setOnnxLayerRulesForTests(true);
    }
    EXPECT_THAT(said, HasSubstr("net2_0.qzd' is refused: "));
    EXPECT_THAT(said, HasSubstr(model.reason));
  }
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = dir.file(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  qztest::TempDir dir;
};

TEST_F(ModelTrialTest, ModelsThatCrashOrTakeTooLongAreRefusedAlsoWithoutTheLayerCheck) {
  for (const Hostile& model : hostileModels())
    if (!model.gigabytes) expectRefused(model);
}

TEST_F(ModelTrialTest, ModelsThatTakeTooMuchMemoryAreRefusedAlsoWithoutTheLayerCheck) {
  for (const Hostile& model : hostileModels())
    if (model.gigabytes) expectRefused(model);
}

// True when `pid` ends within a second (a zombie whose parent is gone counts as ended: only its
// new parent can reap it).
bool gone(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string self, name, state;
    stat >> self >> name >> state;
    if (state == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(ModelTrialTest, AHelperThatFailsRefusesTheModelAndLeavesNoProcess) {
  struct Row {
    const char* name;
    std::string body;  // the helper script; it writes the pid of what it leaves running
    const char* said;
  };
  const std::string pidFile = dir.file("pid");
  const std::vector<Row> rows = {
      {"killed", "echo $$ > " + pidFile + "; kill -KILL $$", "its trial was killed (SIGKILL)"},
      {"crashed", "echo $$ > " + pidFile + "; kill -SEGV $$", "crashed (SIGSEGV)"},
      {"hangs", "sleep 30 & echo $! > " + pidFile + "; wait", "did not start within"},
      {"missing", "", "cannot be started: No such file or directory"},
  };
  qz::setTrialStepSecondsForTests(0.5);
  for (const Row& row : rows) {
    qz::clearTrialCacheForTests();
    SCOPED_TRACE(row.name);
    std::remove(pidFile.c_str());
    qz::setTrialHelperForTests(row.body.empty() ? dir.file("absent") : script(row.name, row.body));
    std::string said;
    EXPECT_EQ(create(said), qzdamaged::refusedStatus(qzdamaged::kDetector));
    EXPECT_THAT(said, HasSubstr(row.said));
    EXPECT_THAT(said, HasSubstr("net2_0.qzd"));
    if (row.body.empty()) {
      EXPECT_THAT(said, HasSubstr("model trial helper '" + dir.file("absent") + "'"));
      continue;
    }
    pid_t left = 0;
    std::ifstream(pidFile) >> left;
    ASSERT_GT(left, 0);
    EXPECT_TRUE(gone(left)) << "process " << left << " is left";
  }
}

TEST_F(ModelTrialTest, AModelTriedOnceIsNotTriedAgain) {
  std::string said;
  ASSERT_EQ(create(said), 0) << said;
  const int64_t started = qz::trialHelpersStarted();
  ASSERT_EQ(create(said), 0) << said;
  EXPECT_EQ(qz::trialHelpersStarted(), started);
  // Other bytes are tried.
  write(qzdamaged::kDetector, qzdamaged::stagedDetector(qzdamaged::Stage::kDropout));
  ASSERT_EQ(create(said), 0) << said;
  EXPECT_EQ(qz::trialHelpersStarted(), started + 1);
}

// A recognizer whose product's bias is a (1, n) constant, which OpenCV cannot add onto a batch of
// more than one image, while single images run; its rows follow the crop.
std::string batchFailingRecognizer() {
  const std::vector<float> row = qztest::ocrTextRow(qzdamaged::kCountry, "AB123", 21);
  std::vector<float> weights(row.size() * 3, 0.0f);
  for (size_t k = 0; k < weights.size(); k += 7) weights[k] = 0.01f;
  onnx::ModelProto m =
      qzdamaged::parsed(qztest::pooledRowModel(64, 32, 1, 1, row, weights, "fc1_2"));
  qzdamaged::gemmAsMatMulAdd(m);
  onnx::TensorProto& b = qzdamaged::tensorOf(m, "b");
  const int64_t n = b.dims(0);
  b.clear_dims();
  b.add_dims(1);
  b.add_dims(n);
  return qzdamaged::serialized(m);
}

TEST_F(ModelTrialTest, AModelWhoseLargestBatchFailsRunsOneImageAtATime) {
  const std::string path = dir.file(qzdamaged::fileOf(qzdamaged::kRecognizer));
  qztest::writeFile(path, batchFailingRecognizer());
  qz::NetInputFeed feed;
  feed.sizes = {qz::NetInputSize{64, 32}};
  feed.channels = 3;
  feed.maxBatch = qz::kMaxNetBatch;
  const auto crops = [](size_t count) {
    qz::Tensor t(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                  qz::TensorSize({count, 3, 32, 64})));
    float* p = t.data<float>();
    for (size_t i = 0; i < count * 3 * 32 * 64; ++i) p[i] = static_cast<float>((i * 13) % 200);
    return t;
  };
  const auto load = [&] {
    auto net = qz::BackendManager::getInstance().getBackend(0)->createNetBackend(-1, 0);
    net->setInputFeed(feed);
    testing::internal::CaptureStderr();
    net->load(path, {"data"}, {"fc1_2"}, "", "");
    testing::internal::GetCapturedStderr();
    return net;
  };
  std::vector<qz::Tensor> batched, single;
  // Untried, OpenCV fails at the batch of three crops.
  qz::setTrialEnabledForTests(false);
  EXPECT_THROW(load()->run({crops(3)}, batched), qz::Exception);
  qz::setTrialEnabledForTests(true);
  auto net = load();
  net->run({crops(3)}, batched);
  ASSERT_EQ(batched.size(), 1u);
  const qz::Tensor all = crops(3);
  const size_t n = batched[0].layout().size()[1];
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    qz::Tensor one = crops(1);
    std::copy_n(all.data<float>() + k * 3 * 32 * 64, 3 * 32 * 64, one.data<float>());
    net->run({one}, single);
    for (size_t i = 0; i < n; ++i)
      EXPECT_NEAR(batched[0].data<float>()[k * n + i], single[0].data<float>()[i], 1e-4) << i;
  }
  // The engine reads the text with it.
  std::string said;
  EXPECT_EQ(create(said), 0) << said;
}

// A network flattened view-style (a Reshape to (1, -1)) before a product: the layer check refuses
// it at the largest batch, where the flattened row no longer fits the weights, and passes it one
// image at a time; it loads, and a batch runs as its images would one by one.
TEST_F(ModelTrialTest, AModelTheCheckRefusesOnlyAtTheLargestBatchRunsOneImageAtATime) {
  qztest::OnnxBuilder b;
  b.input("data", onnx::TensorProto::FLOAT, {1, 3, 8, 8});
  b.initializerInt64("flat", {2}, {1, -1});
  std::vector<float> weights(4 * 192);
  for (size_t k = 0; k < weights.size(); ++k) weights[k] = static_cast<float>(k % 11) * 0.01f;
  b.initializer("w", {4, 192}, weights);
  b.node("Reshape", {"data", "flat"}, {"row"});
  qztest::OnnxBuilder::attr(b.node("Gemm", {"row", "w"}, {"out"}), "transB", int64_t{1});
  b.output("out");
  const std::string path = b.save(dir.file("flat.qzr"));
  qz::NetInputFeed feed;
  feed.sizes = {qz::NetInputSize{8, 8}};
  feed.channels = 3;
  feed.maxBatch = qz::kMaxNetBatch;
  auto net = qz::BackendManager::getInstance().getBackend(0)->createNetBackend(-1, 0);
  net->setInputFeed(feed);
  ASSERT_NO_THROW(net->load(path, {"data"}, {"out"}, "", ""));
  qz::Tensor all(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                  qz::TensorSize({3, 3, 8, 8})));
  for (size_t i = 0; i < 3 * 192; ++i) all.data<float>()[i] = static_cast<float>((i * 7) % 50);
  std::vector<qz::Tensor> batched, single;
  net->run({all}, batched);
  ASSERT_EQ(batched.size(), 1u);
  ASSERT_EQ(batched[0].layout().size()[0], 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    qz::Tensor one(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                    qz::TensorSize({1, 3, 8, 8})));
    std::copy_n(all.data<float>() + k * 192, 192, one.data<float>());
    net->run({one}, single);
    for (size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(batched[0].data<float>()[k * 4 + i], single[0].data<float>()[i], 1e-4) << i;
  }
}

// A sound detector with one weight of 200 MB, within the check's limits on weights and model
// bytes: the trial's memory budgets grow with the model, and admit it (a fixed 1 GiB refused it
// in OpenCV's import, whose product layer keeps one more copy of its weights).
TEST_F(ModelTrialTest, AModelWithinTheSizeLimitsIsAccepted) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a 200 MB model takes the sanitizer build minutes";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "a 200 MB model takes the sanitizer build minutes";
#endif
#endif
  // The mean of each channel, times a 3 x 16,666,667 weight (200 MB).
  const int64_t width = 16666667;
  onnx::TensorProto w;
  w.set_name("w");
  w.set_data_type(onnx::TensorProto::FLOAT);
  for (const int64_t d : {int64_t{3}, width}) w.add_dims(d);
  const size_t count = static_cast<size_t>(3 * width);
  std::string raw(count * sizeof(float), '\0');
  for (size_t k = 0; k < count; k += 997) {
    const float v = static_cast<float>(k % 13) * 1e-4f;
    std::memcpy(&raw[k * sizeof(float)], &v, sizeof v);
  }
  w.set_raw_data(std::move(raw));
  std::string bytes;
  {
    OnnxBuilder b;
    b.input("data", onnx::TensorProto::FLOAT, {1, 3, 288, 384});
    b.tensor(w);
    w.Clear();
    b.node("GlobalAveragePool", {"data"}, {"mean"});
    OnnxBuilder::attr(b.node("Flatten", {"mean"}, {"row"}), "axis", int64_t{1});
    b.node("MatMul", {"row", "w"}, {"map"});
    b.output("map");
    bytes = b.bytes();
  }
  ASSERT_GT(bytes.size(), size_t{200} * 1000 * 1000);
  const std::string path = dir.file("big.qzd");
  qztest::writeFile(path, bytes);
  std::string().swap(bytes);
  qz::clearTrialCacheForTests();
  const int64_t started = qz::trialHelpersStarted();
  auto net = qz::BackendManager::getInstance().getBackend(0)->createNetBackend(-1, 0);
  testing::internal::CaptureStderr();
  try {
    net->load(path, {}, {}, "", "");
  } catch (const qz::Exception& e) {
    ADD_FAILURE() << e.message();
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(qz::trialHelpersStarted(), started + 1);
}

// What the checks and the trial found is kept with the verdict: a second load of the same bytes,
// fed the same way, neither checks nor tries them again. Anything else is checked: another feed
// (here one the model is damaged at), other bytes, a verdict forgotten, a load the helper did not
// try.
TEST_F(ModelTrialTest, ALoadOfCheckedBytesSkipsTheChecksAndNothingElseDoes) {
  // A flatten to 192 values: sound at 8 x 8, damaged at 16 x 16.
  const auto flatten = [](float scale) {
    OnnxBuilder b;
    b.input("data", onnx::TensorProto::FLOAT, {1, 3, -1, -1});
    b.initializerInt64("flat", {2}, {1, 192});
    b.initializer("k", {1}, {scale});
    b.node("Reshape", {"data", "flat"}, {"row"});
    b.node("Mul", {"row", "k"}, {"out"});
    b.output("out");
    return b.bytes();
  };
  const std::string path = dir.file("flat.qzr");
  qztest::writeFile(path, flatten(2.0f));
  qz::NetInputFeed sound, damaged;
  sound.sizes = {qz::NetInputSize{8, 8}};
  sound.channels = 3;
  damaged = sound;
  damaged.sizes.push_back(qz::NetInputSize{16, 16});
  struct Step {
    const char* what;
    std::function<void()> before;
    const qz::NetInputFeed* feed;
    int checks, helpers;  // the checks and helpers the load runs
    bool loads;
  };
  const Step steps[] = {
      {"first load", [] { qz::clearTrialCacheForTests(); }, &sound, 1, 1, true},
      {"same bytes, same feed", [] {}, &sound, 0, 0, true},
      {"another feed", [] {}, &damaged, 1, 0, false},
      {"same feed again", [] {}, &sound, 0, 0, true},
      {"other bytes", [&] { qztest::writeFile(path, flatten(3.0f)); }, &sound, 1, 1, true},
      {"the verdicts forgotten", [] { qz::clearTrialCacheForTests(); }, &sound, 1, 1, true},
      {"untried",
       [&] {
         qz::setTrialEnabledForTests(false);
         qztest::writeFile(path, flatten(4.0f));
       },
       &sound, 1, 0, true},
      {"untried, again", [] {}, &sound, 1, 0, true},
      {"tried at last", [] { qz::setTrialEnabledForTests(true); }, &sound, 1, 1, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    const int64_t checks = qz::onnxModelChecksRun(), helpers = qz::trialHelpersStarted();
    auto net = qz::BackendManager::getInstance().getBackend(0)->createNetBackend(-1, 0);
    net->setInputFeed(*step.feed);
    testing::internal::CaptureStderr();
    bool loaded = true;
    try {
      net->load(path, {}, {}, "", "");
    } catch (const qz::Exception& e) {
      loaded = false;
      EXPECT_THAT(e.message(), HasSubstr("is damaged: at input 1x3x16x16"));
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, step.loads);
    EXPECT_EQ(qz::onnxModelChecksRun() - checks, step.checks);
    EXPECT_EQ(qz::trialHelpersStarted() - helpers, step.helpers);
    if (!loaded) continue;
    qz::Tensor in(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                   qz::TensorSize({1, 3, 8, 8})));
    std::fill_n(in.data<float>(), 192, 1.0f);
    std::vector<qz::Tensor> out;
    net->run({in}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_GT(out[0].data<float>()[191], 1.5f);
  }
  qz::setTrialEnabledForTests(true);
}

}  // namespace
