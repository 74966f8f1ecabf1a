// QzPlateReader::readPlates with a scripted detector and scripted passes.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "qzReadingTestUtil.h"

namespace {

using qzread::candidate;
using qzread::ReaderFixture;
using Strings = std::vector<std::string>;

// A glyph road that reads `texts` (one per candidate, in order) with text boxes equal to the
// candidate boxes.
qzread::ScriptedPasses::LegacyFn legacyTexts(Strings texts) {
  // The texts are captured by copy because the returned function outlives this call. It sets no
  // text score, so a score in the reading must come from the reader.
  return [texts](QzLPCandidateVec& c, Strings& out, auto&, auto&, std::vector<cv::Rect>& boxes,
                 auto&) {
    out = texts;
    // The loop is bounded by both lists, because the script does not rely on the reader having
    // sized the boxes to the candidates.
    for (size_t i = 0; i < c.size() && i < boxes.size(); ++i) boxes[i] = candidateRect(c[i]);
    return 0;
  };
}

// A network road reading `texts` and giving the type labels `types`.
qzread::ScriptedPasses::CnnFn cnnTexts(Strings texts, Strings types = {}) {
  // Unlike the glyph script, this one sets a text score, 80, which lets a test tell from a reading
  // which road produced it. The ranked type lists get one entry per type label, so they stay empty
  // when no types are given.
  return [texts, types](QzLPCandidateVec& c, Strings& out, Strings&, Strings&, const std::string&,
                        int32_t, std::vector<cv::Rect>& boxes, Strings& outTypes,
                        QzRankedLists& typeLists) {
    out = texts;
    for (size_t i = 0; i < c.size() && i < boxes.size(); ++i) {
      boxes[i] = candidateRect(c[i]);
      c[i].textScore = 80;
    }
    outTypes = types;
    typeLists.assign(types.size(), {QzLabelScore{5.0f, "ROAD"}});
    return 0;
  };
}

// Candidates in a row, 80 x 30 each, 100 pixels apart.
QzLPCandidateVec row(size_t n) {
  QzLPCandidateVec list;
  for (size_t i = 0; i < n; ++i) {
    // A width of 80 at a step of 100 leaves 20 pixels between candidates, so neither the overlap
    // rule nor the two-line join applies to them.
    list.push_back(candidate(20 + 100 * static_cast<int32_t>(i), 200, 80, 30));
  }
  return list;
}

// A refused frame returns 1. Luma without pixels is refused before the count is touched, so the
// caller's 77 survives; in the other rows the count is already reset to 0. Exceptions from the
// detector or the text road do not leave readPlates but become the same return value 1.
TEST(PlateReader, RefusedFrames) {
  struct Row {
    const char* name;
    void (*spoil)(ReaderFixture&);
    uint64_t wantCount;  // the count starts at 77
  };
  const Row rows[] = {
      {"luma without pixels", [](ReaderFixture& f) { f.luma.width = 0; }, 77},
      {"no OCR", [](ReaderFixture& f) { f.reader.ocrs.clear(); }, 0},
      {"no rule group matches", [](ReaderFixture& f) { f.profile.rules.ruleGroups.clear(); }, 0},
      {"detector throws", [](ReaderFixture& f) { f.detector->fail = true; }, 0},
      {"text road throws",
       [](ReaderFixture& f) {
         f.detector->candidates = row(1);
         // The return type has to be written out: the body just throws, so it would otherwise be
         // deduced as void.
         f.passes.legacy = [](auto&, auto&, auto&, auto&, auto&, auto&) -> int32_t {
           throw std::runtime_error("CNN output is invalid.");
         };
       },
       0},
  };
  for (const Row& r : rows) {
    // A new fixture for each row, since spoil damages it for good.
    ReaderFixture f;
    r.spoil(f);
    f.count = 77;
    EXPECT_EQ(f.read(), 1) << r.name;
    EXPECT_EQ(f.count, r.wantCount) << r.name;
  }
}

// A frame without candidates is a success with count 0. The text road is still called once, so a
// road must cope with an empty candidate list.
TEST(PlateReader, FrameWithoutCandidates) {
  ReaderFixture f;
  f.count = 9;
  EXPECT_EQ(f.read(), 0);
  EXPECT_EQ(f.count, 0u);
  EXPECT_TRUE(f.boxes.empty());
  EXPECT_EQ(f.passes.legacyCalls, 1);
}

// A road's error code is returned unchanged, -5 here, whereas an exception becomes 1. The texts it
// delivered are discarded and the count is 0, but the two detector boxes are already in the
// caller's list.
TEST(PlateReader, TextRoadFailurePassesThrough) {
  ReaderFixture f;
  f.reader.ocrMode = 6;
  f.detector->candidates = row(2);
  f.passes.cnn = [](auto&, Strings& texts, auto&, auto&, auto&, auto, auto&, auto&, auto&) {
    texts = {"AB1234", "CD5678"};
    return -5;
  };
  EXPECT_EQ(f.read(), -5);
  EXPECT_EQ(f.count, 0u);
  EXPECT_EQ(f.boxes.size(), 2u);
}

// Profile 0 takes the glyph road; 6, 7 and 9 take the network road. Both scripts give the same
// texts, so the call count and the score, 3 against 80, show which one ran.
TEST(PlateReader, ProfileChoosesTheTextRoad) {
  for (const int32_t profile : {0, 6, 7, 9}) {
    ReaderFixture f;
    f.reader.ocrMode = profile;
    f.detector->candidates = row(2);
    f.passes.legacy = legacyTexts({"AB1234", "CD5678"});
    f.passes.cnn = cnnTexts({"AB1234", "CD5678"});
    ASSERT_EQ(f.read(), 0) << profile;
    ASSERT_EQ(f.count, 2u) << profile;
    EXPECT_EQ(f.passes.legacyCalls, profile == 0 ? 1 : 0) << profile;
    EXPECT_EQ(f.readings[0].textScore, profile == 0 ? 3 : 80) << profile;
    EXPECT_STREQ(f.readings[1].text, "CD5678") << profile;
    EXPECT_EQ(f.readings[1].x, 120) << profile;
    EXPECT_EQ(f.readings[1].valid, 1) << profile;
  }
}

// Without scripted texts the read still succeeds: it reports no plate, yet the three detected
// boxes are delivered.
TEST(PlateReader, BuiltInPassesReadNoPlate) {
  ReaderFixture f;
  f.detector->candidates = row(3);
  ASSERT_EQ(f.read(), 0);
  EXPECT_EQ(f.count, 0u);
  EXPECT_EQ(f.boxes.size(), 3u);
}

// Country and sub-mode select the code together. Country 52 gives KWT with sub-mode 1 but falls
// back to 32 and QAT with sub-mode 3, as the other pairs at the end of the table do.
TEST(PlateReader, CodeCountry) {
  struct Row {
    int32_t country, subMode, want;
    const char* code;
  };
  const Row rows[] = {
      {20, 7, 20, "ARE"}, {35, 7, 35, "SAU"}, {32, 3, 32, "QAT"}, {33, 3, 33, "THA"},
      {52, 1, 52, "KWT"}, {14, 1, 14, "DEU"}, {57, 1, 57, "LUX"}, {5, 3, 5, "CHN"},
      {53, 3, 53, "HKG"}, {54, 3, 54, "MAC"}, {20, 0, 32, "QAT"}, {14, 0, 32, "QAT"},
      {52, 3, 32, "QAT"}, {2, 1, 32, "QAT"},  {0, 0, 32, "QAT"},
  };
  for (const Row& r : rows) {
    ReaderFixture f;
    // Profile 6 selects the network road, whose pass takes a string and a number besides its
    // lists; the glyph road would not exercise them.
    f.reader.ocrMode = 6;
    f.params.configuration.country = r.country;
    f.params.configuration.Reserved1 = r.subMode;
    f.detector->candidates = row(1);
    ASSERT_EQ(f.read(), 0) << r.country << "/" << r.subMode;
    EXPECT_EQ(f.passes.lastCodeCountry, r.want) << r.country << "/" << r.subMode;
    EXPECT_EQ(f.passes.lastCode, r.code) << r.country << "/" << r.subMode;
  }
}

// The country classifier (index 0) sees all three candidates. The region classifier (index 1) then
// gets a subset, the two labelled DEU, and its results go back to candidates 0 and 2. The French
// candidate in between keeps an empty region.
TEST(PlateReader, EuropeanModeClassifiesRegionsOfTheConfiguredCountryOnly) {
  ReaderFixture f;
  f.params.configuration.country = 14;
  f.params.configuration.Reserved1 = 1;
  f.reader.countryClassifier = std::make_unique<QzAdvFeatureClassifier>();
  f.reader.regionClassifier = std::make_unique<QzAdvFeatureClassifier>();
  f.reader.combinedClassifier = std::make_unique<QzAdvFeatureClassifier>();
  f.reader.countryClassifier->countryFlag = 1;
  f.reader.regionClassifier->stateFlag = 1;
  f.detector->candidates = row(3);
  size_t regionBatch = 0;
  f.passes.adv = [&](QzLPCandidateVec& c, int32_t index, Strings& raw, Strings& mapped,
                     QzRankedLists& mappedLists, QzRankedLists& rawLists) {
    if (index == 0) {
      mapped = {"DEU", "FRA", "DEU"};
      mappedLists.assign(3, {QzLabelScore{9.0f, "DEU"}});
      return;
    }
    regionBatch = c.size();
    // Results are in subset order: DE_A belongs to candidate 0 and DE_B to candidate 2. Writing
    // them back by their own index would give DE_B to the French plate.
    raw = {"DE_A", "DE_B"};
    rawLists = {{QzLabelScore{1.4f, "DE_A"}}, {QzLabelScore{2.8f, "DE_B"}}};
    c[0].regionScore = 99;  // scores of the subset stay with the subset
  };
  f.passes.legacy = legacyTexts({"AB1234", "CD5678", "EF9012"});
  ASSERT_EQ(f.read(), 0);
  EXPECT_EQ(f.passes.advCalls, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(regionBatch, 2u);
  ASSERT_EQ(f.count, 3u);
  EXPECT_STREQ(f.readings[0].region, "DE_A");
  EXPECT_STREQ(f.readings[1].region, "");
  EXPECT_STREQ(f.readings[2].region, "DE_B");
  EXPECT_STREQ(f.readings[1].country, "FRA");
  ASSERT_EQ(f.readings[2].regionList.size(), 1u);
  // The ranked list travels with its label to candidate 2, and its score is divided by 0.7: 2.8 /
  // 0.7 = 4.
  EXPECT_EQ(f.readings[2].regionList[0].score, 4.0f);
  EXPECT_EQ(f.readings[0].regionScore, 0);
}

// The classifiers present run in index order, 0 and then 2; there is no region classifier, so
// index 1 is missing from the calls. The country FIRST from the first call gives way to USA from
// the combined classifier.
TEST(PlateReader, OutsideTheEuropeanModeEveryClassifierRuns) {
  ReaderFixture f;
  f.reader.countryClassifier = std::make_unique<QzAdvFeatureClassifier>();
  f.reader.combinedClassifier = std::make_unique<QzAdvFeatureClassifier>();
  f.reader.combinedClassifier->countryFlag = 1;
  f.reader.combinedClassifier->stateFlag = 1;
  f.detector->candidates = row(1);
  f.passes.adv = [](QzLPCandidateVec&, int32_t index, Strings& raw, Strings& mapped, QzRankedLists&,
                    QzRankedLists&) {
    mapped = {index == 0 ? "FIRST" : "USA"};
    raw = {"US_CA"};
  };
  f.passes.legacy = legacyTexts({"AB1234"});
  ASSERT_EQ(f.read(), 0);
  EXPECT_EQ(f.passes.advCalls, (std::vector<int32_t>{0, 2}));
  ASSERT_EQ(f.count, 1u);
  EXPECT_STREQ(f.readings[0].country, "USA");
  EXPECT_STREQ(f.readings[0].region, "US_CA");
}

// Mode (35, 7): candidates the network road gave no type are classified again; a new type is
// adopted where the country ranking agrees with "SAU".
TEST(PlateReader, GulfTypeAdoption) {
  ReaderFixture f(35);
  f.enterSaudiGulfMode();
  f.detector->candidates = row(6);
  // The multi-feature pass gives every candidate an entry in the label lists, so the types of the
  // network road have a place to land, and sets the region AE_DU that adoption must later clear.
  f.passes.multi = [](QzLPCandidateVec& c, Strings& regions, Strings& countries, Strings& types,
                      QzRankedLists& countryLists, QzRankedLists&, QzRankedLists&) {
    regions.assign(c.size(), "AE_DU");
    countries.assign(c.size(), "NA");
    types.assign(c.size(), "NA");
    countryLists = {
        {QzLabelScore{9.0f, "SAU"}},                              // first entry: adopt
        {QzLabelScore{9.0f, "ARE"}, QzLabelScore{7.01f, "SAU"}},  // gap 1.99: adopt
        {QzLabelScore{9.0f, "ARE"}, QzLabelScore{7.0f, "SAU"}},   // gap 2: no
        {QzLabelScore{9.0f, "ARE"}},                              // too short: no
        {QzLabelScore{9.0f, "SAU"}},                              // the road gave a type
        {QzLabelScore{9.0f, "SAU"}},                              // new label "NA": no
    };
  };
  // Candidate 4 alone gets a type from the road. The other five, 0 to 3 and 5, form the batch for
  // the plate-type pass.
  f.passes.cnn = cnnTexts({"AB1231", "AB1232", "AB1233", "AB1234", "AB1235", "AB1236"},
                          {"", "", "", "", "1_PRIVATE", ""});
  f.passes.plateType = [](QzLPCandidateVec& c, Strings& types, QzRankedLists& lists) {
    for (size_t i = 0; i < c.size(); ++i) {
      // The last entry of the batch is candidate 5. Its country ranking would allow adoption, so
      // the new label NA is what prevents it.
      types.push_back(i + 1 == c.size() ? "NA" : "2_TAXI");
      lists[i] = {QzLabelScore{7.0f, "2_TAXI"}};
      c[i].typeScore = 7;
    }
  };
  ASSERT_EQ(f.read(), 0);
  EXPECT_EQ(f.passes.typeBatchSizes, (std::vector<size_t>{5}));
  ASSERT_EQ(f.count, 6u);
  const char* wantTypes[] = {"2_TAXI", "2_TAXI", "NA", "NA", "1_PRIVATE", "NA"};
  for (size_t i = 0; i < 6; ++i) {
    const QzPlateReading& r = f.readings[i];
    // Adoption changes more than the type: the country becomes SAU, the region is reset to NA and
    // the score 7 is taken over from the batch. Candidates 2 and 3 also received 2_TAXI, but their
    // rankings do not agree, so they keep NA, their region and score 0.
    const bool adopted = i < 2;
    EXPECT_STREQ(r.type, wantTypes[i]) << i;
    EXPECT_STREQ(r.country, adopted ? "SAU" : "NA") << i;
    EXPECT_STREQ(r.region, adopted ? "NA" : "AE_DU") << i;
    EXPECT_EQ(r.typeScore, adopted ? 7 : 0) << i;
  }
  // The candidate that had its type from the road also keeps the road's ranked list, because it
  // was not in the second batch.
  EXPECT_EQ(f.readings[4].typeList[0].label, "ROAD");
}

TEST(PlateReader, NetworkRoadTypesNeedAnEntryToLandIn) {
  // Without a multi-feature pass the type labels are empty when the road returns: its types
  // land nowhere, and the plate-type pass appends its own.
  ReaderFixture f;
  f.reader.ocrMode = 6;
  f.reader.plateTypeRecognizer = std::make_unique<QzPlateTypeRecognizer>();
  f.reader.plateTypeRecognizer->typeFlag = 1;
  f.detector->candidates = row(2);
  f.passes.cnn = cnnTexts({"AB1234", "CD5678"}, {"ROAD_TYPE", ""});
  f.passes.plateType = [](QzLPCandidateVec& c, Strings& types, QzRankedLists&) {
    // The pass appends, so its labels match the candidates by index just as long as the list was
    // empty before. Had the road's two types been stored, PASS_TYPE would start at index 2.
    for (size_t i = 0; i < c.size(); ++i) types.push_back("PASS_TYPE");
  };
  ASSERT_EQ(f.read(), 0);
  ASSERT_EQ(f.count, 2u);
  EXPECT_STREQ(f.readings[0].type, "PASS_TYPE");
  EXPECT_STREQ(f.readings[1].type, "PASS_TYPE");
}

TEST(PlateReader, LongTextIsCutAtACharacter) {
  ReaderFixture f;
  f.params.common.maxChars = 60;
  f.detector->candidates = row(1);
  std::string text = "A";
  for (int i = 0; i < 50; ++i) text += "\xE6\xB8\xAF";
  f.passes.legacy = legacyTexts({text});
  ASSERT_EQ(f.read(), 0);
  ASSERT_EQ(f.count, 1u);
  EXPECT_EQ(std::strlen(f.readings[0].text), 133u);
  EXPECT_EQ(f.readings[0].length, 45u);
}

TEST(PlateReader, ListsOfAnyLengthAreReadOnlyWhereTheyHaveEntries) {
  ReaderFixture f;
  f.reader.ocrMode = 6;
  f.reader.multiFeatureRecognizer = std::make_unique<QzMultiFeatureRecognizer>();
  f.reader.multiFeatureRecognizer->countryFlag = 1;
  f.reader.multiFeatureRecognizer->regionFlag = 1;
  f.reader.multiFeatureRecognizer->typeFlag = 1;
  f.detector->candidates = row(3);
  // The lists are deliberately shorter or longer than the three candidates. A missing entry reads
  // as an empty string, as for region 1, and surplus entries such as C3 and C4 are ignored.
  f.passes.multi = [](QzLPCandidateVec&, Strings& regions, Strings& countries, Strings&,
                      QzRankedLists& countryLists, QzRankedLists& regionLists,
                      QzRankedLists& typeLists) {
    regions = {"R0"};
    countries = {"C0", "C1", "C2", "C3", "C4"};
    countryLists.clear();
    regionLists.resize(1);
    typeLists.resize(7);
  };
  f.passes.cnn = [](QzLPCandidateVec&, Strings& texts, auto&, auto&, auto&, auto,
                    std::vector<cv::Rect>& boxes, Strings& types, QzRankedLists&) {
    texts = {"AB1234", "CD5678", "EF9012", "GH3456", "IJ7890"};  // more texts than candidates
    // One text box for three candidates: the other two must still give readings.
    boxes.resize(1);
    types = {"T0", "T1", "T2", "T3", "T4", "T5"};
    return 0;
  };
  ASSERT_EQ(f.read(), 0);
  ASSERT_EQ(f.count, 3u);
  EXPECT_STREQ(f.readings[0].region, "R0");
  EXPECT_STREQ(f.readings[1].region, "");
  EXPECT_STREQ(f.readings[2].country, "C2");
  // The multi-feature pass left the type labels empty, so the road's six types have no entry to
  // land in and the type stays empty.
  EXPECT_STREQ(f.readings[2].type, "");
}

}  // namespace
