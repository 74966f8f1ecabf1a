// An advanced-feature classifier of kind 1 (country of origin), 2 (state or region) or 4 (both),
// owned by the engine. Construction loads nothing; init loads the two networks of a profile
// record; classify ranks the class labels of batches of plate crops; release frees the networks.
//
// The two networks (see reading/qzRecognizerBase.h): a rectifier predicts for every crop a 2 x 3
// affine that straightens the plate (six values per crop, multiplied by 1.3), and the classifier
// reads the straightened 64 x 32 crop.
// Per plate the classifier gives E + F floats: the plate score at 0, a character block of L x C
// values (L positions over the C classes of the country's OCR alphabet) that is not read here,
// then F class scores, class i at E + i, with E = 1 + L x C. F is the country's region class
// count (1 for a country without a row), C its alphabet size (136 for countries 5, 53, 54 and 154
// for country 33 in the multi-country mode 3; 37 for a country without a row). L follows from the
// loaded network. Example: the USA (F = 53, C = 37) with a network output of 350 values per plate
// reads L = 8, E = 297; 351 or 17 values do not fit 1 + L x C + F and fail init with -11.
//
// Model files, by the first bit set in the profile's advanced-classifier kind (not the
// classifier's own kind): bit 1 net<country>_<backend>_0.qzc / _1.qzc (types 11, 12), bit 2 .qzs
// (13, 14), bit 4 .qzcs (15, 16), other bits the bare net<country>_<backend> for both (type 25).
// The classifier's kind picks the parameter block it copies: kind 1 the country block, kind 2 the
// region block, kind 4 the country-and-region block; its value[0] is the crop margin and its
// minimum score at the profile's threshold level the acceptance threshold.
//
// Threads: one engine thread at a time.
#ifndef QZ_READING_QZADVFEATURECLASSIFIER_H_
#define QZ_READING_QZADVFEATURECLASSIFIER_H_

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "countries/qzCountryProfile.h"
#include "reading/qzLabelRanking.h"
#include "reading/qzRecognizerBase.h"

class QzAdvFeatureClassifier : public QzRecognizerBase {
 public:
  // Not ready, no networks, default profile (country 59), processing device kind -1.
  QzAdvFeatureClassifier() = default;
  ~QzAdvFeatureClassifier() override;

  // Releases what the object held, stores the flags, then sets up for the profile
  // (QzRecognizerBase::setUp, X = F and b = C):
  //   -6  no rule group of the profile accepts its settings, or a kind other than 1, 2, 4
  //       (the profile and parameters held before stay);
  //   the createCnnBackend code of the network that could not be created or loaded;
  //   -11 the classifier's output per plate is not 1 + L x C + F values for some L >= 0, or
  //       exceeds INT32_MAX values;
  //   -15 any exception during set-up;
  //   0   ready; a profile whose advanced-classifier kind is 0 is ready without networks.
  // After every failure no network is held and the object is not ready.
  virtual int32_t init(const char* dataDir, const char* extraPath, const QzCountryProfile& profile,
                       int32_t kind, int32_t countryFlag, int32_t stateFlag);
  // Frees the networks and tensors and clears `initialised` and the two flags; the profile and
  // the parameter block stay. Safe to call repeatedly.
  void release() override;

  // Classifies crops (8-bit one-channel views, candidate order) whose detector class, in
  // `classes` (same order), is 0 (one batch), then those of class 1 (a second batch); crops of any
  // other class are skipped. mappedLists and rawLists hold one list per crop; the entry of every
  // classified crop is overwritten by its ranked lists (decodeLabels). Missing networks classify
  // nothing. Throws std::runtime_error: "CNN output is invalid." for a rectifier output other than
  // 6 values per crop or other than one output tensor, and the run protocol's and input builders'
  // errors. A classifier output other than E + F values per crop is not an error: classify stops
  // there silently and that group and any later one keep their lists.
  void classify(const std::vector<cv::Mat>& crops,
                std::vector<std::vector<QzLabelScore>>& mappedLists,
                std::vector<std::vector<QzLabelScore>>& rawLists,
                const std::vector<int32_t>& classes);

  // Decodes plateCount plates of valuesPerPlate floats each (values holds at least their
  // product; valuesPerPlate is E + F) into mappedLists[p] and rawLists[p] (both at least
  // plateCount long; entries are appended to, callers pass them empty):
  // - raw: topLabels with the class scores at E, at most five entries, the best carrying the
  //   plate score;
  // - mapped: the whole ranking rescored against the plate score, walked in order and mapped by
  //   mapCountryLabel, each country once, until min(F, 5) entries. The first entry is the country
  //   of the best class with the plate score.
  // Example: German classes "!" "0" "1" "2" "3" rank 3 first: raw "2", ...; mapped "NA" only (no
  // label names a country). Europe's "DEU" and "FRA" become DEU_NA and FRA_NA (labelName) and map
  // back to "DEU" and "FRA".
  void decodeLabels(const float* values, std::vector<std::vector<QzLabelScore>>& mappedLists,
                    std::vector<std::vector<QzLabelScore>>& rawLists, size_t plateCount,
                    size_t valuesPerPlate) const;

  // The label of class `classIndex` of the country's region table: "NA" without a table or
  // entry, and for the no-answer class "!"; Germany's (14) digit labels "0".."3" unchanged; any
  // other label without an underscore gets "_NA" ("DEU" -> "DEU_NA", "QAT" -> "QAT_NA").
  static std::string labelName(int32_t classIndex, int32_t countryId);

  // The engine's country and state classification settings given to init, stored unchanged and
  // cleared by release: the reading pipeline reports this classifier's country or region only
  // while its flag is set.
  int32_t countryFlag = 0;
  int32_t stateFlag = 0;
};

#endif  // QZ_READING_QZADVFEATURECLASSIFIER_H_
