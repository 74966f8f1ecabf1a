#include "reading/qzNewOCR.h"

#include "countries/qzCapabilities.h"
#include "qz_lpr.h"

QzNewOCR::~QzNewOCR() = default;

int32_t QzNewOCR::init(const char*, const char*, const QzCountryProfile& profile) {
  country = profile.rules.country;
  QzProcessingParams found;
  if (!findRuleGroupParams(profile.rules.ruleGroups, profile.rules.settings, found)) {
    return QZ_LPR_ERR_NOT_FOUND;
  }
  ocrParams = found.ocr;
  this->profile = profile;
  return QZ_LPR_OK;
}
