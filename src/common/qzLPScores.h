// The scores the frame driver keeps beside each result record and hands to the tracker: one
// QzLPScores per record of the frame's result set, same index; all zero until the driver fills
// them.
#ifndef QZ_COMMON_QZLPSCORES_H_
#define QZ_COMMON_QZLPSCORES_H_

#include <cstdint>

struct QzLPScores {
  int32_t formatIndex;   // plate format the text matched; -1 for none
  int32_t textScore;     // the reading's text score
  int32_t countryScore;  // the reading's country, region and type scores
  int32_t stateScore;
  int32_t typeScore;
  int32_t statusScore;        // the reading's status score
  int32_t plateConfidence;    // the reading's plate confidence
  int32_t countryConfidence;  // feature confidences, 0 when the feature is not reported
  int32_t stateConfidence;
  int32_t typeConfidence;
};
static_assert(sizeof(QzLPScores) == 40, "ten 32-bit scores");

#endif  // QZ_COMMON_QZLPSCORES_H_
