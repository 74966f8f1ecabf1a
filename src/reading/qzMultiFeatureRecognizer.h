// The multi-feature recognizer (".qztc" networks: the Gulf plate classes), owned by the engine.
// Construction loads nothing; init loads the networks for a profile record; release frees them.
// The present body holds no network yet.
#ifndef QZ_READING_QZMULTIFEATURERECOGNIZER_H_
#define QZ_READING_QZMULTIFEATURERECOGNIZER_H_

#include <cstdint>

#include "countries/qzCountryProfile.h"

class QzMultiFeatureRecognizer {
 public:
  QzMultiFeatureRecognizer() = default;
  virtual ~QzMultiFeatureRecognizer();
  QzMultiFeatureRecognizer(const QzMultiFeatureRecognizer&) = delete;
  QzMultiFeatureRecognizer& operator=(const QzMultiFeatureRecognizer&) = delete;

  // 0, -6, -11, -15 or a computed network-backend status.
  virtual int32_t init(const char* dataDir, const char* extraPath, const QzCountryProfile& profile,
                       int32_t countryFlag, int32_t regionFlag, int32_t typeFlag);
  // Frees the networks and clears the three flags.
  virtual void release();

  // The flags given to init; the reading pipeline reports this recognizer's country, region and
  // type only while the matching flag is set.
  int32_t countryFlag = 0;
  int32_t regionFlag = 0;
  int32_t typeFlag = 0;
};

#endif  // QZ_READING_QZMULTIFEATURERECOGNIZER_H_
