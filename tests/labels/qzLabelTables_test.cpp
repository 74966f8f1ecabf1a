/*
 * Pins the class label tables, which turn a country number and a class index into a label. The
 * tests start with the countries in each map, go on to the arrays behind them and the form of the
 * labels, then check the label at chosen indices and the lookups that must find nothing. Expected
 * values stand here as literals, so moving, adding or renaming a class can mean changing rows here
 * too. The tests change no shared state and can run in any order.
 */
#include "labels/qzLabelTables.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "qzLabelTestUtil.h"

namespace {

// Copies the classes from first up to but not including end, so labelsOf(na, 2, 15) gives the 13
// classes 2 to 14. Copying into strings makes vector comparisons go by text, not by pointer. The
// range is not checked: end must not exceed table.size.
std::vector<std::string> labelsOf(const QzLabelTable& table, std::size_t first, std::size_t end) {
  return std::vector<std::string>(table.labels + first, table.labels + end);
}

struct NamedMap {
  const char* name;
  // Being a reference, it is bound without reading the map, so kAllMaps does not depend on the
  // order in which static objects are set up.
  const QzLabelTableMap& map;
};

const NamedMap kAllMaps[] = {
    {"kPlateTypeLabelsByCountry", kPlateTypeLabelsByCountry},
    {"kUaeClassLabelsByCountry", kUaeClassLabelsByCountry},
    {"kGulfClassLabelsByCountry", kGulfClassLabelsByCountry},
    {"kRegionLabelsByCountry", kRegionLabelsByCountry},
};

// The key sets are compared whole, so a country too many fails just like a missing one. Country
// 51, for example, may appear in the plate-type map alone.
TEST(QzLabelTables, MapsHoldExactlyTheirCountries) {
  struct Case {
    const char* name;
    const QzLabelTableMap& map;
    std::set<std::int32_t> countries;
  };
  const Case cases[] = {
      {"plate type", kPlateTypeLabelsByCountry, {20, 32, 35, 51, 52}},
      {"uae class", kUaeClassLabelsByCountry, {20, 28}},
      {"gulf", kGulfClassLabelsByCountry, {20, 28, 32, 35, 52}},
      {"region", kRegionLabelsByCountry, {2, 3, 8, 14, 15, 20, 25, 28, 30, 33, 53, 54}},
  };
  for (const Case& c : cases) EXPECT_EQ(keysOf(c.map), c.countries) << c.name;
}

TEST(QzLabelTables, SharedTablesAreTheSameArray) {
  struct Case {
    const char* name;
    const QzLabelTableMap& map;
    std::int32_t country;
    // Compared by address, so a copy with the same text would fail. Countries 20, 28, 32, 35 and
    // 52 share one Gulf array: an edit to it changes the classes of all five.
    const char* const* table;
  };
  const Case cases[] = {
      {"uae class 20", kUaeClassLabelsByCountry, 20, kGulfPlateClassLabels},
      {"uae class 28", kUaeClassLabelsByCountry, 28, kGulfPlateClassLabels},
      {"gulf 20", kGulfClassLabelsByCountry, 20, kGulfPlateClassLabels},
      {"gulf 28", kGulfClassLabelsByCountry, 28, kGulfPlateClassLabels},
      {"gulf 32", kGulfClassLabelsByCountry, 32, kGulfPlateClassLabels},
      {"gulf 35", kGulfClassLabelsByCountry, 35, kGulfPlateClassLabels},
      {"gulf 52", kGulfClassLabelsByCountry, 52, kGulfPlateClassLabels},
      {"plate type 20", kPlateTypeLabelsByCountry, 20, kUaePlateTypeLabels},
      {"plate type 32", kPlateTypeLabelsByCountry, 32, kQatarPlateTypeLabels},
      {"plate type 35", kPlateTypeLabelsByCountry, 35, kSaudiPlateTypeLabels},
      {"plate type 51", kPlateTypeLabelsByCountry, 51, kIraqPlateTypeLabels},
      {"plate type 52", kPlateTypeLabelsByCountry, 52, kKuwaitPlateTypeLabels},
      {"region 2", kRegionLabelsByCountry, 2, kUsaRegionLabels},
      {"region 3", kRegionLabelsByCountry, 3, kEuropeRegionLabels},
      {"region 8", kRegionLabelsByCountry, 8, kCanadaRegionLabels},
      {"region 14", kRegionLabelsByCountry, 14, kGermanyRegionLabels},
      {"region 15", kRegionLabelsByCountry, 15, kMexicoRegionLabels},
      {"region 20", kRegionLabelsByCountry, 20, kGulfRegionLabels},
      {"region 25", kRegionLabelsByCountry, 25, kNorthAmericaRegionLabels},
      {"region 28", kRegionLabelsByCountry, 28, kGulfRegionLabels},
      {"region 30", kRegionLabelsByCountry, 30, kKubrRegionLabels},
      {"region 33", kRegionLabelsByCountry, 33, kThailandRegionLabels},
      {"region 53", kRegionLabelsByCountry, 53, kHongKongRegionLabels},
      {"region 54", kRegionLabelsByCountry, 54, kHongKongRegionLabels},
  };
  for (const Case& c : cases) {
    const QzLabelTable* table = findLabelTable(c.map, c.country);
    ASSERT_NE(table, nullptr) << c.name;
    EXPECT_EQ(table->labels, c.table) << c.name;
  }
}

TEST(QzLabelTables, EveryLabelIsPlainAsciiAndUniqueInItsTable) {
  // regex_match must cover the whole label and the plus needs at least one character, so an empty
  // label or one with a space fails. The exclamation mark is allowed because "!" is itself class 0
  // in several tables.
  const std::regex form("[A-Za-z0-9_!]+");
  for (const NamedMap& m : kAllMaps) {
    for (const auto& [country, table] : m.map) {
      // A fresh set for each table: a label may occur in several tables, as "NOT_PLATE" does in
      // the Gulf and North America tables, but not twice in one.
      std::set<std::string> seen;
      for (std::size_t i = 0; i < table.size; ++i) {
        const std::string label = table.labels[i];
        EXPECT_TRUE(std::regex_match(label, form)) << m.name << " " << country << " class " << i;
        EXPECT_TRUE(seen.insert(label).second)
            << m.name << " " << country << " repeats " << label << " at class " << i;
      }
    }
  }
}

// Class indices the networks rely on, including the places where the class order does not
// follow the labels' own numbering: a sorted or renumbered table names these classes wrongly.
TEST(QzLabelTables, ClassesKeepTheNetworkOrder) {
  struct Case {
    const QzLabelTableMap& map;
    std::int32_t country;
    // Counts from 0. Some tables begin with "!", so Qatar's "QAT_ARM_1" is class 1, while Canada's
    // table begins with "CA_AB" at 0; no single offset fits them all.
    std::size_t classIndex;
    const char* label;
  };
  // In the Gulf table "AZ_PRV_16" at 186 comes before "AZ_PRV_12" at 187, and "DIP_8" at 193
  // before "DIP_4" at 197. Some rows also hold a table's last class, such as 167 for the UAE plate
  // types, one below the first index that must find nothing.
  const Case cases[] = {
      {kPlateTypeLabelsByCountry, 20, 0, "AZ_PRV_0"},
      {kPlateTypeLabelsByCountry, 20, 20, "DU_PRV_0"},
      {kPlateTypeLabelsByCountry, 20, 35, "DU_PRV_15"},
      {kPlateTypeLabelsByCountry, 20, 140, "DIPCC_0"},
      {kPlateTypeLabelsByCountry, 20, 167, "Other_2"},
      {kPlateTypeLabelsByCountry, 32, 0, "!"},
      {kPlateTypeLabelsByCountry, 32, 1, "QAT_ARM_1"},
      {kPlateTypeLabelsByCountry, 32, 51, "QAT_LIMO_1"},
      {kPlateTypeLabelsByCountry, 51, 0, "!"},
      {kPlateTypeLabelsByCountry, 51, 40, "IRQ_BORDER_5"},
      {kPlateTypeLabelsByCountry, 52, 0, "!"},
      {kPlateTypeLabelsByCountry, 52, 1, "KWT_PRIVATE_0"},
      {kPlateTypeLabelsByCountry, 52, 47, "KWT_BORDER_5"},
      {kPlateTypeLabelsByCountry, 35, 0, "!"},
      {kPlateTypeLabelsByCountry, 35, 1, "1_PRIVATE"},
      {kPlateTypeLabelsByCountry, 35, 31, "40_PRIVATE"},
      {kPlateTypeLabelsByCountry, 35, 32, "4_DIPL"},
      {kPlateTypeLabelsByCountry, 35, 33, "19_TEMP"},
      {kGulfClassLabelsByCountry, 20, 0, "!"},
      {kGulfClassLabelsByCountry, 20, 1, "NOT_PLATE"},
      {kGulfClassLabelsByCountry, 20, 48, "DU_PRV_0"},
      {kGulfClassLabelsByCountry, 20, 120, "RK_Other_0"},
      {kGulfClassLabelsByCountry, 20, 171, "QAT"},
      {kGulfClassLabelsByCountry, 20, 181, "EGY"},
      {kGulfClassLabelsByCountry, 20, 182, "AJ_PRV_6"},
      {kGulfClassLabelsByCountry, 20, 186, "AZ_PRV_16"},
      {kGulfClassLabelsByCountry, 20, 187, "AZ_PRV_12"},
      {kGulfClassLabelsByCountry, 20, 190, "AZ_PRV_11"},
      {kGulfClassLabelsByCountry, 20, 193, "DIP_8"},
      {kGulfClassLabelsByCountry, 20, 196, "DIP_11"},
      {kGulfClassLabelsByCountry, 20, 197, "DIP_4"},
      {kGulfClassLabelsByCountry, 20, 200, "DIP_7"},
      {kGulfClassLabelsByCountry, 20, 201, "UQ_PRV_8"},
      {kRegionLabelsByCountry, 8, 0, "CA_AB"},
      {kRegionLabelsByCountry, 8, 6, "CA_NT"},
      {kRegionLabelsByCountry, 15, 0, "MX_AGU"},
      {kRegionLabelsByCountry, 15, 4, "MX_CHH"},
      {kRegionLabelsByCountry, 15, 20, "MX_Other"},
      {kRegionLabelsByCountry, 2, 0, "!"},
      {kRegionLabelsByCountry, 2, 38, "US_Other"},
      {kRegionLabelsByCountry, 2, 47, "US_VI"},
      {kRegionLabelsByCountry, 25, 1, "NOT_PLATE"},
      {kRegionLabelsByCountry, 25, 7, "CA_NT"},
      {kRegionLabelsByCountry, 25, 8, "CA_NS"},
      {kRegionLabelsByCountry, 25, 19, "MX_CHP"},
      {kRegionLabelsByCountry, 25, 99, "MX_Other"},
      {kRegionLabelsByCountry, 14, 0, "!"},
      {kRegionLabelsByCountry, 14, 1, "0"},
      {kRegionLabelsByCountry, 14, 4, "3"},
      {kRegionLabelsByCountry, 20, 0, "AE_AZ"},
      {kRegionLabelsByCountry, 28, 2, "AE_DU"},
      {kRegionLabelsByCountry, 20, 7, "QAT"},
      {kRegionLabelsByCountry, 28, 11, "LBN"},
      {kRegionLabelsByCountry, 30, 1, "RUS"},
      {kRegionLabelsByCountry, 3, 1, "DEU"},
      {kRegionLabelsByCountry, 3, 17, "LUX"},
      {kRegionLabelsByCountry, 54, 2, "MAC"},
      {kRegionLabelsByCountry, 33, 3, "THA"},
  };
  for (const Case& c : cases) {
    const char* label = findClassLabel(c.map, c.country, c.classIndex);
    ASSERT_NE(label, nullptr) << "country " << c.country << " class " << c.classIndex;
    // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(label, c.label) << "country " << c.country << " class " << c.classIndex;
  }
}

// The North America table joins the three single-country tables in an order of its own; its
// parts must still hold exactly their country's labels.
TEST(QzLabelTables, NorthAmericaHoldsTheCanadaMexicoAndUsaLabels) {
  // Relies on all four countries having a region table, which MapsHoldExactlyTheirCountries
  // checks.
  const QzLabelTable& na = *findLabelTable(kRegionLabelsByCountry, 25);
  const QzLabelTable& ca = *findLabelTable(kRegionLabelsByCountry, 8);
  const QzLabelTable& mx = *findLabelTable(kRegionLabelsByCountry, 15);
  const QzLabelTable& us = *findLabelTable(kRegionLabelsByCountry, 2);

  // Drops order and repeats. Repeats are caught by EveryLabelIsPlainAsciiAndUniqueInItsTable
  // instead.
  auto asSet = [](const std::vector<std::string>& v) {
    return std::set<std::string>(v.begin(), v.end());
  };
  EXPECT_EQ(asSet(labelsOf(na, 2, 15)), asSet(labelsOf(ca, 0, ca.size)));
  // Mexico lies in two pieces, classes 15 to 46 and "MX_Other" at 99, which are joined before
  // comparing. The order differs too: the fifth label of this block, class 19, is "MX_CHP", but
  // the fifth in Mexico's own table is "MX_CHH".
  std::vector<std::string> naMexico = labelsOf(na, 15, 47);
  naMexico.push_back(na.labels[99]);
  EXPECT_EQ(asSet(naMexico), asSet(labelsOf(mx, 0, mx.size)));
  // The USA block must match in order as well. The "!" at the head of the USA table is skipped, so
  // USA class k is North America class k + 46: "US_Other" goes from 38 to 84.
  EXPECT_EQ(labelsOf(na, 47, 99), labelsOf(us, 1, us.size));

  // Of Canada only "CA_NT" and "CA_NS" swap places.
  std::vector<std::string> canada = labelsOf(na, 2, 15);
  // Positions 5 and 6 of the slice are classes 7 and 8. The swap puts "CA_NT" at 6, its index in
  // the Canada table.
  std::swap(canada[5], canada[6]);
  EXPECT_EQ(canada, labelsOf(ca, 0, ca.size));
}

TEST(QzLabelTables, LookupsOutsideTheTablesFindNothing) {
  struct Case {
    const char* name;
    const QzLabelTableMap& map;
    std::int32_t country;
    std::size_t classIndex;
  };
  // The first five cases miss on the country, the last five on the class index. Index 52 equals
  // the size of the Qatar table, so it catches a bounds check that is off by one. The largest
  // size_t value catches a check that adds one to the index, since the sum wraps to 0.
  const Case cases[] = {
      {"middle east has no plate-type table", kPlateTypeLabelsByCountry, 28, 0},
      {"taiwan has no plate-type table", kPlateTypeLabelsByCountry, 6, 0},
      {"china has no region table", kRegionLabelsByCountry, 5, 0},
      {"no country", kRegionLabelsByCountry, 59, 0},
      {"negative country", kGulfClassLabelsByCountry, -1, 0},
      {"one past the qatar table", kPlateTypeLabelsByCountry, 32, 52},
      {"one past the uae table", kPlateTypeLabelsByCountry, 20, 168},
      {"one past the gulf table", kGulfClassLabelsByCountry, 52, 202},
      {"one past the german table", kRegionLabelsByCountry, 14, 5},
      {"huge class index", kRegionLabelsByCountry, 25, static_cast<std::size_t>(-1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findClassLabel(c.map, c.country, c.classIndex), nullptr) << c.name;
  }
  // The table lookup must give null here, not a table of size 0: the label tests take null to mean
  // that a country has no table.
  EXPECT_EQ(findLabelTable(kPlateTypeLabelsByCountry, 28), nullptr);
}

}  // namespace
