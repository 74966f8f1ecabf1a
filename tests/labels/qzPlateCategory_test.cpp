/*
 * Pins how a plate label becomes a category in each country's vocabulary. A converter tries its
 * country's keyword rows in order, takes the category of the first keyword found anywhere in the
 * label, and falls back to "NA". The per-country tests send labels through expectCategories, while
 * the last two tests read the keyword rows directly and check the order and the clashes on which
 * that result depends. Adding a keyword therefore means updating its table's row count here as
 * well as the label cases.
 */
#include "labels/qzPlateCategory.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "labels/qzCategoryKeywordData.h"
#include "labels/qzLabelTables.h"

namespace {

using QzCategoryFn = std::string (*)(std::string);

struct Case {
  const char* label;
  const char* category;
};

// Goes on after a mismatch, so one run reports all the wrong labels of a list. The message carries
// the converter's name because failures are reported at the line in this helper, whichever test
// called it.
void expectCategories(const char* converter, QzCategoryFn convert,
                      std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(convert(c.label), c.category) << converter << " of \"" << c.label << "\"";
  }
}

struct Converter {
  const char* name;
  QzCategoryFn convert;
};

// Used by UnmappableLabelsGiveNaUnderEveryTable; a converter missing from this list goes without
// that check.
const Converter kConverters[] = {
    {"uae", uaePlateCategoryForType},       {"qatar", qatarPlateCategoryForType},
    {"iraq", iraqPlateCategoryForType},     {"saudi", saudiPlateCategoryForType},
    {"taiwan", taiwanPlateCategoryForType}, {"kuwait", kuwaitPlateCategoryForType},
};

TEST(QzPlateCategory, UnmappableLabelsGiveNaUnderEveryTable) {
  // The lower-case labels show that letter case counts: "kwt_taxi_0" gives "NA" even for Kuwait,
  // where "KWT_TAXI_0" gives "TAXI". "NA" comes back as "NA" because it holds no keyword.
  const char* const labels[] = {"",           "!",         "NA",   "NOT_PLATE", "dipl",
                                "kwt_taxi_0", "qat_pol_1", "taxi", " "};
  for (const Converter& c : kConverters) {
    for (const char* label : labels) {
      EXPECT_EQ(c.convert(label), "NA") << c.name << " of \"" << label << "\"";
    }
  }
}

// TRA, TRF and TRL labels have three different categories, so a keyword cut down to TR could not
// tell them apart. In "PRV_POL" both parts match, but POL sorts before PRV, so its row is reached
// first and gives "POLICE", just as for "POL_PRV".
TEST(QzPlateCategory, Uae) {
  expectCategories("uae", uaePlateCategoryForType,
                   {
                       {"DU_TAX_3", "TAXI"},
                       {"AZ_TRA_0", "TRANSPORT"},
                       {"DU_TRF_0", "TRANSFER"},
                       {"AZ_TRL_0", "TRAILER"},
                       {"AZ_TEST_0", "TESTING"},
                       {"AZ_LRN_0", "LEARNING"},
                       {"GOV_5", "GOVERNMENT"},
                       {"ARMY_1", "ARMY"},
                       {"Other_0", "OTHER"},
                       {"Other_2", "OTHER"},
                       {"RK_Other_1", "OTHER"},
                       {"DIPCC_0", "DIPLOMATIC"},
                       {"DIPIO_3", "DIPLOMATIC"},
                       {"DIP_11", "DIPLOMATIC"},
                       {"DU_PRV_15", "PRIVATE"},
                       {"SH_HIRE_2", "HIRE"},
                       {"DU_COM_1", "COMMERCIAL"},
                       {"AJ_EXP_2", "EXPORT"},
                       {"FU_MOTO_2", "MOTO"},
                       {"RK_POL_1", "POLICE"},
                       // Letter case counts: the keyword is "Other".
                       {"OTHER_0", "NA"},
                       {"other_0", "NA"},
                       // The whole-country classes of the Gulf table name no plate kind.
                       {"QAT", "NA"},
                       {"SAU", "NA"},
                       {"EGY", "NA"},
                       // Two keywords: the one first in byte order wins, wherever it stands.
                       {"PRV_POL", "POLICE"},
                       {"POL_PRV", "POLICE"},
                       {"TRL_TRA", "TRANSPORT"},
                       {"Other_TAX", "OTHER"},
                   });
}

