// Helpers of the network text road tests: a reading image with candidates painted in distinct grey
// levels, and OCR slots whose fake networks read each crop by its mean grey level, so that a test
// can tell which slot read which candidate.
#ifndef QZ_TESTS_READING_QZNETTEXTROADTESTUTIL_H_
#define QZ_TESTS_READING_QZNETTEXTROADTESTUTIL_H_

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "common/qzUtilities.h"
#include "countries/qzCountryRegistry.h"
#include "platform/qzFakeNetBackend.h"
#include "qzReadingTestUtil.h"
#include "reading/qzNetTextRoad.h"
#include "reading/qzOcrAlphabets.h"

namespace qzroad {

// What a slot's recognizer reads for one crop.
struct FakeReading {
  float score = 50.0f;
  std::string text;  // characters missing from the OCR's alphabet are left out
};

// One recognizer run: the slot, the layout and the candidates of its crops (by mean grey level;
// -1 for a crop matching no candidate), with the crops' mean grey levels.
struct FakeRun {
  int32_t slot;
  int32_t layout;
  std::vector<int32_t> candidates;
  std::vector<double> means;
};

// The text a slot reads by default: "9", the slot digit, the candidate digit, then U+0661 where
// the alphabet has it (so that Saudi and Qatar texts hold a non-Latin character).
inline std::string tagText(int32_t slot, int32_t candidate) {
  return "9" + std::to_string(slot) + std::to_string(candidate) + "\xD9\xA1";
}
inline int32_t slotOfText(const std::string& text) {
  return text.size() >= 3 && text[0] == '9' ? text[1] - '0' : -1;
}
inline int32_t candidateOfText(const std::string& text) {
  return text.size() >= 3 && text[0] == '9' ? text[2] - '0' : -1;
}

class RoadFixture {
 public:
  static constexpr int32_t kMaxChars = 6;

  // A black 640 x 480 image, the configuration (country, reserved1) and OCR mode `mode`; the code
  // country and its code as the reading pipeline fixes them.
  RoadFixture(int32_t country, int32_t reserved1, int32_t mode = 6)
      : image(480, 640, CV_8UC1, cv::Scalar(0)) {
    params.configuration.country = country;
    params.configuration.Reserved1 = reserved1;
    params.video.pixelFormat = 2;
    reader.ocrMode = mode;
    luma.width = 640;
    luma.height = 480;
    luma.step = 640;
    luma.data = image.data;
    luma.channels = 1;
    luma.bytesPerChannel = 1;
    luma.planeCount = 1;
    codeCountry = codeCountryOf(country, reserved1);
    std::string name;
    getCountryStrings(codeCountry, code, name);
  }

  static int32_t codeCountryOf(int32_t c, int32_t r) {
    if ((c == 20 || c == 35) && r == 7) return c;
    if ((c == 32 || c == 33 || c == 5 || c == 53 || c == 54) && r == 3) return c;
    if (c == 52 && r == 1) return c;
    if (r == 1) {
      for (int32_t e : kEuropeanModeCountries) {
        if (e == c) return c;
      }
    }
    return 32;
  }

  // Paints a candidate box in grey level `level` (-1: the next of 30, 50, 70, ...) and returns
  // its index. Overlapping boxes must still differ in their mean levels.
  int32_t addCandidate(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cls = 0,
                       const std::string& label = "", std::vector<QzLabelScore> list = {},
                       int32_t level = -1) {
    const int32_t k = static_cast<int32_t>(candidates.size());
    image(cv::Rect(x, y, w, h)).setTo(cv::Scalar(level >= 0 ? level : 30 + 20 * k));
    candidates.push_back(qzread::candidate(x, y, w, h, cls));
    countryLabels.push_back(label);
    regionLabels.push_back("R" + std::to_string(k));
    countryLists.push_back(std::move(list));
    return k;
  }
  // A candidate in its own place on a grid of 4 x 4 boxes.
  int32_t addPlate(const std::string& label = "", std::vector<QzLabelScore> list = {},
                   int32_t cls = 0) {
    const int32_t k = static_cast<int32_t>(candidates.size());
    return addCandidate(20 + 150 * (k % 4), 20 + 100 * (k / 4), 120, 40, cls, label,
                        std::move(list));
  }

  // An initialised OCR of `country` at `slot` with fake networks for layout 0 (and layout 1 when
  // twoLayouts), scores read through `read`.
  QzNewOCR& addOcr(int32_t slot, int32_t country, bool twoLayouts = false) {
    if (reader.ocrs.size() <= static_cast<size_t>(slot)) reader.ocrs.resize(slot + 1);
    auto ocr = std::make_shared<QzNewOCR>();
    ocr->country = country;
    ocr->alphabetSize = static_cast<int32_t>(ocrAlphabet(country).size());
    ocr->maxChars = kMaxChars;
    ocr->channels = 1;
    ocr->initialised = 1;
    ocr->rectifierLayout0 = network(slot, country, 0, true);
    ocr->recognizerLayout0 = network(slot, country, 0, false);
    if (twoLayouts) {
      ocr->rectifierLayout1 = network(slot, country, 1, true);
      ocr->recognizerLayout1 = network(slot, country, 1, false);
    }
    reader.ocrs[static_cast<size_t>(slot)] = ocr;
    return *ocr;
  }
  // OCRs for every group of the configuration at its slot, each of its group country.
  void addGroupOcrs() {
    for (int32_t g : textRoadGroups(params.configuration.country, params.configuration.Reserved1)) {
      int32_t slot = -1;
      getMultiCountrySlot(params.configuration.country, params.configuration.Reserved1, g, &slot);
      addOcr(slot, g);
    }
  }

