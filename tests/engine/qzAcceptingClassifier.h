// An advanced-feature classifier for engine tests that run without classifier models: init stores
// the flags as the real classifier does and loads nothing, so the classifier is ready without
// networks and classifies nothing.
#ifndef QZ_TESTS_ENGINE_QZACCEPTINGCLASSIFIER_H_
#define QZ_TESTS_ENGINE_QZACCEPTINGCLASSIFIER_H_

#include <cstdint>

#include "reading/qzAdvFeatureClassifier.h"

class QzAcceptingClassifier final : public QzAdvFeatureClassifier {
 public:
  int32_t init(const char*, const char*, const QzCountryProfile&, int32_t, int32_t countryFlag,
               int32_t stateFlag) override {
    release();
    this->countryFlag = countryFlag;
    this->stateFlag = stateFlag;
    return 0;
  }
};

#endif  // QZ_TESTS_ENGINE_QZACCEPTINGCLASSIFIER_H_
