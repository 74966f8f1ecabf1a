// The plate OCR: one instance per profile record, held by the engine in a shared pointer.
//
// This is the engine-facing shape of the OCR: construction loads nothing; init (re)loads the
// networks that a profile record names and may be called again on every performance change;
// destroying the last shared pointer releases them. The present body holds no network yet: init
// only takes over the country, the OCR parameter block and the profile.
#ifndef QZ_READING_QZNEWOCR_H_
#define QZ_READING_QZNEWOCR_H_

#include <cstdint>

#include "countries/qzCountryProfile.h"
#include "countries/qzProcessingParams.h"

class QzNewOCR {
 public:
  QzNewOCR() = default;
  virtual ~QzNewOCR();
  QzNewOCR(const QzNewOCR&) = delete;
  QzNewOCR& operator=(const QzNewOCR&) = delete;

  // Releases what the instance holds and loads the networks of the profile from dataDir (and the
  // second directory extraPath). 0, -6 (no OCR parameters for the profile), -11, -14, -15 or a
  // computed network-backend status.
  // Sets `country` to the profile's country; then -6 when no rule group of the profile matches
  // its settings (nothing else changes), else `ocrParams` becomes the matched OCR block and
  // `profile` a copy of the profile.
  virtual int32_t init(const char* dataDir, const char* extraPath, const QzCountryProfile& profile);

  QzCountryProfile profile;  // copy of the profile given to init (country 59 before)
  QzNetParams ocrParams;     // the OCR block: crop margins and acceptance thresholds
  int32_t country = 0;       // country of the profile's rules
};

#endif  // QZ_READING_QZNEWOCR_H_
