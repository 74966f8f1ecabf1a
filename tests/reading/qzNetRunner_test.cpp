// Creating and loading reading networks over the fake backend (options, variants, device kinds,
// failure codes, slot replacement), the tensor names per backend kind, and the run protocol's
// checks of the input format and of the network's output.
#include "reading/qzNetRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/qzFakeNetBackend.h"

namespace {

using Log = std::vector<std::string>;

// Scripts a network with one f32 input and one f32 output. The tests change its failure flags,
// input format or run callback before use, so each case takes a fresh script; a shared one would
// carry its log and counters over into the next case.
std::shared_ptr<qz::FakeNetScript> classifierScript() {
  auto script = std::make_shared<qz::FakeNetScript>();
  script->inputNames = {"data"};
  script->outputNames = {"fc1_2"};
  script->inputLayouts = {
      qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {1, 3, 32, 64})};
  script->outputLayouts = {
      qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {1, 10})};
  return script;
}

// Takes its arguments in another order than createCnnBackend: country comes before the levels here
// but second to last there, and device comes last here but right after the model type there. Rows
// that leave out the last three get 0 for each.
int32_t create(std::unique_ptr<qz::INetBackend>& slot, int32_t kind, int32_t modelType,
               int32_t country, int32_t optLevel = 0, int32_t procMode = 0, int32_t device = 0) {
  return createCnnBackend("/models/net.qzc", slot, {"data"}, {"fc0_2"}, kind, modelType, device,
                          optLevel, procMode, country, "/extra");
}

// The expected log fixes the order of the calls as well as their values. An entry reads "create
// <device kind> <device>", "setOption <option> <value>" or "load <path>|<variant>|<extra path>".
// For kind 6 at level 1, processing mode 5 and device 3 that gives "create -1 3", then option 2,
// then a load with variant st0_opt1. Kind 0 at the same level loads with no variant, so the level
// alone doesn't decide it.
TEST(CreateCnnBackend, OptionsVariantAndDeviceKindPerBackendKind) {
  struct Row {
    const char* name;
    int32_t kind;
    qz::BackendId id;  // where toBackendId sends the kind
    int32_t optLevel;
    // Reaches the backend as the device kind: 1 and 2 pass unchanged in these rows, while 5
    // arrives as -1.
    int32_t procMode;
    int32_t device;
    Log log;
  };
  const Row rows[] = {
      {"kind 0 keeps no variant at level 1",
       0,
       0,
       1,
       1,
       0,
       {"create 1 0", "setOption 2 0", "load /models/net.qzc||/extra"}},
      {"kind 2: precision 4 before threads 0",
       2,
       1,
       0,
       2,
       0,
       {"create 2 0", "setOption 1 4", "setOption 2 0", "load /models/net.qzc||/extra"}},
      {"kind 17: no option",
       17,
       17,
       1,
       -1,
       0,
       {"create -1 0", "load /models/net.qzc|st0_opt1|/extra"}},
      {"kind 6 level 1, device kind 5 becomes -1",
       6,
       6,
       1,
       5,
       3,
       {"create -1 3", "setOption 2 0", "load /models/net.qzc|st0_opt1|/extra"}},
      {"kind 1 level 2 on backend 2",
       1,
       2,
       2,
       0,
       0,
       {"create 0 0", "setOption 2 0", "load /models/net.qzc|st0_opt2|/extra"}},
      {"kind 6 level 0: no variant",
       6,
       6,
       0,
       0,
       0,
       {"create 0 0", "setOption 2 0", "load /models/net.qzc||/extra"}},
  };
  for (const Row& row : rows) {
    auto script = classifierScript();
    // The fake is registered under row.id and not under row.kind, so a kind routed to a different
    // id would not leave its calls in this log. Kind 1, for example, has to arrive at backend 2,
    // and kind 2 at backend 1.
    qz::ScopedBackend backend(row.id, script);
    std::unique_ptr<qz::INetBackend> slot;
    EXPECT_EQ(create(slot, row.kind, 11, 2, row.optLevel, row.procMode, row.device), 0) << row.name;
    EXPECT_NE(slot, nullptr) << row.name;
    EXPECT_EQ(script->log, row.log) << row.name;
  }
}

