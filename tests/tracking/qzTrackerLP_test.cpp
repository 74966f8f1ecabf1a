// The tracker's frame updates: matching, ageing, suppression, ids, the track limit, clock jumps,
// numbering mode and reset.
#include "tracking/qzTrackerLP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/qzUtilities.h"
#include "qzTrackerTestUtil.h"

namespace {

// Drives the tracker with frames of sketched plate records and checks what it reports and what
// becomes of its tracks. A QzTrackInput carries one frame's time in milliseconds and its records;
// runOn passes them to a tracker, which matches and ages its tracks and fills the output set. The
// tracker carries its state from frame to frame, so the order of calls within a test matters. Two
// tests ask a single track whether it matches, without a tracker. In the expected lists, state 0
// is not yet confirmed, 1 confirmed, 2 lost and 3 dead.
constexpr int32_t kFormat = 0;     // the record's text matched a plate format
// Decides how a track starts: with a format it is confirmed and gets its id on the first sighting,
// without one it waits for a second.
constexpr int32_t kNoFormat = -1;  // it matched none

std::string toString(const std::vector<int32_t>& v) {
  std::string s = "{";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "}";
}

// Owns a zeroed set on the heap. A test reuses one Output for its frames, so leftovers of an
// earlier frame would show in a later one.
struct Output {
  Output() : set(std::make_unique<QZ_LPR_LPInfoExSet>()) {
    std::memset(set.get(), 0, sizeof(*set));
  }
  std::unique_ptr<QZ_LPR_LPInfoExSet> set;
};

// One video of plates: mode 1, profile 6, 1280 x 720. Track order: P (the plate with a format),
// Q (without one), R (seen once), T (a later plate with a format).
TEST(TrackerLP, ScenarioFollowsPlatesThroughFramesAndStates) {
  const QzRecordSketch plate{"AB123CD", {100, 100, 200, 50}, kFormat};
  const QzRecordSketch duplicate{"AB123CD", {110, 105, 190, 45}, kFormat};  // lies on P's box
  const QzRecordSketch noFormat{"XY987", {700, 300, 150, 40}, kNoFormat};
  const QzRecordSketch once{"KL555", {400, 550, 120, 40}, kNoFormat};
  const QzRecordSketch later{"MN456", {1000, 100, 150, 40}, kFormat};
  // By the time this arrives, P's history holds two readings of AB123CD, from 0 and 200 ms, so the
  // vote outweighs the single 8 and the reported text keeps its B.
  const QzRecordSketch misread{"A8123CD", {300, 150, 200, 50}, kNoFormat};  // P, moved and misread
  const QzRecordSketch again1{"AB123CD", {310, 150, 200, 50}, kFormat};
  const QzRecordSketch again2{"AB123CD", {320, 150, 200, 50}, kFormat};
  struct Row {
    int64_t ms;
    std::vector<QzRecordSketch> records;
    std::vector<int32_t> ids;     // reported, in order
    // Dead tracks stay in the list, so a track keeps its position here. At 2500 ms Q and T have
    // been unseen for 1900 ms and are still lost; at 4600 ms they are past 2000 ms, as is P with
    // 2100 ms.
    std::vector<int32_t> states;  // of every track, in track order
    std::string firstText;        // of the first reported record
    int32_t firstX;               // its box x
    const char* what;
  };
  const Row rows[] = {
      {0, {plate, noFormat}, {0}, {1, 0}, "AB123CD", 100, "a plate with a format has id 0 at once"},
      {200,
       {plate, duplicate, noFormat, once},
       {0, 1},
       {1, 1, 0},
       "AB123CD",
       100,
       "second sighting gives id 1; the duplicate starts no track; equal times keep track order"},
      {400, {noFormat}, {1}, {2, 1, 0}, "XY987", 700, "P unseen for 200 ms is lost"},
      {600,
       {noFormat, later},
       {1, 2},
       {2, 1, 3, 1},
       "XY987",
       700,
       "R seen once dies at 400 ms without an id, so T gets id 2"},
      {1100, {}, {}, {2, 2, 3, 2}, "", 0, "Q and T lost after 500 ms"},
      {1300,
       {misread},
       {0},
       {1, 2, 3, 2},
       "AB123CD",
       300,
       "P unseen for 1100 ms is found by its text alone, its misreading voted back"},
      {1350, {}, {0}, {1, 2, 3, 2}, "AB123CD", 300, "50 ms after a match P is still reported"},
      {2400, {again1}, {0}, {1, 2, 3, 2}, "AB123CD", 310, "P seen again"},
      {2500, {again2}, {0}, {1, 2, 3, 2}, "AB123CD", 320, "P seen again"},
      {4600, {}, {}, {3, 3, 3, 3}, "", 0, "after 2000 ms unseen every track is dead"},
  };
  // One tracker serves the whole table, so each row depends on those before it; removing or moving
  // one changes the ages and ids expected later.
  QZ_LPR_TrackerLP tracker;
  Output out;
  for (const Row& r : rows) {
    const std::string name = "frame at " + std::to_string(r.ms) + " ms (" + r.what + ")";
    QzTrackInput in(r.ms);
    for (const QzRecordSketch& sketch : r.records) in.add(sketch);
    in.runOn(tracker, *out.set);
    EXPECT_EQ(toString(reportedIds(*out.set)), toString(r.ids)) << name;
    EXPECT_EQ(toString(trackStates(tracker)), toString(r.states)) << name;
    if (out.set->count > 0) {
      const QZ_LPR_LPInfoEx& first = out.set->records[0];
      EXPECT_EQ(fieldText(first.text, sizeof(first.text)), r.firstText) << name;
      EXPECT_EQ(first.box.x, r.firstX) << name;
    }
    // The set still holds the last frame's records when a frame begins. At 400 ms one record
    // follows two, so the second place, which held id 1, must have been cleared.
    EXPECT_EQ(out.set->records[out.set->count].id, 0) << name << ": records past count are clear";
  }
  // The first time stamp stays the one of the frame that started the track.
  const QZ_LPR_TimeStamp start = trackStamp(0);
  EXPECT_EQ(std::memcmp(&tracker.tracks[0].info.firstTime, &start, sizeof(start)), 0);
  // P, Q and T took ids 0, 1 and 2. R died unconfirmed and used none.
  EXPECT_EQ(tracker.nextTrackId, 3);
}

TEST(TrackerLP, MatchTestOfOverlapAndNeighbourhoodModes) {
  struct Row {
    QZ_LPR_Rect track, record;
    const char *trackText, *recordText;
    int32_t mode;
    int64_t ageMs;
    bool matches;
    const char* what;
  };
  const QZ_LPR_Rect t{100, 100, 200, 50};
  // The track's box covers 200 * 50 = 10000 pixels. A record 400 wide has 20000, so the shared
  // 10000 are exactly half; at 401 they fall short. Below half, an eighth of the larger area is
  // enough when the sizes agree: 7 shared rows give 1400 against 1250, 6 give only 1200. In mode 0
  // the width may differ by 150, three quarters of 200, and the widened box ends at row 199, one
  // plate height below the plate.
  const Row rows[] = {
      {t, t, "AB123", "XYZ98", 1, 0, true, "mode 1, same box, other text"},
      {t, {100, 100, 400, 50}, "AB123", "XYZ98", 1, 0, true, "half of the larger area overlaps"},
      {t, {100, 100, 401, 50}, "AB123", "XYZ98", 1, 0, false, "just under half, sizes differ"},
      {t, {201, 100, 200, 50}, "AB123", "XYZ98", 1, 0, true, "under half, an eighth, same size"},
      {t, {100, 143, 200, 50}, "AB123", "XYZ98", 1, 0, true, "7 rows overlap: above an eighth"},
      {t, {100, 144, 200, 50}, "AB123", "XYZ98", 1, 0, false, "6 rows overlap: below an eighth"},
      {t, {250, 100, 320, 50}, "AB123", "XYZ98", 1, 0, false, "an eighth, widths too different"},
      {t, t, "AB123", "XYZ98", 1, 1000, true, "overlap tests hold up to 1000 ms"},
      {t, t, "AB123", "XYZ98", 1, 1001, false, "overlap tests end after 1000 ms"},
      {t, t, "AB123", "XYZ98", 1, -1000, true, "a negative age passes the upper bound"},
      {t, t, "AB123", "AB128", 1, 1001, true, "similarity 80 at any age"},
      {t, t, "AB123", "AB987", 1, 1001, false, "similarity 40 does not"},
      {t, {640, 100, 200, 50}, "AB123", "AB123", 1, 0, true, "centres 540 apart: the limit"},
      {t, {641, 100, 200, 50}, "AB123", "AB123", 1, 0, false, "centres 541 apart"},
      {t, t, "", "", 1, 1001, false, "two empty texts have similarity 0"},
      {t, {250, 110, 200, 50}, "AB123", "AB128", 0, 500, true, "mode 0 beside the plate"},
      {t, {250, 110, 200, 50}, "AB123", "AB128", 0, 501, false, "mode 0 ends after 500 ms"},
      {t, {250, 110, 200, 50}, "AB123", "AB987", 0, 0, false, "mode 0 needs similarity 50"},
      {t, {150, 110, 350, 50}, "AB123", "AB123", 0, 0, true, "mode 0 width differs by 3/4"},
      {t, {150, 110, 351, 50}, "AB123", "AB123", 0, 0, false, "mode 0 width differs by more"},
      {t, {100, 199, 200, 50}, "AB123", "AB123", 0, 0, true, "one row inside the widened box"},
      {t, {100, 200, 200, 50}, "AB123", "AB123", 0, 0, false, "just below the widened box"},
      {t, {280, 100, 200, 50}, "AB123", "AB123", 0, 0, true, "centres 180 apart: mode 0 limit"},
      {t, {281, 100, 200, 50}, "AB123", "AB123", 0, 0, false, "centres 181 apart"},
      {t, t, "", "", 0, 0, false, "mode 0 never matches empty texts"},
  };
  QZ_LPR_Frame frame{};
  frame.width = 1280;
  frame.height = 720;
  for (const Row& r : rows) {
    QzLPTrack track;
    // Set by hand because the track never passes through a tracker. The same inputs are tried
    // again below as a dead track, which must refuse even an exact match.
    track.state = QzLPTrack::kConfirmed;
    track.info.box = r.track;
    copyTextField(track.info.text, sizeof(track.info.text), r.trackText);
    QZ_LPR_LPInfoEx record{};
    record.box = r.record;
    copyTextField(record.text, sizeof(record.text), r.recordText);
    QzPlateTextCodes trackText(track.info.text);
    QzPlateTextCodes recordText(record.text);
    // The record's text goes second and the track's last. Both have the same type, so the compiler
    // would not notice a swap.
    EXPECT_EQ(track.matches(record.box, recordText, frame, r.mode, r.ageMs, trackText), r.matches)
        << r.what;
    track.state = QzLPTrack::kDead;
    EXPECT_FALSE(track.matches(record.box, recordText, frame, r.mode, r.ageMs, trackText))
        << r.what << ": dead track";
  }
}

// Where the boxes leave the answer to the texts, a track matches exactly when the plate-text
// similarity reaches 70 (mode 1) or 50 (mode 0), however the texts differ.
TEST(TrackerLP, TextMatchFollowsThePlateTextSimilarity) {
  // The set mixes look-alikes such as B and 8 or O, 0 and Q with a lower-case letter, a hyphen and
  // one character of two bytes, for which byte count and character count differ.
  const char* const pieces[] = {"A", "a", "B", "8", "O", "0", "Q", "7", "Z", "\xC3\x89", "-"};
  std::mt19937 rng(5);
  const auto randomPieces = [&] {
    // Lengths run from 0 to 9, so empty texts occur too. The fixed seed gives the same texts on
    // each run.
    std::vector<const char*> chosen(rng() % 10);
    for (const char*& piece : chosen) piece = pieces[rng() % std::size(pieces)];
    return chosen;
  };
  const auto join = [](const std::vector<const char*>& chosen) {
    std::string text;
    for (const char* piece : chosen) text += piece;
    return text;
  };
  const QZ_LPR_Rect t{100, 100, 200, 50};
  // Each entry puts the boxes where they cannot decide alone. In mode 1 an age of 1001 ms is just
  // past the overlap tests, so even the same box does not match by itself. In mode 0 the record
  // lies beside the plate, within the limits for distance and width.
  const struct {
    int32_t mode;
    int64_t ageMs;
    QZ_LPR_Rect record;
    int32_t minimum;
  } modes[] = {{1, 1001, t, 70}, {0, 0, {250, 110, 200, 50}, 50}};
  QZ_LPR_Frame frame{};
  frame.width = 1280;
  frame.height = 720;
  for (int round = 0; round < 2000; ++round) {
    QzLPTrack track;
    track.state = QzLPTrack::kConfirmed;
    track.info.box = t;
    // Every other round the record reads the track's text with one character changed.
    const std::vector<const char*> trackPieces = randomPieces();
    std::vector<const char*> recordPieces = round % 2 == 0 ? randomPieces() : trackPieces;
    // An empty text has no character to change, and the modulo below would divide by zero. The new
    // piece may equal the old one, so identical texts are tried as well.
    if (round % 2 != 0 && !recordPieces.empty()) {
      recordPieces[rng() % recordPieces.size()] = pieces[rng() % std::size(pieces)];
    }
    const std::string trackText = join(trackPieces), recordText = join(recordPieces);
    copyTextField(track.info.text, sizeof(track.info.text), trackText);
    QZ_LPR_LPInfoEx record{};
    copyTextField(record.text, sizeof(record.text), recordText);
    const int32_t similarity = plateTextSimilarity(trackText, recordText, false);
    for (const auto& m : modes) {
      QzPlateTextCodes own(track.info.text), other(record.text);
      EXPECT_EQ(track.matches(m.record, other, frame, m.mode, m.ageMs, own),
                similarity >= m.minimum)
          << "mode " << m.mode << ": \"" << trackText << "\" against \"" << recordText << "\"";
    }
  }
}

TEST(TrackerLP, SuppressionDropsSecondDetectionsOnAndBesideRecentPlates) {
  // A confirmed plate at (100, 100, 200, 60) seen at 0 ms; a later frame holds the plate's own
  // record (when matched is set) and then the record under test, which has a plate format: if
  // nothing suppresses it, it starts a track of its own.
  struct Row {
    int64_t ms;
    bool matched;
    QZ_LPR_Rect box;
    bool suppressed;
    const char* what;
  };
  // For a plate of 200 by 60, rule B allows up to a quarter more, 250 by 75, and needs enough of
  // the record on the plate: at x 240 only columns 240 to 299 are shared. Rule A takes records
  // next to the plate that are at most 30 high, half of 60, and no wider than 200. The last two
  // rows put the age limit between 500 and 501 ms.
  const Row rows[] = {
      {100, true, {110, 105, 190, 55}, true, "B: on the plate, no larger"},
      {100, true, {80, 95, 250, 75}, true, "B: on the plate, a quarter larger"},
      {100, true, {80, 95, 251, 75}, false, "B: a quarter larger and a pixel wider"},
      {100, true, {240, 100, 200, 60}, false, "B: only 60 of 200 columns on the plate"},
      {100, true, {310, 110, 100, 30}, true, "A: beside the plate, half its height"},
      {100, true, {310, 110, 100, 31}, false, "A: beside the plate, too tall"},
      {100, true, {310, 110, 201, 30}, false, "A: beside the plate, wider than it"},
      {100, true, {900, 500, 200, 60}, false, "far from the plate"},
      {500, false, {310, 110, 100, 30}, true, "A: the plate seen 500 ms ago still suppresses"},
      {501, false, {310, 110, 100, 30}, false, "A: 501 ms ago it no longer does"},
  };
  for (const Row& r : rows) {
    QZ_LPR_TrackerLP tracker;
    Output out;
    const QzRecordSketch plate{"AB123CD", {100, 100, 200, 60}, kFormat};
    QzTrackInput(0).add(plate).runOn(tracker, *out.set);
    QzTrackInput in(r.ms);
    // The plate's own record comes first to take the track. Without it, a box lying on the plate
    // could match the track by overlap, and the row would say nothing about suppression. The rows
    // without it test the age, which a fresh sighting would set back to 0.
    if (r.matched) in.add(plate);
    in.add({"XY987", r.box, kFormat});
    in.runOn(tracker, *out.set);
    EXPECT_EQ(tracker.tracks.size(), r.suppressed ? 1u : 2u) << r.what;
    EXPECT_EQ(tracker.nextTrackId, r.suppressed ? 1 : 2) << r.what;
  }
}

TEST(TrackerLP, ParkedPlateKeepsItsIdWhileShortLivedRecordsFillTheTracks) {
  // 600 frames 100 ms apart: the parked plate and a record (no text, no format) that moves on at
  // each frame and dies unconfirmed. Dead tracks make room before the live plate does.
  QZ_LPR_TrackerLP tracker;
  Output out;
  for (int32_t f = 0; f < 600; ++f) {
    QzTrackInput in(100LL * f);
    in.add({"PARK01", {100, 50, 200, 50}, kFormat});
    // The record returns to a place after five frames, 500 ms later. By then the track it left
    // there is dead; a live one would match by overlap and no new track would start.
    in.add({"", {(f % 5) * 200, 400, 150, 40}, kNoFormat});
    in.runOn(tracker, *out.set);
    ASSERT_LE(tracker.tracks.size(), QZ_LPR_TrackerLP::kMaxTracks) << "frame " << f;
    ASSERT_EQ(toString(reportedIds(*out.set)), "{0}") << "frame " << f;
  }
  // 601 tracks were started in total, so the list is full and about a hundred dead ones have been
  // removed.
  EXPECT_EQ(tracker.tracks.size(), QZ_LPR_TrackerLP::kMaxTracks);
  EXPECT_EQ(tracker.tracks.front().info.id, 0);
}

TEST(TrackerLP, WithoutDeadTracksTheOldestTrackMakesRoom) {
  // 16 frames of 32 new confirmed plates, 10 ms apart: 512 live tracks for 500 places.
  QZ_LPR_TrackerLP tracker;
  Output out;
  for (int32_t f = 0; f < 16; ++f) {
    QzTrackInput in(10LL * f);
    // Boxes 10 wide stand 20 apart, so none overlap, and the texts are empty, so no record matches
    // an earlier track. As high as their neighbours, they are not suppressed either. The run spans
    // 150 ms, too short for a track to die.
    for (int32_t i = 0; i < 32; ++i) {
      const int32_t k = f * 32 + i;
      in.add({"", {(k % 32) * 20, (k / 32) * 20, 10, 10}, kFormat});
    }
    in.runOn(tracker, *out.set);
  }
  ASSERT_EQ(tracker.tracks.size(), QZ_LPR_TrackerLP::kMaxTracks);
  // 512 tracks for 500 places push out the first 12, ids 0 to 11.
  EXPECT_EQ(tracker.tracks.front().info.id, 12);
  EXPECT_EQ(tracker.tracks.back().info.id, 511);
  // A vector with this capacity grows to the limit without reallocating.
  EXPECT_GE(tracker.tracks.capacity(), QZ_LPR_TrackerLP::kMaxTracks);
  for (const QzLPTrack& t : tracker.tracks) EXPECT_NE(t.state, QzLPTrack::kDead);
}

TEST(TrackerLP, ReportsAtMost32ConfirmedTracksNewestFirst) {
  QZ_LPR_TrackerLP tracker;
  Output out;
  QzTrackInput first(0);
  for (int32_t i = 0; i < 32; ++i) first.add({"", {i * 20, 0, 10, 10}, kFormat});
  first.runOn(tracker, *out.set);
  ASSERT_EQ(out.set->count, 32);
  QzTrackInput second(50);
  second.add({"", {0, 600, 10, 10}, kFormat});
  second.runOn(tracker, *out.set);
  // After 50 ms unseen the first 32 tracks are still confirmed, so 33 compete for 32 places. The
  // new plate has the latest time and leads; the others share one time and keep track order, so id
  // 31 drops out.
  std::vector<int32_t> expected = {32};
  for (int32_t id = 0; id < 31; ++id) expected.push_back(id);
  EXPECT_EQ(toString(reportedIds(*out.set)), toString(expected));
}

TEST(TrackerLP, ClockJumpBackRemovesTracksOfTheLaterTime) {
  struct Row {
    int64_t jumpMs;
    std::vector<int32_t> ids;
    size_t tracks;
    std::vector<int32_t> idsAfter;  // reported 200 ms later
  };
  // After a jump to -1000 ms, the frame 200 ms later is at -800 ms: the first plate, last seen at
  // 0, is still ahead of the clock and reported, while the second has been unseen for 200 ms and
  // is lost. One millisecond further back the first is removed at once, but its id is not given
  // out again.
  const Row rows[] = {
      // Within the tolerance the plate stays: its later time sorts it first and keeps it
      // confirmed until the clock passes it.
      {-1000, {0, 1}, 2, {0}},
      {-1001, {1}, 1, {}},
      {-3600 * 1000, {1}, 1, {}},  // a daylight-saving fall-back or a replay
  };
  for (const Row& r : rows) {
    const std::string name = "jump " + std::to_string(r.jumpMs) + " ms";
    QZ_LPR_TrackerLP tracker;
    Output out;
    QzTrackInput(0).add({"AB123CD", {100, 100, 200, 50}, kFormat}).runOn(tracker, *out.set);
    QzTrackInput(r.jumpMs).add({"XY987", {900, 500, 200, 50}, kFormat}).runOn(tracker, *out.set);
    EXPECT_EQ(toString(reportedIds(*out.set)), toString(r.ids)) << name;
    EXPECT_EQ(tracker.tracks.size(), r.tracks) << name;
    // The next frames carry on from the new time.
    QzTrackInput(r.jumpMs + 200).runOn(tracker, *out.set);
    EXPECT_EQ(toString(reportedIds(*out.set)), toString(r.idsAfter)) << name << ": 200 ms later";
  }
}

TEST(TrackerLP, NumberingModeNumbersRecordsAndLeavesTracksAlone) {
  for (const bool aliased : {true, false}) {
    const std::string name = aliased ? "out is in" : "out is another set";
    QZ_LPR_TrackerLP tracker;
    Output out;
    QzTrackInput(0).add({"AB123CD", {100, 100, 200, 50}, kFormat}).runOn(tracker, *out.set);
    // Two ids are left before the int32_t range ends, so the three records need the last two and
    // then 0. Plain counting would overflow.
    tracker.nextTrackId = std::numeric_limits<int32_t>::max() - 1;

    QzTrackInput in(5000);
    in.add({"XY987", {900, 500, 200, 50}, kNoFormat});
    in.add({"KL555", {100, 500, 200, 50}, kNoFormat});
    in.add({"MN456", {500, 500, 200, 50}, kNoFormat});
    // Input and output may be the same set, so numbering must work in place as well as carry the
    // records over to another set.
    QZ_LPR_LPInfoExSet& target = aliased ? *in.set : *out.set;
    const int32_t flags[3] = {1, 1, 1};
    tracker.update(*in.set, target, 0, in.frame, in.scores.data(), 6, flags);
    EXPECT_EQ(target.count, 3) << name;
    EXPECT_EQ(toString(reportedIds(target)), "{2147483646,2147483647,0}") << name;
    EXPECT_EQ(fieldText(target.records[2].text, 160), "MN456") << name;
    EXPECT_EQ(tracker.nextTrackId, 1) << name << ": after the largest id comes 0";
    ASSERT_EQ(tracker.tracks.size(), 1u) << name;
    // The frame is 5000 ms after the plate was seen, long enough for a tracked plate to die, so a
    // confirmed state shows that the tracks were not touched.
    EXPECT_EQ(tracker.tracks[0].state, QzLPTrack::kConfirmed) << name << ": no ageing";
    EXPECT_EQ(tracker.tracks[0].textHistory.size(), 1u) << name;
  }
}

TEST(TrackerLP, ResetRemovesTracksAndRestartsIdsOnRequest) {
  for (const bool restart : {true, false}) {
    QZ_LPR_TrackerLP tracker;
    Output out;
    QzTrackInput first(0);
    first.add({"AB123CD", {100, 100, 200, 50}, kFormat});
    first.add({"XY987", {900, 500, 200, 50}, kFormat});
    first.runOn(tracker, *out.set);
    tracker.reset(restart);
    EXPECT_TRUE(tracker.tracks.empty());
    EXPECT_GE(tracker.tracks.capacity(), QZ_LPR_TrackerLP::kMaxTracks);
    // The same plate in the same place would match its old track and report id 0. Getting 2
    // without a restart shows that the tracks are gone while the count goes on after ids 0 and 1.
    QzTrackInput(100).add({"AB123CD", {100, 100, 200, 50}, kFormat}).runOn(tracker, *out.set);
    EXPECT_EQ(toString(reportedIds(*out.set)), restart ? "{0}" : "{2}") << "restartIds " << restart;
  }
}

TEST(TrackerLP, MatchRenewsTheRecordFromTheVotesAndTheNewReading) {
  QZ_LPR_TrackerLP tracker;
  Output out;
  QzRecordSketch first{"AB123CD", {100, 100, 200, 50}, kFormat};
  first.country = "SAU";
  QzTrackInput(0).add(first).runOn(tracker, *out.set);
  QzRecordSketch second{"AB12", {104, 100, 200, 50}, kFormat};
  second.textScore = 95;  // the shorter reading carries the best score
  second.plateConfidence = 70;
  second.statusScore = 40;
  QzTrackInput in(200);
  in.add(second);
  in.runOn(tracker, *out.set);
  ASSERT_EQ(out.set->count, 1);
  const QZ_LPR_LPInfoEx& r = out.set->records[0];
  EXPECT_EQ(fieldText(r.text, 160), "AB12");
  // The vote picks length 4, and only the second reading has it, so its 70 is the voted text
  // score; adding the status score of 40 gives 110.
  EXPECT_EQ(r.confidence, 40 + 70) << "status score plus the voted text score";
  EXPECT_EQ(r.box.x, 104);
  // The first four character entries come from the new record, the rest stay.
  EXPECT_EQ(r.chars[3].box.x, 134);
  // AB123CD has 3 at index 4, with its box at 100 + 4 * 10 = 140, while index 3 moved to 104 + 3 *
  // 10 = 134. Entries past the voted text's length are therefore left over from a longer reading.
  EXPECT_EQ(r.chars[4].utf8[0], '3');
  EXPECT_EQ(r.chars[4].box.x, 140);
  const QZ_LPR_TimeStamp start = trackStamp(0), now = trackStamp(200);
  EXPECT_EQ(std::memcmp(&r.firstTime, &start, sizeof(start)), 0);
  EXPECT_EQ(std::memcmp(&r.lastTime, &now, sizeof(now)), 0);
  EXPECT_EQ(tracker.tracks[0].textHistory.size(), 2u);
  // The match adds a country entry although the second sketch sets no country of its own.
  EXPECT_EQ(tracker.tracks[0].countryHistory.size(), 2u);
}

}  // namespace
