// The backend manager and the ONNX processor backend, on tiny models built here.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

#include "detection/qzDamagedGridModel.h"
#include "onnx_builder.h"
#include "platform/qzBackend.h"
#include "platform/qzContainer.h"
#include "platform/qzException.h"
#include "platform/qzFakeNetBackend.h"
#include "platform/qzPaths.h"
#include "test_models.h"

namespace {

using qz::TensorDataType;
using qz::TensorFormat;
using qz::TensorLayout;
using qz::TensorSize;
using testing::ElementsAre;
using testing::HasSubstr;

// Every call asks the registered processor backend for a fresh network, so tests and table rows
// that call it share no loaded model.
std::unique_ptr<qz::INetBackend> newNet() {
  auto net =
      qz::BackendManager::getInstance().getBackend(0)->createNetBackend(qz::DeviceType::kCPU, 0);
  EXPECT_NE(net, nullptr);
  return net;
}

// `values` must hold exactly one number per element of `size`, in the tensor's memory order: the
// copy's length is taken from `values`, and EXPECT_EQ records a mismatch without stopping the
// function.
qz::Tensor f32Tensor(const TensorSize& size, const std::vector<float>& values,
                     TensorFormat format = TensorFormat::kNCHW) {
  qz::Tensor t(TensorLayout(TensorDataType::kF32, format, size));
  EXPECT_EQ(values.size(), size.elementCount());
  std::memcpy(t.data(), values.data(), values.size() * sizeof(float));
  return t;
}

// Type and element count are checked before any value is read, since data<float>() and got[i] rely
// on both. The ASSERT macros leave only this helper, so a mismatch reports its first wrong element
// once and the calling test carries on. The tolerance of 1e-5 is absolute, not relative to the
// value.
void expectNear(const qz::Tensor& t, const std::vector<float>& want, const std::string& what) {
  ASSERT_EQ(t.layout().dataType(), TensorDataType::kF32) << what;
  ASSERT_EQ(t.layout().elementCount(), want.size()) << what;
  const float* got = t.data<float>();
  for (size_t i = 0; i < want.size(); ++i)
    ASSERT_NEAR(got[i], want[i], 1e-5f) << what << " element " << i;
}

TEST(BackendManager, OnlyTheProcessorBackendIsPresent) {
  auto& m = qz::BackendManager::getInstance();
  EXPECT_TRUE(m.hasBackend(0));
  for (int id = 1; id <= 19; ++id) EXPECT_FALSE(m.hasBackend(id)) << "id " << id;
  try {
    // An absent id must end in the exception, not in a null pointer; FAIL() is reached only if the
    // call returns.
    m.getBackend(5);
    FAIL() << "getBackend(5) did not throw";
  } catch (const qz::Exception& e) {
    EXPECT_EQ(e.message(), "This device isn't available.");
    EXPECT_EQ(e.status(), qz::kStatusUnavailable);
  }
}

TEST(BackendManager, ProcessorBackendServesOnlyTheProcessor) {
  struct Row {
    int type;
    int deviceId;
    bool created;
  };
  // Device type -1 is served like 0, but the device id must be 0 as well: {0, 1} gives no network.
  // A refusal here is a null pointer, unlike getBackend(), which throws for an id that is not
  // registered.
  const Row rows[] = {{0, 0, true},  {-1, 0, true}, {1, 0, false},
                      {2, 0, false}, {0, 1, false}, {7, 0, false}};
  auto backend = qz::BackendManager::getInstance().getBackend(0);
  for (const Row& r : rows)
    EXPECT_EQ(backend->createNetBackend(r.type, r.deviceId) != nullptr, r.created)
        << "device type " << r.type << ", device id " << r.deviceId;
}

TEST(BackendManager, SeamRegistersAndRemovesBackends) {
  auto& m = qz::BackendManager::getInstance();
  auto script = std::make_shared<qz::FakeNetScript>();
  {
    // The registration lasts as long as the ScopedBackend object, so the block's closing brace is
    // what removes id 7 again.
    qz::ScopedBackend scoped(7, script);
    EXPECT_TRUE(m.hasBackend(7));
    EXPECT_EQ(m.getBackend(7)->id(), 7);
  }
  EXPECT_FALSE(m.hasBackend(7));
  {
    // Replacing the processor backend restores it afterwards.
    qz::ScopedBackend scoped(0, script);
    // `net` is declared after `scoped` and so is destroyed before it: the fake network is gone by
    // the time the processor backend is put back.
    auto net = m.getBackend(0)->createNetBackend(0, 0);
    // ElementsAre matches the whole log, so this also shows that the first block, which only asked
    // for the backend's id, created no network.
    EXPECT_THAT(script->log, ElementsAre("create 0 0"));
  }
  EXPECT_EQ(m.getBackend(0)->id(), 0);
  EXPECT_EQ(m.getBackend(0)->createNetBackend(0, 0) != nullptr, true);
  // The script outlives both scopes, so its count can still be read here; zero means that the
  // network made in the second block was released.
  EXPECT_EQ(script->liveNetworks, 0);
}

// GoogleTest builds a new fixture object for each test, so each has a directory of its own and
// names such as "m.qzd" can be used again from test to test.
class OnnxBackendTest : public testing::Test {
 protected:
  qztest::TempDir dir;
};

TEST_F(OnnxBackendTest, ReportsNamesAndLayouts) {
  const std::string path = dir.file("net0_0.qzd");
  qztest::writeFile(path, qztest::DetectorModel().bytes());
  auto net = newNet();
  net->load(path, {"data"}, {"coverage", "bboxes"}, "", "");
  EXPECT_THAT(net->getInputNames(), ElementsAre("data"));
  EXPECT_THAT(net->getOutputNames(), ElementsAre("coverage", "bboxes"));
  EXPECT_EQ(net->getInputLayout(0),
            TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, {1, 3, 288, 384}));
  // Coverage has the input's height and width, while bboxes has one cell per 8 x 8 pixels: 288 / 8
  // = 36 rows and 384 / 8 = 48 columns.
  EXPECT_EQ(net->getOutputLayout(0),
            TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, {1, 2, 288, 384}));
  EXPECT_EQ(net->getOutputLayout(1),
            TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, {1, 3, 36, 48}));
  EXPECT_EQ(net->query(qz::kQueryInputFormat), 0);
  // Indexes 0 and 1 are the two bound outputs; the first one past them must throw.
  EXPECT_THROW(net->getOutputLayout(2), qz::Exception);
}

