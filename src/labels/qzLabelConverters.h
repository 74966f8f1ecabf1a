// Which converter serves which country: plate categories, UAE plate colour and UAE emirate code.
//
// Readers look up the record's country id; no row means the country has no such converter
// (for categories the record then keeps its plate-type label, for colour and code the answer
// is "NA"). The maps are constants built at library load and read without locks; the stored
// converters never fail and answer "NA" for what they cannot map.
#ifndef QZ_LABELS_QZLABELCONVERTERS_H_
#define QZ_LABELS_QZLABELCONVERTERS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// Plate-type label (by value) -> category or colour word.
using QzLabelConverter = std::function<std::string(std::string)>;
// (plate-type label, plate text) -> code cut from the text.
using QzPlateCodeConverter = std::function<std::string(const std::string&, const std::string&)>;

// 20, 28 -> uaePlateCategoryForType; 32 -> qatar; 6 -> taiwan; 52 -> kuwait; 51 -> iraq;
// 35 -> saudi (labels/qzPlateCategory.h).
extern const std::map<std::int32_t, QzLabelConverter> kPlateCategoryConverters;
// 20 -> uaePlateColorForType (labels/qzUaePlateConverters.h).
extern const std::map<std::int32_t, QzLabelConverter> kPlateColorConverters;
// 20 -> uaePlateCodeFromText (labels/qzUaePlateConverters.h).
extern const std::map<std::int32_t, QzPlateCodeConverter> kPlateCodeConverters;

#endif  // QZ_LABELS_QZLABELCONVERTERS_H_
