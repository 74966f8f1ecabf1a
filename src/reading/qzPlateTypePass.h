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
// whenever the pipeline calls the pass), cropping from the reading image, or for colour
// countries from the frame's two planes in the video pixel format. Appends one type label per
// candidate ("NA" where no answer is good enough), fills the type lists (one per candidate,
// handed over in place) and may write the candidates' type scores.
// Until the recognizer runs its networks: nothing changes.
void classifyPlateType(QzPlateReader& reader, const cv::Mat& image, const QzImageDesc& luma,
                       const QzImageDesc& plane2, int32_t pixelFormat, QzLPCandidateVec& candidates,
                       std::vector<std::string>& typeLabels, QzRankedLists& typeLists);

#endif  // QZ_READING_QZPLATETYPEPASS_H_
