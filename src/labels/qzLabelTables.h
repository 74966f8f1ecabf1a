// Class-label tables of the plate-type, Gulf and region classifiers.
//
// A classifier network scores a plate crop against a fixed list of classes; these tables name
// them. The position of a label in its table is the class index of the network output, so every
// table keeps its labels exactly in the network's class order, even where that order does not
// follow the labels' own numbering (the last twenty Gulf classes, the last three Saudi classes,
// the Canadian and Mexican classes of North America).
//
// "!" names the class that stands for no valid label; readers report it as "NA".
//
// All tables and maps are constants built at library load and only read afterwards: any thread
// may read them without a lock.
#ifndef QZ_LABELS_QZLABELTABLES_H_
#define QZ_LABELS_QZLABELTABLES_H_

#include <cstddef>
#include <cstdint>
#include <map>

// One label table: `size` labels of plain ASCII letters, digits, underscores and "!".
struct QzLabelTable {
  const char* const* labels = nullptr;
  std::size_t size = 0;

  // The label of class `classIndex`, or nullptr when the table has no such class.
  const char* at(std::size_t classIndex) const noexcept {
    return classIndex < size ? labels[classIndex] : nullptr;
  }
};

// Country id -> label table.
using QzLabelTableMap = std::map<std::int32_t, QzLabelTable>;

// Plate-type recognizer classes.
extern const char* const kQatarPlateTypeLabels[52];   // country 32; class 0 "!"
extern const char* const kUaePlateTypeLabels[168];    // country 20; class 0 is "AZ_PRV_0"
extern const char* const kIraqPlateTypeLabels[41];    // country 51; class 0 "!"
extern const char* const kSaudiPlateTypeLabels[34];   // country 35; class 0 "!"
extern const char* const kKuwaitPlateTypeLabels[48];  // country 52; class 0 "!"
// Gulf multi-feature recognizer classes: "!", "NOT_PLATE", UAE classes, the whole-country
// classes "QAT" to "EGY" (171 to 181), then twenty further UAE classes (182 to 201).
extern const char* const kGulfPlateClassLabels[202];

// Region classes of the advanced-feature classifiers.
extern const char* const kCanadaRegionLabels[13];         // class 0 is "CA_AB"
extern const char* const kMexicoRegionLabels[33];         // class 0 is "MX_AGU"
extern const char* const kUsaRegionLabels[53];            // class 0 "!"
extern const char* const kNorthAmericaRegionLabels[100];  // "!", "NOT_PLATE", CA, MX, US
extern const char* const kGermanyRegionLabels[5];  // "!", then "0".."3": district code length
extern const char* const kGulfRegionLabels[12];    // class 0 is "AE_AZ"
extern const char* const kKubrRegionLabels[5];
extern const char* const kEuropeRegionLabels[18];
extern const char* const kHongKongRegionLabels[4];
extern const char* const kThailandRegionLabels[4];

// 32, 20, 52, 51, 35 -> the country's plate-type table.
extern const QzLabelTableMap kPlateTypeLabelsByCountry;
// 20, 28 -> kGulfPlateClassLabels: the countries whose plate classes come from the Gulf table.
extern const QzLabelTableMap kUaeClassLabelsByCountry;
// 20, 32, 35, 28, 52 -> kGulfPlateClassLabels.
extern const QzLabelTableMap kGulfClassLabelsByCountry;
// 8, 15, 2, 25, 28, 20, 30, 14, 3, 53, 33, 54 -> the country's region table.
extern const QzLabelTableMap kRegionLabelsByCountry;

// The table of `country` in `map`, or nullptr when the country has no row (its classes are then
// all named "NA" by the readers).
const QzLabelTable* findLabelTable(const QzLabelTableMap& map, std::int32_t country) noexcept;

// The label of class `classIndex` of `country` in `map`, or nullptr when the country has no row
// or its table has no such class. Readers turn nullptr into "NA".
const char* findClassLabel(const QzLabelTableMap& map, std::int32_t country,
                           std::size_t classIndex) noexcept;

#endif  // QZ_LABELS_QZLABELTABLES_H_
