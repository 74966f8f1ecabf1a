// The votes over track histories and the look-alike table they use.
#include "tracking/qzTrackVoting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "common/qzUtilities.h"
#include "tracking/qzCharLookAlikeTable.h"

namespace {

// Checks the look-alike table and the functions that vote over a track's stored readings. Most
// tests walk a list of rows: each builds a fresh history or track, makes one call and compares the
// outcome, with the row's own text naming the case on failure. The votes read the histories and,
// for text and features, write into the track's info record, so a test fills the history first and
// reads the record afterwards. The growth test keeps one track over many calls, because there one
// vote's result is the next one's input.
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(LookAlikeTable, HoldsOneRowPerLetterAndDigitOpeningWithItsKey) {
  std::set<char> keys;
  for (const QzLookAlikeRow& row : kCharLookAlikeTable) {
    keys.insert(row.key);
    EXPECT_EQ(row.pairs[0].character, row.key) << row.key;
    EXPECT_EQ(row.pairs[0].weight, 3) << row.key;
    for (const QzLookAlikePair& p : row.pairs) {
      if (p.character == 0) continue;
      EXPECT_TRUE(p.weight >= 1 && p.weight <= 3) << row.key;
    }
    // The set above hides a repeated key, but this lookup does not: it must return this very row,
    // so one of two rows with the same key would fail.
    EXPECT_EQ(findLookAlikeRow(static_cast<unsigned char>(row.key)), &row) << row.key;
  }
  EXPECT_EQ(keys.size(), 36u);
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) EXPECT_EQ(keys.count(c), 1u);
  // Lower case is not folded to upper case, and the lookup takes a full code point, so values far
  // above the table's characters must give null.
  for (char32_t c : {U'a', U'-', U' ', U'\0', char32_t{0x416}, char32_t{0x10FFFF}}) {
    EXPECT_EQ(findLookAlikeRow(c), nullptr) << static_cast<uint32_t>(c);
  }

  // Rows as documented: not symmetric (A lists R, R does not list A); O and S use all five.
  struct Pairs {
    char key;
    const char* characters;
    int32_t weights[5];
  };
  const Pairs rows[] = {
      {'A', "A4R", {3, 2, 1, 0, 0}},   {'B', "B8PR", {3, 2, 1, 1, 0}},
      {'R', "RPKB", {3, 2, 1, 1, 0}},  {'O', "O0QUD", {3, 2, 2, 1, 2}},
      {'S', "S5983", {3, 2, 2, 1, 1}}, {'8', "83B0", {3, 2, 2, 1, 0}},
      {'9', "9S5J", {3, 2, 2, 1, 0}},  {'Z', "Z25X", {3, 2, 2, 1, 0}},
  };
  for (const Pairs& p : rows) {
    const QzLookAlikeRow* row = findLookAlikeRow(static_cast<unsigned char>(p.key));
    ASSERT_NE(row, nullptr) << p.key;
    for (int k = 0; k < 5; ++k) {
      const char expected = k < static_cast<int>(std::strlen(p.characters)) ? p.characters[k] : 0;
      EXPECT_EQ(row->pairs[k].character, expected) << p.key << " pair " << k;
      EXPECT_EQ(row->pairs[k].weight, p.weights[k]) << p.key << " pair " << k;
    }
  }
}