TEST_F(OnnxBackendTest, EmptyNameListsBindEverythingInGraphOrder) {
  const std::string path = dir.file("m.qzd");
  qztest::writeFile(path, qztest::DetectorModel().bytes());
  auto net = newNet();
  // An empty list means "bind all", not "bind none", and the graph's own order then decides the
  // indexes: coverage is output 0 here.
  net->load(path, {}, {}, "", "");
  EXPECT_THAT(net->getInputNames(), ElementsAre("data"));
  EXPECT_THAT(net->getOutputNames(), ElementsAre("coverage", "bboxes"));
}

TEST_F(OnnxBackendTest, RunMatchesReferenceForEachBatchSize) {
  // The batch may be declared 1 or symbolic; both run any batch.
  for (int64_t batchDim : {int64_t{1}, int64_t{-1}}) {
    qztest::DetectorModel model;
    model.batchDim = batchDim;
    const std::string path = dir.file("m.qzd");
    qztest::writeFile(path, model.bytes());
    auto net = newNet();
    // Outputs asked in the reverse of graph order come back in the asked order.
    net->load(path, {"data"}, {"bboxes", "coverage"}, "", "");
    // A symbolic batch is reported as length 1, so callers see the same input layout for both
    // declarations.
    EXPECT_EQ(net->getInputLayout(0).size(), TensorSize({1, 3, 288, 384}));
    // Going back to 1 after 5 shows that a longer batch leaves nothing behind, such as an output
    // still shaped for five images.
    for (int batch : {1, 5, 1}) {
      const std::string name =
          "declared batch " + std::to_string(batchDim) + ", batch " + std::to_string(batch);
      // The seed depends on the batch length, so the runs with 1 and 5 images have different
      // pixels and outputs left over from the run before would not match.
      const auto input =
          qztest::randomFloats(static_cast<size_t>(batch) * 3 * 288 * 384, 17u + batch);
      std::vector<qz::Tensor> outputs;
      net->run({f32Tensor({static_cast<size_t>(batch), 3, 288, 384}, input)}, outputs);
      ASSERT_EQ(outputs.size(), 2u) << name;
      EXPECT_EQ(outputs[0].layout().size(), TensorSize({static_cast<size_t>(batch), 3, 36, 48}))
          << name;
      expectNear(outputs[0], model.bboxes(input, batch), "bboxes, " + name);
      expectNear(outputs[1], model.coverage(input, batch), "coverage, " + name);
    }
  }
}

