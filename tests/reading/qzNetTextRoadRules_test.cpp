// The routing rules of the network text road: the groups table, region group codes, code ranks and
// the plate-format acceptance of a reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countries/qzCountryRegistry.h"
#include "reading/qzNetTextRoad.h"

namespace {

// The first group is the configuration's own country, and the order of the list is the order of
// reading. The slot does not follow from that position: 14/1 reads group 14 from slot 1 and then
// group 3 from slot 0. The same group can also sit in different slots, such as 32, which has slot
// 0 in 32/3 but slot 3 in 20/7.
TEST(NetTextRoadGroups, EveryConfigurationReadsItsGroupsInOrderAtTheirSlots) {
  struct Row {
    int32_t country;
    int32_t reserved1;
    std::vector<int32_t> groups;
    std::vector<int32_t> slots;
  };
  const Row rows[] = {
      {32, 3, {32, 20, 35, 36, 28}, {0, 1, 3, 4, 2}},
      {35, 7, {35, 20, 32, 36, 28}, {0, 1, 3, 4, 2}},
      {20, 7, {20, 32, 35, 36, 28}, {0, 3, 1, 4, 2}},
      {52, 1, {52, 20, 32, 35, 36, 28}, {0, 1, 4, 2, 5, 3}},
      {14, 1, {14, 3}, {1, 0}},
      {57, 1, {57, 3}, {1, 0}},
      {13, 1, {13, 3}, {1, 0}},
      {5, 3, {5, 53, 54}, {1, 0, 2}},
      {53, 3, {53, 5, 54}, {0, 1, 2}},
      {54, 3, {54, 53, 5}, {2, 0, 1}},
      {33, 3, {33, 18}, {0, 1}},
      // Single readings: no mode, or a mode's country with another sub-mode.
      {2, 0, {}, {}},
      {32, 0, {}, {}},
      {3, 1, {}, {}},
      {58, 1, {}, {}},
      {13, 3, {}, {}},
      {52, 3, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "configuration " << row.country << "/" << row.reserved1);
    EXPECT_EQ(textRoadGroups(row.country, row.reserved1), row.groups);
    // Rows without groups skip this loop, so for single readings only the empty list is checked.
    for (size_t g = 0; g < row.groups.size(); ++g) {
      // Starts at -1, which no row expects, so a lookup that reports success without writing a
      // slot fails the comparison.
      int32_t slot = -1;
      ASSERT_EQ(getMultiCountrySlot(row.country, row.reserved1, row.groups[g], &slot), 0);
      EXPECT_EQ(slot, row.slots[g]) << "group " << row.groups[g];
    }
  }
}

// Margins and acceptance thresholds are looked up separately because a mode may take them from
// different slots. A pair holds one slot for each of two layouts; in the known modes the second is
// the first plus 3.
TEST(NetTextRoadGroups, ModeSlotPairs) {
  struct Row {
    int32_t mode;
    bool known;
    QzOcrSlotPair margins;
    QzOcrSlotPair thresholds;
  };
  const Row rows[] = {
      {6, true, {0, 3}, {0, 3}},      {9, true, {1, 4}, {1, 4}},
      {7, true, {2, 5}, {0, 3}},  // mode 7 crops with its own margins, accepts with mode 6's
      {0, false, {-1, -1}, {-1, -1}}, {8, false, {-1, -1}, {-1, -1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode);
    // Both pairs start at -1, and for an unknown mode they must still hold -1 after the lookup
    // returns false. A caller that ignores the result would be left with a negative index.
    QzOcrSlotPair margins{-1, -1};
    QzOcrSlotPair thresholds{-1, -1};
    EXPECT_EQ(ocrMarginSlots(row.mode, margins), row.known);
    EXPECT_EQ(ocrAcceptanceSlots(row.mode, thresholds), row.known);
    EXPECT_EQ(margins.layout0, row.margins.layout0);
    EXPECT_EQ(margins.layout1, row.margins.layout1);
    EXPECT_EQ(thresholds.layout0, row.thresholds.layout0);
    EXPECT_EQ(thresholds.layout1, row.thresholds.layout1);
  }
}

// The code and Reserved1 together choose the mode, and only then is the label mapped. The same
// label can therefore end in different groups: "KWT" gives "ME" for QAT/3 but "KWT" for KWT/1, and
// "NA" stays "NA" in the Gulf, China and Thailand modes but becomes "EUR" in the European one.
TEST(NetTextRoadRules, RegionGroupCode) {
  struct Row {
    const char* label;
    const char* code;
    int32_t reserved1;
    const char* group;
  };
  const Row rows[] = {
      // Gulf modes: the five own labels, KWT only with Reserved1 1, everything else "ME".
      {"SAU", "QAT", 3, "SAU"},
      {"QAT", "QAT", 3, "QAT"},
      {"ARE", "SAU", 7, "ARE"},
      {"EGY", "ARE", 7, "EGY"},
      {"NA", "QAT", 3, "NA"},
      {"KWT", "QAT", 3, "ME"},
      {"KWT", "KWT", 1, "KWT"},
      {"BHR", "KWT", 1, "ME"},
      {"OMN", "SAU", 7, "ME"},
      {"", "QAT", 3, "ME"},
      // The Gulf code with another sub-mode is no Gulf mode.
      {"SAU", "QAT", 7, "NA"},
      // China modes: the label itself.
      {"HKG", "CHN", 3, "HKG"},
      {"NA", "MAC", 3, "NA"},
      {"XYZ", "HKG", 3, "XYZ"},
      // Thailand: Malaysia and Singapore are one group.
      {"MYS", "THA", 3, "MALSIN"},
      {"SGP", "THA", 3, "MALSIN"},
      {"THA", "THA", 3, "THA"},
      {"NA", "THA", 3, "NA"},
      // European mode: the code, or "EUR".
      {"DEU", "DEU", 1, "DEU"},
      {"FRA", "DEU", 1, "EUR"},
      {"NA", "DEU", 1, "EUR"},
      // A code missing from the registry with Reserved1 1 still splits code / "EUR".
      {"ZZZ", "ZZZ", 1, "ZZZ"},
      {"DEU", "ZZZ", 1, "EUR"},
      // Anything else.
      {"DEU", "DEU", 3, "NA"},
      {"QAT", "QAT", 0, "NA"},
      {"USA", "ZZZ", 2, "NA"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.label << " / " << row.code << " / " << row.reserved1);
    EXPECT_EQ(regionGroupCode(row.label, row.code, row.reserved1), row.group);
  }
}

// The rank is the position of the code among the first three list entries, or -1. A candidate
// labelled "NA" takes any of the three positions. Another label needs the code second or third,
// and the first two scores must lie less than 5 apart after the gap is cut to a whole number: 50 -
// 45.1 = 4.9 counts as 4 and passes, 50 - 45 = 5 does not. With the code third, the gap is still
// that of the first two entries: 50 and 48 pass although the code itself scores 10.
TEST(NetTextRoadRules, AssignCountryGroups) {
  struct Row {
    const char* name;
    std::vector<std::string> labels;  // one per candidate, or fewer
    std::vector<QzLabelScore> list;
    int32_t rank;
  };
  const Row rows[] = {
      {"NA, code second, gap below 5", {"NA"}, {{50, "ARE"}, {46, "QAT"}}, 1},
      {"NA, code second, gap of 10: NA alone widens", {"NA"}, {{50, "ARE"}, {40, "QAT"}}, 1},
      {"NA, code first", {"NA"}, {{50, "QAT"}, {40, "ARE"}}, 0},
      {"NA, code third", {"NA"}, {{50, "ARE"}, {40, "SAU"}, {30, "QAT"}}, 2},
      {"NA, code fourth", {"NA"}, {{50, "ARE"}, {40, "SAU"}, {30, "EGY"}, {20, "QAT"}}, -1},
      {"label the code, gap 10", {"QAT"}, {{50, "QAT"}, {40, "ARE"}}, -1},
      {"label the code, gap 4: rank 0 needs NA", {"QAT"}, {{50, "QAT"}, {46, "ARE"}}, -1},
      {"other label, code second, gap 4", {"ARE"}, {{50, "ARE"}, {46, "QAT"}}, 1},
      {"other label, code second, gap 4.9 truncates to 4",
       {"ARE"},
       {{50, "ARE"}, {45.1f, "QAT"}},
       1},
      {"other label, code second, gap 5", {"ARE"}, {{50, "ARE"}, {45, "QAT"}}, -1},
      {"other label, code second, negative gap -4", {"ARE"}, {{46, "ARE"}, {50, "QAT"}}, 1},
      {"other label, code third, gap 2", {"ARE"}, {{50, "ARE"}, {48, "SAU"}, {10, "QAT"}}, 2},
      // Missing labels read as "NA"; short lists skip the gap test.
      {"no label, code first", {}, {{50, "QAT"}}, 0},
      {"no label, one other entry", {}, {{50, "ARE"}}, -1},
      {"other label, one entry the code", {"ARE"}, {{50, "QAT"}}, -1},
      {"NA, empty list", {"NA"}, {}, -1},
      {"no label, no list", {}, {}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One default candidate is enough, since the rows vary only its label and its score list.
    QzLPCandidateVec candidates(1);
    std::vector<int32_t> ranks;
    assignCountryGroups(candidates, "QAT", row.labels, {row.list}, ranks);
    ASSERT_EQ(ranks.size(), 1u);
    EXPECT_EQ(ranks[0], row.rank);
  }
  // More candidates than lists and labels: the missing ones rank -1, nothing is read past the end.
  std::vector<int32_t> ranks;
  // The only label is "NA" and the only list has the code first, so candidate 0 ranks 0; the other
  // two have no list to rank in.
  assignCountryGroups(QzLPCandidateVec(3), "QAT", {"NA"}, {{{50, "QAT"}}}, ranks);
  EXPECT_EQ(ranks, (std::vector<int32_t>{0, -1, -1}));
}

// Most countries here need only a text that isn't empty, while "SAU" needs at least one Arabic
// character. "QAT" with the flag set is stricter: a text of only capitals and Latin digits, such
// as "ABC123", also needs a usable type label, whereas an Arabic digit or a lower-case letter is
// enough without one.
TEST(NetTextRoadRules, MatchPlateFormat) {
  // Of these three lists only the first has a usable label: "NA" and a label containing "!" are
  // both refused by isUsableLabel.
  const std::vector<QzLabelScore> armed = {{30, "QAT_ARM_1"}};
  const std::vector<QzLabelScore> na = {{30, "NA"}};
  const std::vector<QzLabelScore> reject = {{30, "QAT_!"}};
  struct Row {
    const char* name;
    const char* country;
    // UTF-8 bytes. One literal below is split after \xA8 because a hex escape takes in all hex
    // digits that follow, so "12" would otherwise become part of the escape.
    const char* text;
    std::vector<QzLabelScore> types;
    // Passed apart from the list and able to disagree with it: 0 makes a filled list count for
    // nothing, and 1 with an empty list must be refused without reading an entry.
    int32_t count;
    bool flag;
    bool accepted;
  };
  const Row rows[] = {
      {"QAT without the flag: Latin", "QAT", "123456", {}, 0, false, true},
      {"QAT without the flag: empty", "QAT", "", {}, 0, false, false},
      {"QAT flag, usable type label", "QAT", "ABC123", armed, 1, true, true},
      {"QAT flag, usable type label, empty text", "QAT", "", armed, 1, true, false},
      {"QAT flag, type label NA", "QAT", "ABC123", na, 1, true, false},
      {"QAT flag, type label with !", "QAT", "ABC123", reject, 1, true, false},
      {"QAT flag, no type list", "QAT", "ABC123", {}, 1, true, false},
      {"QAT flag, count 0 ignores the list", "QAT", "ABC123", armed, 0, true, false},
      {"QAT flag, Arabic digit", "QAT", "12\xD9\xA3", na, 1, true, true},
      {"QAT flag, lower-case letter", "QAT", "12a", {}, 0, true, true},
      {"SAU Arabic-Indic digits", "SAU", "\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4", {}, 0, false, true},
      {"SAU Latin", "SAU", "ABC123", armed, 1, true, false},
      {"SAU empty", "SAU", "", {}, 0, false, false},
      {"SAU Arabic letter among Latin",
       "SAU",
       "AB\xD8\xA8"
       "12",
       {},
       0,
       false,
       true},
      {"ARE Latin", "ARE", "ABC123", {}, 1, true, true},
      {"EUR empty", "EUR", "", {}, 0, false, false},
      {"ME Arabic", "ME", "\xD9\xA1", {}, 0, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(matchPlateFormat(row.country, row.text, row.types, row.count, row.flag),
              row.accepted);
  }
  // The byte FF cannot occur in UTF-8. Such text raises an exception and is not simply refused, so
  // a caller that may pass undecodable text has to catch it.
  EXPECT_THROW(matchPlateFormat("SAU", "\xFF", {}, 0, false), std::out_of_range);
}

// A label is unusable if it contains "NA" or "!" at any position. The search knows no word
// borders, so "CANADA" is refused for the letters in its middle, and it minds case, so "na"
// passes. An empty label counts as usable, which means callers that need a real label must test
// for emptiness themselves.
TEST(NetTextRoadRules, UsableLabel) {
  const std::pair<const char*, bool> rows[] = {
      {"QAT_ARM_1", true},   {"NA", false},           {"QAT_NA_2", false},
      {"!", false},          {"QAT_!", false},        {"", true},
      {"na", true},          {"SAUDI_PRIVATE", true}, {"CANADA", false},
      {"QAT_PRIVATE", true},
  };
  for (const auto& [label, usable] : rows) {
    EXPECT_EQ(isUsableLabel(label), usable) << label;
  }
}

}  // namespace
