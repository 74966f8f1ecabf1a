// Fuzz target of the frame road (outside input: the host's frame record and its planes, and what
// the plate reader hands back for it).
//
// The input bytes are read as a little program: the video size, the frame record (sizes, stride,
// second plane, pixel format, time), ignore rectangles, the export to call, and then readings
// and detector boxes for the scripted read stage. The planes are allocated with exactly the
// bytes the record names, so a read or write beyond them is caught by AddressSanitizer.
//
// In a QZ_FUZZ build (Clang) it is a libFuzzer program, run by scripts/test-fuzz.sh:
//   build-asan/tests/engine/qz_frame_fuzz -max_total_time=60 CORPUS_DIR
// Otherwise it is the replay driver of qzFuzzReplay.h, whose fixed series is a run of
// seeded random inputs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/qzFrameStep.h"
#include "qzFrameTestUtil.h"
#include "qzFuzzInput.h"
#include "qzFuzzReplay.h"

namespace {

struct QzFuzzEngine {
  QzFuzzEngine() {
    const QZ_LPR_Configuration config{};
    const QZ_LPR_PerformanceParams performance{-1, 0, 0, 0, 0, 1, 0};
    if (createEngineExt(&engine, config, performance, nullptr, nullptr, &factory) != 0) {
      __builtin_trap();
    }
  }
  QzFrameTestFactory factory;
  QzLPREngine* engine = nullptr;
};

QzPlateReading readReading(QzInput& in) {
  QzPlateReading r;
  const size_t textBytes = in.byte() % sizeof(r.text);
  for (size_t i = 0; i < textBytes; ++i) r.text[i] = static_cast<char>(in.byte() | 1);
  r.length = in.byte();
  r.x = in.i16();
  r.y = in.i16();
  r.width = in.i16();
  r.height = in.i16();
  r.statusScore = in.i32();
  r.plateConfidence = in.i32();
  r.countryConfidence = in.i32();
  r.candidateClass = in.i32();
  const size_t chars = in.byte() % (QzPlateReading::kMaxChars + 1);
  for (size_t k = 0; k < chars; ++k) {
    r.chars[k].x = in.f32();
    r.chars[k].width = in.f32();
    r.chars[k].utf8[0] = static_cast<char>(in.byte());
    r.chars[k].utf8[1] = static_cast<char>(in.byte());
    r.chars[k].confidence = in.i32();
  }
  const size_t labelBytes = in.byte() % sizeof(r.type);
  for (size_t i = 0; i < labelBytes; ++i) r.type[i] = static_cast<char>(in.byte() | 1);
  std::memcpy(r.country, "KWT", 4);
  const size_t ranks = in.byte() % 8;
  for (size_t k = 0; k < ranks; ++k) r.typeList.push_back(QzLabelScore{in.f32(), r.type});
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QzFuzzEngine fuzz;
  QzLPREngine& engine = *fuzz.engine;
  QZ_LPR_Engine* handle = frameHandle(fuzz.engine);
  QzInput in(data, size);

  engine.state->params->configuration = QZ_LPR_Configuration{};
  const QZ_LPR_VideoParams video{1 + in.byte() % 96, 1 + in.byte() % 64, 2};
  QZ_LPR_SetVideoParameters(handle, &video);
  QZ_LPR_IgnoreRects rects{};
  rects.count = in.byte() % 3;
  for (uint32_t i = 0; i < rects.count; ++i) {
    rects.rects[i] = QZ_LPR_RectF{in.f32(), in.f32(), in.f32(), in.f32()};
  }
  QZ_LPR_SetIgnoreRects(handle, &rects);
  const int32_t countries[] = {0, 6, 20, 33, 51, 52, 53};
  const int32_t country = countries[in.byte() % 7];
  engine.state->params->configuration.country = country;
  engine.state->params->configuration.Reserved1 = in.byte() % 8;
  engine.state->params->configuration.classifyType = in.byte() % 2;
  engine.state->params->processingMode = in.byte() % 2;
  engine.context().profiles.at(0).rules.country = country;

  // The frame and its planes, sized exactly as the record says.
  QZ_LPR_Frame frame{};
  // Mostly frames the engine accepts, with now and then a size, stride, plane or format off.
  frame.width = video.width + qzFuzzSizeOffset(in);
  frame.height = video.height + qzFuzzSizeOffset(in);
  frame.stride = frame.width + qzFuzzSizeOffset(in);
  frame.plane2Width = in.byte() % 16 == 0 ? static_cast<int8_t>(in.byte()) : frame.width;
  frame.plane2Height = in.byte() % 16 == 0 ? static_cast<int8_t>(in.byte()) : frame.height / 2 + 1;
  frame.pixelFormat = in.byte() % 16 == 0 ? 1 : 2;
  frame.time = stampAt(static_cast<int16_t>(in.i16()) % 9000);
  const int64_t lumaBytes = static_cast<int64_t>(frame.stride) * frame.height;
  const int64_t plane2Bytes = static_cast<int64_t>(frame.plane2Width) * frame.plane2Height;
  std::vector<uint8_t> luma(static_cast<size_t>(lumaBytes > 0 ? lumaBytes : 0), 0x80);
  std::vector<uint8_t> plane2(static_cast<size_t>(plane2Bytes > 0 ? plane2Bytes : 0), 0x80);
  frame.pixels = luma.empty() || in.byte() % 16 == 0 ? nullptr : luma.data();
  frame.plane2 = plane2.empty() || in.byte() % 16 == 0 ? nullptr : plane2.data();
  const uint8_t call = in.byte() % 3;

  QzScriptedReadStage& stage = fuzz.factory.stage;
  stage.readings.clear();
  stage.boxes.clear();
  stage.status = in.byte() % 32 == 0 ? 1 : 0;
  const size_t boxes = in.byte() % 70;
  for (size_t i = 0; i < boxes; ++i) {
    stage.boxes.push_back(QzDetectionBox{in.i16(), in.i16(), in.i16(), in.i16(), in.i16()});
  }
  while (!in.done() && stage.readings.size() < 20) stage.readings.push_back(readReading(in));

  int32_t status = 0;
  try {
    if (call == 0) {
      auto results = std::make_unique<QZ_LPR_LPInfoExSet>();
      status = processFrameEx(engine, frame, *results, in.byte() % 2 != 0);
    } else {
      auto results = std::make_unique<QZ_LPR_LPInfoSet>();
      status = processFrameLegacy(engine, frame, *results, call == 1);
    }
  } catch (...) {
    __builtin_trap();  // nothing may throw on the frame road
  }
  // -1 only for a second plane of more than 2^30 bytes, which this input cannot name.
  if (status != 0 && status != -2 && status != -3 && status != -5 && status != -6) {
    __builtin_trap();
  }
  return 0;
}

QzFuzzReplayPlan qzFuzzReplayPlan() {
  // Seeded random inputs of up to 1199 bytes.
  return {3000, 20261217,
          [](std::mt19937& rng) {
            std::string s(rng() % 1200, '\0');
            for (char& c : s) c = static_cast<char>(rng());
            return s;
          },
          "random frames checked without fault"};
}