// The sizes a caller says it feeds: the model runs at each of them and at no other, and a batch
// longer than the checked one runs in parts whose outputs lie end to end.
TEST_F(OnnxBackendTest, RunsAtTheFedSizesOnlyAndLongBatchesInParts) {
  qztest::DetectorModel model;
  model.batchDim = -1;
  const std::string path = dir.file("m.qzd");
  qztest::writeFile(path, model.bytes());
  auto net = newNet();
  qz::NetInputFeed feed;
  // A NetInputSize is width first, while tensor shapes are height first: {320, 240} here is the
  // {batch, 3, 240, 320} fed below.
  feed.sizes = {qz::NetInputSize{384, 288}, qz::NetInputSize{320, 240}};
  feed.maxBatch = 4;
  // The feed is set before load(), because loading is where the model is checked against the sizes
  // and the batch length given here.
  net->setInputFeed(feed);
  net->load(path, {"data"}, {"coverage", "bboxes"}, "", "");
  // Only the reference functions of `fed` are used; its bytes are never written, so the network
  // under test is still the one file written above.
  qztest::DetectorModel fed = model;  // the references at the second size
  fed.width = 320;
  fed.height = 240;
  // With maxBatch 4 these are a batch below the limit, one exactly at it, and one of 9, which is
  // no multiple of 4 and so cannot be cut into full parts only. The outputs must still come back
  // as one tensor of the whole batch length.
  for (const size_t batch : {size_t{1}, size_t{4}, size_t{9}}) {
    const std::string name = "batch " + std::to_string(batch);
    const auto input =
        qztest::randomFloats(batch * 3 * 240 * 320, static_cast<uint32_t>(31 + batch));
    std::vector<qz::Tensor> outputs;
    net->run({f32Tensor({batch, 3, 240, 320}, input)}, outputs);
    ASSERT_EQ(outputs.size(), 2u) << name;
    EXPECT_EQ(outputs[0].layout().size(), TensorSize({batch, 2, 240, 320})) << name;
    expectNear(outputs[0], fed.coverage(input, static_cast<int>(batch)), "coverage, " + name);
    expectNear(outputs[1], fed.bboxes(input, static_cast<int>(batch)), "bboxes, " + name);
  }
  std::vector<qz::Tensor> outputs;
  try {
    // The shape is well formed, with the right channel count and a batch of 1, so only its 256 x
    // 192 size can be the reason for the refusal.
    net->run(
        {qz::Tensor(TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, {1, 3, 192, 256}))},
        outputs);
    ADD_FAILURE() << "a size that was not fed ran";
  } catch (const qz::Exception& e) {
    EXPECT_EQ(e.status(), qz::kStatusBadArgument);
    EXPECT_THAT(e.message(), HasSubstr("of shape 1x3x192x256 is not of a size model"));
  }
}

// The model is checked with all its inputs at one batch length: inputs of two lengths are
// refused, even within the checked batch, where each would still be read as the first one's.
TEST_F(OnnxBackendTest, InputsOfDifferentBatchLengthsAreRefused) {
  // Two independent branches, a -> ra and b -> rb, have no node that joins them, so the graph
  // itself would not object to different batch lengths.
  qztest::OnnxBuilder b;
  b.input("a", onnx::TensorProto::FLOAT, {-1, 2});
  b.input("b", onnx::TensorProto::FLOAT, {-1, 3});
  b.node("Relu", {"a"}, {"ra"});
  b.node("Relu", {"b"}, {"rb"});
  b.output("ra");
  b.output("rb");
  qztest::writeFile(dir.file("two.qzc"), b.bytes());
  auto net = newNet();
  qz::NetInputFeed feed;
  feed.maxBatch = 4;
  feed.imageOnly = false;  // both inputs are fed
  net->setInputFeed(feed);
  net->load(dir.file("two.qzc"), {}, {}, "", "");
  std::vector<qz::Tensor> outputs;
  // Relu turns negatives into 0, so {1, -1, -2, 2} becomes {1, 0, 0, 2}. This run with equal
  // lengths shows that the refusal below comes from the lengths and not from the model.
  net->run({f32Tensor({2, 2}, {1, -1, -2, 2}), f32Tensor({2, 3}, {-3, 3, 0, 4, -4, 5})}, outputs);
  ASSERT_EQ(outputs.size(), 2u);
  expectNear(outputs[0], {1, 0, 0, 2}, "ra");
  expectNear(outputs[1], {0, 3, 0, 4, 0, 5}, "rb");
  try {
    // The lengths 2 and 1 both lie within maxBatch 4, so a check of each input against the limit
    // alone would let them through.
    net->run({f32Tensor({2, 2}, {1, -1, -2, 2}), f32Tensor({1, 3}, {-3, 3, 0})}, outputs);
    ADD_FAILURE() << "inputs of two batch lengths ran";
  } catch (const qz::Exception& e) {
    EXPECT_EQ(e.status(), qz::kStatusBadArgument);
    EXPECT_THAT(e.message(), HasSubstr("hold batches of different lengths"));
  }
}

