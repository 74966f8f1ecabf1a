/*
 * Follows plates from frame to frame and reports the confirmed tracks with texts and labels voted
 * over their histories. In tracking mode 1, update drops tracks from a later clock, runs six
 * matching passes that each end in suppress, turns the records still free into new tracks and
 * writes the report. The passes share unmatched_, one flag per record, so a record taken or
 * suppressed early is gone for the later ones. Other tracking modes only copy the records and give
 * them fresh ids.
 */
#include "tracking/qzTrackerLP.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/qzUtilities.h"
#include "tracking/qzTrackVoting.h"

namespace {

constexpr int64_t kClockJumpBackMs = -1000;  // earlier than this, a track is from another clock
// Up to this age the boxes alone can match in mode 1; an older track needs a similar text.
constexpr int64_t kOverlapMaxAgeMs = 1000;
constexpr int64_t kNeighbourMaxAgeMs = 500;
constexpr int64_t kTentativeDeathMs = 400;
constexpr int64_t kDeathMs = 2000;
constexpr int64_t kLostAfterMs = 100;
constexpr int64_t kSuppressWindowMs = 500;  // a track seen this recently suppresses duplicates

// Length of the overlap of [a, a + aLength) and [b, b + bLength); 0 when they do not overlap.
int64_t overlap(int64_t a, int64_t aLength, int64_t b, int64_t bLength) {
  return std::max<int64_t>(0, std::min(a + aLength, b + bLength) - std::max(a, b));
}

// Overlaps of r with the track box t widened by its own width and height on every side.
int64_t widenedOverlapX(const QZ_LPR_Rect& t, const QZ_LPR_Rect& r) {
  // The casts come before the arithmetic so that extreme coordinates cannot overflow. A track box
  // at x 100 with width 40 becomes [60, 180), so a detection at 170 with width 30 overlaps it by
  // 10.
  return overlap(r.x, r.width, static_cast<int64_t>(t.x) - t.width, 3 * int64_t{t.width});
}
int64_t widenedOverlapY(const QZ_LPR_Rect& t, const QZ_LPR_Rect& r) {
  return overlap(r.y, r.height, static_cast<int64_t>(t.y) - t.height, 3 * int64_t{t.height});
}

int64_t centreDistance(const QZ_LPR_Rect& t, const QZ_LPR_Rect& r) {
  const double dx =
      static_cast<double>((t.x + int64_t{t.width} / 2) - (r.x + int64_t{r.width} / 2));
  const double dy =
      static_cast<double>((t.y + int64_t{t.height} / 2) - (r.y + int64_t{r.height} / 2));
  // The fraction is cut off, so a distance of 50.9 still passes a limit of 50.
  return static_cast<int64_t>(std::sqrt(dx * dx + dy * dy));
}

std::string recordText(const QZ_LPR_LPInfoEx& r) { return fieldText(r.text, sizeof(r.text)); }

// One record's four history entries, all with the frame time.
void pushEntries(QzLPTrack& track, const QZ_LPR_LPInfoEx& r, const QzLPScores& c, int64_t timeMs,
                 bool dropOldestText) {
  pushHistoryEntry(track.textHistory, dropOldestText,
                   {recordText(r), c.textScore, c.plateConfidence, timeMs});
  // The label histories give up their lowest-scored entry when full, whatever dropOldestText says.
  pushHistoryEntry(
      track.countryHistory, false,
      {fieldText(r.country, sizeof(r.country)), c.countryScore, c.countryConfidence, timeMs});
  pushHistoryEntry(track.stateHistory, false,
                   {fieldText(r.state, sizeof(r.state)), c.stateScore, c.stateConfidence, timeMs});
  pushHistoryEntry(track.typeHistory, false,
                   {fieldText(r.type, sizeof(r.type)), c.typeScore, c.typeConfidence, timeMs});
}

// A track that took no record in its pass: it is lost or dies when unseen for long enough.
void age(QzLPTrack& track, int64_t ageMs) {
  switch (track.state) {
    case QzLPTrack::kTentative:
      if (ageMs >= kTentativeDeathMs) track.state = QzLPTrack::kDead;
      break;
    case QzLPTrack::kConfirmed:
      // Death is tested first, so a confirmed track unseen for 2000 ms dies at once without being
      // lost in between.
      if (ageMs >= kDeathMs) {
        track.state = QzLPTrack::kDead;
      } else if (ageMs >= kLostAfterMs) {
        track.state = QzLPTrack::kLost;
      }
      break;
    case QzLPTrack::kLost:
      if (ageMs >= kDeathMs) track.state = QzLPTrack::kDead;
      break;
    default:
      break;
  }
}

// The bit of QzPlateTextCodes::characterBits that stands for c.
uint64_t characterBit(char32_t c) {
  // Both cases of a Latin letter share a bit, so case alone never makes a character unmatchable.
  if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
  // The product wraps at 64 bits and its top six bits give a bit number from 0 to 63. Characters
  // may share a bit; that only hides an unmatchable one, so the filter can pass a hopeless pair
  // but not reject a good one for it.
  return uint64_t{1} << ((c * uint64_t{0x9E3779B97F4A7C15}) >> 58);
}

// How many characters of codes have no bit in other: no character of the other text can match
// them, so each takes an edit of its own.
int64_t unmatchable(const std::u32string& codes, uint64_t other) {
  int64_t count = 0;
  for (const char32_t c : codes) count += (characterBit(c) & other) == 0;
  return count;
}

}  // namespace

