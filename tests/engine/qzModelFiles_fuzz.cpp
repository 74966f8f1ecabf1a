// Fuzz target of the model-file road (outside input: the network files of a data directory).
//
// A data directory of one process holds the tests' tiny networks of the USA on backend kind 0:
// the grid detector net2_0.qzd and the OCR's rectifier and recognizer net2_0_0.qzr and
// net2_0_1.qzr. The first input byte picks the file the rest of the input replaces (its value
// modulo 5): one of the three, the detector file in container form (the detector under key ""
// beside the rectifier), or the detector file holding a detector of the same contract built from
// many operators (qzRichGridModel.h), whose edits reach the rules of those operators; and the
// input size the detector is fed at (its value / 5, modulo 4: the engine's four sizes, which a
// layer must take as the check saw them). An engine is created on the directory through the C
// interface and, when it is, processes one small frame with a plate-sized bright block. Nothing may
// crash, hang or read outside its data; the valid files must give an engine (the first four also
// read the plate), and a file the model check or the layer check at its declared input refuses must
// never give one.
//
// The model trial (platform/trial/qzModelTrial.h) is switched off here: this target measures the
// in-process road, the checks and OpenCV itself, whose crashes libFuzzer sees only in its own
// process (a crash in the trial's helper is a refusal, invisible to it); and a helper started for
// every input would cut the fuzzer's pace, and the replay's, many times over. The trial has tests
// of its own (tests/engine/qzModelTrial_test.cpp).
//
// In a QZ_FUZZ build (Clang) it is a libFuzzer program, run by scripts/test-fuzz.sh:
//   build-asan/tests/engine/qz_model_files_fuzz -max_total_time=60 CORPUS_DIR
// Its custom mutator edits the meaning of the model (qzModelEdits.h) three times in four, and
// the bytes through libFuzzer's own mutations otherwise. The memory and time limits the job gives
// it follow the model budgets (tests/engine/CMakeLists.txt); time is not also measured here, as a
// clock in the process would count a loaded machine too. Otherwise it is the replay driver of
// qzFuzzReplay.h, whose fixed series is the five valid files, the sound and damaged models of
// qzDamagedModels.h, then the same edits of any of them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "detection/qzDamagedModels.h"
#include "detection/qzGridModel.h"
#include "detection/qzRichGridModel.h"
#include "onnx_builder.h"
#include "platform/qzContainer.h"
#include "platform/qzException.h"
#include "platform/onnx/qzOnnxCheck.h"
#include "platform/onnx/qzOnnxLayers.h"
#include "platform/trial/qzModelTrial.h"
#include "qzFuzzReplay.h"
#include "qzHostFrameBuffer.h"
#include "qzModelEdits.h"
#include "qz_lpr.h"
#include "reading/qzOcrOnnxModels.h"

// libFuzzer's own mutation of the input, present in the libFuzzer program only.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize)
    __attribute__((weak));