// The number can decide the category here: POL_1 and POL_2 give "POLICE_BIKE", POL_3 and POL_4
// give "POLICE", and ISF_1 differs from ISF_2. Because a keyword matches anywhere, "QAT_POL_12"
// contains POL_1 and counts as a bike as well; keep this in mind when numbering labels above 9.
TEST(QzPlateCategory, Qatar) {
  expectCategories("qatar", qatarPlateCategoryForType,
                   {
                       {"QAT_ARM_1", "QAF"},
                       {"QAT_ARM_2", "QAF"},
                       {"QAT_AMIRI_2", "QAG"},
                       {"QAT_UNO_1", "UN"},
                       {"QAT_UE_1", "EXPERIMENT"},
                       {"QAT_MOTO_2", "PRIVATE_BIKE"},
                       {"QAT_TEMP_1", "TEMP_TRANS"},
                       {"QAT_ISF_1", "ISF_BIKE"},
                       {"QAT_ISF_2", "ISF"},
                       {"QAT_ISF_4", "ISF"},
                       {"QAT_POL_1", "POLICE_BIKE"},
                       {"QAT_POL_2", "POLICE_BIKE"},
                       {"QAT_POL_3", "POLICE"},
                       {"QAT_POL_4", "POLICE"},
                       {"QAT_TRK_1", "TRANSPORT"},
                       {"QAT_TAXI_3", "TAXI"},
                       {"QAT_PUB_2", "PUBLIC_TRANS"},
                       {"QAT_DLR_1", "DEALER"},
                       {"QAT_AIR_1", "AIRPORT"},
                       {"QAT_EQP_1", "EQUIPMENT"},
                       {"QAT_ROYAL_1", "ROYAL"},
                       {"QAT_LIMO_1", "LIMO"},
                       {"QAT_PRV_9", "PRIVATE"},
                       // Substring, not whole word.
                       {"QAT_POL_12", "POLICE_BIKE"},
                       // "AIR" sorts before "ARM".
                       {"QAT_ARM_AIR", "AIRPORT"},
                   });
}

// Nine cases give nine different categories from a table of nine rows, so each keyword row is
// reached once.
TEST(QzPlateCategory, Iraq) {
  expectCategories("iraq", iraqPlateCategoryForType,
                   {
                       {"IRQ_TEMP_2", "TEMPORARY"},
                       {"IRQ_DIPL_1", "DIPLOMATIC"},
                       {"IRQ_AGRO_3", "AGRO"},
                       {"IRQ_HIRE_2", "HIRE"},
                       {"IRQ_TRUCKS_4", "TRUCKS"},
                       {"IRQ_GOVERNMENT_6", "GOVERNMENT"},
                       {"IRQ_BORDER_5", "BORDER"},
                       {"IRQ_ARMY_1", "ARMY"},
                       {"IRQ_PRIVATE_1", "PRIVATE"},
                   });
}

// The number in front does not separate "4_DIPL" from "11_DIPL"; the text behind it decides.
// PUBLIC alone would not do as a keyword, since "PUBLIC_TRANSPORT" and "PUBLIC_WORKS" are
// different categories. TAXI and BUS fold into one category, and TRUCK matches no keyword.
TEST(QzPlateCategory, Saudi) {
  expectCategories("saudi", saudiPlateCategoryForType,
                   {
                       {"27_TAXI", "PUBLIC_TRANSPORT"},
                       {"31_BUS", "PUBLIC_TRANSPORT"},
                       {"10_PUBLIC_TRANSPORT", "PUBLIC_TRANSPORT"},
                       {"32_MOTO", "PRIVATE"},
                       {"40_PRIVATE", "PRIVATE"},
                       {"11_DIPL", "DIPLOMATIC"},
                       {"4_DIPL", "DIPLOMATIC"},
                       {"19_TEMP", "TEMPORARY"},
                       {"13_CUSTOM", "CUSTOM"},
                       {"9_COMMERCIAL", "COMMERCIAL"},
                       {"20_PUBLIC_WORKS", "PUBLIC_WORKS"},
                       {"23_TRUCK", "NA"},
                       {"26_TRUCK", "NA"},
                   });
}

// "TWN_NA" gets "NA" by matching no keyword, just like an unknown label, so the result cannot tell
// the two apart.
TEST(QzPlateCategory, Taiwan) {
  expectCategories("taiwan", taiwanPlateCategoryForType,
                   {
                       {"TWN_MACH", "HEAVY"},
                       {"TWN_DIPL", "DIPLOMATIC"},
                       {"TWN_ARMY", "ARMY"},
                       {"TWN_TEST", "TEST"},
                       {"TWN_TEMP", "TEMP"},
                       {"TWN_NA", "NA"},
                   });
}

// Category names are not unified between countries: a TEMP label gives "TEMP" here and for Taiwan
// but "TEMPORARY" for Iraq and Saudi, and a TAXI label gives "TAXI" here but "PUBLIC_TRANSPORT"
// for Saudi.
TEST(QzPlateCategory, Kuwait) {
  expectCategories("kuwait", kuwaitPlateCategoryForType,
                   {
                       {"KWT_DIPL_0", "DIPLOMATIC"},
                       {"KWT_FOREIGN_3", "FOREIGN"},
                       {"KWT_AIRPORT_0", "AIRPORT"},
                       {"KWT_PUBLIC_0", "PUBLIC"},
                       {"KWT_PUBLIC_2", "PUBLIC"},
                       {"KWT_HEAVY_1", "HEAVY"},
                       {"KWT_MOTO_0", "MOTO"},
                       {"KWT_TEMP_2", "TEMP"},
                       {"KWT_BORDER_5", "BORDER"},
                       {"KWT_POLICE_2", "POLICE"},
                       {"KWT_GOVERNMENT_3", "GOVERNMENT"},
                       {"KWT_TAXI_0", "TAXI"},
                       {"KWT_PRIVATE_10", "PRIVATE"},
                       {"KWT_ARMY_1", "ARMY"},
                   });
}

