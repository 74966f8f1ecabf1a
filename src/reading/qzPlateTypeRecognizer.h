// The plate-type recognizer (".qzt" networks), owned by the engine. Construction loads nothing;
// init loads the networks for a profile record; release frees them. The present body holds no
// network yet.
#ifndef QZ_READING_QZPLATETYPERECOGNIZER_H_
#define QZ_READING_QZPLATETYPERECOGNIZER_H_

#include <cstdint>

#include "countries/qzCountryProfile.h"

class QzPlateTypeRecognizer {
 public:
  QzPlateTypeRecognizer() = default;
  virtual ~QzPlateTypeRecognizer();
  QzPlateTypeRecognizer(const QzPlateTypeRecognizer&) = delete;
  QzPlateTypeRecognizer& operator=(const QzPlateTypeRecognizer&) = delete;

  // 0, -6, -11, -15 or a computed network-backend status.
  virtual int32_t init(const char* dataDir, const char* extraPath, const QzCountryProfile& profile,
                       int32_t typeFlag);
  // Frees the networks and clears typeFlag.
  virtual void release();

  // The configuration's type-classification flag given to init; the reading pipeline reports
  // the plate type only while it is set.
  int32_t typeFlag = 0;
};

#endif  // QZ_READING_QZPLATETYPERECOGNIZER_H_
