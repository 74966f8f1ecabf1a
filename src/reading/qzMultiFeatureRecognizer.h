// The multi-feature recognizer: country of origin, state or region (for the UAE the emirate) and
// plate type of each plate candidate of the Gulf configurations from one run of a pair of ".qztc"
// networks (see reading/qzRecognizerBase.h) over the 202 Gulf plate classes. Owned by the engine:
// construction loads nothing, init loads the networks for a profile, release frees them.
//
// b text classes and X classes by country and sub-mode (Reserved1 of the profile's settings):
//   20 UAE or 28 Middle East, any sub-mode           b 71   X 202
//   32 with sub-mode 3, 35 with 7, 52 with 1          b 71   X 202
//   32, 35, 52 with another sub-mode                  b the alphabet size (24, 55, 21), X 202
//   any other country                                 b its alphabet size (37 without one), X 1
// Channels: 1 for backend kinds 2, 6, 7 and 19, else 3; crops are always grey.
// Files: "net<country>_<backend kind>_0.qztc" (rectifier, model type 19) and "..._1.qztc"
// (recognizer, 20), in the data directory.
#ifndef QZ_READING_QZMULTIFEATURERECOGNIZER_H_
#define QZ_READING_QZMULTIFEATURERECOGNIZER_H_

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "countries/qzCountryProfile.h"
#include "reading/qzLabelRanking.h"
#include "reading/qzRecognizerBase.h"

class QzMultiFeatureRecognizer : public QzRecognizerBase {
 public:
  // One ranked list per crop.
  using Lists = std::vector<std::vector<QzLabelScore>>;

  QzMultiFeatureRecognizer() = default;
  ~QzMultiFeatureRecognizer() override;

  // Releases, stores the three flags, and sets up for the profile (QzRecognizerBase::setUp):
  // networks only when the profile's multi-country classifier kind is 4. Returns 0, -6, -11,
  // -15 or the failure code of createCnnBackend (model types 19 and 20); every failure leaves
  // the recognizer released (flags 0).
  virtual int32_t init(const char* dataDir, const char* extraPath, const QzCountryProfile& profile,
                       int32_t countryFlag, int32_t regionFlag, int32_t typeFlag);
  // Frees the networks and tensors and clears the three flags.
  void release() override;

  // For every crop of detector class 0 or 1 (class 0 first, one batch per class) replaces its
  // three lists by those decodeLabels derives. The lists and `classes` hold one entry per crop.
  // Same batching, silence on a wrong recognizer output length, and exceptions as
  // QzPlateTypeRecognizer::recognize.
  void recognize(const std::vector<cv::Mat>& crops, Lists& countryLists, Lists& regionLists,
                 Lists& typeLists, const std::vector<int32_t>& classes);

  // The three lists of each of `plateCount` plates whose rows of `rowLength` values follow one
  // another in `rows`; the lists hold one (empty) list per plate and are filled in place:
  // - type: the best min(X, 5) classes, best first (topLabels), each label through clearNaLabel;
  // - country and region: the whole ranking of all X classes rescored against the plate score,
  //   walked best first; each class adds its country (mapCountryLabel of its formatRegionLabel)
  //   and its region (clearNaLabel of it) with its score, when that value is not yet in the list
  //   and the list holds fewer than min(X, 5); the walk stops once both lists are full.
  // Example for the UAE: "DU_PRV_0" ranked first, then "DU_TAX_1", then "QAT" give the type list
  // "DU_PRV_0", "DU_TAX_1", "NA"; the region list "AE_DU" (once, with the better score), then
  // "NA"; the country list "ARE", then "QAT".
  void decodeLabels(const float* rows, Lists& countryLists, Lists& regionLists, Lists& typeLists,
                    size_t plateCount, size_t rowLength) const;

  // The recognizer's class names: the Gulf class label of the country ("NA" for a country
  // without the Gulf table, for a class beyond it and for the reject class "!"); a label without
  // an underscore gets "_NA" ("QAT" -> "QAT_NA").
  static std::string labelName(int32_t classIndex, int32_t countryId);

  // The flags given to init; the reading pipeline reports this recognizer's country, region and
  // type only while the matching flag is set.
  int32_t countryFlag = 0;
  int32_t regionFlag = 0;
  int32_t typeFlag = 0;
};

#endif  // QZ_READING_QZMULTIFEATURERECOGNIZER_H_
