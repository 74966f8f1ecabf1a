// Fuzz target of the whole reading road on real networks (outside input: the host's frames and the
// settings around them, read by the real detector, OCR and text rules).
//
// Once per process a data directory receives the tests' tiny networks: the grid detector, which
// covers bright blocks, for two engines, one reading with the glyph classifier (country 0, profile
// 0) and one with a rectifier and recognizer pair (USA, profile 6) whose outputs follow the mean
// brightness of a 2 x 4 grid of the crop, so that different plates read different texts.
//
// The input bytes are read as a little program: the engine, the video size and format, the region
// of interest, the plate width and character bounds, ignore rectangles, the processing mode, then
// one or two frames. Each frame has a size, stride and second plane (mostly right, now and then
// off), a background with bright blocks holding dark bars (plates and characters for the
// detector and the text roads), a patch of raw input bytes, a time and the export to call. Frames
// stay within 640 x 480 so that each input is cheap. The planes hold exactly the bytes the record
// names, so a read or write beyond them is caught by AddressSanitizer.
//
// In a QZ_FUZZ build (Clang) it is a libFuzzer program, run by scripts/test-fuzz.sh; otherwise the
// replay driver of qzFuzzReplay.h runs a fixed series of seeded random inputs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "detection/qzGridModel.h"
#include "onnx_builder.h"
#include "qzFuzzInput.h"
#include "qzFuzzReplay.h"
#include "qzHostFrameBuffer.h"
#include "qz_lpr.h"
#include "reading/qzGlyphWeightWriter.h"
#include "reading/qzOcrAlphabets.h"
#include "reading/qzOcrOnnxModels.h"

namespace {

constexpr int32_t kMaxWidth = 640;
constexpr int32_t kMaxHeight = 480;

// n values spread evenly at random over [-scale, scale], the same in every run.
std::vector<float> spread(size_t n, uint32_t seed, float scale) {
  std::mt19937 rng(seed);
  std::vector<float> values(n);
  for (float& v : values) v = (static_cast<float>(rng() % 2001) / 1000.0f - 1.0f) * scale;
  return values;
}

// The recognizer of the pair: score, then 8 positions x C classes. The score rises with the
// brightness of the crop from -5 (black) to 35 (white), so that some plates pass the threshold
// and some do not; the class scores are random mixes of the 24 cell means.
std::string recognizerModel() {
  constexpr size_t kFeatures = 24;
  const size_t classes = ocrAlphabet(2).size();
  const size_t n = 1 + 8 * classes;
  std::vector<float> row = spread(n, 7, 1.0f);
  row[0] = -5.0f;
  std::vector<float> weights = spread(n * kFeatures, 11, 12.0f);
  std::fill_n(weights.begin(), kFeatures, 40.0f / kFeatures);
  return qztest::pooledRowModel(64, 32, 4, 2, row, weights, "fc1_2");
}

// The rectifier of the pair: the identity affine (divided by the OCR's factor 1.3) bent a little
// by the cell means, so that the warp sees skewed, shifted and degenerate transforms too.
std::string rectifierModel() {
  const float k = 1.0f / 1.3f;
  return qztest::pooledRowModel(64, 32, 4, 2, {k, 0, 0, 0, k, 0}, spread(6 * 24, 13, 0.3f),
                                "fc0_2");
}

// The glyph classifier: one layer of random weights over the 432 glyph features, the reject class
// held back, so that glyphs read as confident, varied characters.
std::string glyphClassifier() {
  qztest::GlyphLayer layer{37, 432, spread(37 * 432, 17, 1.5f), spread(37, 19, 1.0f)};
  layer.biases[0] = -20.0f;
  return qztest::glyphWeightFileBytes({layer});
}

// The two engines on one data directory, created once per process.
struct QzNetEngines {
  QzNetEngines() {
    // The frames are small: OpenCV's worker threads would only spin beside the fuzzing thread.
    cv::setNumThreads(0);
    qztest::writeFile(dir.file("net0_0.qzd"), qzdet::gridModelBytes());
    qztest::writeFile(dir.file("net0_0.qzr"), glyphClassifier());
    qztest::writeFile(dir.file("net2_0.qzd"), qzdet::gridModelBytes(384, 288, 1));
    qztest::writeFile(dir.file("net2_0_0.qzr"), rectifierModel());
    qztest::writeFile(dir.file("net2_0_1.qzr"), recognizerModel());
    const QZ_LPR_PerformanceParams performance{-1, 0, 0, 0, 0, 1, 0};
    const int32_t setups[2][2] = {{0, 0}, {2, 6}};  // country, profile
    for (int i = 0; i < 2; ++i) {
      QZ_LPR_Configuration config{};
      config.country = setups[i][0];
      config.Profile = setups[i][1];
      if (QZ_LPR_CreateEngineExt(&engines[i], &config, &performance, dir.path().c_str(), nullptr) !=
          QZ_LPR_OK) {
        __builtin_trap();
      }
    }
  }
  ~QzNetEngines() {
    for (QZ_LPR_Engine*& engine : engines) QZ_LPR_ReleaseEngine(&engine);
  }
  qztest::TempDir dir;
  QZ_LPR_Engine* engines[2] = {nullptr, nullptr};
};

// A percentage 0..100, now and then a little outside.
int32_t percent(QzInput& in) {
  const uint8_t b = in.byte();
  return b < 240 ? b % 101 : 100 + (b - 245);
}

void fillRect(std::vector<uint8_t>& luma, int32_t stride, int32_t width, int32_t height, int32_t x,
              int32_t y, int32_t w, int32_t h, uint8_t value) {
  const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int32_t x1 = std::min(x + w, width), y1 = std::min(y + h, height);
  if (x1 <= x0) return;
  for (int32_t r = y0; r < y1; ++r) {
    std::memset(&luma[static_cast<size_t>(r) * stride + x0], value, static_cast<size_t>(x1 - x0));
  }
}

// Bright blocks with dark bars, then a patch of raw bytes, over the visible part of the plane.
void paintFrame(QzInput& in, std::vector<uint8_t>& luma, int32_t stride, int32_t width,
                int32_t height) {
  std::fill(luma.begin(), luma.end(), static_cast<uint8_t>(in.byte() / 4));
  const int32_t blocks = in.byte() % 4;
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t x = in.u16() % width, y = in.u16() % height;
    const int32_t w = 8 + in.byte(), h = 4 + in.byte() / 3;
    fillRect(luma, stride, width, height, x, y, w, h, static_cast<uint8_t>(128 + in.byte() / 2));
    const int32_t bars = in.byte() % 10;
    for (int32_t k = 0; k < bars; ++k) {
      const int32_t bx = x + 2 + (w - 4) * k / std::max(bars, 1) + in.byte() % 4;
      const int32_t barHeight = h * (50 + in.byte() % 40) / 100;
      const int32_t barWidth = 1 + in.byte() % 6;
      const uint8_t dark = static_cast<uint8_t>(in.byte() / 4);
      fillRect(luma, stride, width, height, bx, y + (h - barHeight) / 2, barWidth, barHeight, dark);
    }
  }
  const int32_t patchWidth = 1 + in.byte() % 32;
  const int32_t patchBytes = in.byte() * 4;
  const int32_t px = in.u16() % width, py = in.u16() % height;
  for (int32_t i = 0; i < patchBytes && !in.done(); ++i) {
    const int32_t x = px + i % patchWidth, y = py + i / patchWidth;
    const uint8_t v = in.byte();
    if (x < width && y < height) luma[static_cast<size_t>(y) * stride + x] = v;
  }
}

