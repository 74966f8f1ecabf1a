// Helpers of the engine tests: a temporary data directory and a component factory that records
// what the engine asks of it and can be told to fail.
#ifndef QZ_TESTS_ENGINE_QZENGINETESTUTIL_H_
#define QZ_TESTS_ENGINE_QZENGINETESTUTIL_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/qzException.h"
#include "countries/qzProcessingParams.h"
#include "engine/qzComponentFactory.h"
#include "engine/qzLPREngine.h"
#include "qzAcceptingOcr.h"

// A fresh directory under the system's temporary directory, removed with its contents.
class QzTempDir {
 public:
  QzTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qzspineXXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~QzTempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  QzTempDir(const QzTempDir&) = delete;
  QzTempDir& operator=(const QzTempDir&) = delete;

  const std::string& path() const { return path_; }
  // The directory as the engine stores it, with a trailing "/".
  std::string normalized() const { return path_ + "/"; }

  void write(const std::string& name, const std::string& text) const {
    std::FILE* file = std::fopen((path_ + "/" + name).c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }

 private:
  std::string path_;
};

// A detector facade that counts configure calls and throws the facade code it is given.
class QzRecordingDetector : public QzDetectorFacade {
 public:
  explicit QzRecordingDetector(int* configureCalls, int failCode)
      : configureCalls_(configureCalls), failCode_(failCode) {}
  void configure(const QzCountryProfile&) override {
    ++*configureCalls_;
    if (failCode_ >= 0) throw QzException("detector set-up failed", failCode_);
  }

  // Finds no plate.
  void detect(const cv::Mat&, QzLPCandidateVec& candidates) override { candidates.clear(); }

 private:
  int* configureCalls_;
  int failCode_;
};

class QzRecordingFactory : public QzComponentFactory {
 public:
  std::shared_ptr<const QzCountryRulesDB> buildRules() override {
    ++rulesBuilds;
    if (rulesConflictCountry >= 0) throw QzCountryException(rulesConflictCountry);
    return QzComponentFactory::buildRules();
  }
  std::unique_ptr<QZ_LPR_TrackerLP> createTracker() override {
    if (failTracker) return nullptr;
    return QzComponentFactory::createTracker();
  }
  std::shared_ptr<QzDetectorFacade> createDetector(const std::string& dataDir,
                                                   const std::string& extraPath) override {
    ++detectorsCreated;
    lastDataDir = dataDir;
    lastExtraPath = extraPath;
    return std::make_shared<QzRecordingDetector>(&detectorConfigures, detectorFailCode);
  }
  // OCRs that need no model file.
  std::shared_ptr<QzNewOCR> createOcr() override { return std::make_shared<QzAcceptingOcr>(); }

  int rulesBuilds = 0;
  int32_t rulesConflictCountry = -1;  // >= 0: the rules build throws for this country
  bool failTracker = false;
  int detectorsCreated = 0;
  int detectorConfigures = 0;
  int detectorFailCode = -1;  // >= 0: configure throws with this facade code
  std::string lastDataDir;
  std::string lastExtraPath;
};

inline QZ_LPR_Engine* asHandle(QzLPREngine* engine) {
  return reinterpret_cast<QZ_LPR_Engine*>(engine);
}

#endif  // QZ_TESTS_ENGINE_QZENGINETESTUTIL_H_
