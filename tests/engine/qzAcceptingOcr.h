// An OCR for engine tests that must not depend on OCR model files: it accepts every profile,
// loads nothing and reads nothing. Like the real OCR it takes over the profile's country, the
// profile and the OCR block of the first rule group that accepts the profile's settings (when one
// does), so that the reading road finds its crop margins and thresholds.
#ifndef QZ_TESTS_ENGINE_QZACCEPTINGOCR_H_
#define QZ_TESTS_ENGINE_QZACCEPTINGOCR_H_

#include "countries/qzCapabilities.h"
#include "qz_lpr.h"
#include "reading/qzNewOCR.h"

class QzAcceptingOcr final : public QzNewOCR {
 public:
  int32_t init(const char*, const char*, const QzCountryProfile& source) override {
    release();
    country = source.rules.country;
    QzProcessingParams params;
    if (findRuleGroupParams(source.rules.ruleGroups, source.rules.settings, params)) {
      ocrParams = params.ocr;
    }
    profile = source;
    initialised = 1;
    return QZ_LPR_OK;
  }
};

#endif  // QZ_TESTS_ENGINE_QZACCEPTINGOCR_H_
