#include "detection/qzLPD.h"

#include <utility>

#include "countries/qzCapabilities.h"
#include "countries/qzProcessingParams.h"
#include "detection/qzLPDCNN.h"
#include "detection/qzLPDFCOS.h"
#include "detection/qzLPDYF.h"

namespace {

// The three operations of the facade, each with its own conversion of detector
// exceptions.
enum class Stage { kReconfigure, kCreate, kDetect };

[[noreturn]] void fail(int32_t code, const char* message) { throw QzLPDException(code, message); }

// A detector-family exception of `code` (not a fine-tune one during creation).
void convertDetectorCode(Stage stage, int32_t code, bool gridFamily) {
  switch (stage) {
    case Stage::kReconfigure: {
      // The grid detector's reconfiguration also reports code 6; its code 1 (a
      // wrong type) and 5 are swallowed.
      const bool reported = gridFamily
                                ? (code == 0 || code == 2 || code == 3 || code == 4 || code == 6)
                                : (code >= 0 && code <= 4);
      if (reported) fail(3, "Can't configure CNN LPD.");
      return;
    }
    case Stage::kCreate:
      if (code >= 0 && code <= 4) fail(3, "Can't create CNN LPD.");
      return;
    case Stage::kDetect:
      if (code == 0 || code == 2 || code == 5) fail(3, "CNN LPD can't detect LPs.");
      return;
  }
}

// A fine-tune exception of `code`: during creation codes 0 to 4 name the fine-tune
// network; elsewhere it counts as its detector family's exception.
void convertFineTuneCode(Stage stage, int32_t code, bool gridFamily) {
  if (stage != Stage::kCreate) {
    convertDetectorCode(stage, code, gridFamily);
  } else if (code >= 0 && code <= 4) {
    fail(4, "Can't create CNN FT.");
  }
}

// Converts the exception being handled into a QzLPDException, or returns when the
// stage swallows it. Must be called from inside a catch block.
void convertCurrent(Stage stage) {
  try {
    throw;
  } catch (const QzLPDException&) {
    throw;
  } catch (const QzFTCNNException& e) {
    convertFineTuneCode(stage, e.code, true);
  } catch (const QzFTYFException& e) {
    convertFineTuneCode(stage, e.code, false);
  } catch (const QzFTFCosException& e) {
    convertFineTuneCode(stage, e.code, false);
  } catch (const QzLPDCNNException& e) {
    convertDetectorCode(stage, e.code, true);
  } catch (const QzLPDYFException& e) {
    convertDetectorCode(stage, e.code, false);
  } catch (const QzLPDFCosException& e) {
    convertDetectorCode(stage, e.code, false);
  } catch (...) {
    switch (stage) {
      case Stage::kReconfigure:
        fail(0, "Unknown error during configuration.");
      case Stage::kCreate:
        fail(0, "Unknown error during creation.");
      case Stage::kDetect:
        fail(0, "Unknown error during detection.");
    }
  }
}

}  // namespace

std::vector<QzLPDCreator> defaultLPDCreators() {
  return {
      {4, createLPDCNN},
      {8, createLPDCNN},
      {16, createLPDYF},
      {32, createLPDFCOS},
  };
}

QzLPD::Impl::Impl(std::string dataDir, std::string extraPath)
    : Impl(std::move(dataDir), std::move(extraPath), defaultLPDCreators()) {}

QzLPD::Impl::Impl(std::string dataDir, std::string extraPath, std::vector<QzLPDCreator> creators)
    : dataDir_(std::move(dataDir)),
      extraPath_(std::move(extraPath)),
      creators_(std::move(creators)) {}

QzLPDConfig QzLPD::Impl::makeConfig(const QzCountryProfile& profile) const {
  const QzCountryRules& rules = profile.rules;
  QzProcessingParams params;
  if (!findRuleGroupParams(rules.ruleGroups, rules.settings, params)) {
    fail(3, "Can't find suitable CNN LPD backend.");
  }
  QzLPDConfig config;
  makeLPDConfig(config, params, rules.settings, rules.country, rules.deviceId);
  return config;
}

void QzLPD::Impl::configure(const QzCountryProfile& profile) {
  if (detector_ && profile.detectorKind == currentTypeBit_ &&
      profile.rules.country == currentCountry_) {
    reconfigure(profile);
  } else {
    create(profile);
  }
}

void QzLPD::Impl::reconfigure(const QzCountryProfile& profile) {
  try {
    const QzLPDConfig config = makeConfig(profile);
    detector_->configure(config);
  } catch (...) {
    convertCurrent(Stage::kReconfigure);
  }
}

void QzLPD::Impl::create(const QzCountryProfile& profile) {
  detector_.reset();
  for (const QzLPDCreator& row : creators_) {
    if (row.typeBit != profile.detectorKind) continue;
    try {
      const QzLPDConfig config = makeConfig(profile);
      detector_ = row.create(dataDir_, extraPath_, config, row.typeBit);
    } catch (...) {
      convertCurrent(Stage::kCreate);  // returns when the failure is swallowed
    }
    currentCountry_ = profile.rules.country;
    currentTypeBit_ = profile.detectorKind;
  }
  if (!detector_) fail(1, "Unsupported LPD type.");
}

void QzLPD::Impl::detect(const cv::Mat& image, QzLPCandidateVec& candidates) {
  candidates.clear();
  if (!detector_) fail(2, "LPD is uninitialized.");
  try {
    detector_->detect(image, candidates);
  } catch (...) {
    convertCurrent(Stage::kDetect);
  }
}