// The code is -(50000000 + country * 10000 + kind * 100 + model type). Country 2, kind 6 and model
// type 11 give -(50000000 + 20000 + 600 + 11) = -50020611. Kind -1 lowers the sum by 100, hence
// -50019911. INT32_MAX would overflow the sum, so its row expects INT32_MIN. Country -5000 cancels
// the base and would give 0, which callers read as success, so -1 is returned instead.
TEST(CreateCnnBackend, EveryFailureBecomesTheComputedCode) {
  struct Row {
    const char* name;
    int32_t kind;
    int32_t modelType;
    int32_t country;
    bool registerFake;  // a fake under the kind's backend id
    bool failCreate;
    bool failLoad;
    int32_t code;
    // A failing load leaves the new network in the slot, so a filled slot is no sign of success;
    // callers have to go by the return code.
    bool slotHoldsNetwork;
  };
  const Row rows[] = {
      {"absent backend", 6, 11, 2, false, false, false, -50020611, false},
      {"failing load", 0, 2, 2, true, false, true, -50020002, true},
      {"no network created", 6, 12, 2, true, true, false, -50020612, false},
      {"kind 20 is no device", 20, 11, 2, false, false, false, -50022011, false},
      {"kind far outside 0..19 clamps", INT32_MAX, 11, 2, false, false, false, INT32_MIN, false},
      {"negative kind", -1, 11, 2, false, false, false, -50019911, false},
      {"a code that would read as success", 0, 0, -5000, true, false, true, -1, true},
  };
  for (const Row& row : rows) {
    auto script = classifierScript();
    script->failCreate = row.failCreate;
    // The script takes the load failure as a message, not as a flag like failCreate.
    script->failLoad = row.failLoad ? "bad model" : "";
    // Held by pointer because some rows must run with no fake registered at all; the registration
    // then lasts until the end of this row.
    std::unique_ptr<qz::ScopedBackend> backend;
    if (row.registerFake)
      backend = std::make_unique<qz::ScopedBackend>(row.kind == 6 ? 6 : 0, script);
    std::unique_ptr<qz::INetBackend> slot;
    EXPECT_EQ(create(slot, row.kind, row.modelType, row.country), row.code) << row.name;
    EXPECT_EQ(slot != nullptr, row.slotHoldsNetwork) << row.name;
  }
}

// The new network is created first, and storing it in the slot destroys the old one, so for a
// moment both exist. Options and load come after that. Nothing brings the old network back: a
// failing load leaves the new, unloaded one in the slot, and a null creation leaves the slot
// empty. The failure code follows from country 1, kind 0 and model type 11: -(50000000 + 10000 + 0
// + 11) = -50010011.
TEST(CreateCnnBackend, OccupiedSlotLosesItsNetworkOnceTheNewOneIsCreated) {
  struct Row {
    const char* name;
    bool failCreate;
    bool failLoad;
    int32_t code;
    Log tail;  // the log of the second creation
    // Networks still alive after the second call: 1 when a new one took the slot, 0 when creation
    // gave null and the old one was dropped.
    int live;
  };
  const Row rows[] = {
      {"both load", false, false, 0, {"create 0 0", "destroy", "setOption 2 0", "load x||"}, 1},
      {"second load fails",
       false,
       true,
       -50010011,
       {"create 0 0", "destroy", "setOption 2 0", "load x||"},
       1},
      {"second creation gives null", true, false, -50010011, {"create 0 0", "destroy"}, 0},
  };
  for (const Row& row : rows) {
    auto script = classifierScript();
    qz::ScopedBackend backend(0, script);
    std::unique_ptr<qz::INetBackend> slot;
    // An assertion, because the rest of the row makes sense only with a network already in the
    // slot.
    ASSERT_EQ(createCnnBackend("x", slot, {}, {}, 0, 11, 0, 0, 0, 1, ""), 0) << row.name;
    // Drops the calls of the first creation, so that the log compared below holds the second one
    // alone.
    script->log.clear();
    script->failCreate = row.failCreate;
    script->failLoad = row.failLoad ? "bad model" : "";
    EXPECT_EQ(createCnnBackend("x", slot, {}, {}, 0, 11, 0, 0, 0, 1, ""), row.code) << row.name;
    EXPECT_EQ(script->log, row.tail) << row.name;
    EXPECT_EQ(script->liveNetworks, row.live) << row.name;
    // The slot is the only owner, so emptying it must bring the count of live networks to 0; a
    // higher count would mean a leak.
    slot.reset();
    EXPECT_EQ(script->liveNetworks, 0) << row.name;
  }
}

