// An advanced-feature classifier of kind 1 (country of origin), 2 (state or region) or 4 (both),
// owned by the engine. Construction loads nothing; init loads the networks of a kind for a
// profile record; release frees them. The present body holds no network yet; init stores the
// flags.
#ifndef QZ_READING_QZADVFEATURECLASSIFIER_H_
#define QZ_READING_QZADVFEATURECLASSIFIER_H_

#include <cstdint>

#include "countries/qzCountryProfile.h"

class QzAdvFeatureClassifier {
 public:
  QzAdvFeatureClassifier() = default;
  virtual ~QzAdvFeatureClassifier();
  QzAdvFeatureClassifier(const QzAdvFeatureClassifier&) = delete;
  QzAdvFeatureClassifier& operator=(const QzAdvFeatureClassifier&) = delete;

  // 0, -6, -11, -15 or a computed network-backend status.
  virtual int32_t init(const char* dataDir, const char* extraPath, const QzCountryProfile& profile,
                       int32_t kind, int32_t countryFlag, int32_t stateFlag);
  // Frees the networks and tensors and clears the two flags; the object may be initialised
  // again.
  virtual void release();

  // The engine's country and state classification settings given to init, stored unchanged; the
  // reading pipeline reports this classifier's country or region only while its flag is set.
  int32_t countryFlag = 0;
  int32_t stateFlag = 0;
};

#endif  // QZ_READING_QZADVFEATURECLASSIFIER_H_
