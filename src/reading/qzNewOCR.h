// The plate OCR: one instance per profile record, held by the engine in a shared pointer.
//
// Construction loads nothing; init (re)loads what the profile's OCR kind names and may be called
// again on every configuration or performance change (it always releases first); destroying the
// last shared pointer releases the networks.
//
// Two forms, chosen by the profile's OCR kind:
// - network OCR (every kind but 1): per line layout a rectifier, which predicts a 2 x 3 affine per
//   crop, and a recognizer, which reads the rectified crop as L character positions of C classes
//   (C = the country's alphabet size) after one plate score, so 1 + L * C values per crop:
//     kind  network kind  input    layout 0 files       layout 1 files
//     4     6             64x32    _0, _1               -
//     8     6             64x32    _0, _1               _2, _3
//     16    9             64x32    _0_adv, _1_adv       -
//     32    9             64x32    _0_adv, _1_adv       _2_adv, _3_adv
//     64    7             128x64   _0_p7, _1_p7         -
//     128   7             128x64   _0_p7, _1_p7         _2_p7, _3_p7
//     other 10            64x32    the file without suffix, for both networks
//   (files "net<country>_<backend><suffix>.qzr" of the data directory);
// - glyph OCR (kind 1): no networks; the glyph classifier weights "/net0_0.qzr"
//   (reading/qzGlyphClassifier.h), used by classifyGlyph.
//
// Threads: an instance belongs to one engine and is used by its calling thread only.
#ifndef QZ_READING_QZNEWOCR_H_
#define QZ_READING_QZNEWOCR_H_

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "countries/qzCountryProfile.h"
#include "countries/qzProcessingParams.h"
#include "platform/qzBackend.h"
#include "platform/qzTensor.h"

// What the OCR read from one crop.
struct QzOcrResult {
  float score = 0.0f;  // the recognizer's plate score; 0 for a discarded text
  std::string text;    // UTF-8, one character per position, "!" for the reject class
};

class QzNewOCR {
 public:
  QzNewOCR() = default;
  virtual ~QzNewOCR();
  QzNewOCR(const QzNewOCR&) = delete;
  QzNewOCR& operator=(const QzNewOCR&) = delete;

  // Releases, then sets up the OCR of the profile from dataDir (model files and "/net0_0.qzr";
  // extraPath is the second directory the networks are looked up in). Statuses:
  //   0    ready (`initialised` 1);
  //   -6   no rule group of the profile accepts its settings (nothing else changes, the profile
  //        is not copied);
  //   -11  the layout 0 recognizer does not give 1 + L * C values per crop for an L >= 0 (its
  //        per-crop count M is below 1 or above INT32_MAX, or M - 1 is no multiple of C), or a
  //        layout 1 recognizer does not give 1 + L * C values with the same L;
  //   -14  the glyph weight file is missing or malformed (kind 1; the profile is not copied);
  //   -15  an exception during set-up;
  //   the computed status of createCnnBackend when a network cannot be created or loaded.
  // Every failure leaves no network behind. Example: C = 37 and M = 371 give L = 10; M = 372
  // gives -11.
  virtual int32_t init(const char* dataDir, const char* extraPath, const QzCountryProfile& profile);

  // Reads the crops (8-bit plate crops) of each line layout that has networks, layout 0 first:
  // one rectifier run and one recognizer run per layout over all of its crops, then decodeText.
  // `results` and `layouts` (0 or 1 per crop) must have one entry per crop; the result of a crop
  // whose layout has no networks is left as it was. Throws std::runtime_error: "The number of CNN
  // output tensors is invalid." (a network gave other than one output), "CNN output is invalid."
  // (a rectifier output other than 6 values per crop, a recognizer output other than 1 + L * C),
  // the run protocol's and the input builders' errors; std::invalid_argument for lists of
  // different lengths.
  void recognize(const std::vector<cv::Mat>& crops, std::vector<QzOcrResult>& results,
                 const std::vector<int32_t>& layouts);

  // Decodes `count` recognizer rows, `stride` values apart, into results[0..count-1] (results
  // must hold count entries, each row 1 + maxChars * alphabetSize values). Row: the score, then
  // per position the C class scores; the position's class is the first largest finite score
  // (class 0 when none is larger than the lowest float, e.g. a NaN or infinite row: a score that
  // is not finite never wins), read through the country's
  // alphabet. A text containing "NEWLP" becomes "" with score 0.
  // Example, default alphabet ("!", A..Z, 0..9), L = 2: a row (0.9, one-hot 1, one-hot 28) reads
  // "A1" with score 0.9; a position whose scores tie between classes 3 and 5 reads "C".
  void decodeText(const float* values, std::vector<QzOcrResult>& results, int32_t count,
                  int64_t stride) const;

  // The glyph classifier (classifyGlyph of reading/qzGlyphClassifier.h) with `mlpLayers`: label
  // 0..36 (0 reject) and confidence 0..1000. Throws std::runtime_error when no glyph weights were
  // ever loaded.
  void classifyGlyph(const cv::Mat& glyph, int32_t& label, int32_t& confidence) const;

  // Deletes the networks, drops the tensors and clears `initialised`. The glyph weights stay until
  // the next glyph load replaces them.
  void release();

  QzCountryProfile profile;  // copy of the profile given to init (country 59 before)
  int32_t procMode = -1;  // processing device kind
  int32_t backend = 0;    // engine backend kind
  int32_t deviceId = 0;
  int32_t optLevel = 0;
  QzNetParams ocrParams;           // the OCR block: crop margins and acceptance thresholds
  int32_t alphabetSize = 0;        // C
  int32_t country = 0;             // country of the profile's rules
  int32_t initialised = 0;         // 1 after a successful init
  int32_t channels = 0;            // network channel count
  int32_t layerCount = 0;          // glyph classifier layers
  int32_t maxChars = 10;           // L
  std::vector<cv::Mat> mlpLayers;  // glyph classifier: per layer the transposed weights and biases
  std::unique_ptr<qz::INetBackend> rectifierLayout0;
  std::unique_ptr<qz::INetBackend> recognizerLayout0;
  std::unique_ptr<qz::INetBackend> rectifierLayout1;
  std::unique_ptr<qz::INetBackend> recognizerLayout1;
  std::vector<qz::Tensor> inputTensors;
  std::vector<qz::Tensor> outputTensors;
  int32_t inputWidth = 64;
  int32_t inputHeight = 32;

 private:
  int32_t setUp(const std::string& dataDir, const std::string& extraPath,
                const QzCountryProfile& source, const QzProcessingParams& params);
  int32_t loadPair(const std::string& dataDir, const std::string& extraPath, int32_t netKind,
                   int32_t rectifierCode, int32_t recognizerCode,
                   std::unique_ptr<qz::INetBackend>& rectifier,
                   std::unique_ptr<qz::INetBackend>& recognizer);
};

#endif  // QZ_READING_QZNEWOCR_H_
