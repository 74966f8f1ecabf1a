// Constant tables of the network text road: which member groups a multi-country configuration
// reads, in reading order, and which country labels form a region group of their own.
#ifndef QZ_READING_QZNETTEXTROADTABLES_H_
#define QZ_READING_QZNETTEXTROADTABLES_H_

#include <cstdint>
#include <vector>

// One row of the groups table: the configuration (country, Reserved1) and its member groups, in
// the order the road reads them. The European-set countries with Reserved1 1 are not rows here:
// each reads itself, then kEuropeTextGroup.
struct QzTextGroupRow {
  int32_t country;
  int32_t reserved1;
  const std::vector<int32_t>* groups;
};

// The Gulf rows keep an order of their own, which differs from the member list of the mode:
// Qatar (32, 3) reads 32, 20, 35, 36, 28.
extern const std::vector<int32_t> kQatarTextGroups;  // 32, 20, 35, 36, 28
extern const std::vector<int32_t> kSaudiTextGroups;  // 35, 20, 32, 36, 28
extern const std::vector<int32_t> kUaeTextGroups;    // 20, 32, 35, 36, 28

// The nine fixed rows: the four Gulf rows, Kuwait (52, 1), China (5, 3), Hong Kong (53, 3),
// Macau (54, 3) and Thailand (33, 3); the last five use the modes' member lists.
extern const std::vector<QzTextGroupRow> kTextGroupRows;

// The group every European-set country (Reserved1 1) reads after its own: Europe, 3.
constexpr int32_t kEuropeTextGroup = 3;

// Labels that are a region group of their own in the Gulf modes ("SAU", "QAT", "ARE", "EGY",
// "NA"); "KWT" joins them when Reserved1 is 1. Every other label there belongs to "ME".
extern const std::vector<const char*> kGulfOwnGroupLabels;
constexpr char kKuwaitOwnGroupLabel[] = "KWT";
constexpr char kGulfRegionGroup[] = "ME";
// Thailand mode: "MYS" and "SGP" belong to "MALSIN"; every other label is its own group.
extern const std::vector<const char*> kMalsinLabels;
constexpr char kMalsinRegionGroup[] = "MALSIN";
// European mode: every label other than the code belongs to "EUR".
constexpr char kEuropeRegionGroup[] = "EUR";

#endif  // QZ_READING_QZNETTEXTROADTABLES_H_