namespace {

constexpr int32_t kCountry = 2;  // the USA: one-class grid detector, OCR kind 4 with profile 6
constexpr int32_t kWidth = 96;   // frame size; the detector scales it by 4 into its input
constexpr int32_t kHeight = 72;

struct Slot {
  const char* file;
  std::string valid;
  bool readsPlate;  // the valid file, among the others, reads the frame's plate
};

// The valid files, by the slot the first input byte picks.
const Slot* slots() {
  static const Slot all[] = {
      {"net2_0.qzd", qzdet::gridModelBytes(384, 288, 1), true},
      {"net2_0_0.qzr", qztest::ocrRectifierModel(64, 32), true},
      {"net2_0_1.qzr",
       qztest::ocrRecognizerModel(64, 32, qztest::ocrTextRow(kCountry, "AB123", 21)), true},
      {"net2_0.qzd",
       [] {
         qz::Container c;
         c.add("", qzdet::gridModelBytes(384, 288, 1));
         c.add("st1_opt1", qztest::ocrRectifierModel(64, 32));
         return qz::serializeNetContainer(c);
       }(),
       true},
      {"net2_0.qzd", qzdet::richGridModelBytes(384, 288), false},
  };
  return all;
}
constexpr size_t kSlots = 5;
constexpr size_t kFiles = 3;  // slots 0 to 2 hold the data directory's files

// A file of the replay series beyond the valid ones, by the slot that writes it.
struct SeriesFile {
  size_t slot;
  std::string bytes;
};

// The largest input the libFuzzer job takes (its -max_len); larger series files are left out.
constexpr size_t kMaxInputBytes = 131072;

// The sound models of qzDamagedModels.h (the grid detector behind a stage of other operators,
// the recognizer with other operators) and its damaged models of one edit each, as plain files of
// the detector, rectifier or recognizer slot.
const std::vector<SeriesFile>& seriesFiles() {
  static const std::vector<SeriesFile> files = [] {
    std::vector<SeriesFile> all;
    const auto add = [&all](qzdamaged::Slot slot, std::string bytes) {
      if (bytes.size() < kMaxInputBytes)
        all.push_back({static_cast<size_t>(slot), std::move(bytes)});
    };
    for (const qzdamaged::Stage stage : qzdamaged::allStages())
      add(qzdamaged::kDetector, qzdamaged::stagedDetector(stage));
    add(qzdamaged::kRecognizer, qzdamaged::reduceRecognizer());
    add(qzdamaged::kRecognizer, qzdamaged::matMulRecognizer());
    for (const qzdamaged::DamagedModel& model : qzdamaged::damagedModels())
      add(model.slot, model.bytes());
    return all;
  }();
  return files;
}

// The data directory of the process, holding the valid files.
const qztest::TempDir& dataDir() {
  static const qztest::TempDir* dir = [] {
    // One thread per fuzzing process: the job runs several side by side, and the time limit is
    // that of one core's work.
    cv::setNumThreads(0);
    auto* d = new qztest::TempDir;
    for (size_t i = 0; i < kFiles; ++i)
      qztest::writeFile(d->file(slots()[i].file), slots()[i].valid);
    return d;
  }();
  return *dir;
}

// The shapes the backend checks a model at first: its graph inputs as declared, a dimension that
// is symbolic, not positive or beyond 32 bits counting 1.
qz::ModelFeed declaredFeed(const onnx::GraphProto& graph) {
  qz::ModelFeed feed;
  feed.label = "declared";
  std::vector<std::string> initializers;
  for (const onnx::TensorProto& t : graph.initializer()) initializers.push_back(t.name());
  for (const onnx::ValueInfoProto& v : graph.input()) {
    if (std::find(initializers.begin(), initializers.end(), v.name()) != initializers.end())
      continue;
    std::vector<int64_t> dims;
    for (const auto& d : v.type().tensor_type().shape().dim())
      dims.push_back(
          d.has_dim_value() && d.dim_value() > 0 && d.dim_value() <= INT32_MAX ? d.dim_value() : 1);
    feed.inputs.push_back(dims);
  }
  return feed;
}

// True when loading stops before OpenCV's importer: the container, the ONNX parse, the model
// check or the layer check at the declared input shapes (the first the backend checks) refuses
// the bytes.
bool refusedBeforeImport(const std::string& bytes) {
  try {
    const qz::Container container = qz::parseNetContainer(bytes);
    const std::string& entry = container.select("");
    onnx::ModelProto model;
    if (entry.size() > qz::kMaxModelFileBytes ||
        !model.ParseFromArray(entry.data(), static_cast<int>(entry.size())) || !model.has_graph())
      return true;
    if (!qz::onnxModelDefect(model).empty()) return true;
    return !qz::onnxLayerDefect(model, {declaredFeed(model.graph())}).empty();
  } catch (const qz::Exception&) {
    return true;
  }
}

// Creates an engine on the data directory, its detector fed at the input size of `speed` (0 to
// 3: 384 x 288, 320 x 240, 256 x 192, 768 x 576), and reads one frame; false when the engine
// could not be created. `plates` receives the number of plates read.
bool createAndRead(int32_t speed, int32_t& plates) {
  QZ_LPR_Configuration config{};
  config.country = kCountry;
  config.Profile = 6;
  QZ_LPR_PerformanceParams performance{-1, 0, 0, 0, speed, 1, 0};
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

// The valid file of the data directory under the slot's file name.
const std::string& directoryFile(size_t slot) {
  for (size_t i = 0; i < kFiles; ++i)
    if (std::strcmp(slots()[i].file, slots()[slot].file) == 0) return slots()[i].valid;
  return slots()[slot].valid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bool untried = (qz::setTrialEnabledForTests(false), true);
  (void)untried;
  const size_t index = data[0] % kSlots;
  const int32_t speed = data[0] / kSlots % 4;
  const Slot& slot = slots()[index];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  qztest::writeFile(dataDir().file(slot.file), bytes);
  int32_t plates = -1;
  const bool created = createAndRead(speed, plates);
  // The valid files give an engine (and read the plate); a refused file gives none.
  if (bytes == slot.valid && (!created || (slot.readsPlate && plates != 1))) __builtin_trap();
  if (created && refusedBeforeImport(bytes)) __builtin_trap();
  qztest::writeFile(dataDir().file(slot.file), directoryFile(index));
  return 0;
}

// libFuzzer's mutation: after the slot byte, the model's meaning edited (one or two edits of
// qzModelEdits.h, the generator seeded by `seed`) three times in four when the file parses and
// the result fits in `maxSize`; libFuzzer's byte mutations otherwise.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  std::mt19937 rng(seed);
  if (size > 1 && rng() % 4 != 0) {
    std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (qztest::editModelFile(file, 1 + static_cast<int>(rng() % 2), rng) &&
        file.size() + 1 <= maxSize) {
      std::memcpy(data + 1, file.data(), file.size());
      return file.size() + 1;
    }
  }
  return LLVMFuzzerMutate != nullptr ? LLVMFuzzerMutate(data, size, maxSize) : size;
}

// The series: the valid files, the files of seriesFiles() (the detector fed at each input size in
// turn), then edits of any of them at any size: one or two edits of the model three times in
// four, of the bytes otherwise.
QzFuzzReplayPlan qzFuzzReplayPlan() {
  return {1200, 20261217,
          [](std::mt19937& rng) {
            static size_t round = 0;
            const std::vector<SeriesFile>& more = seriesFiles();
            const size_t files = kSlots + more.size();
            const size_t pick = round < files ? round : rng() % files;
            const bool edit = round >= files;
            const size_t speed = edit ? rng() % 4 : round % 4 * (round >= kSlots);
            ++round;
            size_t slot = pick;
            std::string bytes;
            if (pick < kSlots) {
              bytes = slots()[pick].valid;
            } else {
              slot = more[pick - kSlots].slot;
              bytes = more[pick - kSlots].bytes;
            }
            if (edit && (rng() % 4 == 0 ||
                         !qztest::editModelFile(bytes, 1 + static_cast<int>(rng() % 2), rng))) {
              const int edits = 1 + static_cast<int>(rng() % 3);
              for (int e = 0; e < edits; ++e) qztest::editBytes(bytes, rng);
            }
            return std::string(1, static_cast<char>(slot + kSlots * speed)) + bytes;
          },
          "mutated model files refused or read without fault"};
}
