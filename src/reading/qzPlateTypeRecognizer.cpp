#include "reading/qzPlateTypeRecognizer.h"

#include "qz_lpr.h"

QzPlateTypeRecognizer::~QzPlateTypeRecognizer() = default;

int32_t QzPlateTypeRecognizer::init(const char*, const char*, const QzCountryProfile&, int32_t) {
  return QZ_LPR_OK;
}

void QzPlateTypeRecognizer::release() {}
