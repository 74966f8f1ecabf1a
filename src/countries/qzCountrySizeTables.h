// Per-country class counts and ranks, keyed by country id (data; transcribed once
// from the engine's country table). A country without a row has no entry: each
// reader applies its own default (37 for the alphabet size, 1 for the class counts).
// Inline constants, built at load and never written.
#ifndef QZ_COUNTRIES_QZCOUNTRYSIZETABLES_H_
#define QZ_COUNTRIES_QZCOUNTRYSIZETABLES_H_

#include <array>
#include <cstdint>
#include <map>

using QzCountrySizeMap = std::map<int32_t, int32_t>;

// Number of classes of the country's OCR alphabet (35 rows).
inline const QzCountrySizeMap kOcrAlphabetSizes = {
    {1, 36},    // India
    {3, 42},    // Europe
    {4, 24},    // Russia
    {5, 136},   // China
    {6, 44},    // Taiwan
    {11, 80},   // SouthKorea
    {13, 36},   // GreatBritain
    {14, 40},   // Germany
    {15, 34},   // Mexico
    {16, 34},   // Vietnam
    {17, 35},   // France
    {19, 25},   // Israel
    {21, 270},  // Japan
    {24, 40},   // Belarus
    {29, 56},   // Ukraine
    {30, 57},   // KUBR
    {31, 36},   // Poland
    {32, 24},   // Qatar
    {33, 154},  // Thailand
    {35, 55},   // SaudiArabia
    {36, 55},   // Egypt
    {37, 40},   // Finland
    {38, 36},   // Uzbekistan
    {39, 38},   // Italy
    {41, 36},   // Mongolia
    {42, 36},   // Slovenia
    {43, 35},   // CzechRepublic
    {44, 35},   // Monaco
    {46, 36},   // Austria
    {47, 110},  // Bangladesh
    {50, 40},   // Sweden
    {51, 64},   // Iraq
    {52, 21},   // Kuwait
    {53, 34},   // HongKong
    {57, 35},   // Luxembourg
};

// Number of state or region classes of the advanced-feature classifier (12 rows).
inline const QzCountrySizeMap kRegionLabelCounts = {
    {2, 53},    // USA
    {3, 18},    // Europe
    {8, 13},    // Canada
    {14, 5},    // Germany
    {15, 33},   // Mexico
    {20, 12},   // UAE
    {25, 100},  // NorthAmerica
    {28, 12},   // MiddleEast
    {30, 5},    // KUBR
    {33, 4},    // Thailand
    {53, 4},    // HongKong
    {54, 4},    // Macau
};

// Number of plate-type classes of the plate-type recognizer (5 rows).
inline const QzCountrySizeMap kPlateTypeLabelCounts = {
    {20, 168},  // UAE
    {32, 52},   // Qatar
    {35, 34},   // SaudiArabia
    {51, 41},   // Iraq
    {52, 48},   // Kuwait
};

// Number of classes of the Gulf multi-feature recognizer (5 rows).
inline const QzCountrySizeMap kGulfLabelCounts = {
    {20, 202},  // UAE
    {28, 202},  // MiddleEast
    {32, 202},  // Qatar
    {35, 202},  // SaudiArabia
    {52, 202},  // Kuwait
};

// Maximum rank per advanced feature: index 0 country of origin, 1 state or region,
// 2 plate type. The maximum-rank query caps the answer at 5.
inline const std::array<QzCountrySizeMap, 3> kAdvFeatureMaxRanks = {{
    {{2, 1},
     {3, 14},
     {8, 1},
     {15, 1},
     {20, 12},
     {25, 3},
     {28, 12},
     {30, 4},
     {33, 3},
     {53, 3},
     {54, 3}},
    {{2, 53}, {5, 31}, {8, 13}, {14, 4}, {15, 33}, {20, 7}, {25, 100}, {28, 7}, {51, 19}},
    {{6, 6}, {20, 169}, {28, 169}, {32, 52}, {35, 33}, {51, 40}, {52, 47}},
}};

// The country's row of `map`, or `fallback` for a country without one.
inline int32_t countrySizeOr(const QzCountrySizeMap& map, int32_t country, int32_t fallback) {
  const auto it = map.find(country);
  return it == map.end() ? fallback : it->second;
}

// The OCR alphabet size C of a country: its row of kOcrAlphabetSizes, else 37.
inline int32_t ocrAlphabetSize(int32_t country) {
  return countrySizeOr(kOcrAlphabetSizes, country, 37);
}

#endif  // QZ_COUNTRIES_QZCOUNTRYSIZETABLES_H_