// OpenCV runs no network with an input left unset, so a model with an input its caller does not
// feed failed on every run: it is refused at load, naming the input. An input that is also an
// initializer is a constant, and needs no feed.
TEST_F(OnnxBackendTest, ModelInputsTheCallerDoesNotFeedAreRefused) {
  // data (1 x 3 x 2 x 2) -> y = Relu(data) x scale_factor (1 x 3 x 1 x 1), a second input as
  // detection toolkits export one; `constant` also gives scale_factor as an initializer.
  const auto twoInputs = [](bool constant) {
    // Both variants list scale_factor among the graph's inputs; they differ only in whether an
    // initializer of the same name gives its value.
    qztest::OnnxBuilder b;
    b.input("data", onnx::TensorProto::FLOAT, {1, 3, 2, 2});
    b.input("scale_factor", onnx::TensorProto::FLOAT, {1, 3, 1, 1});
    if (constant) b.initializer("scale_factor", {1, 3, 1, 1}, {2.0f, 0.5f, -1.0f});
    b.node("Relu", {"data"}, {"r"});
    b.node("Mul", {"r", "scale_factor"}, {"y"});
    b.output("y");
    return b.bytes();
  };
  qztest::writeFile(dir.file("fed.qzd"), twoInputs(false));
  qztest::writeFile(dir.file("constant.qzd"), twoInputs(true));
  struct Row {
    const char* what;
    const char* file;
    std::vector<std::string> inputs;
    bool imageOnly;
    bool refused;
  };
  // Leaving scale_factor out of the bound names does not excuse it: the second and third rows bind
  // only the image and are refused all the same. With imageOnly false just the bound inputs count
  // as fed, so the third row still has nothing for scale_factor.
  const Row rows[] = {
      {"the image alone fed, every input bound", "fed.qzd", {}, true, true},
      {"the image alone fed and bound", "fed.qzd", {"data"}, true, true},
      {"every bound input fed, the image alone bound", "fed.qzd", {"data"}, false, true},
      {"the image alone fed, the other input a constant", "constant.qzd", {}, true, false},
  };
  const std::string refusal = "' is refused: its input 'scale_factor' is not fed by the engine.";
  for (const Row& r : rows) {
    auto net = newNet();
    qz::NetInputFeed feed;
    feed.imageOnly = r.imageOnly;
    net->setInputFeed(feed);
    // Refused loads print their message; capturing it keeps the test's output readable. The
    // capture has to be closed in every pass before the next one opens, which is why the exception
    // is caught in between. The text itself is not compared here.
    testing::internal::CaptureStderr();
    std::string message;
    try {
      net->load(dir.file(r.file), r.inputs, {}, "", "");
    } catch (const qz::Exception& e) {
      message = e.message();
      EXPECT_EQ(e.status(), qz::kStatusBadModel) << r.what;
    }
    testing::internal::GetCapturedStderr();
    if (r.refused) {
      // The whole message is compared, so it must name the file by its full path as well as the
      // input that is not fed.
      EXPECT_EQ(message, "Model file '" + dir.file(r.file) + refusal) << r.what;
      continue;
    }
    ASSERT_EQ(message, "") << r.what;
    EXPECT_THAT(net->getInputNames(), ElementsAre("data")) << r.what;
    std::vector<qz::Tensor> outputs;
    net->run({f32Tensor({1, 3, 2, 2}, {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6})}, outputs);
    ASSERT_EQ(outputs.size(), 1u) << r.what;
    // Each channel is scaled by its own factor after Relu: {1, -1, 2, -2} gives {1, 0, 2, 0} and,
    // times 2, {2, 0, 4, 0}. The second channel is halved, so 3 becomes 1.5, and the third is
    // negated, so 5 becomes -5.
    expectNear(outputs[0], {2, 0, 4, 0, 1.5f, 0, 2, 0, -5, 0, -6, 0}, r.what);
  }
}