const std::u32string& QzPlateTextCodes::get() {
  // Decoding waits for the first call and is kept, so a record compared with many tracks is
  // decoded once, and not at all when the boxes settle every comparison.
  if (!decoded_) {
    codes_ = utf8ToUtf32(fieldText(text_, QZ_LPR_PLATE_TEXT_SIZE));
    // The objects in recordTexts_ get a new text each frame, so the bits of the former one must
    // go.
    bits_ = 0;
    for (const char32_t c : codes_) bits_ |= characterBit(c);
    decoded_ = true;
  }
  return codes_;
}

bool QzLPTrack::matches(const QZ_LPR_Rect& box, QzPlateTextCodes& text, const QZ_LPR_Frame& frame,
                        int32_t mode, int64_t ageMs, QzPlateTextCodes& trackText) const {
  if (state == kDead) return false;
  const QZ_LPR_Rect& t = info.box;
  const int64_t side = std::min(frame.width, frame.height);
  // In a 1920 by 1080 frame the centres may lie 810 pixels apart in mode 1 and 270 otherwise.
  const int64_t limit = mode == 1 ? (3 * side) / 4 : side / 4;
  if (centreDistance(t, box) > limit) return false;
  // The text similarity costs most, so it is asked last, and only when the characters of one
  // text that occur nowhere in the other (an edit each) leave it a chance to reach minimum.
  const auto similarAtLeast = [&](int32_t minimum) {
    // Both texts are fetched before their character bits are used, since get() fills the bits in
    // while decoding.
    const std::u32string& own = trackText.get();
    const std::u32string& other = text.get();
    const int64_t longer = static_cast<int64_t>(std::max(own.size(), other.size()));
    // The larger count is taken, not the sum, because one substitution can settle an unmatchable
    // character on each side.
    const int64_t edits = std::max(unmatchable(own, text.characterBits()),
                                   unmatchable(other, trackText.characterBits()));
    // With five characters and two edits the bound is 60, which fails a minimum of 70 but passes
    // 50. The divisor of at least 1 covers two empty texts, which get 0 and do not match.
    if ((longer - edits) * 100 / std::max<int64_t>(longer, 1) < minimum) return false;
    return codePointSimilarity(own, other, false) >= minimum;
  };

  const int64_t tw = t.width, th = t.height, rw = box.width, rh = box.height;
  if (mode == 1) {
    if (ageMs <= kOverlapMaxAgeMs) {
      const int64_t inter = overlap(t.x, tw, box.x, rw) * overlap(t.y, th, box.y, rh);
      const int64_t larger = std::max(tw * th, rw * rh);
      // Two 100 by 30 boxes shifted by 40 share 1800 pixels, above half of 3000, and match
      // whatever their texts say.
      if (inter >= larger / 2) return true;
      const bool similarSize = std::llabs(tw - rw) <= std::min(tw, rw) / 2 &&
                               std::llabs(th - rh) <= std::min(th, rh) / 2;
      // Shifted by 80 they share only 600, which still reaches an eighth (375) and is enough
      // because the sizes agree.
      if (similarSize && inter >= larger / 8) return true;
    }
    return similarAtLeast(70);
  }
  if (ageMs > kNeighbourMaxAgeMs) return false;
  // The smaller side sets the tolerance: widths 100 and 175 pass, 100 and 176 do not.
  if (std::llabs(tw - rw) > (3 * std::min(tw, rw)) / 4) return false;
  if (std::llabs(th - rh) > (3 * std::min(th, rh)) / 4) return false;
  if (widenedOverlapX(t, box) < 1 || widenedOverlapY(t, box) < 1) return false;
  return similarAtLeast(50);
}

