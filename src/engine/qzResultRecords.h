// Engine-side companions of the public result records: the per-record scores the frame driver
// hands to the tracker, the last-results buffer the per-plate queries read, and the map from the
// full plate record to the short one.
#ifndef QZ_ENGINE_QZRESULTRECORDS_H_
#define QZ_ENGINE_QZRESULTRECORDS_H_

#include <cstdint>

#include "qz_lpr.h"

// Scores of one record of the frame context's result set. The first seven come from the plate
// reading; the three feature confidences hold the reading's confidences for the features the
// driver filled, else 0. A formatIndex other than -1 (a matched plate format) lets the tracker
// confirm a new track at once.
struct QzLPScores {
  int32_t formatIndex;  // matched plate format, -1 for none
  int32_t textScore;
  int32_t countryScore;
  int32_t stateScore;
  int32_t typeScore;
  int32_t statusScore;
  int32_t plateConfidence;
  int32_t countryConfidence;
  int32_t stateConfidence;
  int32_t typeConfidence;
};
static_assert(sizeof(QzLPScores) == 40, "QzLPScores: ten 32-bit fields");

// The results of the last frame: the set written at the end of every successful
// QZ_LPR_ProcessFrameEx, followed by the detector boxes of the last driver run. Starts all zero
// (no plate, no box).
struct QzLastResults {
  QZ_LPR_LPInfoExSet plates;
  QZ_LPR_LPDInfo detections;
};
static_assert(sizeof(QzLastResults) == 230024, "QzLastResults: a plate set and a box list");

// Writes the short form of a plate record: id, box, text, both times, the location texts, the
// four confidences and the country, state, type and extra texts, each byte for byte. The short
// record has no place for the detector label, the characters, the candidates or the ranks.
void toShortRecord(const QZ_LPR_LPInfoEx& full, QZ_LPR_LPInfo* shortRecord);

#endif  // QZ_ENGINE_QZRESULTRECORDS_H_