// The keyword rows are tried in the order listed, so they must be in ascending byte order and
// unique; the counts are those of the label documentation.
TEST(QzPlateCategory, KeywordRowsAreUniqueAndInByteOrder) {
  struct Rows {
    const char* name;
    const QzKeywordCategory* begin;
    const QzKeywordCategory* end;
    // A literal, so a lost or added row is noticed even when the remaining rows are still in
    // order.
    std::size_t count;
  };
  const Rows tables[] = {
      {"uae", std::begin(kUaeCategoryKeywordRows), std::end(kUaeCategoryKeywordRows), 16},
      {"qatar", std::begin(kQatarCategoryKeywordRows), std::end(kQatarCategoryKeywordRows), 28},
      {"iraq", std::begin(kIraqCategoryKeywordRows), std::end(kIraqCategoryKeywordRows), 9},
      {"saudi", std::begin(kSaudiCategoryKeywordRows), std::end(kSaudiCategoryKeywordRows), 10},
      {"taiwan", std::begin(kTaiwanCategoryKeywordRows), std::end(kTaiwanCategoryKeywordRows), 5},
      {"kuwait", std::begin(kKuwaitCategoryKeywordRows), std::end(kKuwaitCategoryKeywordRows), 13},
  };
  for (const Rows& t : tables) {
    EXPECT_EQ(static_cast<std::size_t>(t.end - t.begin), t.count) << t.name;
    // Starts at the second row so that row[-1] exists. The strict comparison rules out repeats as
    // well as wrong order, and checking neighbours is enough for the whole table. Without the
    // std::string wrappers the pointers would be compared, not the text.
    for (const QzKeywordCategory* row = t.begin + 1; row < t.end; ++row) {
      EXPECT_LT(std::string(row[-1].keyword), std::string(row->keyword))
          << t.name << " row " << (row - t.begin);
    }
  }
}

// Every class label of a country's classifiers holds at most one keyword of the country's
// table (or several with one category), so its category does not depend on the walk order.
TEST(QzPlateCategory, ClassLabelsHoldNoConflictingKeywords) {
  struct Table {
    const char* name;
    const QzKeywordCategory* begin;
    const QzKeywordCategory* end;
    std::int32_t country;
  };
  // Taiwan is left out because country 6 has no table in either map walked below. Country 28 needs
  // no row: it has no plate-type table, and its Gulf table is the same array as that of country
  // 20.
  const Table tables[] = {
      {"uae", std::begin(kUaeCategoryKeywordRows), std::end(kUaeCategoryKeywordRows), 20},
      {"qatar", std::begin(kQatarCategoryKeywordRows), std::end(kQatarCategoryKeywordRows), 32},
      {"iraq", std::begin(kIraqCategoryKeywordRows), std::end(kIraqCategoryKeywordRows), 51},
      {"saudi", std::begin(kSaudiCategoryKeywordRows), std::end(kSaudiCategoryKeywordRows), 35},
      {"kuwait", std::begin(kKuwaitCategoryKeywordRows), std::end(kKuwaitCategoryKeywordRows), 52},
  };
  for (const Table& t : tables) {
    for (const QzLabelTableMap* map : {&kPlateTypeLabelsByCountry, &kGulfClassLabelsByCountry}) {
      const QzLabelTable* labels = findLabelTable(*map, t.country);
      // A missing table is normal here: Iraq, for example, has plate types but no Gulf table.
      if (labels == nullptr) continue;
      for (std::size_t i = 0; i < labels->size; ++i) {
        const std::string label = labels->labels[i];
        // Reset for each label, since keywords clash only within one label.
        const char* found = nullptr;
        for (const QzKeywordCategory* row = t.begin; row < t.end; ++row) {
          // The rows are searched directly because the converter would reveal only the first
          // match. A label such as "PRV_POL" would match the POL row and then the PRV row, and
          // fail with "POLICE" against "PRIVATE".
          if (label.find(row->keyword) == std::string::npos) continue;
          if (found != nullptr) {
            EXPECT_STREQ(found, row->category) << t.name << " label " << label;
          }
          // Holds the latest match, so three or more matches are compared in a chain; if each
          // neighbouring pair agrees, they all do.
          found = row->category;
        }
      }
    }
  }
}

}  // namespace