bool terminated(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// One frame through the engine; traps on a status or record no frame may give.
void readFrame(QzInput& in, QZ_LPR_Engine* engine, const QZ_LPR_VideoParams& video, int32_t index) {
  QZ_LPR_Frame frame{};
  const bool offSize = in.byte() % 16 == 0;
  frame.width = video.width + (offSize ? qzFuzzSizeOffset(in) : 0);
  frame.height = video.height + (offSize ? qzFuzzSizeOffset(in) : 0);
  frame.stride = frame.width + qzFuzzSizeOffset(in);
  const bool offPlane = in.byte() % 16 == 0;
  frame.plane2Width = offPlane ? static_cast<int8_t>(in.byte()) : frame.width;
  frame.plane2Height = offPlane ? static_cast<int8_t>(in.byte()) : frame.height / 2 + 1;
  frame.pixelFormat = in.byte() % 16 == 0 ? 3 - video.pixelFormat : video.pixelFormat;
  frame.time = stampAt(index * 40 * (1 + in.byte() % 50));
  const int64_t lumaBytes = static_cast<int64_t>(frame.stride) * frame.height;
  const int64_t plane2Bytes = static_cast<int64_t>(frame.plane2Width) * frame.plane2Height;
  std::vector<uint8_t> luma(static_cast<size_t>(std::max<int64_t>(lumaBytes, 0)));
  std::vector<uint8_t> plane2(static_cast<size_t>(std::max<int64_t>(plane2Bytes, 0)), 0x80);
  if (!luma.empty() && frame.width > 0 && frame.height > 0) {
    paintFrame(in, luma, frame.stride, std::min(frame.width, frame.stride), frame.height);
  }
  frame.pixels = luma.empty() ? nullptr : luma.data();
  frame.plane2 = plane2.empty() ? nullptr : plane2.data();
  const bool wellFormed = !offSize && !offPlane && frame.pixelFormat == video.pixelFormat &&
                          frame.stride >= frame.width && frame.pixels != nullptr &&
                          frame.plane2 != nullptr;

  int32_t status = 0;
  const uint8_t call = in.byte() % 3;
  const int32_t legacyFormat = in.byte() % 2;
  if (call == 0) {
    auto results = std::make_unique<QZ_LPR_LPInfoExSet>();
    status = QZ_LPR_ProcessFrameEx(engine, &frame, results.get(), legacyFormat);
    if (status == QZ_LPR_OK) {
      if (results->count < 0 || results->count > QZ_LPR_MAX_PLATES) __builtin_trap();
      for (int32_t i = 0; i < results->count; ++i) {
        const QZ_LPR_LPInfoEx& r = results->records[i];
        if (!terminated(r.text, sizeof(r.text)) || !terminated(r.country, sizeof(r.country)) ||
            !terminated(r.type, sizeof(r.type)) || !terminated(r.extra, sizeof(r.extra))) {
          __builtin_trap();
        }
      }
    }
  } else {
    auto results = std::make_unique<QZ_LPR_LPInfoSet>();
    status = call == 1 ? QZ_LPR_ProcessFrame(engine, &frame, results.get())
                       : QZ_LPR_ProcessFrame_Ext(engine, &frame, results.get());
    if (status == QZ_LPR_OK && (results->count < 0 || results->count > QZ_LPR_MAX_PLATES)) {
      __builtin_trap();
    }
  }
  // A frame that matches the video parameters is read; a reading that fails inside (an
  // exception of the reading road comes back as -5) is a fault here.
  if (wellFormed && status != QZ_LPR_OK) __builtin_trap();
  if (status != 0 && status != -2 && status != -3 && status != -5 && status != -6) {
    __builtin_trap();
  }
  QZ_LPR_LPDInfo boxes{};
  if (QZ_LPR_GetLPDInfo(engine, &boxes) == QZ_LPR_OK &&
      (boxes.count < 0 || boxes.count > QZ_LPR_MAX_DETECTIONS)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QzNetEngines fuzz;
  QzInput in(data, size);
  QZ_LPR_Engine* engine = fuzz.engines[in.byte() % 2];

  const QZ_LPR_VideoParams video{1 + in.u16() % kMaxWidth, 1 + in.u16() % kMaxHeight,
                                 1 + in.byte() % 2};
  if (QZ_LPR_SetVideoParameters(engine, &video) != QZ_LPR_OK) __builtin_trap();
  const QZ_LPR_Rect roi{percent(in), percent(in), percent(in), percent(in)};
  QZ_LPR_SetROI(engine, in.byte() % 4 == 0, &roi);
  const QZ_LPR_CommonParams common{percent(in) / 4, percent(in), 1 + in.byte() % 10,
                                   1 + in.byte() % 16};
  QZ_LPR_SetCommonParams(engine, &common);
  QZ_LPR_IgnoreRects rects{};
  rects.count = in.byte() % 4;
  for (uint32_t i = 0; i < rects.count; ++i) {
    if (in.byte() % 8 == 0) {
      rects.rects[i] = QZ_LPR_RectF{in.f32(), in.f32(), in.f32(), in.f32()};
    } else {
      rects.rects[i] =
          QZ_LPR_RectF{in.byte() / 2.55f, in.byte() / 2.55f, in.byte() / 5.1f, in.byte() / 5.1f};
    }
  }
  QZ_LPR_SetIgnoreRects(engine, &rects);
  QZ_LPR_SetProcessingMode(engine, in.byte() % 2);
  // Nothing of an earlier input is carried over: every input replays alone.
  QZ_LPR_ResetLPInfo(engine, 1);

  const int32_t frames = 1 + in.byte() % 2;
  for (int32_t f = 0; f < frames; ++f) readFrame(in, engine, video, f);
  return 0;
}

namespace {

// A seed input: frames of 300 to 639 x 200 to 479 pixels with one to three light plates of dark
// character bars, in the byte layout the program above reads, followed by random bytes.
std::string plateScene(std::mt19937& rng) {
  std::string s;
  const auto put = [&s](uint32_t v) { s.push_back(static_cast<char>(v)); };
  const auto put16 = [&put](uint32_t v) {
    put(v & 0xFF);
    put(v >> 8);
  };
  const uint32_t width = 300 + rng() % 340, height = 200 + rng() % 280;
  put(rng());        // engine
  put16(width - 1);  // video
  put16(height - 1);
  put(rng());
  for (int i = 0; i < 5; ++i) put(rng());        // region of interest, mostly off
  put(0), put(100), put(1 + rng() % 4), put(9);  // plate width and characters
  put(0);                                        // no ignore rectangles
  put(rng());                                    // processing mode
  put(rng());                                    // frames
  for (int f = 0; f < 2; ++f) {
    put(1), put(1), put(1), put(1), put(rng());  // size, stride, plane, format, time
    put(rng() % 160);                            // background
    const uint32_t plates = 1 + rng() % 3;
    put(plates);
    for (uint32_t p = 0; p < plates; ++p) {
      put16(rng() % (width - 100));
      put16(rng() % (height - 40));
      put(70 + rng() % 60), put(60 + rng() % 40), put(150 + rng() % 100);
      const uint32_t bars = 5 + rng() % 4;
      put(bars);
      for (uint32_t b = 0; b < bars; ++b)
        put(rng()), put(rng()), put(2 + rng() % 3), put(rng() % 120);
    }
    put(rng()), put(0), put16(0), put16(0);  // no patch
    put(rng()), put(rng());                  // export
  }
  for (uint32_t n = rng() % 64; n > 0; --n) put(rng());
  return s;
}

}  // namespace

QzFuzzReplayPlan qzFuzzReplayPlan() {
  return {100, 20261218, plateScene, "plate scenes on real networks read without fault"};
}
