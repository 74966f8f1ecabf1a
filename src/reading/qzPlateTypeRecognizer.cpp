#include "reading/qzPlateTypeRecognizer.h"

#include "qz_lpr.h"

QzPlateTypeRecognizer::~QzPlateTypeRecognizer() = default;

int32_t QzPlateTypeRecognizer::init(const char*, const char*, const QzCountryProfile&,
                                    int32_t typeFlag) {
  release();
  this->typeFlag = typeFlag;
  return QZ_LPR_OK;
}

void QzPlateTypeRecognizer::release() { typeFlag = 0; }
