#include "reading/qzMultiFeatureRecognizer.h"

#include "qz_lpr.h"

QzMultiFeatureRecognizer::~QzMultiFeatureRecognizer() = default;

int32_t QzMultiFeatureRecognizer::init(const char*, const char*, const QzCountryProfile&,
                                       int32_t countryFlag, int32_t regionFlag, int32_t typeFlag) {
  release();
  this->countryFlag = countryFlag;
  this->regionFlag = regionFlag;
  this->typeFlag = typeFlag;
  return QZ_LPR_OK;
}

void QzMultiFeatureRecognizer::release() {
  countryFlag = 0;
  regionFlag = 0;
  typeFlag = 0;
}
