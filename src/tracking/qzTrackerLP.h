// The plate tracker of one engine.
//
// The engine creates one tracker with the engine, runs update once per frame, clears it for
// QZ_LPR_ResetLPInfo through reset, and deletes it through its virtual destructor. Plate ids come
// from nextTrackId, which runs over the engine's whole life and both processing modes; only
// reset(true) sets it back to 0.
//
// The present body numbers records; following plates across frames (tracking mode 1) is not
// built yet, so in that mode the records are numbered as in mode 0.
#ifndef QZ_TRACKING_QZTRACKERLP_H_
#define QZ_TRACKING_QZTRACKERLP_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/qzLPScores.h"
#include "qz_lpr.h"

// One entry of a track's text or label history.
struct QzLPHistoryEntry {
  std::string label;
  int32_t score = 0;
  int32_t score2 = 0;
  int64_t timeMs = 0;
};

// One followed plate.
struct QzLPTrack {
  QZ_LPR_LPInfoEx info{};
  int32_t state = 0;  // 0 tentative, 1 confirmed, 2 lost, 3 dead
  std::vector<QzLPHistoryEntry> textHistory;
  std::vector<QzLPHistoryEntry> countryHistory;
  std::vector<QzLPHistoryEntry> stateHistory;
  std::vector<QzLPHistoryEntry> typeHistory;
  int32_t matchedThisFrame = 0;
};

class QZ_LPR_TrackerLP {
 public:
  static constexpr size_t kMaxTracks = 500;

  QZ_LPR_TrackerLP();
  virtual ~QZ_LPR_TrackerLP();
  QZ_LPR_TrackerLP(const QZ_LPR_TrackerLP&) = delete;
  QZ_LPR_TrackerLP& operator=(const QZ_LPR_TrackerLP&) = delete;

  // Numbers or tracks the frame's records. out may be the same set as in. With trackingMode other
  // than 1 every record of out, in order, gets the next id. scores holds one entry per record of
  // in; profile and advFlags (three switches) steer the voting of tracking mode 1.
  void update(const QZ_LPR_LPInfoExSet& in, QZ_LPR_LPInfoExSet& out, int32_t trackingMode,
              const QZ_LPR_Frame& frame, const QzLPScores* scores, int32_t profile,
              const int32_t advFlags[3]);

  // Removes every track (the reserved room stays); restartIds sets nextTrackId to 0.
  void reset(bool restartIds);

  std::vector<QzLPTrack> tracks;
  uint8_t unmatched[kMaxTracks] = {};
  int32_t nextTrackId = 0;
  int32_t lostAfterMs = 0;
  int32_t suppressWindowMs = 0;
};

#endif  // QZ_TRACKING_QZTRACKERLP_H_
