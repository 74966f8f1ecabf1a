// The plate tracker of one engine.
//
// The engine creates one tracker with the engine, runs update once per frame (after the frame
// driver has filled the records and their scores, before the per-country text rules), clears it
// for QZ_LPR_ResetLPInfo through reset, and deletes it through its virtual destructor. Plate ids
// come from nextTrackId, which runs over the engine's whole life and both processing modes; only
// reset(true) sets it back to 0. After 2,147,483,647 the next id is 0.
//
// Tracking (mode 1), per frame:
//  - Six match passes, (state, mode) = (confirmed, overlap), (lost, overlap), (confirmed,
//    neighbourhood), (lost, neighbourhood), (tentative, overlap), (tentative, neighbourhood).
//    In each, every track of that state not yet matched this frame takes the first free record
//    that matches it (QzLPTrack::matches); a track that takes none ages. After each pass the
//    tracks of that state seen within the last 500 ms suppress the free records lying on or just
//    beside them (a second detection of the same plate).
//  - Each free record left starts a track: tentative, or confirmed with an id at once when its
//    text matched a plate format.
//  - A tentative track is confirmed (and given the next id) at its first match; a confirmed track
//    unseen for 100 ms is lost (not reported, still matched), and any track unseen for long
//    enough dies (tentative 400 ms, confirmed or lost 2000 ms). Dead tracks keep their slot until
//    the 500-track limit needs it: then the oldest dead track goes, or, when none is dead, the
//    oldest track.
//  - The output holds the confirmed tracks, newest last-seen time first (a stable order among
//    equal times: older track first), at most 32.
//
// Clock jumps back: a frame earlier than a track's last-seen time by more than 1000 ms (the frame
// step's own tolerance for frames out of order) is taken as a restart of the clock, for example a
// daylight-saving fall-back or a replay without QZ_LPR_ResetLPInfo. Every such track is removed at
// the start of the tracking update, so no plate of the later time lingers; ids keep counting.
// Within 1000 ms a negative age counts as it is: the track passes every upper bound on age and
// fails every lower one (it neither ages nor dies in that frame).
//
// Example (profile 6, mode 1): a plate "AB123CD" with a plate format is reported with id 0 in its
// first frame; a record without a format elsewhere in the frame starts a tentative track and gets
// id 1 when a later frame's record matches it; in that later frame a second, slightly smaller box
// on the first plate is suppressed. When the first plate is read again as "A8123CD" 1,100 ms
// later (lost, too old for the overlap tests), the text similarity of 85 re-finds it under id 0,
// and the vote over its three readings reports "AB123CD".
#ifndef QZ_TRACKING_QZTRACKERLP_H_
#define QZ_TRACKING_QZTRACKERLP_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/qzLPScores.h"
#include "qz_lpr.h"

// One entry of a track's text or label history: a record's text (or label) with its two scores
// and the frame time when it was added.
struct QzLPHistoryEntry {
  std::string label;
  int32_t score = 0;
  int32_t score2 = 0;
  int64_t timeMs = 0;
};

// A plate text field decoded to code points on first use, then kept: in one update the tracker
// compares each record's and each track's text with many others and decodes it once. The field
// must outlive the object and keep its text while the object is used.
class QzPlateTextCodes {
 public:
  QzPlateTextCodes() = default;
  explicit QzPlateTextCodes(const char (&text)[QZ_LPR_PLATE_TEXT_SIZE]) : text_(text) {}

  // Points at another field; the next get decodes it.
  void assign(const char (&text)[QZ_LPR_PLATE_TEXT_SIZE]) {
    text_ = text;
    decoded_ = false;
  }

  // The text up to its first NUL as code points; invalid UTF-8 throws as utf8ToUtf32 does.
  const std::u32string& get();

  // After get: one bit per character the text holds, ASCII letters without case (characters
  // share bits, so a bit set tells only that the character may occur).
  uint64_t characterBits() const { return bits_; }

 private:
  const char* text_ = nullptr;
  bool decoded_ = false;
  std::u32string codes_;
  uint64_t bits_ = 0;
};