// Kinds 2, 17, 18 and 19 get no names. For kinds 0, 3 and 14 the input name depends on the kind
// alone, while the output also depends on first and netKind: "fc0_2_tanh" needs first 1 together
// with net kind 9. Kind 0 with first 1 and net kind 6 gives "fc0_2", and with first 0 "fc1_2".
// Kinds 6 and 7 switch between two pairs of names, and input and output switch together.
TEST(NetTensorNames, NamesPerBackendKindNetworkAndKind) {
  struct Row {
    int32_t kind, channels, level, first, netKind;
    const char* input;  // "" for no name
    const char* output;
  };
  const char* serving = "serving_default_input_1:0";
  const char* stateful = "StatefulPartitionedCall:0";
  const Row rows[] = {
      {2, 1, 0, 1, 6, "", ""},
      {17, 3, 0, 0, 9, "", ""},
      {18, 3, 1, 1, 6, "", ""},
      {19, 1, 0, 0, 6, "", ""},
      {6, 1, 1, 1, 9, serving, stateful},
      {6, 1, 0, 1, 6, serving, stateful},
      {6, 1, 0, 1, 9, "input_1", "Identity"},
      {6, 1, 2, 0, 9, "input_1", "Identity"},
      {6, 1, 0, 0, 6, serving, stateful},
      {7, 1, 0, 1, 6, "input_1", "Identity"},
      {7, 3, 0, 0, 9, serving, stateful},
      {14, 3, 0, 1, 9, "model/input_layer1", "fc0_2_tanh"},
      {14, 3, 0, 1, 6, "model/input_layer1", "model/fc2"},
      {14, 3, 0, 0, 9, "model/input_layer1", "model/fc2"},
      {0, 3, 0, 1, 9, "data", "fc0_2_tanh"},
      {0, 3, 0, 1, 6, "data", "fc0_2"},
      {0, 3, 0, 0, 9, "data", "fc1_2"},
      {3, 3, 1, 0, 6, "data", "fc1_2"},
  };
  for (const Row& row : rows) {
    // Both vectors start with old names, two in one and one in the other, to show that the
    // function replaces their content and does not append to it.
    std::vector<std::string> inputs = {"stale", "names"};
    std::vector<std::string> outputs = {"stale"};
    netTensorNames(row.kind, row.channels, row.level, row.first, row.netKind, inputs, outputs);
    const std::string name = "kind " + std::to_string(row.kind) + " channels " +
                             std::to_string(row.channels) + " level " + std::to_string(row.level) +
                             " first " + std::to_string(row.first) + " net kind " +
                             std::to_string(row.netKind);
    // No name means an empty vector, not a vector holding one empty string; the comparison below
    // tells the two apart.
    const std::vector<std::string> wantIn =
        *row.input ? std::vector<std::string>{row.input} : std::vector<std::string>{};
    const std::vector<std::string> wantOut =
        *row.output ? std::vector<std::string>{row.output} : std::vector<std::string>{};
    EXPECT_EQ(inputs, wantIn) << name;
    EXPECT_EQ(outputs, wantOut) << name;
  }
}

// The count is the product of the axes from firstAxis on: {7, 4, 5} from axis 1 gives 4 * 5 = 20.
// The plain row is 3 * (1 + 185 + 12) = 594. A result of -1 stands for every case without a usable
// count, so callers must test for it before they use the value as a size.
TEST(CheckedElementCount, OverflowAndEmptyAxesAreNoCount) {
  struct Row {
    const char* name;
    qz::TensorSize size;
    size_t firstAxis;
    int64_t count;
  };
  // With a 64-bit size_t, big * big is 2^64 and wraps to 0, so an unchecked product would look
  // like an empty tensor and not like an overflow. The shift starts from size_t because shifting a
  // 32-bit int by 32 is undefined.
  const size_t big = size_t{1} << 32;
  const Row rows[] = {
      {"plain", {3, 1 + 5 * 37 + 12}, 0, 3 * 198},
      {"from axis 1", {7, 4, 5}, 1, 20},
      {"a zero axis", {3, 0, 5}, 0, -1},
      {"no axes", {}, 0, -1},
      {"first axis beyond the rank", {4}, 1, -1},
      {"2^64 overflows", {big, big}, 0, -1},
      {"2^62 fits", {size_t{1} << 31, size_t{1} << 31}, 0, int64_t{1} << 62},
  };
  for (const Row& row : rows)
    EXPECT_EQ(checkedElementCount(row.size, row.firstAxis), row.count) << row.name;
}

// A network whose run writes the given output tensors.
std::shared_ptr<qz::FakeNetScript> outputScript(std::vector<qz::Tensor> produced) {
  auto script = classifierScript();
  // Captures the tensors by value, since the callback runs long after outputScript has returned.
  // Assigning the whole vector also sets the number of outputs, which lets a row produce none or
  // two.
  script->onRun = [produced](const std::vector<qz::Tensor>&, std::vector<qz::Tensor>& outputs) {
    outputs = produced;
  };
  return script;
}

