// The constant tables of the per-country text rules (data file qzTextRuleData.cpp, transcribed
// by tools/transcribe/transcribe_text_rules.py). The rules build their lookup maps from them.
#ifndef QZ_POSTPROCESS_QZTEXTRULEDATA_H_
#define QZ_POSTPROCESS_QZTEXTRULEDATA_H_

// One British plate layout: 'L' a letter, '1' a digit; the weight breaks ties between layouts
// that fit a text equally well; mayHoldI tells whether the layout may carry the letter I.
struct QzBritishPlatePattern {
  const char* pattern;
  float weight;
  bool mayHoldI;
};

// A Latin capital and the Arabic letter it stands for on a two-script plate.
struct QzLetterPair {
  char32_t latin;
  char32_t arabic;
};

// A character and the word it names (a plate type or a province).
struct QzCharacterWord {
  char32_t codePoint;
  const char* word;
};

extern const QzBritishPlatePattern kBritishPlatePatterns[20];
extern const QzLetterPair kSaudiLatinToArabic[17];
extern const QzLetterPair kEgyptLatinToArabic[17];
extern const QzLetterPair kIraqLatinToArabic[17];
extern const QzCharacterWord kTaiwanPlateTypes[7];
extern const QzCharacterWord kChinaProvinces[31];

#endif  // QZ_POSTPROCESS_QZTEXTRULEDATA_H_
