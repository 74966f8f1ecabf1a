/*
 * Turns plate crops into text, using one or two rectifier and recognizer pairs, or classifies
 * single glyphs with a separate set of weights. Set-up picks one of the two forms from the
 * profile's OCR kind and derives the text length from the recognizer's output size. Reading groups
 * the crops by line layout, runs the matching pair on each group, decodes the raw rows and puts
 * the results back in crop order. The country, alphabet size and text length fixed during set-up
 * must match the loaded networks, since they determine how each output row is cut up.
 */
#include "reading/qzNewOCR.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "countries/qzCapabilities.h"
#include "countries/qzCountrySizeTables.h"
#include "countries/qzModelFiles.h"
#include "platform/qzPaths.h"
#include "qz_lpr.h"
#include "reading/qzGlyphClassifier.h"
#include "reading/qzNetRunner.h"
#include "reading/qzOcrAlphabets.h"

namespace {

// The networks of one OCR kind (see the table in the header).
struct QzOcrNetworks {
  int32_t netKind;
  int32_t width;
  int32_t height;
  int32_t rectifier0, recognizer0;
  int32_t rectifier1, recognizer1;  // 0: no layout 1 pair
};

// In each of the pairs 4/8, 16/32 and 64/128, the larger kind keeps the smaller one's network
// kind, input size and layout 0 codes and adds a layout 1 pair.
QzOcrNetworks networksOf(int32_t ocrKind) {
  switch (ocrKind) {
    case 4:
      return {6, 64, 32, 2, 3, 0, 0};
    case 8:
      return {6, 64, 32, 2, 3, 4, 5};
    case 16:
      return {9, 64, 32, 6, 7, 0, 0};
    case 32:
      return {9, 64, 32, 6, 7, 8, 9};
    case 64:
      return {7, 128, 64, 21, 22, 0, 0};
    case 128:
      return {7, 128, 64, 21, 22, 23, 24};
    default:
      return {10, 64, 32, 25, 25, 0, 0};
  }
}

constexpr int32_t kGlyphOcrKind = 1;
constexpr char kOutputCountError[] = "The number of CNN output tensors is invalid.";

// Values per crop of a network's first output: the product of its dimensions after the batch.
int64_t valuesPerCrop(const qz::INetBackend& net) {
  return checkedElementCount(net.getOutputLayout(0).size(), 1);
}

}  // namespace

QzNewOCR::~QzNewOCR() { release(); }

// Alphabet size, text length and profile keep their last values. With the network pointers null,
// recognize skips both layouts and leaves its results untouched.
void QzNewOCR::release() {
  rectifierLayout0.reset();
  recognizerLayout0.reset();
  rectifierLayout1.reset();
  recognizerLayout1.reset();
  inputTensors.clear();
  outputTensors.clear();
  initialised = 0;
}

int32_t QzNewOCR::init(const char* dataDir, const char* extraPath, const QzCountryProfile& source) {
  try {
    release();
    // The country comes first because the alphabet size, the model file names and the decoding
    // alphabet all depend on it.
    country = source.rules.country;
    alphabetSize = ocrAlphabetSize(country);
    QzProcessingParams params;
    if (!findRuleGroupParams(source.rules.ruleGroups, source.rules.settings, params)) {
      return QZ_LPR_ERR_NOT_FOUND;
    }
    // Null paths become empty strings here, because constructing a std::string from a null pointer
    // is undefined.
    return setUp(dataDir != nullptr ? dataDir : "", extraPath != nullptr ? extraPath : "", source,
                 params);
  } catch (...) {
    release();
    return QZ_LPR_ERR_MODEL_SETUP;
  }
}

