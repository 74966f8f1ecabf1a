// Fuzz target of the model-file road (outside input: the network files of a data directory).
//
// A data directory of one process holds the tests' tiny networks of the USA on backend kind 0:
// the grid detector net2_0.qzd and the OCR's rectifier and recognizer net2_0_0.qzr and
// net2_0_1.qzr. The first input byte picks the file the rest of the input replaces: one of the
// three, or the detector file in container form (the detector under key "" beside the
// rectifier). An engine is created on the directory through the C interface and, when it is,
// processes one small frame with a plate-sized bright block. Nothing may crash, hang or read
// outside its data, and a file the model check refuses must never give an engine.
//
// In a QZ_FUZZ build (Clang) it is a libFuzzer program, run by scripts/test-fuzz.sh:
//   build-fuzz/tests/engine/qz_model_files_fuzz -max_total_time=60 CORPUS_DIR
// Otherwise it is the replay driver of qzFuzzReplay.h, whose fixed series is the four valid
// files, then mutations of them: edits of the parsed model (short data, renamed inputs, lost op
// types, changed dims, types and attributes, removed nodes and initializers) and of its bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "detection/qzGridModel.h"
#include "onnx_builder.h"
#include "platform/qzContainer.h"
#include "platform/qzException.h"
#include "platform/qzOnnxCheck.h"
#include "qzFuzzReplay.h"
#include "qzHostFrameBuffer.h"
#include "qz_lpr.h"
#include "reading/qzOcrOnnxModels.h"