// Gives a tensor its type and shape but writes no elements, so tests may check its layout and
// count, not its values.
qz::Tensor tensorOf(qz::TensorDataType type, qz::TensorSize size) {
  return qz::Tensor(qz::TensorLayout(type, qz::TensorFormat::kNCHW, std::move(size)));
}

// Only input formats 0 and 1 are accepted, and the run must end with exactly one output of a float
// type. Each refusal is a std::runtime_error, and its text is compared in full.
// params.outputCountError replaces the message for a wrong number of outputs.
TEST(RunCnn, RefusesUnusableFormatsAndOutputs) {
  struct Row {
    const char* name;
    int32_t format;
    std::vector<qz::Tensor> produced;
    const char* countError;  // null: the default message
    const char* message;
  };
  using T = qz::TensorDataType;
  const Row rows[] = {
      {"input format 2",
       2,
       {tensorOf(T::kF32, {2, 4})},
       nullptr,
       "Unsupported input tensor data format."},
      {"input format -1",
       -1,
       {tensorOf(T::kF32, {2, 4})},
       nullptr,
       "Unsupported input tensor data format."},
      {"no output", 0, {}, nullptr, "CNN output is invalid."},
      {"two outputs",
       1,
       {tensorOf(T::kF32, {2, 4}), tensorOf(T::kF32, {2})},
       nullptr,
       "CNN output is invalid."},
      {"two outputs, the OCR's message",
       0,
       {tensorOf(T::kF32, {2, 4}), tensorOf(T::kF32, {2})},
       "The number of CNN output tensors is invalid.",
       "The number of CNN output tensors is invalid."},
      {"8-bit output", 0, {tensorOf(T::kU8, {2, 4})}, nullptr, "CNN output is invalid."},
      {"int32 output", 0, {tensorOf(T::kI32, {2, 4})}, nullptr, "CNN output is invalid."},
  };
  // Two gray crops, 16 rows by 40 columns. The copies in the vector share one pixel buffer, as
  // cv::Mat copies do, so writing to one would change both.
  const std::vector<cv::Mat> crops(2, cv::Mat(16, 40, CV_8UC1, cv::Scalar(7)));
  for (const Row& row : rows) {
    auto script = outputScript(row.produced);
    script->inputFormat = row.format;
    qz::FakeBackendInstance instance(0, script);
    std::unique_ptr<qz::INetBackend> net = instance.createNetBackend(0, 0);
    QzNetRunParams params;
    // Overrides the message only where the row names one; the other rows thereby check the default
    // text.
    if (row.countError != nullptr) params.outputCountError = row.countError;
    std::vector<qz::Tensor> inputs;
    std::vector<qz::Tensor> outputs(3);
    try {
      runCnn(*net, params, crops, inputs, outputs);
      // Reached only when runCnn accepts the row. Without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << row.name << ": no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), row.message) << row.name;
    }
  }
}

