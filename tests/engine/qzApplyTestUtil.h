// Recording fakes of the reading components for the tests of configuration and performance
// application: every set-up call is written to one shared log, in call order, and a test can make
// any logged call fail with a status of its choice.
//
// Log entries:
//   "detector c<country> k<kind>"            the detector facade was configured
//   "ocr c<country> f<c><s><t> m<sub-mode>"   an OCR instance was initialised with a profile
//   "adv k<kind> c<country> f<c><s>"          an advanced-feature classifier was initialised
//   "type c<country> t<flag>"                 the plate-type recognizer was initialised
//   "multi c<country> f<c><s><t>"             the multi-feature recognizer was initialised
// where country, features and sub-mode are those of the profile handed to the component.
#ifndef QZ_TESTS_ENGINE_QZAPPLYTESTUTIL_H_
#define QZ_TESTS_ENGINE_QZAPPLYTESTUTIL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/qzException.h"
#include "engine/qzComponentFactory.h"
#include "engine/qzLPREngine.h"

struct QzApplyLog {
  std::vector<std::string> entries;
  std::map<std::string, int32_t> failures;  // entry -> status its call returns (or code thrown)

  int32_t record(const std::string& entry) {
    entries.push_back(entry);
    const auto it = failures.find(entry);
    return it == failures.end() ? 0 : it->second;
  }
};

inline std::string featureText(const QzCountryProfile& profile, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const std::vector<bool>& features = profile.rules.settings.advFeatures;
    text += i < features.size() && features[i] ? '1' : '0';
  }
  return text;
}

class QzLoggingDetector : public QzDetectorFacade {
 public:
  explicit QzLoggingDetector(QzApplyLog* log) : log_(log) {}
  void configure(const QzCountryProfile& profile) override {
    const int32_t code = log_->record("detector c" + std::to_string(profile.rules.country) + " k" +
                                      std::to_string(profile.detectorKind));
    if (code != 0) throw QzException("detector set-up failed", code);
  }

  // Finds no plate.
  void detect(const cv::Mat&, QzLPCandidateVec& candidates) override { candidates.clear(); }

 private:
  QzApplyLog* log_;
};

class QzLoggingOcr : public QzNewOCR {
 public:
  explicit QzLoggingOcr(QzApplyLog* log) : log_(log) {}
  int32_t init(const char*, const char*, const QzCountryProfile& profile) override {
    profiles.push_back(profile);
    return log_->record("ocr c" + std::to_string(profile.rules.country) + " f" +
                        featureText(profile, 3) + " m" +
                        std::to_string(profile.rules.settings.reserved1));
  }
  std::vector<QzCountryProfile> profiles;  // every profile it was initialised with

 private:
  QzApplyLog* log_;
};

class QzLoggingClassifier : public QzAdvFeatureClassifier {
 public:
  explicit QzLoggingClassifier(QzApplyLog* log) : log_(log) {}
  int32_t init(const char*, const char*, const QzCountryProfile& profile, int32_t kind,
               int32_t countryFlag, int32_t stateFlag) override {
    return log_->record("adv k" + std::to_string(kind) + " c" +
                        std::to_string(profile.rules.country) + " f" + std::to_string(countryFlag) +
                        std::to_string(stateFlag));
  }

 private:
  QzApplyLog* log_;
};

class QzLoggingTypeRecognizer : public QzPlateTypeRecognizer {
 public:
  explicit QzLoggingTypeRecognizer(QzApplyLog* log) : log_(log) {}
  int32_t init(const char*, const char*, const QzCountryProfile& profile,
               int32_t typeFlag) override {
    return log_->record("type c" + std::to_string(profile.rules.country) + " t" +
                        std::to_string(typeFlag));
  }

 private:
  QzApplyLog* log_;
};

class QzLoggingMultiRecognizer : public QzMultiFeatureRecognizer {
 public:
  explicit QzLoggingMultiRecognizer(QzApplyLog* log) : log_(log) {}
  int32_t init(const char*, const char*, const QzCountryProfile& profile, int32_t countryFlag,
               int32_t regionFlag, int32_t typeFlag) override {
    return log_->record("multi c" + std::to_string(profile.rules.country) + " f" +
                        std::to_string(countryFlag) + std::to_string(regionFlag) +
                        std::to_string(typeFlag));
  }

 private:
  QzApplyLog* log_;
};

// Builds the logging fakes; throwOnOcr makes createOcr throw, as an allocation failure would.
class QzLoggingFactory : public QzComponentFactory {
 public:
  std::shared_ptr<QzDetectorFacade> createDetector(const std::string&,
                                                   const std::string&) override {
    return std::make_shared<QzLoggingDetector>(&log);
  }
  std::shared_ptr<QzNewOCR> createOcr() override {
    if (throwOnOcr) throw std::runtime_error("no memory for an OCR");
    return std::make_shared<QzLoggingOcr>(&log);
  }
  std::unique_ptr<QzAdvFeatureClassifier> createAdvClassifier() override {
    return std::make_unique<QzLoggingClassifier>(&log);
  }
  std::unique_ptr<QzPlateTypeRecognizer> createPlateTypeRecognizer() override {
    return std::make_unique<QzLoggingTypeRecognizer>(&log);
  }
  std::unique_ptr<QzMultiFeatureRecognizer> createMultiFeatureRecognizer() override {
    return std::make_unique<QzLoggingMultiRecognizer>(&log);
  }

  QzApplyLog log;
  bool throwOnOcr = false;
};

// A configuration of the given country, sub-mode, profile and classification flags.
inline QZ_LPR_Configuration makeConfiguration(int32_t country, int32_t subMode, int32_t profile,
                                              int32_t c = 0, int32_t s = 0, int32_t t = 0) {
  QZ_LPR_Configuration config{};
  config.country = country;
  config.Reserved1 = subMode;
  config.Profile = profile;
  config.classifyCountry = c;
  config.classifyState = s;
  config.classifyType = t;
  return config;
}

inline QZ_LPR_PerformanceParams defaultPerformance(int32_t backend = 0) {
  return QZ_LPR_PerformanceParams{-1, backend, 0, 0, 0, 1, 0};
}

// The OCR instance of record i as the logging fake.
inline QzLoggingOcr* loggingOcr(QzLPREngine& engine, size_t i) {
  return dynamic_cast<QzLoggingOcr*>(engine.reader.ocrs.at(i).get());
}

#endif  // QZ_TESTS_ENGINE_QZAPPLYTESTUTIL_H_