int32_t QzNewOCR::setUp(const std::string& dataDir, const std::string& extraPath,
                        const QzCountryProfile& source, const QzProcessingParams& params) {
  const QzEngineSettings& settings = source.rules.settings;
  // These members are filled before any loading because loadPair takes the backend, device and
  // channel count from them, not from arguments.
  procMode = settings.procMode;
  backend = settings.backend;
  deviceId = source.rules.deviceId;
  optLevel = settings.optLevel;
  ocrParams = params.ocr;
  channels = cnnChannelCount(backend);
  if (inputTensors.empty()) inputTensors.emplace_back();
  if (outputTensors.empty()) outputTensors.emplace_back();

  int32_t status = QZ_LPR_OK;
  if (source.ocrKind == kGlyphOcrKind) {
    status = loadGlyphWeights(dataDir, mlpLayers);
    if (status != QZ_LPR_OK) {
      release();
      return status;
    }
    // Each layer takes two matrices, weights and biases, so four matrices make two layers.
    layerCount = static_cast<int32_t>(mlpLayers.size() / 2);
  } else {
    const QzOcrNetworks nets = networksOf(source.ocrKind);
    inputWidth = nets.width;
    inputHeight = nets.height;
    status = loadPair(dataDir, extraPath, nets.netKind, nets.rectifier0, nets.recognizer0,
                      rectifierLayout0, recognizerLayout0);
    if (status == QZ_LPR_OK) {
      // M = 1 + L * C values per crop, L >= 0.
      const int64_t m = valuesPerCrop(*recognizerLayout0);
      // The range test comes before the division so that the quotient fits int32_t. A count of 1
      // passes with L = 0, and every text is then empty.
      if (m < 1 || m > std::numeric_limits<int32_t>::max() || (m - 1) % alphabetSize != 0) {
        status = QZ_LPR_ERR_INIT_FAILED;
      } else {
        maxChars = static_cast<int32_t>((m - 1) / alphabetSize);
      }
    }
    // Layout 1 is loaded only after layout 0 succeeded, since its check compares against the
    // maxChars computed there. A zero code leaves the status OK and the layout 1 pointers null.
    if (status == QZ_LPR_OK && nets.rectifier1 != 0) {
      status = loadPair(dataDir, extraPath, nets.netKind, nets.rectifier1, nets.recognizer1,
                        rectifierLayout1, recognizerLayout1);
      // Layout 1 reads with the same L, so its recognizer must give the same count.
      if (status == QZ_LPR_OK &&
          valuesPerCrop(*recognizerLayout1) != 1 + int64_t{maxChars} * alphabetSize) {
        status = QZ_LPR_ERR_INIT_FAILED;
      }
    }
    // One release covers each network failure above, so a good layout 0 pair does not survive a
    // bad layout 1.
    if (status != QZ_LPR_OK) release();
  }
  // The profile is copied even when the network set-up returned a failure status, so initialised,
  // not the profile, tells whether the OCR is ready.
  profile = source;
  if (status == QZ_LPR_OK) initialised = 1;
  return status;
}

int32_t QzNewOCR::loadPair(const std::string& dataDir, const std::string& extraPath,
                           int32_t netKind, int32_t rectifierCode, int32_t recognizerCode,
                           std::unique_ptr<qz::INetBackend>& rectifier,
                           std::unique_ptr<qz::INetBackend>& recognizer) {
  QzCnnPairFiles files;
  files.rectifierPath =
      qz::joinPaths(dataDir, ocrModelFileName(country, backend, rectifierCode), "", "", "");
  files.rectifierType = rectifierCode;
  files.recognizerPath =
      qz::joinPaths(dataDir, ocrModelFileName(country, backend, recognizerCode), "", "", "");
  files.recognizerType = recognizerCode;
  files.inputWidth = inputWidth;
  files.inputHeight = inputHeight;
  return createCnnPair(files, netKind, channels, backend, deviceId, optLevel, procMode, country,
                       extraPath, rectifier, recognizer);
}

