#include "labels/qzUaePlateConverters.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "labels/qzLabelTables.h"
#include "labels/qzUaePlateData.h"

namespace {

TEST(QzUaePlateColor, ColorOfEachPlateType) {
  struct Case {
    const char* label;
    const char* color;
  };
  const Case cases[] = {
      {"DU_TAX_3", "YELLOW"},
      {"DU_TAX_4", "YELLOW"},
      {"AZ_PRV_2", "BROWN"},
      {"DU_PRV_11", "BROWN"},
      {"AZ_PRV_3", "GREEN"},
      {"DU_TRL_1", "GREEN"},
      {"DU_TRA_0", "GREEN"},
      {"GOV_5", "BLUE"},
      {"Other_1", "BLUE"},
      {"ARMY_1", "RED"},
      {"SH_PRV_2", "WHITE"},
      {"UQ_PRV_8", "WHITE"},
      {"DU_PRV_1", "WHITE"},
      {"DU_LRN_0", "WHITE"},
      // In no list.
      {"DU_PRV_4", "NA"},
      {"DU_PRV_15", "NA"},
      {"AZ_PRV_0", "NA"},
      {"DU_POL_0", "NA"},
      {"DIP_3", "NA"},
      {"SH_EXP_0", "NA"},
      {"Other_2", "NA"},
      {"NOT_PLATE", "NA"},
      {"NA", "NA"},
      {"", "NA"},
      // Whole labels only, byte for byte.
      {"DU_TAX_0 ", "NA"},
      {"du_tax_0", "NA"},
      {"XDU_TAX_0", "NA"},
      {"DU_TAX", "NA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uaePlateColorForType(c.label), c.color) << "\"" << c.label << "\"";
  }
}

struct ColorList {
  const char* color;
  std::vector<std::string> labels;
};

template <std::size_t N>
std::vector<std::string> listOf(const char* const (&entries)[N]) {
  return std::vector<std::string>(std::begin(entries), std::end(entries));
}

std::set<std::string> uaeClassLabels() {
  std::set<std::string> labels;
  for (const QzLabelTableMap* map : {&kPlateTypeLabelsByCountry, &kGulfClassLabelsByCountry}) {
    const QzLabelTable& table = *findLabelTable(*map, 20);
    labels.insert(table.labels, table.labels + table.size);
  }
  return labels;
}

// The colour lists hold the counts of the label documentation, no label twice, every label in
// the list of its own colour, and only class labels of the UAE classifiers, except "DU_TRL_1",
// which no classifier produces.
TEST(QzUaePlateColor, ColorListsAreDisjointClassLabels) {
  const ColorList lists[] = {
      {"BLUE", listOf(kUaeBluePlateTypes)},   {"BROWN", listOf(kUaeBrownPlateTypes)},
      {"GREEN", listOf(kUaeGreenPlateTypes)}, {"RED", listOf(kUaeRedPlateTypes)},
      {"WHITE", listOf(kUaeWhitePlateTypes)}, {"YELLOW", listOf(kUaeYellowPlateTypes)},
  };
  const std::size_t counts[] = {20, 5, 19, 10, 74, 6};
  const std::set<std::string> classLabels = uaeClassLabels();
  std::set<std::string> seen;
  for (std::size_t i = 0; i < std::size(lists); ++i) {
    const ColorList& list = lists[i];
    EXPECT_EQ(list.labels.size(), counts[i]) << list.color;
    for (const std::string& label : list.labels) {
      EXPECT_TRUE(seen.insert(label).second) << label << " stands in two lists";
      EXPECT_EQ(uaePlateColorForType(label), list.color) << label;
      if (label != "DU_TRL_1") {
        EXPECT_EQ(classLabels.count(label), 1u) << label << " is no UAE class label";
      }
    }
  }
  EXPECT_EQ(classLabels.count("DU_TRL_1"), 0u);
}

// Every entry of the rule lists names UAE class labels: a mistyped entry would silently turn a
// plate type's code into "NA".
TEST(QzUaePlateCode, RuleListsNameClassLabels) {
  const std::set<std::string> classLabels = uaeClassLabels();
  struct List {
    const char* name;
    std::vector<std::string> entries;
    std::size_t count;
    bool wholeLabel;
  };
  const List lists[] = {
      {"leading letters", listOf(kUaeLeadingLetterTypeEntries), 12, false},
      {"trailing letter", listOf(kUaeTrailingLetterTypeEntries), 2, false},
      {"first digit", listOf(kUaeFirstDigitTypeEntries), 15, true},
      {"two digits", listOf(kUaeTwoDigitTypeEntries), 4, true},
      {"one or two digits", listOf(kUaeOneOrTwoDigitTypeEntries), 1, true},
  };
  for (const List& list : lists) {
    EXPECT_EQ(list.entries.size(), list.count) << list.name;
    for (const std::string& entry : list.entries) {
      bool named = false;
      for (const std::string& label : classLabels) {
        named = named || (list.wholeLabel ? label == entry : label.find(entry) == 0);
      }
      EXPECT_TRUE(named) << list.name << ": " << entry;
    }
  }
  EXPECT_EQ(std::size(kUaeTwoDigitCodeEntries), 25u);
}

struct CodeCase {
  const char* label;
  const char* text;
  const char* code;
};

// The UAE registry row allows at most 7 plate characters.
constexpr std::int32_t kUaeMaxChars = 7;

TEST(QzUaePlateCode, CodeCutFromThePlateText) {
  const CodeCase cases[] = {
      // Too short for any rule.
      {"DU_PRV_3", "", "NA"},
      {"DU_PRV_3", "A", "NA"},
      {"AZ_PRV_2", "1", "NA"},
      {"RK_PRV_5", "A", "NA"},
      // Leading letters: every label containing "DU_PRV", "UQ_PRV", "RK_PRV_3", ...
      {"DU_PRV_3", "A12345", "A"},
      {"DU_PRV_3", "AB1234", "AB"},
      {"DU_PRV_3", "1AB234", "NA"},
      {"DU_PRV_10", "AB12", "AB"},
      {"DU_PRV_15", "K1234", "K"},
      {"UQ_PRV_8", "XY123", "XY"},
      {"FU_PRV_2", "B123", "B"},
      {"AJ_PRV_0", "12345", "NA"},
      {"RK_PRV_31", "C123", "C"},
      {"XDU_PRV", "DE12", "DE"},
      {"DU_PRV_3", "ABC123", "AB"},
      // A two-byte letter is two non-digit bytes.
      {"DU_PRV_3", u8"\u0627123", u8"\u0627"},
      // Trailing letter.
      {"RK_PRV_5", "12345A", "A"},
      {"AJ_PRV_5", "1234B", "B"},
      {"RK_PRV_5", "A12345", "NA"},
      // First digit: whole labels only.
      {"AZ_PRV_1", "12345", "1"},
      {"AZ_PRV_1", "A1234", "NA"},
      {"SH_PRV_2", "5ABC", "5"},
      {"AZ_TRA_0", "71234", "7"},
      {"AZ_TRA_0", "A7123", "NA"},
      // Two digits.
      {"AZ_PRV_11", "12345", "12"},
      {"AZ_PRV_16", "12345", "12"},
      {"AZ_PRV_17", "99123", "99"},
      {"AZ_PRV_16", "1A234", "NA"},
      {"AZ_PRV_16", "A1234", "NA"},
      // One or two digits: a listed two-digit code only on a plate of full length.
      {"AZ_PRV_2", "1212345", "12"},
      {"AZ_PRV_2", "1512345", "15"},
      {"AZ_PRV_2", "5012345", "50"},
      {"AZ_PRV_2", "2412345", "24"},
      {"AZ_PRV_2", "121234", "NA"},
      {"AZ_PRV_2", "12123456", "NA"},
      {"AZ_PRV_2", "3012345", "3"},
      {"AZ_PRV_2", "3512345", "3"},
      {"AZ_PRV_2", "2512345", "2"},
      {"AZ_PRV_2", "0512345", "0"},
      {"AZ_PRV_2", "1A23456", "1"},
      {"AZ_PRV_2", "A123456", "NA"},
      // In no list, whatever the text.
      {"AZ_PRV_10", "12345", "NA"},
      {"AZ_PRV_14", "12345", "NA"},
      {"SH_PRV_0", "A12345", "NA"},
      {"DU_TAX_0", "A12345", "NA"},
      {"NA", "12345", "NA"},
      {"", "A12345", "NA"},
      {"AZ_PRV_1 ", "12345", "NA"},
      {"az_prv_1", "12345", "NA"},
  };
  for (const CodeCase& c : cases) {
    EXPECT_EQ(uaePlateCodeForMaxChars(c.label, c.text, kUaeMaxChars), c.code)
        << c.label << " / \"" << c.text << "\"";
  }
}

TEST(QzUaePlateCode, TwoDigitCodeNeedsTheGivenMaximumLength) {
  EXPECT_EQ(uaePlateCodeForMaxChars("AZ_PRV_2", "121234", 6), "12");
  EXPECT_EQ(uaePlateCodeForMaxChars("AZ_PRV_2", "1212345", 6), "NA");
  EXPECT_EQ(uaePlateCodeForMaxChars("AZ_PRV_2", "12", -1), "NA");
}

// The public converter reads the maximum length from the country registry.
TEST(QzUaePlateCode, UsesTheRegistryMaximumOfTheUae) {
  const CodeCase cases[] = {
      // clang-format off
      {"AZ_PRV_2", "1212345", "12"},
      {"AZ_PRV_2", "121234", "NA"},
      {"AZ_PRV_2", "12123456", "NA"},
      {"DU_PRV_3", "AB1234", "AB"},
      {"DU_PRV_3", "A", "NA"},
      // clang-format on
  };
  for (const CodeCase& c : cases) {
    EXPECT_EQ(uaePlateCodeFromText(c.label, c.text), c.code)
        << c.label << " / \"" << c.text << "\"";
  }
}

}  // namespace