// One followed plate: its reported record, state and histories. A plain value.
struct QzLPTrack {
  enum State : int32_t { kTentative = 0, kConfirmed = 1, kLost = 2, kDead = 3 };

  // Whether a record with this box and text matches this track in the frame, in mode 1 (overlap)
  // or 0 (neighbourhood). ageMs is the frame time minus the track's last-seen time; trackText
  // holds info.text. The texts are decoded only when the boxes leave the answer to them.
  //  - Mode 1: (text similarity >= 70, or, when ageMs <= 1000, the boxes' intersection covers
  //    half the larger box, or an eighth of it with sizes within a half of each other) and the
  //    centres at most 3/4 of the frame's smaller side apart.
  //  - Mode 0: ageMs <= 500, sizes within 3/4 of each other, box overlapping the track box widened
  //    by its own size on every side, text similarity >= 50, and the centres at most 1/4 of the
  //    frame's smaller side apart.
  // A dead track never matches. Texts are compared without look-alikes.
  bool matches(const QZ_LPR_Rect& box, QzPlateTextCodes& text, const QZ_LPR_Frame& frame,
               int32_t mode, int64_t ageMs, QzPlateTextCodes& trackText) const;

  QZ_LPR_LPInfoEx info{};
  int32_t state = kTentative;
  std::vector<QzLPHistoryEntry> textHistory;
  std::vector<QzLPHistoryEntry> countryHistory;
  std::vector<QzLPHistoryEntry> stateHistory;
  std::vector<QzLPHistoryEntry> typeHistory;
  int32_t matchedThisFrame = 0;
  int64_t lastSeenMs = 0;  // info.lastTime in milliseconds, kept with it
};

class QZ_LPR_TrackerLP {
 public:
  static constexpr size_t kMaxTracks = 500;

  QZ_LPR_TrackerLP();
  virtual ~QZ_LPR_TrackerLP();
  QZ_LPR_TrackerLP(const QZ_LPR_TrackerLP&) = delete;
  QZ_LPR_TrackerLP& operator=(const QZ_LPR_TrackerLP&) = delete;

  // Numbers or tracks the frame's records; out may be the same set as in. in.count is taken
  // within 0..32 and scores holds one entry per record of in. With trackingMode other than 1
  // every record of out, in order, gets the next id and the tracks wait untouched. With 1, out
  // receives the confirmed tracks' records (above). profile 0 votes texts by look-alike weights
  // and drops the oldest text history entry; advFlags (three switches: country, state, type)
  // select the labels voted. Allocation failures and invalid UTF-8 texts throw.
  void update(const QZ_LPR_LPInfoExSet& in, QZ_LPR_LPInfoExSet& out, int32_t trackingMode,
              const QZ_LPR_Frame& frame, const QzLPScores* scores, int32_t profile,
              const int32_t advFlags[3]);

  // Removes every track (the reserved room stays); restartIds sets nextTrackId to 0.
  void reset(bool restartIds);

  std::vector<QzLPTrack> tracks;  // creation order, oldest first; at most kMaxTracks
  int32_t nextTrackId = 0;

 private:
  // The per-update arguments the passes share.
  struct UpdateArgs {
    const QZ_LPR_LPInfoExSet& in;
    int32_t count;
    const QZ_LPR_Frame& frame;
    int64_t timeMs;
    const QzLPScores* scores;
    int32_t profile;
    const int32_t* advFlags;
  };

  int32_t takeId();
  void matchPass(const UpdateArgs& f, int32_t state, int32_t mode);
  void takeRecord(QzLPTrack& track, const UpdateArgs& f, int32_t r);
  void suppress(const UpdateArgs& f, int32_t state);
  void addTrack(const UpdateArgs& f, int32_t r);
  void report(QZ_LPR_LPInfoExSet& out) const;

  // Per record of the update: whether no track has taken or suppressed it yet, and its text.
  uint8_t unmatched_[QZ_LPR_MAX_PLATES] = {};
  QzPlateTextCodes recordTexts_[QZ_LPR_MAX_PLATES];
};

#endif  // QZ_TRACKING_QZTRACKERLP_H_
