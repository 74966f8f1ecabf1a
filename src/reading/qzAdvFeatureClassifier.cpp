#include "reading/qzAdvFeatureClassifier.h"

#include "qz_lpr.h"

QzAdvFeatureClassifier::~QzAdvFeatureClassifier() = default;

int32_t QzAdvFeatureClassifier::init(const char*, const char*, const QzCountryProfile&, int32_t,
                                     int32_t countryFlag, int32_t stateFlag) {
  release();
  this->countryFlag = countryFlag;
  this->stateFlag = stateFlag;
  return QZ_LPR_OK;
}

void QzAdvFeatureClassifier::release() {
  countryFlag = 0;
  stateFlag = 0;
}