TEST_F(OnnxBackendTest, EveryInputLayoutGivesTheSameOutputs) {
  // One image of whole pixel values in five layouts, run in turn on one network so that each run
  // follows one of another element type or layout: continuous f32 and u8 are handed over as they
  // are, f16, i32 and a padded-row f32 view are converted first. All must give the reference.
  qztest::DetectorModel model;
  const std::string path = dir.file("m.qzd");
  qztest::writeFile(path, model.bytes());
  auto net = newNet();
  net->load(path, {"data"}, {"bboxes", "coverage"}, "", "");
  const TensorSize size{1, 3, 288, 384};
  std::vector<float> values(size.elementCount());
  // The values are whole numbers from 0 to 255, which u8, half floats and i32 all hold exactly, so
  // no layout loses precision. The term i / 384 is the row number in integer division and shifts
  // the pattern from row to row: element 384 is (14208 + 1) % 256 = 129. Without it, rows two
  // apart would be equal and a mix-up of them would go unseen.
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<float>((i * 37 + i / 384) % 256);

  qz::Tensor u8(TensorLayout(TensorDataType::kU8, TensorFormat::kNCHW, size));
  qz::Tensor f16(TensorLayout(TensorDataType::kF16, TensorFormat::kNCHW, size));
  qz::Tensor i32(TensorLayout(TensorDataType::kI32, TensorFormat::kNCHW, size));
  // Half floats have no C++ type here: the f16 tensor is filled with their 16-bit patterns.
  for (size_t i = 0; i < values.size(); ++i) {
    u8.data()[i] = static_cast<uint8_t>(values[i]);
    f16.data<uint16_t>()[i] = qz::floatToHalf(values[i]);
    i32.data<int32_t>()[i] = static_cast<int32_t>(values[i]);
  }
  // Rows of 400 floats, of which the first 384 are the image.
  const size_t rowFloats = 400;
  // The padding of -1000 lies far outside the pixel range, so a conversion that ignored the
  // strides and read it as image would change the outputs.
  std::vector<float> padded(3 * 288 * rowFloats, -1000.0f);
  for (size_t row = 0; row < 3 * 288; ++row)
    std::memcpy(&padded[row * rowFloats], &values[row * 384], 384 * sizeof(float));
  // The strides are in bytes, from the outermost axis inwards: 4 per value, 1600 per row of 400
  // floats, 460800 per channel and 1382400 per image.
  const qz::Tensor stridedF32(
      TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, size,
                   {3 * 288 * rowFloats * 4, 288 * rowFloats * 4, rowFloats * 4, 4}),
      padded.data());

  struct Row {
    const char* name;
    qz::Tensor input;
  };
  // The order matters: u8 comes once after continuous f32 and once after the strided view, and f32
  // comes back after i32, so a buffer or type kept from an earlier run would show in the results.
  const Row rows[] = {{"f32", f32Tensor(size, values)},      {"u8", u8},       {"f16", f16},
                      {"strided f32", stridedF32},           {"u8 again", u8}, {"i32", i32},
                      {"f32 again", f32Tensor(size, values)}};
  // One pair of references, worked out from the float values, serves every row, since the layouts
  // differ only in how they store the same image.
  const std::vector<float> wantBoxes = model.bboxes(values, 1);
  const std::vector<float> wantCoverage = model.coverage(values, 1);
  for (const Row& r : rows) {
    std::vector<qz::Tensor> outputs;
    net->run({r.input}, outputs);
    ASSERT_EQ(outputs.size(), 2u) << r.name;
    expectNear(outputs[0], wantBoxes, std::string("bboxes, ") + r.name);
    expectNear(outputs[1], wantCoverage, std::string("coverage, ") + r.name);
  }
}

TEST_F(OnnxBackendTest, U8InputModel) {
  const qztest::U8Model model;
  const std::string path = dir.file("u8.qzc");
  qztest::writeFile(path, model.bytes());
  auto net = newNet();
  net->load(path, {"image"}, {"out"}, "", "");
  EXPECT_EQ(net->getInputLayout(0).dataType(), TensorDataType::kU8);
  const int batch = 3;
  qz::Tensor in(TensorLayout(TensorDataType::kU8, TensorFormat::kNCHW, {3, 1, 32, 64}));
  std::vector<uint8_t> pixels(in.layout().elementCount());
  // The cast keeps the value modulo 256: i = 36 gives 255 and i = 37 gives 262, stored as 6. As 7
  // is odd, every byte value occurs, including those above 127 that a signed reading would get
  // wrong.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 3);
  std::memcpy(in.data(), pixels.data(), pixels.size());
  std::vector<qz::Tensor> outputs;
  net->run({in}, outputs);
  ASSERT_EQ(outputs.size(), 1u);
  expectNear(outputs[0], model.reference(pixels, batch), "u8 model");
}

TEST_F(OnnxBackendTest, ChannelLastModel) {
  const qztest::NhwcModel model;
  const std::string path = dir.file("nhwc.qzr");
  qztest::writeFile(path, model.bytes());
  auto net = newNet();
  net->load(path, {}, {}, "", "");
  // The query answers 1 for a channel-last model, against 0 for the channel-first detector, so a
  // caller can tell which order of axes to fill.
  EXPECT_EQ(net->query(qz::kQueryInputFormat), 1);
  EXPECT_EQ(net->getInputLayout(0),
            TensorLayout(TensorDataType::kF32, TensorFormat::kNHWC, {1, 16, 32, 3}));
  EXPECT_EQ(net->getOutputLayout(0),
            TensorLayout(TensorDataType::kF32, TensorFormat::kNHWC, {1, 16, 32, 4}));
  for (int batch : {1, 2}) {
    const auto input = qztest::randomFloats(static_cast<size_t>(batch) * 16 * 32 * 3, 5u);
    std::vector<qz::Tensor> outputs;
    // The tensor has to carry the kNHWC format along with its shape; f32Tensor would otherwise
    // mark it as kNCHW.
    net->run({f32Tensor({static_cast<size_t>(batch), 16, 32, 3}, input, TensorFormat::kNHWC)},
             outputs);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].layout().format(), TensorFormat::kNHWC);
    expectNear(outputs[0], model.reference(input, batch), "nhwc, batch " + std::to_string(batch));
  }
}

