// Tiny ONNX networks of the network OCR for tests: a rectifier that predicts the identity affine
// and a recognizer that gives one fixed row for every crop, both over an f32 input "data" of
// N x 3 x height x width, and the pooled model under both, whose rows may follow the crop.
#ifndef QZ_TESTS_READING_QZOCRONNXMODELS_H_
#define QZ_TESTS_READING_QZOCRONNXMODELS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "onnx_builder.h"
#include "reading/qzOcrAlphabets.h"

namespace qztest {

// data -> AveragePool over cellsY x cellsX equal cells -> Flatten -> Gemm -> output (N x n), n the
// size of `row`: output k is row[k] plus the weighted sum, by `weights` (n rows of 3 * cellsY *
// cellsX values, or empty for zeros), of the mean values of the cells of the three channels.
inline std::string pooledRowModel(int64_t width, int64_t height, int64_t cellsX, int64_t cellsY,
                                  const std::vector<float>& row, std::vector<float> weights,
                                  const std::string& output) {
  OnnxBuilder b;
  b.input("data", onnx::TensorProto::FLOAT, {-1, 3, height, width});
  auto* pool = b.node("AveragePool", {"data"}, {"pooled"});
  OnnxBuilder::attr(pool, "kernel_shape", std::vector<int64_t>{height / cellsY, width / cellsX});
  OnnxBuilder::attr(pool, "strides", std::vector<int64_t>{height / cellsY, width / cellsX});
  auto* flatten = b.node("Flatten", {"pooled"}, {"flat"});
  OnnxBuilder::attr(flatten, "axis", int64_t{1});
  const int64_t n = static_cast<int64_t>(row.size());
  const int64_t features = 3 * cellsX * cellsY;
  weights.resize(static_cast<size_t>(n * features), 0.0f);
  b.initializer("w", {n, features}, weights);
  b.initializer("b", {n}, row);
  auto* gemm = b.node("Gemm", {"flat", "w", "b"}, {output});
  OnnxBuilder::attr(gemm, "transB", int64_t{1});
  b.output(output);
  return b.bytes();
}

// The same `row` for every crop.
inline std::string constantRowModel(int64_t width, int64_t height, const std::vector<float>& row,
                                    const std::string& output) {
  return pooledRowModel(width, height, 1, 1, row, {}, output);
}

// The rectifier: the identity affine divided by 1.3 for every crop, so that the OCR's factor 1.3
// restores the identity.
inline std::string ocrRectifierModel(int64_t width, int64_t height,
                                     const std::string& output = "fc0_2") {
  const float k = 1.0f / 1.3f;
  return constantRowModel(width, height, {k, 0, 0, 0, k, 0}, output);
}

// The recognizer: `row` (score, then L x C class scores) for every crop.
inline std::string ocrRecognizerModel(int64_t width, int64_t height, const std::vector<float>& row,
                                      const std::string& output = "fc1_2") {
  return constantRowModel(width, height, row, output);
}

// The recognizer row of `text` read with `score`: one-hot classes of the country's alphabet at
// `positions` positions, rejects (class 0) after the text.
inline std::vector<float> ocrTextRow(int32_t country, const std::string& text, float score,
                                     size_t positions = 8) {
  const QzOcrAlphabet& alphabet = ocrAlphabet(country);
  const size_t c = alphabet.size();
  std::vector<float> row(1 + positions * c, 0.0f);
  row[0] = score;
  for (size_t pos = 0; pos < positions; ++pos) {
    size_t cls = 0;
    if (pos < text.size()) {
      for (size_t k = 0; k < c; ++k) {
        if (alphabet[k] == static_cast<uint32_t>(static_cast<unsigned char>(text[pos]))) cls = k;
      }
    }
    row[1 + pos * c + cls] = 1.0f;
  }
  return row;
}

}  // namespace qztest

#endif  // QZ_TESTS_READING_QZOCRONNXMODELS_H_