  int32_t read() {
    texts.clear();
    typeLabels.clear();
    typeLists.clear();
    textBoxes.assign(candidates.size(), cv::Rect());
    runs.clear();
    rectifierRuns.clear();
    means = candidateMeans();
    return readNetTextRoad(passes, reader, params, candidates, texts, regionLabels, countryLabels,
                           code, codeCountry, image, luma, luma, textBoxes, countryLists,
                           typeLabels, typeLists);
  }

  // The slots that read candidate k, in run order.
  std::vector<int32_t> readersOf(int32_t k) const {
    std::vector<int32_t> slots;
    for (const FakeRun& run : runs) {
      for (int32_t c : run.candidates) {
        if (c == k) slots.push_back(run.slot);
      }
    }
    return slots;
  }

  cv::Mat image;
  QzImageDesc luma;
  QZ_LPR_EngineParams params{};
  QzPlateReader reader;
  qzread::ScriptedPasses passes;
  std::string code;
  int32_t codeCountry = 32;
  QzLPCandidateVec candidates;
  std::vector<std::string> texts;
  std::vector<std::string> countryLabels;
  std::vector<std::string> regionLabels;
  QzRankedLists countryLists;
  std::vector<std::string> typeLabels;
  QzRankedLists typeLists;
  std::vector<cv::Rect> textBoxes;
  std::vector<FakeRun> runs;           // recognizer runs
  std::vector<int32_t> rectifierRuns;  // the slot of every rectifier run
  // What slot `slot` reads for candidate k in layout `layout`; default: score 50, tagText.
  std::function<FakeReading(int32_t slot, int32_t k, int32_t layout)> script;
  // Thrown from every recognizer run when set.
  std::function<void()> failRun;

 private:
  std::vector<double> candidateMeans() const {
    std::vector<double> out;
    for (const QzLPCandidate& c : candidates) {
      out.push_back(cv::mean(image(candidateRect(c)))[0]);
    }
    return out;
  }

  int32_t nearestCandidate(double mean) const {
    int32_t best = -1;
    double bestGap = 8.0;
    for (size_t k = 0; k < means.size(); ++k) {
      const double gap = std::fabs(means[k] - mean);
      if (gap < bestGap) {
        bestGap = gap;
        best = static_cast<int32_t>(k);
      }
    }
    return best;
  }

  std::unique_ptr<qz::INetBackend> network(int32_t slot, int32_t country, int32_t layout,
                                           bool rectifier) {
    auto s = std::make_shared<qz::FakeNetScript>();
    s->inputLayouts = {qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                        qz::TensorSize{1, 1, 32, 64})};
    s->outputLayouts = s->inputLayouts;
    s->onRun = [this, slot, layout, rectifier, country](const std::vector<qz::Tensor>& in,
                                                        std::vector<qz::Tensor>& out) {
      const size_t n = in.at(0).layout().size()[0];
      if (rectifier) {
        qz::Tensor t(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                      qz::TensorSize{n, 6}));
        float* v = t.data<float>();
        for (size_t i = 0; i < n; ++i) {
          for (size_t j = 0; j < 6; ++j) v[i * 6 + j] = (j == 0 || j == 4) ? 1.0f / 1.3f : 0.0f;
        }
        out = {t};
        rectifierRuns.push_back(slot);
        return;
      }
      if (failRun) failRun();
      recognize(slot, layout, country, in.at(0), n, out);
    };
    return std::make_unique<qz::FakeNetBackend>(s);
  }

  void recognize(int32_t slot, int32_t layout, int32_t country, const qz::Tensor& input, size_t n,
                 std::vector<qz::Tensor>& out) {
    const QzOcrAlphabet& alphabet = ocrAlphabet(country);
    const size_t c = alphabet.size();
    const size_t stride = 1 + kMaxChars * c;
    const size_t pixels = 32 * 64;
    qz::Tensor t(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                  qz::TensorSize{n, stride}));
    float* v = t.data<float>();
    std::fill(v, v + n * stride, 0.0f);
    FakeRun run{slot, layout, {}, {}};
    for (size_t i = 0; i < n; ++i) {
      const float* px = input.data<float>() + i * pixels;
      double sum = 0;
      for (size_t p = 0; p < pixels; ++p) sum += px[p];
      const double mean = sum / pixels * 255.0;
      const int32_t k = nearestCandidate(mean);
      run.candidates.push_back(k);
      run.means.push_back(mean);
      FakeReading r;
      r.text = tagText(slot, k);
      if (script) r = script(slot, k, layout);
      float* row = v + i * stride;
      row[0] = r.score;
      size_t pos = 0;
      for (char32_t cp : utf8ToUtf32(r.text)) {
        for (size_t cls = 0; cls < c && pos < static_cast<size_t>(kMaxChars); ++cls) {
          if (alphabet[cls] == static_cast<uint32_t>(cp)) {
            row[1 + pos * c + cls] = 1.0f;
            ++pos;
            break;
          }
        }
      }
      for (; pos < static_cast<size_t>(kMaxChars); ++pos) row[1 + pos * c] = 1.0f;  // reject "!"
    }
    runs.push_back(run);
    out = {t};
  }

  std::vector<double> means;
};

}  // namespace qzroad

#endif  // QZ_TESTS_READING_QZNETTEXTROADTESTUTIL_H_
