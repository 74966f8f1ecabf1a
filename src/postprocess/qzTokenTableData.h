// The token tables of the Thai province and Bangladesh region rules (data file
// qzTokenTableData.cpp, transcribed by tools/transcribe/transcribe_token_tables.py).
#ifndef QZ_POSTPROCESS_QZTOKENTABLEDATA_H_
#define QZ_POSTPROCESS_QZTOKENTABLEDATA_H_

#include <cstdint>

// One token character of the OCR and the name it stands for, as code points (the first
// `length` entries of name). latinName is the Latin-letter name of a Bangladeshi region, null
// for a Thai province.
struct QzTokenName {
  char32_t token;
  char32_t name[16];
  uint8_t length;
  const char* latinName;
};

// Both tables are sorted by token, strictly increasing, for binary search.
extern const QzTokenName kThaiProvinces[77];
extern const QzTokenName kBangladeshRegions[66];

#endif  // QZ_POSTPROCESS_QZTOKENTABLEDATA_H_