TEST_F(OnnxBackendTest, ContainerVariantsAreChosenByVariantText) {
  qztest::DetectorModel plain, second;
  // The two models differ only in their bias, so the coverage values alone tell which container
  // entry was loaded.
  second.bias = {5.f, 6.f};
  qz::Container c;
  c.add("st2_opt1", second.bytes());
  c.add("", plain.bytes());
  const std::string path = dir.file("c.qzd");
  qz::saveNetContainer(c, path);
  // The keys come back in the order they were added, even after saving and loading; a sorted list
  // would put the empty key first.
  EXPECT_THAT(qz::loadNetContainer(path).getKeys(), ElementsAre("st2_opt1", ""));

  const auto input = qztest::randomFloats(3 * 288 * 384, 3u);
  struct Row {
    const char* variant;
    const qztest::DetectorModel* model;
  };
  // The container has no "st0_opt9", so that row must fall back to the entry with the empty key,
  // not to the first entry, which is "st2_opt1".
  for (const Row& r : {Row{"st2_opt1", &second}, Row{"", &plain}, Row{"st0_opt9", &plain}}) {
    auto net = newNet();
    net->load(path, {"data"}, {"coverage"}, r.variant, "");
    std::vector<qz::Tensor> outputs;
    net->run({f32Tensor({1, 3, 288, 384}, input)}, outputs);
    ASSERT_EQ(outputs.size(), 1u) << r.variant;
    expectNear(outputs[0], r.model->coverage(input, 1), std::string("variant ") + r.variant);
  }
}

TEST_F(OnnxBackendTest, LoadFailuresRaiseClearMessages) {
  qztest::writeFile(dir.file("garbage.qzd"), "this is not a model at all");
  qztest::writeFile(dir.file("good.qzd"), qztest::DetectorModel().bytes());
  // This container has no entry with the empty key, so a variant it lacks has nothing to fall back
  // to and the load must fail.
  qz::Container onlyKeyed;
  onlyKeyed.add("st1_opt1", qztest::DetectorModel().bytes());
  qztest::OnnxBuilder unknownOp;
  unknownOp.input("data", onnx::TensorProto::FLOAT, {1, 3, 8, 8});
  unknownOp.node("NoSuchOperator", {"data"}, {"r"});
  unknownOp.output("r");
  qztest::writeFile(dir.file("unknown_op.qzd"), unknownOp.bytes());
  qz::saveNetContainer(onlyKeyed, dir.file("keyed.qzd"));
  // Damaged models, refused before OpenCV's importer reads them, also as a container entry.
  qztest::writeFile(dir.file("unresolved.qzd"), qzdet::unresolvedGridModelBytes());
  qztest::writeFile(dir.file("short.qzd"), qzdet::shortInitializerGridModelBytes());
  // The sound entry has the key "st1_opt1", but the row below asks for "st0_opt0" and so falls
  // back to the empty key, where the damaged model is. This shows that the checks also apply to an
  // entry reached by the fallback.
  qz::Container damagedEntry;
  damagedEntry.add("st1_opt1", qztest::DetectorModel().bytes());
  damagedEntry.add("", qzdet::shortInitializerGridModelBytes());
  qz::saveNetContainer(damagedEntry, dir.file("damaged_entry.qzd"));
  // A well-formed model whose layer would give 10036 x 10048 coverage cells (padding 40000).
  onnx::ModelProto padded = qzdet::gridModelProto();
  // Coverage has two channels, so the padded layer would give 2 x 10036 x 10048 = 201683456
  // elements, the number the expected message names. The file itself stays small, so its size
  // alone would not reveal this.
  qztest::OnnxBuilder::attr(padded.mutable_graph()->mutable_node(0), "pads",
                            std::vector<int64_t>{40000, 40000, 40000, 40000});
  qztest::writeFile(dir.file("huge_layer.qzd"), qzdet::serialized(padded));
  // A sparse file above the size limit is refused by its size, not read.
  const int fd = ::open(dir.file("giant.qzd").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // Extending the file with ftruncate gives it a length of 3 GiB without writing that much data.
  // The cast to off_t comes before the shift because 3 << 30 does not fit in a 32-bit int.
  ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
  ::close(fd);
  struct Row {
    std::string file;
    std::vector<std::string> inputs, outputs;
    std::string variant;
    std::string message;  // a part of the expected message
  };
  const Row rows[] = {
      {"missing.qzd", {}, {}, "", "not found"},
      {"garbage.qzd", {}, {}, "", "not an ONNX model"},
      {"good.qzd", {"input"}, {}, "", "Unknown input name 'input'"},
      {"good.qzd", {"data"}, {"coverage", "scores"}, "", "Unknown output name 'scores'"},
      {"keyed.qzd", {}, {}, "st0_opt0", "Model variant 'st0_opt0'"},
      {"unknown_op.qzd", {}, {}, "", "NoSuchOperator"},
      {"unresolved.qzd",
       {},
       {},
       "",
       "unresolved.qzd' is damaged: node 0 (Conv) reads 'missing', which nothing before it "
       "defines."},
      {"short.qzd",
       {},
       {},
       "",
       "short.qzd' is damaged: initializer: tensor 'wc' holds 24 bytes of data, its dims give "
       "1536."},
      {"damaged_entry.qzd", {}, {}, "st0_opt0", "damaged_entry.qzd' is damaged"},
      {"giant.qzd",
       {},
       {},
       "",
       "giant.qzd' is larger than " + std::to_string(qz::kMaxModelFileBytes) + " bytes."},
      {"huge_layer.qzd", {}, {}, "", "gives 'coverage' of 201683456 elements, more than 67108864."},
  };
  for (const Row& r : rows) {
    auto net = newNet();
    // Each row has its own capture, so the comparison after the load sees the output of that one
    // load and a message printed twice would fail it.
    testing::internal::CaptureStderr();
    std::string message;
    try {
      net->load(dir.file(r.file), r.inputs, r.outputs, r.variant, "");
      ADD_FAILURE() << r.file << ": no exception";
    } catch (const qz::Exception& e) {
      EXPECT_THAT(e.message(), HasSubstr(r.message)) << r.file;
      message = e.message();
    }
    // The message, once, on standard error (the callers' statuses do not tell the reason).
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message + "\n") << r.file;
    // A failed load leaves no model behind.
    std::vector<qz::Tensor> out;
    EXPECT_THROW(net->run({}, out), qz::Exception) << r.file;
  }
}

