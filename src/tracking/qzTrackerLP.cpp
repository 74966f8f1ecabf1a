#include "tracking/qzTrackerLP.h"

#include <algorithm>
#include <cstring>

QZ_LPR_TrackerLP::QZ_LPR_TrackerLP() { tracks.reserve(kMaxTracks); }

QZ_LPR_TrackerLP::~QZ_LPR_TrackerLP() = default;

void QZ_LPR_TrackerLP::update(const QZ_LPR_LPInfoExSet& in, QZ_LPR_LPInfoExSet& out, int32_t,
                              const QZ_LPR_Frame&, const QzLPScores*, int32_t, const int32_t*) {
  if (&out != &in) std::memcpy(&out, &in, sizeof(out));
  const int32_t count = std::clamp<int32_t>(out.count, 0, QZ_LPR_MAX_PLATES);
  for (int32_t i = 0; i < count; ++i) out.records[i].id = nextTrackId++;
}

void QZ_LPR_TrackerLP::reset(bool restartIds) {
  tracks.clear();
  if (restartIds) nextTrackId = 0;
}