// The input's shape comes from the number of crops and from params, its axis order from the
// script's input format, and its element type from the script's input layout. Two crops with 3
// channels, width 8 and height 4 become {2, 3, 4, 8} in format 0; with one channel in format 1
// they become {2, 4, 8, 1}.
TEST(RunCnn, ShapesTheInputAndReturnsFloatOutputs) {
  using T = qz::TensorDataType;
  // An f16 output holding 0.5, -2, 3 ... is read as f32.
  qz::Tensor half = tensorOf(T::kF16, {2, 3});
  // Each value can be held exactly as a 16-bit float, so the way to f16 and back loses nothing and
  // the check below may compare for equality.
  const float values[] = {0.5f, -2.0f, 3.0f, 0.25f, 1024.0f, -0.125f};
  for (size_t i = 0; i < 6; ++i) half.data<uint16_t>()[i] = qz::floatToHalf(values[i]);
  struct Row {
    const char* name;
    int32_t format;
    T inputType;
    int32_t channels;
    qz::Tensor produced;
    int64_t count;
  };
  const Row rows[] = {
      {"f16 output, NCHW f32 input, 3 channels", 0, T::kF32, 3, half, 6},
      {"f32 output, NHWC u8 input, 1 channel", 1, T::kU8, 1, tensorOf(T::kF32, {2, 3}), 6},
      {"an output with a zero axis has no count", 0, T::kF32, 3, tensorOf(T::kF32, {2, 0}), -1},
  };
  // The crops have one gray level throughout, so scaling them from 40x16 to 8x4 keeps 51 in each
  // pixel and the first element can stand for the rest.
  const std::vector<cv::Mat> crops(2, cv::Mat(16, 40, CV_8UC1, cv::Scalar(51)));
  for (const Row& row : rows) {
    auto script = outputScript({row.produced});
    script->inputFormat = row.format;
    // Only the element type matters here: the size {1} does not survive into the input checked
    // below.
    script->inputLayouts = {qz::TensorLayout(row.inputType, qz::TensorFormat::kNCHW, {1})};
    qz::FakeBackendInstance instance(0, script);
    std::unique_ptr<qz::INetBackend> net = instance.createNetBackend(0, 0);
    QzNetRunParams params;
    params.channels = row.channels;
    params.width = 8;
    params.height = 4;
    std::vector<qz::Tensor> inputs;
    std::vector<qz::Tensor> outputs;
    const QzNetOutput out = runCnn(*net, params, crops, inputs, outputs);
    EXPECT_EQ(out.elementCount, row.count) << row.name;
    // An output without a count stores -1, so a caller that passes its own failed count of -1 must
    // still be told no; a bare comparison would call them equal.
    EXPECT_FALSE(out.holds(-1)) << row.name;
    if (row.count > 0) {
      EXPECT_TRUE(out.holds(row.count)) << row.name;
      EXPECT_EQ(out.tensor.layout().dataType(), T::kF32) << row.name;
    }
    // Only the f16 tensor was given values; the f32 ones from tensorOf have none to compare.
    if (row.produced.layout().dataType() == T::kF16) {
      for (size_t i = 0; i < 6; ++i) EXPECT_EQ(out.values()[i], values[i]) << row.name << " " << i;
    }
    ASSERT_EQ(script->lastInputs.size(), 1u) << row.name;
    const qz::TensorLayout& in = script->lastInputs[0].layout();
    const qz::TensorSize want = row.format == 0 ? qz::TensorSize{2, size_t(row.channels), 4, 8}
                                                : qz::TensorSize{2, 4, 8, size_t(row.channels)};
    EXPECT_EQ(in.size(), want) << row.name;
    EXPECT_EQ(in.dataType(), row.inputType) << row.name;
    EXPECT_EQ(static_cast<int32_t>(in.format()), row.format) << row.name;
    // A float input holds pixel / 255, so 51 becomes 0.2, while an 8-bit input keeps the raw 51.
    const float first = row.inputType == T::kF32 ? *script->lastInputs[0].data<float>()
                                                 : *script->lastInputs[0].data<uint8_t>();
    EXPECT_FLOAT_EQ(first, row.inputType == T::kF32 ? 51.0f / 255.0f : 51.0f) << row.name;
  }
}

// Both networks of a pair are told the values the reading runs write into a float input,
// pixel / 255: a crop of black and white reaches both ends of that range and nothing outside it.
TEST(CreateCnnPair, TellsBothNetworksTheValuesTheRunFeeds) {
  auto script = classifierScript();
  qz::ScopedBackend backend(0, script);
  std::unique_ptr<qz::INetBackend> rectifier, recognizer;
  QzCnnPairFiles files;
  files.rectifierPath = "/models/a.qzr";
  files.recognizerPath = "/models/b.qzr";
  files.inputWidth = 64;
  files.inputHeight = 32;
  ASSERT_EQ(createCnnPair(files, 6, 3, 0, 0, 0, -1, 1, "", rectifier, recognizer), 0);
  // One feed is expected per network. The assertion matters because the loop below would pass
  // without checking anything if the list were empty.
  ASSERT_EQ(script->feeds.size(), 2u);
  cv::Mat crop(32, 64, CV_8UC1, cv::Scalar(255));
  // Blackens columns 0 to 19 and leaves 20 to 63 white. Both areas are wide, so pure 0 and pure
  // 255 remain even if the crop is rescaled.
  crop(cv::Rect(0, 0, 20, 32)).setTo(0);
  QzNetRunParams params;
  std::vector<qz::Tensor> inputs, outputs;
  runCnn(*recognizer, params, {crop}, inputs, outputs);
  ASSERT_EQ(script->lastInputs.size(), 1u);
  // Reading floats is valid because classifierScript declares an f32 input.
  const float* p = script->lastInputs[0].data<float>();
  const size_t n = script->lastInputs[0].layout().elementCount();
  for (const qz::NetInputFeed& feed : script->feeds) {
    // The crop's extremes are 0 / 255 = 0 and 255 / 255 = 1. Only the recognizer is run, and its
    // input is the measure for both feeds.
    EXPECT_FLOAT_EQ(*std::min_element(p, p + n), feed.floatValues.lowest);
    EXPECT_FLOAT_EQ(*std::max_element(p, p + n), feed.floatValues.highest);
  }
}

}  // namespace