TEST_F(OnnxBackendTest, OutputsWithoutShapeEntryAndNamedNodes) {
  // Exporters may leave out the output's shape entry and name their nodes;
  // outputs of a multi-output node are found by their own names.
  qztest::OnnxBuilder b(11);  // the split sizes are an attribute before operator set 13
  b.input("data", onnx::TensorProto::FLOAT, {1, 3, 2, 2});
  b.node("Relu", {"data"}, {"r"})->set_name("relu_node");
  auto* split = b.node("Split", {"r"}, {"s0", "s1"});
  split->set_name("split_node");
  // Axis 1 is the channel axis: of the three channels, s0 gets the first and s1 the other two.
  qztest::OnnxBuilder::attr(split, "axis", int64_t{1});
  qztest::OnnxBuilder::attr(split, "split", std::vector<int64_t>{1, 2});
  // The outputs are declared in the reverse of the node's order, so picking them by position in
  // the split would swap them. The false leaves out the shape entry, and the layouts must still be
  // known after the load.
  b.output("s1", false);
  b.output("s0", false);
  qztest::writeFile(dir.file("split.qzt"), b.bytes());
  auto net = newNet();
  net->load(dir.file("split.qzt"), {}, {}, "", "");
  EXPECT_EQ(net->getOutputLayout(0).size(), TensorSize({1, 2, 2, 2}));
  EXPECT_EQ(net->getOutputLayout(1).size(), TensorSize({1, 1, 2, 2}));
  const std::vector<float> input = {-1, 2, -3, 4, 5, -6, 7, -8, 9, 10, -11, 12};
  std::vector<qz::Tensor> outputs;
  net->run({f32Tensor({1, 3, 2, 2}, input)}, outputs);
  ASSERT_EQ(outputs.size(), 2u);
  // After Relu the channels are {0, 2, 0, 4}, {5, 0, 7, 0} and {9, 10, 0, 12}. The last two, one
  // after the other, make s1, and the first is s0.
  expectNear(outputs[0], {5, 0, 7, 0, 9, 10, 0, 12}, "s1");
  expectNear(outputs[1], {0, 2, 0, 4}, "s0");
}

TEST_F(OnnxBackendTest, RelativePathIsLookedUpBelowTheExtraPath) {
  qztest::writeFile(dir.file("net1_0.qzc"), qztest::U8Model().bytes());
  auto net = newNet();
  // The last argument is the directory in which a relative file name is looked up; the other tests
  // pass a full path and leave it empty.
  net->load("net1_0.qzc", {}, {}, "", dir.path());
  EXPECT_THAT(net->getOutputNames(), ElementsAre("out"));
}