void QzNewOCR::recognize(const std::vector<cv::Mat>& crops, std::vector<QzOcrResult>& results,
                         const std::vector<int32_t>& layouts) {
  // Checked before any network runs, because both lists are indexed by crop position below.
  if (results.size() != crops.size() || layouts.size() != crops.size()) {
    throw std::invalid_argument("The OCR needs one result and one layout per crop.");
  }
  QzNetRunParams run;
  run.channels = channels;
  run.width = inputWidth;
  run.height = inputHeight;
  run.colour = false;
  run.outputCountError = kOutputCountError;
  // Widened to 64 bits before multiplying, so the product cannot overflow int32_t.
  const int64_t stride = 1 + int64_t{maxChars} * alphabetSize;

  std::vector<cv::Mat> batch;
  std::vector<size_t> positions;
  for (int32_t layout = 0; layout < 2; ++layout) {
    qz::INetBackend* rectifier = (layout == 0 ? rectifierLayout0 : rectifierLayout1).get();
    qz::INetBackend* recognizer = (layout == 0 ? recognizerLayout0 : recognizerLayout1).get();
    if (rectifier == nullptr || recognizer == nullptr) continue;
    cropsTagged(crops, layouts, crops.size(), layout, batch, positions);
    if (batch.empty()) continue;
    const int64_t n = static_cast<int64_t>(batch.size());
    const QzNetOutput textOut =
        runRectifiedPair(*rectifier, *recognizer, run, batch, inputTensors, outputTensors);
    // decodeText walks a raw pointer without bounds checks, so the output size must be established
    // first.
    if (!textOut.holds(n * stride)) throw std::runtime_error(kCnnOutputInvalid);
    // Decoding into a local list means an exception in this layout leaves its crops' results
    // untouched; results already stored for layout 0 remain.
    std::vector<QzOcrResult> local(batch.size());
    decodeText(textOut.values(), local, static_cast<int32_t>(n), stride);
    // Maps batch order back to crop order: with layouts {0, 1, 0} the layout 0 batch has positions
    // {0, 2}, so local[1] goes to results[2].
    for (size_t j = 0; j < positions.size(); ++j) results[positions[j]] = std::move(local[j]);
  }
}

void QzNewOCR::decodeText(const float* values, std::vector<QzOcrResult>& results, int32_t count,
                          int64_t stride) const {
  const QzOcrAlphabet& alphabet = ocrAlphabet(country);
  for (int32_t i = 0; i < count; ++i) {
    const float* row = values + i * stride;
    QzOcrResult result;
    result.score = row[0];
    for (int32_t j = 0; j < maxChars; ++j) {
      // Skips the plate score, then j whole class blocks: with C = 37, position 2 starts at row
      // offset 1 + 74 = 75.
      const float* scores = row + 1 + int64_t{j} * alphabetSize;
      int32_t best = 0;
      // Starting at the lowest float rather than 0 lets a position whose scores are all negative
      // still pick its largest one. The strict comparison keeps the lower class on a tie.
      float bestScore = std::numeric_limits<float>::lowest();
      // A class score that is no finite number never wins; without any finite score the
      // position reads the reject class 0.
      for (int32_t k = 0; k < alphabetSize; ++k) {
        if (std::isfinite(scores[k]) && scores[k] > bestScore) {
          bestScore = scores[k];
          best = k;
        }
      }
      result.text += ocrClassUtf8(alphabet, best);
    }
    // The marker spans several positions, so it can be looked for only once the whole text is
    // assembled. Without a marker the score passes on unchecked, even if it is not finite.
    if (result.text.find(kOcrDiscardMarker) != std::string::npos) {
      result.text.clear();
      result.score = 0.0f;
    }
    results[static_cast<size_t>(i)] = std::move(result);
  }
}

// The leading :: is needed because the member's name hides the free function. The weights outlive
// release, so this does not depend on initialised.
void QzNewOCR::classifyGlyph(const cv::Mat& glyph, int32_t& label, int32_t& confidence) const {
  ::classifyGlyph(mlpLayers, glyph, label, confidence);
}
