#include "reading/qzMultiFeatureRecognizer.h"

#include "qz_lpr.h"

QzMultiFeatureRecognizer::~QzMultiFeatureRecognizer() = default;

int32_t QzMultiFeatureRecognizer::init(const char*, const char*, const QzCountryProfile&, int32_t,
                                       int32_t, int32_t) {
  return QZ_LPR_OK;
}

void QzMultiFeatureRecognizer::release() {}