TEST_F(OnnxBackendTest, RunRejectsInputsThatDoNotFit) {
  qztest::writeFile(dir.file("m.qzd"), qztest::DetectorModel().bytes());
  auto net = newNet();
  net->load(dir.file("m.qzd"), {}, {}, "", "");
  std::vector<qz::Tensor> outputs;
  struct Row {
    const char* what;
    std::vector<qz::Tensor> inputs;
  };
  // Each row breaks one rule of a model with a single 1 x 3 x 288 x 384 input. In "two inputs"
  // each tensor would fit by itself, so the number of inputs must be checked too, and "three axes"
  // is the image without its batch axis.
  const Row rows[] = {
      {"no inputs", {}},
      {"two inputs",
       {qz::Tensor(TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, {1, 3, 288, 384})),
        qz::Tensor(TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, {1, 3, 288, 384}))}},
      {"uninitialised", {qz::Tensor()}},
      {"three axes",
       {qz::Tensor(TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, {3, 288, 384}))}},
      {"wrong channels",
       {qz::Tensor(TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, {1, 2, 288, 384}))}},
  };
  for (const Row& r : rows) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(net->run(r.inputs, outputs), qz::Exception) << r.what;
    // A rejected run reports through the exception alone and prints nothing, unlike a failed load,
    // which also writes its message to standard error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << r.what << ": printed";
  }
}

// Exporters for IR < 4 list every initializer as a graph input too. A model with very many of them
// loads in a time linear in its size, a few times OpenCV's own import of the file (the load imports
// it twice, in the trial's helper and here, after the checks): a lookup of each input among the
// initializers by a walk took 15 s more here, eight times the import.
TEST_F(OnnxBackendTest, ManyInitializersListedAsInputsLoadQuickly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the cost of a load does not change with the sanitizers; it takes them 40 s";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  // Clang announces the address sanitizer through __has_feature. It is called in an #if of its
  // own, because a preprocessor that lacks it could not parse the call even behind a defined() in
  // the same condition.
  GTEST_SKIP() << "the cost of a load does not change with the sanitizers; it takes them 40 s";
#endif
#endif
  qztest::DetectorModel model;
  onnx::ModelProto proto;
  const std::string sound = model.bytes();
  ASSERT_TRUE(proto.ParseFromArray(sound.data(), static_cast<int>(sound.size())));
  constexpr int kUnused = 100000;
  onnx::GraphProto* graph = proto.mutable_graph();
  for (int i = 0; i < kUnused; ++i) {
    // The initializer and the graph input get the same name, which is what makes the input a
    // constant that needs no feed. No node reads them, so the model's outputs stay those of the
    // plain detector.
    const std::string name = "unused_" + std::to_string(i);
    onnx::TensorProto* t = graph->add_initializer();
    t->set_name(name);
    t->set_data_type(onnx::TensorProto::FLOAT);
    t->add_dims(1);
    t->add_float_data(static_cast<float>(i));
    onnx::ValueInfoProto* in = graph->add_input();
    in->set_name(name);
    in->mutable_type()->mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
    in->mutable_type()->mutable_tensor_type()->mutable_shape()->add_dim()->set_dim_value(1);
  }
  const std::string path = dir.file("m.qzd");
  const std::string bytes = proto.SerializeAsString();
  qztest::writeFile(path, bytes);
  int64_t start = qz::getMonotonicTimeMs();
  // The time of this import is the yardstick for the load below. It depends on the machine just as
  // the load does, so the limit moves with the speed of the processor.
  cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
  const int64_t import = qz::getMonotonicTimeMs() - start;
  auto net = newNet();
  start = qz::getMonotonicTimeMs();
  net->load(path, {}, {}, "", "");
  const int64_t took = qz::getMonotonicTimeMs() - start;
  // None of the 100000 constants may be reported as an input, although the empty name list binds
  // everything the graph lists.
  EXPECT_THAT(net->getInputNames(), ElementsAre("data"));
  // The limit is relative, with a fixed second on top so that a very short import does not make it
  // too tight: an import of 2000 ms allows 9000 ms for the load.
  EXPECT_LT(took, 4 * import + 1000)
      << "ms to load, against " << import << " ms of OpenCV's import";
  // Running the model shows that the quick load still bound the right input and kept the
  // detector's own weights.
  const auto input = qztest::randomFloats(size_t{3} * 288 * 384, 5);
  std::vector<qz::Tensor> outputs;
  net->run({f32Tensor({1, 3, 288, 384}, input)}, outputs);
  ASSERT_EQ(outputs.size(), 2u);
  expectNear(outputs[0], model.coverage(input, 1), "coverage");
}

}  // namespace
