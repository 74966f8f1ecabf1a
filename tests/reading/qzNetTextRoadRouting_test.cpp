// The network text road over fake OCR slots: which group reads which candidate, in which order,
// and what the candidate ends with (text, country and region label, text box).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qzNetTextRoadTestUtil.h"

namespace {

using qzroad::candidateOfText;
using qzroad::RoadFixture;
using qzroad::slotOfText;

struct Plate {
  std::string label;
  std::vector<QzLabelScore> list;
  std::vector<int32_t> readBy;  // slots that read it, in order
  int32_t textSlot;             // slot whose reading it keeps
  std::string finalLabel;
  bool regionNa;  // the region label becomes "NA" (else it keeps its own)
};

struct Route {
  int32_t country;
  int32_t reserved1;
  std::vector<int32_t> groupSlots;  // slots of the groups in reading order
  std::vector<Plate> plates;
};

// Every row gives each group a candidate by its label, a candidate ranked "NA" with the code
// second (codeRank 1: read by the code group, merged at the end), a second target (ranked first
// as the code, second as a later group's member, labelled for yet another group or none), and,
// where labels can miss every group, a candidate left for the code country's OCR at the end.
const std::vector<Route>& routes() {
  static const std::vector<Route> rows = {
      {32,
       3,
       {0, 1, 3, 4, 2},
       {{"QAT", {}, {0}, 0, "QAT", false},
        {"ARE", {}, {1}, 1, "ARE", false},
        {"SAU", {}, {3}, 3, "SAU", false},
        {"EGY", {}, {4}, 4, "EGY", false},
        {"BHR", {}, {2}, 2, "BHR", false},
        {"NA", {{50, "BHR"}, {48, "QAT"}}, {0}, 0, "QAT", true},
        {"OMN", {{60, "QAT"}, {40, "ARE"}}, {1}, 1, "ARE", true},
        // Finished by its own group: never offered to the SAU group it second-targets.
        {"ARE", {{60, "QAT"}, {40, "SAU"}}, {1}, 1, "ARE", false}}},
      {35,
       7,
       {0, 1, 3, 4, 2},
       {{"SAU", {}, {0}, 0, "SAU", false},
        {"ARE", {}, {1}, 1, "ARE", false},
        {"QAT", {}, {3}, 3, "QAT", false},
        {"EGY", {}, {4}, 4, "EGY", false},
        {"KWT", {}, {2}, 2, "KWT", false},
        {"NA", {{50, "BHR"}, {48, "SAU"}}, {0}, 0, "SAU", false},
        {"OMN", {{60, "SAU"}, {40, "EGY"}}, {4}, 4, "EGY", true}}},
      {20,
       7,
       {0, 3, 1, 4, 2},
       {{"ARE", {}, {0}, 0, "ARE", false},
        {"QAT", {}, {3}, 3, "QAT", false},
        {"SAU", {}, {1}, 1, "SAU", false},
        {"EGY", {}, {4}, 4, "EGY", false},
        {"BHR", {}, {2}, 2, "BHR", false},
        {"NA", {{50, "EGY"}, {47, "ARE"}}, {0}, 0, "ARE", false},
        {"OMN", {{60, "ARE"}, {40, "SAU"}}, {1}, 1, "SAU", true}}},
      {52,
       1,
       {0, 1, 4, 2, 5, 3},
       {{"KWT", {}, {0}, 0, "KWT", false},
        {"ARE", {}, {1}, 1, "ARE", false},
        {"QAT", {}, {4}, 4, "QAT", false},
        {"SAU", {}, {2}, 2, "SAU", false},
        {"EGY", {}, {5}, 5, "EGY", false},
        {"BHR", {}, {3}, 3, "BHR", false},
        {"NA", {{50, "ARE"}, {49, "KWT"}}, {0}, 0, "KWT", false},
        {"OMN", {{60, "KWT"}, {40, "QAT"}}, {4}, 4, "QAT", true}}},
      {14,
       1,
       {1, 0},
       {{"DEU", {}, {1}, 1, "DEU", false},
        {"FRA", {}, {0}, 0, "FRA", false},
        // No code ranks in this mode: "NA" belongs to "EUR".
        {"NA", {{50, "FRA"}, {48, "DEU"}}, {0}, 0, "NA", false},
        {"", {}, {0}, 0, "", false},
        // Taken by its label and as a second target: it ends with the second label.
        {"POL", {{60, "DEU"}, {40, "FRA"}}, {0}, 0, "FRA", true}}},
      {5,
       3,
       {1, 0, 2},
       {{"CHN", {}, {1}, 1, "CHN", false},
        {"HKG", {}, {0}, 0, "HKG", false},
        {"MAC", {}, {2}, 2, "MAC", false},
        {"NA", {{50, "HKG"}, {48, "CHN"}}, {1}, 1, "CHN", false},
        {"XYZ", {{60, "CHN"}, {40, "MAC"}}, {2}, 2, "MAC", true},
        {"XYZ", {{60, "XYZ"}, {40, "ABC"}}, {1}, 1, "CHN", false}}},
      {53,
       3,
       {0, 1, 2},
       {{"HKG", {}, {0}, 0, "HKG", false},
        {"CHN", {}, {1}, 1, "CHN", false},
        {"MAC", {}, {2}, 2, "MAC", false},
        {"NA", {{50, "MAC"}, {46, "HKG"}}, {0}, 0, "HKG", false},
        {"XYZ", {{60, "HKG"}, {40, "CHN"}}, {1}, 1, "CHN", true},
        {"XYZ", {{60, "XYZ"}, {40, "ABC"}}, {0}, 0, "HKG", false}}},
      {54,
       3,
       {2, 0, 1},
       {{"MAC", {}, {2}, 2, "MAC", false},
        {"HKG", {}, {0}, 0, "HKG", false},
        {"CHN", {}, {1}, 1, "CHN", false},
        {"NA", {{50, "CHN"}, {46, "MAC"}}, {2}, 2, "MAC", false},
        {"XYZ", {{60, "MAC"}, {40, "HKG"}}, {0}, 0, "HKG", true},
        {"XYZ", {}, {2}, 2, "MAC", false}}},
      {33,
       3,
       {0, 1},
       {{"THA", {}, {0}, 0, "THA", false},
        {"MYS", {}, {1}, 1, "MYS", false},
        {"SGP", {}, {1}, 1, "SGP", false},
        {"NA", {{50, "MYS"}, {46, "THA"}}, {0}, 0, "THA", false},
        {"XYZ", {{60, "THA"}, {40, "SGP"}}, {1}, 1, "SGP", true},
        {"XYZ", {}, {0}, 0, "THA", false}}},
      // No mode: one reading with slot 0; labels untouched.
      {2,
       0,
       {0},
       {{"USA", {}, {0}, 0, "USA", false},
        {"NA", {{50, "QAT"}, {40, "USA"}}, {0}, 0, "NA", false}}},
  };
  return rows;
}

TEST(NetTextRoadRouting, GroupsReadTheirCandidatesOnce) {
  for (const Route& route : routes()) {
    SCOPED_TRACE(testing::Message() << "configuration " << route.country << "/" << route.reserved1);
    RoadFixture f(route.country, route.reserved1);
    if (route.groupSlots.size() == 1) {
      f.addOcr(0, route.country);
    } else {
      f.addGroupOcrs();
    }
    for (const Plate& p : route.plates) f.addPlate(p.label, p.list);
    const std::vector<std::string> labelsBefore = f.countryLabels;

    ASSERT_EQ(f.read(), 0);

    // Groups run in order, one run each; anything after them is the code country's last reading.
    ASSERT_GE(f.runs.size(), route.groupSlots.size());
    for (size_t g = 0; g < route.groupSlots.size(); ++g) {
      EXPECT_EQ(f.runs[g].slot, route.groupSlots[g]) << "run " << g;
    }
    ASSERT_LE(f.runs.size(), route.groupSlots.size() + 1);
    ASSERT_EQ(f.texts.size(), route.plates.size());
    ASSERT_EQ(f.countryLabels.size(), route.plates.size());
    for (size_t k = 0; k < route.plates.size(); ++k) {
      const Plate& p = route.plates[k];
      SCOPED_TRACE(testing::Message() << "candidate " << k << " labelled '" << p.label << "'");
      EXPECT_EQ(f.readersOf(static_cast<int32_t>(k)), p.readBy);
      EXPECT_EQ(slotOfText(f.texts[k]), p.textSlot) << f.texts[k];
      EXPECT_EQ(candidateOfText(f.texts[k]), static_cast<int32_t>(k)) << f.texts[k];
      EXPECT_EQ(f.candidates[k].textScore, 50);
      EXPECT_EQ(f.countryLabels[k], p.finalLabel);
      EXPECT_EQ(f.regionLabels[k], p.regionNa ? "NA" : "R" + std::to_string(k));
      EXPECT_EQ(f.textBoxes[k], candidateRect(f.candidates[k]));
    }
    EXPECT_EQ(f.typeLabels, std::vector<std::string>(route.plates.size()));
    EXPECT_EQ(f.typeLists.size(), route.plates.size());
  }
}

// A group whose OCR is missing or not initialised is skipped; its candidates fall to the code
// country's last reading.
TEST(NetTextRoadRouting, GroupWithoutReadyOcrIsSkipped) {
  for (const bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "missing" : "not initialised");
    RoadFixture f(32, 3);
    f.addGroupOcrs();
    if (missing) {
      f.reader.ocrs[3].reset();  // SAU
    } else {
      f.reader.ocrs[3]->initialised = 0;
    }
    f.addPlate("QAT");
    f.addPlate("SAU");
    ASSERT_EQ(f.read(), 0);
    EXPECT_EQ(f.readersOf(0), std::vector<int32_t>{0});
    EXPECT_EQ(f.readersOf(1), std::vector<int32_t>{0});
    EXPECT_EQ(slotOfText(f.texts[1]), 0);
    EXPECT_EQ(f.countryLabels[1], "QAT");
    EXPECT_EQ(f.regionLabels[1], "NA");
  }
}

}  // namespace
