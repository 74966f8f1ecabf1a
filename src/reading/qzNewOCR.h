// The plate OCR: one instance per profile record, held by the engine in a shared pointer.
//
// This is the engine-facing shape of the OCR: construction loads nothing; init (re)loads the
// networks that a profile record names and may be called again on every performance change;
// destroying the last shared pointer releases them. The present body holds no network yet.
#ifndef QZ_READING_QZNEWOCR_H_
#define QZ_READING_QZNEWOCR_H_

#include <cstdint>

#include "countries/qzCountryProfile.h"

class QzNewOCR {
 public:
  QzNewOCR() = default;
  virtual ~QzNewOCR();
  QzNewOCR(const QzNewOCR&) = delete;
  QzNewOCR& operator=(const QzNewOCR&) = delete;

  // Releases what the instance holds and loads the networks of the profile from dataDir (and the
  // second directory extraPath). 0, -6 (no OCR parameters for the profile), -11, -14, -15 or a
  // computed network-backend status.
  virtual int32_t init(const char* dataDir, const char* extraPath, const QzCountryProfile& profile);
};

#endif  // QZ_READING_QZNEWOCR_H_