// addTrack makes room before it appends, so its appends stay within this capacity.
QZ_LPR_TrackerLP::QZ_LPR_TrackerLP() { tracks.reserve(kMaxTracks); }

QZ_LPR_TrackerLP::~QZ_LPR_TrackerLP() = default;

int32_t QZ_LPR_TrackerLP::takeId() {
  const int32_t id = nextTrackId;
  // Ids restart at 0 after the largest value, as adding 1 there would overflow.
  nextTrackId = id == std::numeric_limits<int32_t>::max() ? 0 : id + 1;
  return id;
}

void QZ_LPR_TrackerLP::update(const QZ_LPR_LPInfoExSet& in, QZ_LPR_LPInfoExSet& out,
                              int32_t trackingMode, const QZ_LPR_Frame& frame,
                              const QzLPScores* scores, int32_t profile,
                              const int32_t advFlags[3]) {
  if (trackingMode != 1) {
    // The caller may pass one set as both in and out, and memcpy must not copy an object onto
    // itself.
    if (&out != &in) std::memcpy(&out, &in, sizeof(out));
    const int32_t count = std::clamp<int32_t>(out.count, 0, QZ_LPR_MAX_PLATES);
    for (int32_t i = 0; i < count; ++i) out.records[i].id = takeId();
    return;
  }

  const UpdateArgs f{in,      std::clamp<int32_t>(in.count, 0, QZ_LPR_MAX_PLATES),
                     frame,   timeStampToMs(frame.time),
                     scores,  profile,
                     advFlags};
  std::fill(unmatched_, unmatched_ + f.count, uint8_t{1});
  for (int32_t r = 0; r < f.count; ++r) recordTexts_[r].assign(in.records[r].text);
  // Tracks from a later clock (see the header) go before anything is matched.
  tracks.erase(std::remove_if(
                   tracks.begin(), tracks.end(),
                   [&](const QzLPTrack& t) { return f.timeMs - t.lastSeenMs < kClockJumpBackMs; }),
               tracks.end());
  for (QzLPTrack& t : tracks) t.matchedThisFrame = 0;

  // Each pair is a track state and a matching mode. The order sets who picks records first. Ageing
  // and matching change states between passes, so a track that missed in one pass can be tried
  // again under its new state in a later one.
  static constexpr int32_t kPasses[6][2] = {{1, 1}, {2, 1}, {1, 0}, {2, 0}, {0, 1}, {0, 0}};
  for (const auto& pass : kPasses) matchPass(f, pass[0], pass[1]);
  for (int32_t r = 0; r < f.count; ++r) {
    if (unmatched_[r] != 0) addTrack(f, r);
  }
  // out is first written here, after the last read of in, so both may be the same set.
  report(out);
}

void QZ_LPR_TrackerLP::matchPass(const UpdateArgs& f, int32_t state, int32_t mode) {
  for (QzLPTrack& track : tracks) {
    if (track.state != state || track.matchedThisFrame != 0) continue;
    const int64_t ageMs = f.timeMs - track.lastSeenMs;
    QzPlateTextCodes trackText(track.info.text);
    int32_t taken = -1;
    for (int32_t r = 0; r < f.count && taken < 0; ++r) {
      // The first free record that matches is taken, not the best one, so record order decides
      // between several.
      if (unmatched_[r] != 0 &&
          track.matches(f.in.records[r].box, recordTexts_[r], f.frame, mode, ageMs, trackText)) {
        taken = r;
      }
    }
    if (taken >= 0) {
      takeRecord(track, f, taken);
      unmatched_[taken] = 0;
    } else {
      age(track, ageMs);
    }
  }
  // Suppression waits until all tracks of the pass have chosen; otherwise it could remove a record
  // that a later track would match.
  suppress(f, state);
}