TEST(TrackVoting, PushHistoryEntryDropsOneEntryOfAFullHistory) {
  struct Row {
    size_t size;
    std::vector<size_t> lowest;  // indexes scoring 10; the others score 50
    bool dropOldest;
    int removed;  // index of the entry that goes, -1 for none
  };
  // The limit shows at 30 entries: with 29 nothing goes, from 30 on exactly one does. Without
  // dropOldest it is the first of the lowest scores, so lows at 5, 12 and 20 remove 5. With
  // dropOldest the scores do not count. A history of 31 loses one and gains one, so it stays at
  // 31.
  const Row rows[] = {
      {29, {3}, false, -1},   {30, {5, 12, 20}, false, 5}, {30, {29}, false, 29},
      {30, {5, 12}, true, 0}, {30, {}, false, 0},          {31, {7, 30}, false, 7},
  };
  for (const Row& r : rows) {
    const std::string name =
        "size " + std::to_string(r.size) + ", drop oldest " + std::to_string(r.dropOldest);
    std::vector<QzLPHistoryEntry> history;
    std::vector<std::string> expected;
    for (size_t i = 0; i < r.size; ++i) {
      const bool low = std::find(r.lowest.begin(), r.lowest.end(), i) != r.lowest.end();
      history.push_back({"e" + std::to_string(i), low ? 10 : 50, 0, 0});
      if (static_cast<int>(i) != r.removed) expected.push_back("e" + std::to_string(i));
    }
    expected.push_back("new");
    // The new entry scores 0, below the others, yet must survive: the entry to drop is chosen
    // among the old ones only.
    pushHistoryEntry(history, r.dropOldest, {"new", 0, 0, 0});
    std::vector<std::string> labels;
    for (const QzLPHistoryEntry& e : history) labels.push_back(e.label);
    EXPECT_EQ(labels, expected) << name;
  }
}

