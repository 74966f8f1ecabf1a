// The plate-type pass: the plate-type recognizer over a frame's candidates.
#ifndef QZ_READING_QZPLATETYPEPASS_H_
#define QZ_READING_QZPLATETYPEPASS_H_

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "common/qzFrameInput.h"
#include "detection/qzILPD.h"
#include "reading/qzPlateReader.h"
#include "reading/qzPlateReading.h"

// Recognizes the candidates' plate types with the reader's plate-type recognizer (which exists
// whenever the pipeline calls the pass; without one nothing changes):
// 1. Each candidate is cropped with the recognizer's margin (recognizerCropRect within the
//    reading image's size) out of the reading image, or for Saudi Arabia and Iraq out of the
//    frame converted to colour from its two planes in the video pixel format (colourFrameRegions:
//    only the crops are converted; an unconvertible format throws, with or without candidates).
// 2. The recognizer replaces the type list of every candidate of detector class 0 or 1 (one list
//    per candidate, handed over in place).
// 3. One type label per candidate is appended: the first entry of its list when it reaches the
//    acceptance threshold (its rounded score becomes the candidate's type score), else "NA".
// The recognizer's exceptions pass through.
void classifyPlateType(QzPlateReader& reader, const cv::Mat& image, const QzImageDesc& luma,
                       const QzImageDesc& plane2, int32_t pixelFormat, QzLPCandidateVec& candidates,
                       std::vector<std::string>& typeLabels, QzRankedLists& typeLists);

#endif  // QZ_READING_QZPLATETYPEPASS_H_
