// Keyword rows of the plate category converters, transcribed from the label documentation.
// Each converter builds its keyword table from its rows on first use; the rows are listed in
// ascending byte order of the keywords, which is the order the converter tries them in.
#ifndef QZ_LABELS_QZCATEGORYKEYWORDDATA_H_
#define QZ_LABELS_QZCATEGORYKEYWORDDATA_H_

// clang-format off
struct QzKeywordCategory {
  const char* keyword;
  const char* category;
};

// 16 rows.
constexpr QzKeywordCategory kUaeCategoryKeywordRows[] = {
    {"ARMY", "ARMY"},
    {"COM", "COMMERCIAL"},
    {"DIP", "DIPLOMATIC"},
    {"EXP", "EXPORT"},
    {"GOV", "GOVERNMENT"},
    {"HIRE", "HIRE"},
    {"LRN", "LEARNING"},
    {"MOTO", "MOTO"},
    {"Other", "OTHER"},
    {"POL", "POLICE"},
    {"PRV", "PRIVATE"},
    {"TAX", "TAXI"},
    {"TEST", "TESTING"},
    {"TRA", "TRANSPORT"},
    {"TRF", "TRANSFER"},
    {"TRL", "TRAILER"},
};

// 28 rows.
constexpr QzKeywordCategory kQatarCategoryKeywordRows[] = {
    {"AIR", "AIRPORT"},
    {"AMIRI", "QAG"},
    {"ARM", "QAF"},
    {"COM", "COMMERCIAL"},
    {"DIP", "DIPLOMATIC"},
    {"DLR", "DEALER"},
    {"EQP", "EQUIPMENT"},
    {"EXP", "EXPORT"},
    {"GOV", "GOVERNMENT"},
    {"LIMO", "LIMO"},
    {"MOTO", "PRIVATE_BIKE"},
    {"PRV", "PRIVATE"},
    {"PUB", "PUBLIC_TRANS"},
    {"QAT_ISF_1", "ISF_BIKE"},
    {"QAT_ISF_2", "ISF"},
    {"QAT_ISF_3", "ISF"},
    {"QAT_ISF_4", "ISF"},
    {"QAT_POL_1", "POLICE_BIKE"},
    {"QAT_POL_2", "POLICE_BIKE"},
    {"QAT_POL_3", "POLICE"},
    {"QAT_POL_4", "POLICE"},
    {"ROYAL", "ROYAL"},
    {"TAXI", "TAXI"},
    {"TEMP", "TEMP_TRANS"},
    {"TRK", "TRANSPORT"},
    {"TRL", "TRAILER"},
    {"UE", "EXPERIMENT"},
    {"UNO", "UN"},
};

// 9 rows.
constexpr QzKeywordCategory kIraqCategoryKeywordRows[] = {
    {"AGRO", "AGRO"},
    {"ARMY", "ARMY"},
    {"BORDER", "BORDER"},
    {"DIPL", "DIPLOMATIC"},
    {"GOVERNMENT", "GOVERNMENT"},
    {"HIRE", "HIRE"},
    {"PRIVATE", "PRIVATE"},
    {"TEMP", "TEMPORARY"},
    {"TRUCKS", "TRUCKS"},
};

// 10 rows.
constexpr QzKeywordCategory kSaudiCategoryKeywordRows[] = {
    {"BUS", "PUBLIC_TRANSPORT"},
    {"COMMERCIAL", "COMMERCIAL"},
    {"CUSTOM", "CUSTOM"},
    {"DIPL", "DIPLOMATIC"},
    {"MOTO", "PRIVATE"},
    {"PRIVATE", "PRIVATE"},
    {"PUBLIC_TRANSPORT", "PUBLIC_TRANSPORT"},
    {"PUBLIC_WORKS", "PUBLIC_WORKS"},
    {"TAXI", "PUBLIC_TRANSPORT"},
    {"TEMP", "TEMPORARY"},
};

// 5 rows.
constexpr QzKeywordCategory kTaiwanCategoryKeywordRows[] = {
    {"ARMY", "ARMY"},
    {"DIPL", "DIPLOMATIC"},
    {"MACH", "HEAVY"},
    {"TEMP", "TEMP"},
    {"TEST", "TEST"},
};

// 13 rows.
constexpr QzKeywordCategory kKuwaitCategoryKeywordRows[] = {
    {"AIRPORT", "AIRPORT"},
    {"ARMY", "ARMY"},
    {"BORDER", "BORDER"},
    {"DIPL", "DIPLOMATIC"},
    {"FOREIGN", "FOREIGN"},
    {"GOVERNMENT", "GOVERNMENT"},
    {"HEAVY", "HEAVY"},
    {"MOTO", "MOTO"},
    {"POLICE", "POLICE"},
    {"PRIVATE", "PRIVATE"},
    {"PUBLIC", "PUBLIC"},
    {"TAXI", "TAXI"},
    {"TEMP", "TEMP"},
};
// clang-format on

#endif  // QZ_LABELS_QZCATEGORYKEYWORDDATA_H_
