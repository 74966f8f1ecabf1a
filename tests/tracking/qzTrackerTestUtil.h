// Builders of the tracker's input: a frame at a time offset, records with their scores.
#ifndef QZ_TESTS_TRACKING_QZTRACKERTESTUTIL_H_
#define QZ_TESTS_TRACKING_QZTRACKERTESTUTIL_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/qzLPScores.h"
#include "common/qzUtilities.h"
#include "qz_lpr.h"
#include "tracking/qzTrackerLP.h"

// 2024-05-10 12:00:00.000 local time plus ms (|ms| below twelve hours).
inline QZ_LPR_TimeStamp trackStamp(int64_t ms) {
  const int64_t total = 12 * 3600 * 1000LL + ms;
  QZ_LPR_TimeStamp t{};
  t.year = 2024;
  t.month = 4;  // zero-based: May
  t.day = 10;
  t.hour = static_cast<uint16_t>(total / 3600000);
  t.minute = static_cast<uint16_t>(total / 60000 % 60);
  t.second = static_cast<uint16_t>(total / 1000 % 60);
  t.milliseconds = static_cast<uint16_t>(total % 1000);
  return t;
}

// One record as the frame driver hands it to the tracker, with its scores.
struct QzRecordSketch {
  std::string text;
  QZ_LPR_Rect box;
  int32_t formatIndex = -1;
  int32_t textScore = 90;
  int32_t plateConfidence = 30;
  int32_t statusScore = 60;
  std::string country = "EUR";
  std::string state = "NA";
  std::string type = "NA";
};

// A frame's input set and scores (heap-held: a result set is about 230 KB).
struct QzTrackInput {
  QzTrackInput(int64_t ms, int32_t width = 1280, int32_t height = 720)
      : set(std::make_unique<QZ_LPR_LPInfoExSet>()), scores(32) {
    std::memset(set.get(), 0, sizeof(*set));
    std::memset(scores.data(), 0, scores.size() * sizeof(QzLPScores));
    frame.width = width;
    frame.height = height;
    frame.time = trackStamp(ms);
  }

  QzTrackInput& add(const QzRecordSketch& sketch) {
    const int32_t i = set->count++;
    QZ_LPR_LPInfoEx& r = set->records[i];
    r.box = sketch.box;
    copyTextField(r.text, sizeof(r.text), sketch.text);
    copyTextField(r.country, sizeof(r.country), sketch.country);
    copyTextField(r.state, sizeof(r.state), sketch.state);
    copyTextField(r.type, sizeof(r.type), sketch.type);
    r.firstTime = frame.time;
    r.lastTime = frame.time;
    r.confidence = std::max(0, sketch.statusScore + sketch.plateConfidence);
    // One character entry per code point, its confidence marking the record it came from.
    int32_t k = 0;
    for (size_t b = 0; b < sketch.text.size(); ++b) {
      if (isContinuationByte(sketch.text[b])) continue;
      r.chars[k].box = {sketch.box.x + 10 * k, sketch.box.y, 10, sketch.box.height};
      r.chars[k].utf8[0] = sketch.text[b];
      r.chars[k].confidence = static_cast<uint8_t>(50 + i);
      ++k;
    }
    QzLPScores& s = scores[i];
    s.formatIndex = sketch.formatIndex;
    s.textScore = sketch.textScore;
    s.plateConfidence = sketch.plateConfidence;
    s.statusScore = sketch.statusScore;
    return *this;
  }

  void runOn(QZ_LPR_TrackerLP& tracker, QZ_LPR_LPInfoExSet& out, int32_t mode = 1,
             int32_t profile = 6) const {
    const int32_t flags[3] = {1, 1, 1};
    tracker.update(*set, out, mode, frame, scores.data(), profile, flags);
  }

  std::unique_ptr<QZ_LPR_LPInfoExSet> set;
  std::vector<QzLPScores> scores;
  QZ_LPR_Frame frame{};
};

inline std::vector<int32_t> reportedIds(const QZ_LPR_LPInfoExSet& out) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < out.count; ++i) ids.push_back(out.records[i].id);
  return ids;
}

inline std::vector<int32_t> trackStates(const QZ_LPR_TrackerLP& tracker) {
  std::vector<int32_t> states;
  for (const QzLPTrack& t : tracker.tracks) states.push_back(t.state);
  return states;
}

#endif  // QZ_TESTS_TRACKING_QZTRACKERTESTUTIL_H_
