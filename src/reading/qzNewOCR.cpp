#include "reading/qzNewOCR.h"

#include "qz_lpr.h"

QzNewOCR::~QzNewOCR() = default;

int32_t QzNewOCR::init(const char*, const char*, const QzCountryProfile&) { return QZ_LPR_OK; }