TEST(TrackVoting, VoteLabelTakesTheMajorityUnlessAConfidentMinorityBeatsIt) {
  struct Row {
    std::vector<std::pair<std::string, int32_t>> entries;  // label, score2
    std::string label;
    int32_t score;
    const char* what;
  };
  const std::vector<std::pair<std::string, int32_t>> tenX40 = {
      {"X", 40}, {"X", 40}, {"X", 40}, {"X", 40}, {"X", 40},
      {"X", 40}, {"X", 40}, {"X", 40}, {"X", 40}, {"X", 40}};
  auto with = [&](std::vector<std::pair<std::string, int32_t>> more) {
    auto all = tenX40;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // A label seen less often wins when its count is at least 0.3 of the leader's and its score2 is
  // higher. Against ten X at 40, three Y at 90 reach 0.3 * 10 = 3 and win, two do not. Negative
  // scores count as 0, so Y at -3 does not beat X at -5 and byte order settles the equal counts.
  const Row rows[] = {
      {{{"X", 50}, {"X", 50}, {"Y", 90}}, "Y", 90, "Y once is at least 0.3 of X twice"},
      {with({{"Y", 90}, {"Y", 90}}), "X", 40, "2 < 0.3 * 10"},
      {with({{"Y", 90}, {"Y", 90}, {"Y", 90}}), "Y", 90, "3 = 0.3 * 10"},
      {{{"B", 10}, {"A", 10}, {"B", 10}, {"A", 10}}, "A", 10, "equal counts: byte order"},
      {{{"\xC3\x84", 10}, {"Z", 10}}, "Z", 10, "bytes above 127 sort after ASCII"},
      {{{"X", -5}, {"Y", -3}}, "X", 0, "no positive score2: scores floor at 0"},
      {{{"X", 30}, {"Y", 60}, {"Z", 60}}, "Y", 60, "the first of equal top entries"},
      {{}, "NA", 0, "empty history"},
  };
  for (const Row& r : rows) {
    std::vector<QzLPHistoryEntry> history;
    // The score of -7 shows up in no expected result: the vote reads score2 instead.
    for (const auto& [label, score2] : r.entries) history.push_back({label, -7, score2, 0});
    const auto [label, score] = voteLabel(history);
    EXPECT_EQ(label, r.label) << r.what;
    EXPECT_EQ(score, r.score) << r.what;
  }
}

struct Candidate {
  const char* label;
  float score;
};

// Leaves confidence alone, since the vote computes it. The list needs room for cs.size() entries.
void setCandidates(QZ_LPR_AdvFeatureCandidate* list, const std::vector<Candidate>& cs) {
  for (size_t i = 0; i < cs.size(); ++i) {
    list[i].score = cs[i].score;
    copyTextField(list[i].label, QZ_LPR_TEXT_SIZE, cs[i].label);
  }
}

TEST(TrackVoting, VoteAdvFeaturesPutsTheVotedLabelFirst) {
  struct Row {
    std::string label;
    int32_t score2;
    std::vector<Candidate> before, after;
    std::vector<float> confidences;
    int32_t featureConfidence;
    const char* what;
  };
  // Confidence is the score plus the base of 10, except that a score of 0 keeps confidence 0. In
  // the first row the voted 50 lies below ARE's 60, so SAU gets 60 * 1.1 = 66 and moves to the
  // front. In the second, 50 is above 40 and stays as it is, and OMN falls off the end.
  const Row rows[] = {
      {"SAU",
       50,
       {{"ARE", 60}, {"SAU", 40}, {"QAT", 30}, {"KWT", 20}, {"OMN", 10}},
       {{"SAU", 66}, {"ARE", 60}, {"QAT", 30}, {"KWT", 20}, {"OMN", 10}},
       {76, 70, 40, 30, 20},
       76,
       "50 below the first candidate's 60 becomes 66"},
      {"BHR",
       50,
       {{"ARE", 40}, {"SAU", 30}, {"QAT", 20}, {"KWT", 10}, {"OMN", 5}},
       {{"BHR", 50}, {"ARE", 40}, {"SAU", 30}, {"QAT", 20}, {"KWT", 10}},
       {60, 50, 40, 30, 20},
       60,
       "a label not among the candidates: the fifth goes"},
      {"SAU",
       0,
       {{"SAU", 0}, {"ARE", 0}, {"QAT", 0}, {"KWT", 0}, {"OMN", 0}},
       {{"SAU", 0}, {"ARE", 0}, {"QAT", 0}, {"KWT", 0}, {"OMN", 0}},
       {0, 0, 0, 0, 0},
       0,
       "a voted score of 0 gives confidence 0, not the base score"},
      {repeat("\xD0\x96", 64),
       50,
       {{"ARE", 40}, {"SAU", 30}, {"QAT", 20}, {"KWT", 10}, {"OMN", 5}},
       {{"", 50}, {"ARE", 40}, {"SAU", 30}, {"QAT", 20}, {"KWT", 10}},
       {60, 50, 40, 30, 20},
       60,
       "a 128-byte label is cut to 63 whole characters"},
  };
  for (const Row& r : rows) {
    QzLPTrack track;
    track.stateHistory.push_back({r.label, 0, r.score2, 0});
    setCandidates(track.info.stateCandidates, r.before);
    copyTextField(track.info.country, QZ_LPR_TEXT_SIZE, "untouched");
    // The flags stand for country, state and type, in that order. With only the state voted, the
    // country text must come through unchanged.
    const int32_t flags[3] = {0, 1, 0};
    voteAdvFeatures(track, flags, 10);
    // 64 two-byte characters need 128 bytes and leave no room for the terminator. Cutting at 127
    // would split the last one, so 63 characters in 126 bytes remain.
    const std::string voted = r.label.size() > 127 ? repeat("\xD0\x96", 63) : r.label;
    EXPECT_EQ(fieldText(track.info.state, QZ_LPR_TEXT_SIZE), voted) << r.what;
    EXPECT_EQ(track.info.stateConfidence, r.featureConfidence) << r.what;
    for (size_t k = 0; k < 5; ++k) {
      const QZ_LPR_AdvFeatureCandidate& c = track.info.stateCandidates[k];
      const std::string label = k == 0 ? voted : r.after[k].label;
      EXPECT_EQ(fieldText(c.label, QZ_LPR_TEXT_SIZE), label) << r.what << ", rank " << k;
      EXPECT_EQ(c.score, r.after[k].score) << r.what << ", rank " << k;
      EXPECT_EQ(c.confidence, r.confidences[k]) << r.what << ", rank " << k;
    }
    EXPECT_EQ(fieldText(track.info.country, QZ_LPR_TEXT_SIZE), "untouched") << r.what;
  }
}

TEST(TrackVoting, VotedScoreGrowsByATenthPerMatchAndSaturates) {
  QzLPTrack track;
  track.countryHistory.push_back({"SAU", 0, 50, 0});
  setCandidates(track.info.countryCandidates,
                {{"ARE", 60}, {"SAU", 40}, {"QAT", 30}, {"KWT", 20}, {"OMN", 10}});
  const int32_t flags[3] = {1, 0, 0};
  // The first call raises ARE's 60 to 66 for SAU. From then on SAU itself leads with more than its
  // voted 50, so its own score is raised again: 66 * 1.1 = 72.6 gives 73, then 80.3 gives 80.
  const int32_t expected[] = {66, 73, 80, 88, 97, 107, 118, 130};
  for (int32_t e : expected) {
    voteAdvFeatures(track, flags, 60);
    EXPECT_EQ(track.info.countryCandidates[0].score, static_cast<float>(e));
    EXPECT_EQ(track.info.countryConfidence, e + 60);
  }
  float previous = 0;
  // Growing by a tenth from 130, the score leaves the int32_t range after about 175 more votes, so
  // 200 reach the cap and stay there for a while.
  for (int match = 0; match < 200; ++match) {
    voteAdvFeatures(track, flags, 60);
    const QZ_LPR_AdvFeatureCandidate& first = track.info.countryCandidates[0];
    ASSERT_TRUE(std::isfinite(first.score) && std::isfinite(first.confidence)) << match;
    ASSERT_GE(first.score, previous) << match;
    previous = first.score;
  }
  // A float cannot hold 2147483647 and stores 2147483648, so the float fields are compared with
  // the converted value while the integer confidence is exact. Casting that float straight back to
  // int32_t would overflow.
  EXPECT_EQ(track.info.countryCandidates[0].score, static_cast<float>(kInt32Max));
  EXPECT_EQ(track.info.countryConfidence, kInt32Max);
  EXPECT_EQ(track.info.countryCandidates[0].confidence, static_cast<float>(kInt32Max));
  EXPECT_EQ(fieldText(track.info.country, QZ_LPR_TEXT_SIZE), "SAU");
}

// The raise is the single-precision product: 55 * 1.1f is exactly 60.5 and rounds to the even
// 60, where a double product lies just above the half and would give 61.
TEST(TrackVoting, RaisedScoreRoundsTheFloatProductHalfToEven) {
  struct Row {
    float first;
    int32_t raised;
  };
  // 95, 115 and 175 also land on a half and go to the even neighbour, as 104.5 gives 104. 57 gives
  // 62.7 and rounds to 63. 2e9 * 1.1 exceeds the int32_t range and is capped, as is the raise of
  // 2147483520, the largest float below 2^31.
  const Row rows[] = {
      {55, 60},   {95, 104},         {115, 126},
      {175, 192}, {57, 63},          {60, 66},
      {1, 1},     {2e9f, kInt32Max}, {2147483520.0f, kInt32Max},
  };
  for (const Row& r : rows) {
    QzLPTrack track;
    // A score2 of 0 lies below the first score of each row, so the raise applies. With the base of
    // 0 passed below, the confidence equals the raised score.
    track.typeHistory.push_back({"PRV", 0, 0, 0});
    setCandidates(track.info.typeCandidates,
                  {{"TAX", r.first}, {"PRV", 4}, {"GOV", 3}, {"DIP", 2}, {"MIL", 1}});
    const int32_t flags[3] = {0, 0, 1};
    voteAdvFeatures(track, flags, 0);
    EXPECT_EQ(track.info.typeCandidates[0].score, static_cast<float>(r.raised)) << r.first;
    EXPECT_EQ(track.info.typeConfidence, r.raised) << r.first;
    EXPECT_EQ(fieldText(track.info.type, QZ_LPR_TEXT_SIZE), "PRV") << r.first;
  }
}

TEST(TrackVoting, VoteTextChoosesALengthAndVotesEachPosition) {
  struct Entry {
    std::string text;
    // With profile 6, score chooses the length and weighs the votes. score2 feeds the returned
    // text score: the highest one among entries of the chosen length, and at least 0.
    int32_t score, score2;
  };
  struct Row {
    int32_t profile;
    std::vector<Entry> entries;
    std::string text;
    int32_t textScore;
    const char* what;
  };
  // With profile 0 an entry adds its character's look-alike weights at each position. For A8C and
  // ABC, 8 collects 3 + 2 and B collects 2 + 3, a tie that the smaller character wins. With a
  // second ABC, B has 3 + 3 + 2 = 8 against 2 + 2 + 3 = 7 for 8.
  const Row rows[] = {
      {6,
       {{"ABC1234", 90, 10}, {"ABC12345", 90, 20}, {"ABC12345", 80, 30}},
       "ABC12345",
       30,
       "best score on lengths 7 and 8: the one with more entries"},
      {6,
       {{"ABC12345", 90, 20}, {"ABC1234", 90, 10}},
       "ABC1234",
       10,
       "best score on both, equal counts: the shorter"},
      {6,
       {{"ABC1234", 95, 10}, {"ABC12345", 90, 20}, {"ABC12345", 90, 30}},
       "ABC1234",
       10,
       "only length 7 carries the best score"},
      {0, {{"A8C", 90, 0}, {"ABC", 90, 0}}, "A8C", 0, "profile 0: 8 and B tie at 5, 8 is smaller"},
      {0, {{"A8C", 90, 0}, {"ABC", 95, 0}}, "A8C", 0, "profile 0 ignores the scores"},
      {0, {{"ABC", 90, 0}, {"ABC", 90, 0}, {"A8C", 90, 0}}, "ABC", 0, "profile 0: B 8 against 7"},
      {6, {{"A8C", 90, 0}, {"ABC", 85, 0}}, "A8C", 0, "profile 6: 8 at 90 outweighs B at 85"},
      {6, {{"A8C", 85, 0}, {"ABC", 90, 0}}, "ABC", 0, "profile 6: B at 90 outweighs 8 at 85"},
      {6,
       {{"AB123CD", 90, 0}, {"AB123CD", 90, 0}, {"A8123CD", 90, 0}},
       "AB123CD",
       0,
       "profile 6: a run of equal characters weighs more"},
      {6, {{"AB-12", 90, 0}, {"ABc12", 90, 0}}, "AB", 0, "a position without a row ends the text"},
      {0, {{"AB-12", 90, 0}, {"ABc12", 90, 0}}, "AB", 0, "the same with profile 0"},
      {6,
       {{"ABC123", 90, 40}, {"XYZ789", 79, 95}},
       "ABC123",
       95,
       "an entry 11 below the best does not vote, its score2 still counts"},
      {0,
       {{"\xD0\x96"
         "1",
         90, 0},
        {"\xD0\x94"
         "1",
         85, 0}},
       "\xD0\x96"
       "1",
       0,
       "characters above 127 weigh exponentially with profile 0 too"},
      {6,
       {{"AB12", -5, -3}, {"AB12", -8, -9}},
       "AB12",
       0,
       "scores below -1 throughout still vote a text; the text score floors at 0"},
      {6, {}, "", 0, "empty history"},
  };
  for (const Row& r : rows) {
    QzLPTrack track;
    // Old text in the field shows that the vote replaces it, even for an empty history, which must
    // leave an empty string.
    copyTextField(track.info.text, sizeof(track.info.text), "OLD TEXT");
    for (const Entry& e : r.entries) track.textHistory.push_back({e.text, e.score, e.score2, 0});
    EXPECT_EQ(voteText(track, r.profile), r.textScore) << r.what;
    EXPECT_EQ(fieldText(track.info.text, sizeof(track.info.text)), r.text) << r.what;
    EXPECT_EQ(track.info.text[159], '\0') << r.what;
  }
}

TEST(TrackVoting, VotedTextIsCutAtAWholeCharacter) {
  struct Row {
    std::string character;
    int count;
    size_t bytes;  // of the written text
  };
  // The field has 159 bytes for text. 80 characters of two bytes need 160, so 79 fit in 158; 54 of
  // three bytes need 162, so 53 fit in 159; 40 of four bytes need 160, so 39 fit in 156.
  const Row rows[] = {
      {"A", 200, 159},
      {"\xD0\x96", 80, 158},
      {"\xE2\x82\xAC", 54, 159},
      {"\xF0\x9F\x9A\x97", 40, 156},
  };
  for (const Row& r : rows) {
    QzLPTrack track;
    // A single entry has no rival at any position, so the field's size alone decides how much is
    // written.
    track.textHistory.push_back({repeat(r.character, r.count), 90, 0, 0});
    voteText(track, 6);
    const std::string text = fieldText(track.info.text, sizeof(track.info.text));
    EXPECT_EQ(text.size(), r.bytes) << r.character;
    EXPECT_EQ(text, repeat(r.character, static_cast<int>(r.bytes / r.character.size())))
        << r.character;
    EXPECT_NO_THROW(utf8ToUtf32(text)) << r.character;
  }
}

}  // namespace
