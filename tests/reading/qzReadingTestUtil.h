// Helpers of the reading-pipeline tests: a scripted detector, scripted passes, a profile whose
// rule group accepts its own settings, candidates and a reader ready to read a frame.
#ifndef QZ_TESTS_READING_QZREADINGTESTUTIL_H_
#define QZ_TESTS_READING_QZREADINGTESTUTIL_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "countries/qzCountryProfile.h"
#include "reading/qzPlateReader.h"
#include "reading/qzPlateReading.h"
#include "reading/qzReadingPasses.h"
#include "reading/qzReadingState.h"

namespace qzread {

// Returns the scripted candidates (in pixels of the image it is given) and records the sizes of
// the images it saw; throws when asked to.
class ScriptedDetector : public QzDetectorFacade {
 public:
  void configure(const QzCountryProfile&) override {}
  void detect(const cv::Mat& image, QzLPCandidateVec& out) override {
    seen.push_back(image.size());
    if (fail) throw std::runtime_error("CNN LPD can't detect LPs.");
    out = candidates;
  }
  QzLPCandidateVec candidates;
  std::vector<cv::Size> seen;
  bool fail = false;
};

// Passes that run the scripts set on them (an unset script is the built-in pass) and count
// their calls.
class ScriptedPasses : public QzReadingPasses {
 public:
  using AdvFn = std::function<void(QzLPCandidateVec&, int32_t, std::vector<std::string>&,
                                   std::vector<std::string>&, QzRankedLists&, QzRankedLists&)>;
  using MultiFn = std::function<void(QzLPCandidateVec&, std::vector<std::string>&,
                                     std::vector<std::string>&, std::vector<std::string>&,
                                     QzRankedLists&, QzRankedLists&, QzRankedLists&)>;
  using CnnFn =
      std::function<int32_t(QzLPCandidateVec&, std::vector<std::string>&, std::vector<std::string>&,
                            std::vector<std::string>&, const std::string&, int32_t,
                            std::vector<cv::Rect>&, std::vector<std::string>&, QzRankedLists&)>;
  using LegacyFn = std::function<int32_t(QzLPCandidateVec&, std::vector<std::string>&,
                                         std::vector<std::vector<QzCharBox>>&, std::vector<bool>&,
                                         std::vector<cv::Rect>&, std::vector<int32_t>&)>;
  using TypeFn = std::function<void(QzLPCandidateVec&, std::vector<std::string>&, QzRankedLists&)>;

  void classifyAdvFeature(QzPlateReader& reader, const cv::Mat& image, QzLPCandidateVec& c,
                          int32_t index, std::vector<std::string>& raw,
                          std::vector<std::string>& mapped, QzRankedLists& mappedLists,
                          QzRankedLists& rawLists) override {
    advCalls.push_back(index);
    if (!adv) {
      QzReadingPasses::classifyAdvFeature(reader, image, c, index, raw, mapped, mappedLists,
                                          rawLists);
      return;
    }
    adv(c, index, raw, mapped, mappedLists, rawLists);
  }
  void classifyMultiFeature(QzPlateReader&, const cv::Mat&, QzLPCandidateVec& c,
                            std::vector<std::string>& regions, std::vector<std::string>& countries,
                            std::vector<std::string>& types, QzRankedLists& countryLists,
                            QzRankedLists& regionLists, QzRankedLists& typeLists) override {
    ++multiCalls;
    if (multi) multi(c, regions, countries, types, countryLists, regionLists, typeLists);
  }
  int32_t readTextCnn(QzPlateReader& reader, const QZ_LPR_EngineParams& params, QzLPCandidateVec& c,
                      std::vector<std::string>& texts, std::vector<std::string>& regions,
                      std::vector<std::string>& countries, const std::string& code,
                      int32_t codeCountry, const cv::Mat& image, const QzImageDesc& luma,
                      const QzImageDesc& plane2, std::vector<cv::Rect>& textBoxes,
                      const QzRankedLists& countryLists, std::vector<std::string>& types,
                      QzRankedLists& typeLists) override {
    ++cnnCalls;
    lastCode = code;
    lastCodeCountry = codeCountry;
    if (!cnn) {
      return QzReadingPasses::readTextCnn(reader, params, c, texts, regions, countries, code,
                                          codeCountry, image, luma, plane2, textBoxes, countryLists,
                                          types, typeLists);
    }
    return cnn(c, texts, regions, countries, code, codeCountry, textBoxes, types, typeLists);
  }
  int32_t readTextLegacy(QzPlateReader& reader, QzLPCandidateVec& c,
                         std::vector<std::string>& texts, const cv::Mat& image,
                         const QzImageDesc& luma, std::vector<std::vector<QzCharBox>>& chars,
                         std::vector<bool>& flags, std::vector<cv::Rect>& textBoxes,
                         std::vector<int32_t>& statuses) override {
    ++legacyCalls;
    if (!legacy) {
      return QzReadingPasses::readTextLegacy(reader, c, texts, image, luma, chars, flags, textBoxes,
                                             statuses);
    }
    return legacy(c, texts, chars, flags, textBoxes, statuses);
  }
  void classifyPlateType(QzPlateReader&, const cv::Mat&, const QzImageDesc&, const QzImageDesc&,
                         int32_t, QzLPCandidateVec& c, std::vector<std::string>& types,
                         QzRankedLists& typeLists) override {
    ++typeCalls;
    typeBatchSizes.push_back(c.size());
    if (plateType) plateType(c, types, typeLists);
  }

