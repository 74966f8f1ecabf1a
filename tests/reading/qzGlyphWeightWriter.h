// Test-only writer of glyph classifier weight files ("/net0_0.qzr"): little-endian int32 layer
// count, int32 (rows, cols) per layer, then per layer the row-major float32 weights and the float32
// biases. Header-only so that any test program (and the sample maker) can write a valid file.
#ifndef QZ_TESTS_READING_QZGLYPHWEIGHTWRITER_H_
#define QZ_TESTS_READING_QZGLYPHWEIGHTWRITER_H_

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qztest {

// One layer: `rows` outputs over `cols` inputs. Empty weights or biases are written as zeros.
struct GlyphLayer {
  int32_t rows = 0;
  int32_t cols = 0;
  std::vector<float> weights;  // rows * cols, row r = the weights of output r
  std::vector<float> biases;   // rows
};

inline void appendLE32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void appendInt32(std::string& out, int32_t v) { appendLE32(out, static_cast<uint32_t>(v)); }

inline void appendFloat(std::string& out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  appendLE32(out, bits);
}

// The bytes of a weight file holding `layers` in order.
inline std::string glyphWeightFileBytes(const std::vector<GlyphLayer>& layers) {
  std::string out;
  appendInt32(out, static_cast<int32_t>(layers.size()));
  for (const GlyphLayer& l : layers) {
    appendInt32(out, l.rows);
    appendInt32(out, l.cols);
  }
  for (const GlyphLayer& l : layers) {
    const size_t weights = static_cast<size_t>(l.rows) * static_cast<size_t>(l.cols);
    for (size_t i = 0; i < weights; ++i) appendFloat(out, i < l.weights.size() ? l.weights[i] : 0);
    for (size_t i = 0; i < static_cast<size_t>(l.rows); ++i) {
      appendFloat(out, i < l.biases.size() ? l.biases[i] : 0);
    }
  }
  return out;
}

// A valid one-layer file (37 outputs over the 432 glyph features, 64,096 bytes) with small
// deterministic weights and biases.
inline std::string validGlyphWeightFile() {
  GlyphLayer layer{37, 432, {}, {}};
  layer.weights.resize(37 * 432);
  for (size_t i = 0; i < layer.weights.size(); ++i) {
    layer.weights[i] = 0.05f * static_cast<float>(std::sin(0.37 * static_cast<double>(i)));
  }
  layer.biases.resize(37);
  for (size_t i = 0; i < layer.biases.size(); ++i) layer.biases[i] = 0.01f * static_cast<float>(i);
  return glyphWeightFileBytes({layer});
}

// Writes `bytes` (a valid file by default) as dir + "/net0_0.qzr"; throws on a write failure.
inline void writeGlyphWeightFile(const std::string& dir,
                                 const std::string& bytes = validGlyphWeightFile()) {
  std::ofstream out(dir + "/net0_0.qzr", std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + dir + "/net0_0.qzr");
}

}  // namespace qztest

#endif  // QZ_TESTS_READING_QZGLYPHWEIGHTWRITER_H_
