// Ranking the class scores of a classification network, and mapping class labels to the strings
// the engine reports (a country code, an emirate region, "NA").
//
// A classification network gives, per plate, a plate score followed (after a prefix of other
// values) by one raw score per class. topLabels ranks the classes by raw score and keeps the best
// five as QzLabelScore entries whose scores are rescaled against the plate score, so the best entry
// carries the plate score itself and an entry as far below the best as the worst class carries 0.
//
// Nothing here keeps state; every function may be called from any thread.
#ifndef QZ_READING_QZLABELRANKING_H_
#define QZ_READING_QZLABELRANKING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One ranked answer of a classifier: a score and its class label.
struct QzLabelScore {
  float score = 0.0f;
  std::string label;
};

// A classifier's names for its classes: (class index from 0, country id) -> class label.
using QzLabelCallback = std::string (*)(int32_t classIndex, int32_t countryId);

// One class of a full ranking: its label and its raw network score.
using QzLabelPair = std::pair<std::string, float>;
using QzLabelRanking = std::vector<QzLabelPair>;

// At most this many entries are ranked per plate.
constexpr size_t kMaxRankedLabels = 5;

// Ranks the classes of one plate. `scores` holds `scoreCount` values: the plate score at 0 and the
// raw score of class i at offset + i, for i in 0..classCount-1.
// - *plateScore := scores[0].
// - The classes are sorted by descending raw score: equal scores keep ascending class index, and a
//   score that is not finite (NaN, +/-inf) ranks after every finite one (such classes keep class
//   order among themselves).
// - rescoreTopLabels(ranking, min(classCount, 5), *plateScore, ranked): the entries are appended
//   to `ranked` (callers pass it empty).
// - fullRanking, when not null, receives all classCount pairs (label, raw score) in ranked order.
// labelOf must not be null. Throws std::runtime_error("CNN output is invalid.") when scoreCount is
// 0 or offset + classCount exceeds it; nothing is written then.
void topLabels(const float* scores, size_t scoreCount, size_t offset, size_t classCount,
               int32_t countryId, QzLabelCallback labelOf, std::vector<QzLabelScore>& ranked,
               float& plateScore, QzLabelRanking* fullRanking);

// Appends min(count, ranking.size()) entries, taken from the front of `ranking` (sorted by
// descending raw score), with rescaled scores. With x the plate score:
//   top  = the first raw score that is finite, last = the last one that is finite;
//   range = |last - top|, at least 0.0001;
//   x >= 0: sign = +1 (x = 0 counts as 0.001); x < 0: sign = -1; x not finite (NaN, +/-inf):
//   every entry NaN, a failed read that no threshold accepts;
//   entry i: (1 - |top - s_i| * sign / range) * x, in single precision, s_i its raw score
//   (a raw score that is not finite counts as `last`).
// Example: raw scores 4, 3, 2, 0 and x = 0.9 give 0.9, 0.675, 0.45, 0 (range 4); with six scores
// 5, 4, 3, 2, 1, -5 and x = 1 the five entries are 1, 0.9, 0.8, 0.7, 0.6 (range 10: the sixth
// class counts though it is not listed). An empty ranking appends nothing.
void rescoreTopLabels(const QzLabelRanking& ranking, size_t count, float plateScore,
                      std::vector<QzLabelScore>& ranked);

// The registry code of the country a class label names, else "NA". The country keys "AE_" "AUT"
// "BEL" "BLR_" "CA_" "CHE" "CHN" "CZE" "DEU" "EGY_" "ESP" "FIN" "FRA" "GBR" "HKG" "ITA" "KAZ_"
// "LUX" "MAC" "MCO" "MX_" "NLD" "POL" "PRT" "QAT_" "RUS_" "SAU_" "SVN" "SWE" "THA" "UKR_" "US_"
// are tried in this order, then the sub-country keys "BHR_" "IRQ_" "JOR_" "KWT_" "LBN_" "MYS"
// "OMN_" "SGP" "SYR_" "YEM_"; the first key found anywhere in the label wins (not the longest):
// "US_CA" -> "USA", "AE_DU" -> "ARE", "CA_ON" -> "CAN", "DEU_NA" -> "DEU", "BHR_NA" -> "BHR",
// "NOT_PLATE" -> "NA".
std::string mapCountryLabel(const std::string& label);

// The emirate region of a Gulf class label: "NA" unless countryId is 20, 28, 32, 35 or 52; a label
// containing "NA" comes back unchanged; a label whose text before its first underscore is an
// emirate code (AZ, AJ, DU, FU, SH, UQ, RK) gives "AE_" and that code ("DU_PRV_0" -> "AE_DU");
// any other label gives "AE_NA".
std::string formatRegionLabel(const std::string& label, int32_t countryId);

// "NA" for a label containing "_NA" ("QAT_NA", "US_NA"), else the label unchanged.
std::string clearNaLabel(const std::string& label);

#endif  // QZ_READING_QZLABELRANKING_H_