  AdvFn adv;
  MultiFn multi;
  CnnFn cnn;
  LegacyFn legacy;
  TypeFn plateType;
  std::vector<int32_t> advCalls;
  int multiCalls = 0;
  int cnnCalls = 0;
  int legacyCalls = 0;
  int typeCalls = 0;
  std::vector<size_t> typeBatchSizes;
  std::string lastCode;
  int32_t lastCodeCountry = -1;
};

// A rule group with one selector that accepts exactly the settings `s`.
inline QzRuleGroup acceptingGroup(const QzEngineSettings& s) {
  QzRuleGroup group;
  group.selectors.emplace_back(std::vector<int32_t>{s.profile}, std::vector<int32_t>{s.backend},
                               std::vector<int32_t>{s.speedTradeoff},
                               std::vector<int32_t>{s.optLevel},
                               std::map<int32_t, std::vector<int32_t>>{{s.backend, {s.procMode}}},
                               std::vector<int32_t>{s.finetuneBBox ? 1 : 0}, s.advFeatures,
                               std::vector<int32_t>{s.reserved1});
  return group;
}

// A profile of the country whose one rule group accepts the profile's own (default) settings.
inline QzCountryProfile acceptingProfile(int32_t country) {
  QzCountryProfile profile;
  profile.rules.country = country;
  profile.rules.ruleGroups.push_back(acceptingGroup(profile.rules.settings));
  return profile;
}

inline QzLPCandidate candidate(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cls = 0) {
  QzLPCandidate c;
  c.x = x;
  c.y = y;
  c.w = w;
  c.h = h;
  c.classIndex = cls;
  c.confidence = c.confidence2 = 900;
  return c;
}

// A working state with one candidate per (text, box): the box is the candidate's box and its
// text box.
inline QzReadingState stateOf(const std::vector<std::pair<std::string, cv::Rect>>& plates) {
  QzReadingState s;
  QzLPCandidateVec list;
  for (const auto& p : plates) {
    list.push_back(candidate(p.second.x, p.second.y, p.second.width, p.second.height));
  }
  s.start(list);
  for (size_t i = 0; i < plates.size(); ++i) {
    s.texts.push_back(plates[i].first);
    s.textBoxes[i] = plates[i].second;
  }
  return s;
}

// Rules of the status and output steps for the country and sub-mode: the network OCR (profile 6),
// 2 to 10 characters, a 1280 x 480 reading image, no feature reported.
inline QzReadingRules rulesFor(int32_t country, int32_t subMode = 0) {
  QzReadingRules rules;
  rules.country = country;
  rules.subMode = subMode;
  rules.profile = 6;
  rules.minChars = 2;
  rules.maxChars = 10;
  rules.imageWidth = 1280;
  rules.imageHeight = 480;
  return rules;
}

// A grey 640 x 480 reading image with its descriptor, parameters for it and a reader with one
// OCR (of `ocrCountry`) and a scripted detector.
struct ReaderFixture {
  explicit ReaderFixture(int32_t ocrCountry = 0, int32_t width = 640, int32_t height = 480)
      : pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 128),
        profile(acceptingProfile(ocrCountry)) {
    luma.width = static_cast<int16_t>(width);
    luma.height = static_cast<int16_t>(height);
    luma.step = static_cast<uint64_t>(width);
    luma.data = pixels.data();
    luma.channels = 1;
    luma.bytesPerChannel = 1;
    luma.planeCount = 1;
    params.common = QZ_LPR_CommonParams{0, 100, 2, 10};
    params.video = QZ_LPR_VideoParams{width, height, 2};
    auto ocr = std::make_shared<QzNewOCR>();
    ocr->init("", "", profile);
    reader.ocrs.push_back(ocr);
    reader.detectorHolder = std::make_unique<QzLPDHolder>();
    detector = std::make_shared<ScriptedDetector>();
    reader.detectorHolder->detector = detector;
  }

  // readPlates through the fixture's passes, or through `with`, with up to maxReadings readings
  // and the parameters' character bounds.
  int32_t read(uint64_t maxReadings = 15) { return readWith(passes, maxReadings); }
  int32_t readWith(QzReadingPasses& with, uint64_t maxReadings = 15) {
    boxes.clear();
    for (QzPlateReading& r : readings) r.reset();
    return reader.readPlates(with, &params, &profile, &luma, &luma, readings.data(), &count,
                             maxReadings, static_cast<uint64_t>(params.common.minChars),
                             static_cast<uint64_t>(params.common.maxChars), boxes);
  }

  // The Gulf mode of Saudi Arabia (35, 7) read by the network road (OCR mode 6): a multi-feature
  // recognizer with its three flags on and a plate-type recognizer, not initialised.
  void enterSaudiGulfMode() {
    reader.ocrMode = 6;
    params.configuration.country = 35;
    params.configuration.Reserved1 = 7;
    reader.multiFeatureRecognizer = std::make_unique<QzMultiFeatureRecognizer>();
    reader.multiFeatureRecognizer->countryFlag = 1;
    reader.multiFeatureRecognizer->regionFlag = 1;
    reader.multiFeatureRecognizer->typeFlag = 1;
    reader.plateTypeRecognizer = std::make_unique<QzPlateTypeRecognizer>();
  }

  std::vector<uint8_t> pixels;
  QzImageDesc luma;
  QZ_LPR_EngineParams params{};
  QzCountryProfile profile;
  QzPlateReader reader;
  std::shared_ptr<ScriptedDetector> detector;
  ScriptedPasses passes;
  std::vector<QzPlateReading> readings = std::vector<QzPlateReading>(64);
  std::vector<QzDetectionBox> boxes;
  uint64_t count = 0;
};

}  // namespace qzread

#endif  // QZ_TESTS_READING_QZREADINGTESTUTIL_H_