void QZ_LPR_TrackerLP::takeRecord(QzLPTrack& track, const UpdateArgs& f, int32_t r) {
  const QZ_LPR_LPInfoEx& record = f.in.records[r];
  const QzLPScores& c = f.scores[r];
  // The entries go in before the votes so that the new reading counts in them.
  pushEntries(track, record, c, f.timeMs, f.profile == 0);
  const int32_t textScore = voteText(track, f.profile);
  track.info.box = record.box;
  track.info.confidence = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{c.statusScore} + textScore, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max()));
  voteAdvFeatures(track, f.advFlags, c.statusScore);
  const size_t n = std::min<size_t>(utf8Length(recordText(record)), QZ_LPR_PLATE_TEXT_SIZE);
  std::memcpy(track.info.chars, record.chars, n * sizeof(record.chars[0]));
  ++track.matchedThisFrame;
  track.info.lastTime = f.frame.time;
  track.lastSeenMs = f.timeMs;
  // This must precede the state change below: a tentative track gets its id on its first match,
  // while a lost track that returns keeps the one it had.
  if (track.state == QzLPTrack::kTentative) track.info.id = takeId();
  track.state = QzLPTrack::kConfirmed;
}

void QZ_LPR_TrackerLP::suppress(const UpdateArgs& f, int32_t state) {
  for (int32_t i = 0; i < f.count; ++i) {
    if (unmatched_[i] == 0) continue;
    const QZ_LPR_Rect& r = f.in.records[i].box;
    for (const QzLPTrack& track : tracks) {
      // A track that took a record in this pass is already confirmed here, so its state after the
      // pass is what counts.
      if (track.state != state || f.timeMs - track.lastSeenMs > kSuppressWindowMs) continue;
      const QZ_LPR_Rect& t = track.info.box;
      // For a 100 by 40 plate at the origin, an 80 by 20 detection at (10, 45) meets rule A
      // although it lies below the plate.
      const int64_t rw = r.width, rh = r.height, tw = t.width, th = t.height;
      // A: a detection at most as wide as the plate and half as tall, beside it.
      const bool beside = widenedOverlapX(t, r) >= rw / 2 && widenedOverlapY(t, r) >= rh / 2 &&
                          rw <= tw && rh <= th / 2;
      // B: a detection lying mostly on the plate, at most a quarter larger each way.
      const bool onPlate = overlap(t.x, tw, r.x, rw) >= rw / 2 &&
                           overlap(t.y, th, r.y, rh) >= rh / 2 && rw <= (5 * tw) / 4 &&
                           rh <= (5 * th) / 4;
      if (beside || onPlate) {
        // The record is dropped rather than taken: the track gets no history entry or new time
        // from it.
        unmatched_[i] = 0;
        break;
      }
    }
  }
}

void QZ_LPR_TrackerLP::addTrack(const UpdateArgs& f, int32_t r) {
  if (tracks.size() >= kMaxTracks) {
    // The oldest dead track makes room; a live track goes only when none is dead.
    auto victim = std::find_if(tracks.begin(), tracks.end(),
                               [](const QzLPTrack& t) { return t.state == QzLPTrack::kDead; });
    tracks.erase(victim != tracks.end() ? victim : tracks.begin());
  }
  QzLPTrack track;
  track.info = f.in.records[r];
  track.info.id = 0;
  const QzLPScores& c = f.scores[r];
  // A record with a format index is confirmed and can be reported in this same frame; another
  // keeps id 0 until takeRecord matches it again.
  if (c.formatIndex != -1) {
    track.state = QzLPTrack::kConfirmed;
    track.info.id = takeId();
  }
  // No vote follows, so the record's own text and labels stand until the next match.
  pushEntries(track, track.info, c, f.timeMs, false);
  track.info.lastTime = f.frame.time;
  track.lastSeenMs = f.timeMs;
  tracks.push_back(std::move(track));
}

void QZ_LPR_TrackerLP::report(QZ_LPR_LPInfoExSet& out) const {
  std::vector<const QzLPTrack*> confirmed;
  for (const QzLPTrack& t : tracks) {
    if (t.state == QzLPTrack::kConfirmed) confirmed.push_back(&t);
  }
  // The most recently seen come first, so the cut below drops those unseen longest; tracks seen at
  // the same time keep their order in the list.
  std::stable_sort(confirmed.begin(), confirmed.end(), [](const QzLPTrack* a, const QzLPTrack* b) {
    return a->lastSeenMs > b->lastSeenMs;
  });
  const size_t kept = std::min<size_t>(confirmed.size(), QZ_LPR_MAX_PLATES);
  std::memset(&out, 0, sizeof(out));
  out.count = static_cast<int32_t>(kept);
  for (size_t i = 0; i < kept; ++i)
    std::memcpy(&out.records[i], &confirmed[i]->info, sizeof(out.records[i]));
}

void QZ_LPR_TrackerLP::reset(bool restartIds) {
  // Without restartIds the numbering runs on, so new tracks do not reuse the ids just given out.
  tracks.clear();
  if (restartIds) nextTrackId = 0;
}