namespace {

constexpr int32_t kCountry = 2;  // the USA: one-class grid detector, OCR kind 4 with profile 6
constexpr int32_t kWidth = 96;   // frame size; the detector scales it by 4 into its input
constexpr int32_t kHeight = 72;

struct Slot {
  const char* file;
  std::string valid;
};

// The valid files, by the slot the first input byte picks.
const Slot* slots() {
  static const Slot all[] = {
      {"net2_0.qzd", qzdet::gridModelBytes(384, 288, 1)},
      {"net2_0_0.qzr", qztest::ocrRectifierModel(64, 32)},
      {"net2_0_1.qzr",
       qztest::ocrRecognizerModel(64, 32, qztest::ocrTextRow(kCountry, "AB123", 21))},
      {"net2_0.qzd",
       [] {
         qz::Container c;
         c.add("", qzdet::gridModelBytes(384, 288, 1));
         c.add("st1_opt1", qztest::ocrRectifierModel(64, 32));
         return qz::serializeNetContainer(c);
       }()},
  };
  return all;
}
constexpr size_t kSlots = 4;

// The data directory of the process, holding the valid files.
const qztest::TempDir& dataDir() {
  static const qztest::TempDir* dir = [] {
    auto* d = new qztest::TempDir;
    for (size_t i = 0; i < 3; ++i) qztest::writeFile(d->file(slots()[i].file), slots()[i].valid);
    return d;
  }();
  return *dir;
}

// True when loading stops before OpenCV's importer: the container, the ONNX parse or the model
// check refuses the bytes.
bool refusedBeforeImport(const std::string& bytes) {
  try {
    const qz::Container container = qz::parseNetContainer(bytes);
    const std::string& entry = container.select("");
    onnx::ModelProto model;
    if (entry.size() > qz::kMaxModelFileBytes ||
        !model.ParseFromArray(entry.data(), static_cast<int>(entry.size())) || !model.has_graph())
      return true;
    return !qz::onnxModelDefect(model).empty();
  } catch (const qz::Exception&) {
    return true;
  }
}

// Creates an engine on the data directory and reads one frame; false when the engine could not
// be created. `plates` receives the number of plates read.
bool createAndRead(int32_t& plates) {
  QZ_LPR_Configuration config{};
  config.country = kCountry;
  config.Profile = 6;
  QZ_LPR_PerformanceParams performance{-1, 0, 0, 0, 0, 1, 0};
  QZ_LPR_Engine* engine = nullptr;
  if (QZ_LPR_CreateEngineExt(&engine, &config, &performance, dataDir().path().c_str(), "") != 0)
    return false;
  const QZ_LPR_VideoParams video{kWidth, kHeight, 2};
  plates = -1;
  if (QZ_LPR_SetVideoParameters(engine, &video) == 0 && QZ_LPR_SetProcessingMode(engine, 0) == 0) {
    QzHostFrame host(kWidth, kHeight, kWidth, 30);
    for (int32_t r = 32; r < 40; ++r)
      std::fill_n(host.luma.begin() + r * kWidth + 36, 24, uint8_t{235});
    QZ_LPR_LPInfoExSet results{};
    if (QZ_LPR_ProcessFrameEx(engine, &host.frame, &results, 0) == 0) plates = results.count;
  }
  QZ_LPR_ReleaseEngine(&engine);
  return true;
}

// One edit of a parsed model, picked by the generator.
void editModel(onnx::ModelProto& model, std::mt19937& rng) {
  onnx::GraphProto& g = *model.mutable_graph();
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  switch (rng() % 9) {
    case 0:  // an initializer's data cut short or made raw of another size
      if (g.initializer_size() > 0) {
        onnx::TensorProto& t = *g.mutable_initializer(pick(g.initializer_size()));
        const int kept = pick(t.float_data_size() + 1);
        t.mutable_float_data()->Truncate(kept);
        if (rng() % 2) t.set_raw_data(std::string(static_cast<size_t>(pick(64)) * 4, '\0'));
      }
      break;
    case 1:  // an input renamed to something undefined, or to an output of a later node
      if (g.node_size() > 0) {
        onnx::NodeProto& n = *g.mutable_node(pick(g.node_size()));
        if (n.input_size() > 0) n.set_input(pick(n.input_size()), rng() % 2 ? "missing" : "bboxes");
      }
      break;
    case 2:  // a node loses its op type, or an initializer becomes such a node
      if (rng() % 2 && g.node_size() > 0) {
        g.mutable_node(pick(g.node_size()))->clear_op_type();
      } else if (g.initializer_size() > 0) {
        const int i = pick(g.initializer_size());
        g.add_node()->add_output(g.initializer(i).name());
        g.mutable_initializer()->DeleteSubrange(i, 1);
      }
      break;
    case 3: {  // a dimension of a tensor or of the input changed
      const int64_t values[] = {0, -1, 1, 7, int64_t{1} << 31, int64_t{1} << 62};
      const int64_t v = values[pick(6)];
      if (rng() % 2 && g.initializer_size() > 0) {
        onnx::TensorProto& t = *g.mutable_initializer(pick(g.initializer_size()));
        if (t.dims_size() > 0) t.set_dims(pick(t.dims_size()), v);
      } else if (g.input_size() > 0) {
        auto* shape = g.mutable_input(0)->mutable_type()->mutable_tensor_type()->mutable_shape();
        if (shape->dim_size() > 0) shape->mutable_dim(pick(shape->dim_size()))->set_dim_value(v);
      }
      break;
    }
    case 4:  // an element type changed
      if (g.initializer_size() > 0)
        g.mutable_initializer(pick(g.initializer_size()))->set_data_type(pick(18));
      break;
    case 5:  // a node removed
      if (g.node_size() > 0) g.mutable_node()->DeleteSubrange(pick(g.node_size()), 1);
      break;
    case 6:  // an initializer removed
      if (g.initializer_size() > 0)
        g.mutable_initializer()->DeleteSubrange(pick(g.initializer_size()), 1);
      break;
    case 8:  // an attribute of a node set to an odd value
      if (g.node_size() > 0) {
        const char* names[] = {"group", "axis", "transB", "kernel_shape", "strides", "pads"};
        const int64_t values[] = {0, -1, 1, 3, int64_t{1} << 20};
        onnx::NodeProto& n = *g.mutable_node(pick(g.node_size()));
        const std::string name = names[pick(6)];
        onnx::AttributeProto* a = nullptr;
        for (onnx::AttributeProto& existing : *n.mutable_attribute())
          if (existing.name() == name) a = &existing;
        if (a == nullptr) {
          a = n.add_attribute();
          a->set_name(name);
          a->set_type(pick(3) == 0 ? onnx::AttributeProto::INT : onnx::AttributeProto::INTS);
        }
        if (a->type() == onnx::AttributeProto::INT) {
          a->set_i(values[pick(5)]);
        } else {
          a->clear_ints();
          for (int i = pick(5); i > 0; --i) a->add_ints(values[pick(5)]);
        }
      }
      break;
    case 7:  // inputs of a node dropped or added
      if (g.node_size() > 0) {
        onnx::NodeProto& n = *g.mutable_node(pick(g.node_size()));
        if (rng() % 2 && n.input_size() > 0)
          n.mutable_input()->RemoveLast();
        else
          n.add_input(n.input_size() > 0 ? n.input(0) : "data");
      }
      break;
  }
}

// One edit of the bytes: a flipped byte, a cut, an inserted byte or a run of 0xFF.
void editBytes(std::string& s, std::mt19937& rng) {
  if (s.empty()) s = "x";
  const size_t at = rng() % s.size();
  switch (rng() % 4) {
    case 0:
      s[at] = static_cast<char>(rng());
      break;
    case 1:
      s.resize(at);
      break;
    case 2:
      s.insert(at, 1, static_cast<char>(rng()));
      break;
    case 3:
      s.replace(at, 4, 4, '\xff');
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t index = data[0] % kSlots;
  const Slot& slot = slots()[index];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  qztest::writeFile(dataDir().file(slot.file), bytes);
  int32_t plates = -1;
  const bool created = createAndRead(plates);
  // The valid files read the plate; a refused file gives no engine.
  if (bytes == slot.valid && (!created || plates != 1)) __builtin_trap();
  if (created && refusedBeforeImport(bytes)) __builtin_trap();
  // Back to the valid file (the plain detector after its container form).
  qztest::writeFile(dataDir().file(slot.file), slots()[index == 3 ? 0 : index].valid);
  return 0;
}

QzFuzzReplayPlan qzFuzzReplayPlan() {
  return {600, 20261217,
          [](std::mt19937& rng) {
            static int round = 0;
            const size_t slot = round < static_cast<int>(kSlots) ? round : rng() % kSlots;
            ++round;
            std::string bytes = slots()[slot].valid;
            if (round > static_cast<int>(kSlots)) {
              if (slot < 3 && rng() % 4 != 0) {
                onnx::ModelProto model;
                model.ParseFromString(bytes);
                const int edits = 1 + static_cast<int>(rng() % 2);
                for (int e = 0; e < edits; ++e) editModel(model, rng);
                model.SerializeToString(&bytes);
              } else {
                const int edits = 1 + static_cast<int>(rng() % 3);
                for (int e = 0; e < edits; ++e) editBytes(bytes, rng);
              }
            }
            return std::string(1, static_cast<char>(slot)) + bytes;
          },
          "mutated model files refused or read without fault"};
}
