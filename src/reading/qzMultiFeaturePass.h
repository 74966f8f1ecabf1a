// The multi-feature pass: the Gulf multi-feature recognizer over a frame's candidates.
#ifndef QZ_READING_QZMULTIFEATUREPASS_H_
#define QZ_READING_QZMULTIFEATUREPASS_H_

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "detection/qzILPD.h"
#include "reading/qzPlateReader.h"
#include "reading/qzPlateReading.h"

// Recognizes the candidates with the reader's multi-feature recognizer (which exists whenever
// the pipeline calls the pass; without one nothing changes): crops every candidate with the
// recognizer's margin out of the reading image (grey for every country), lets the recognizer
// replace the three lists of every candidate of detector class 0 or 1 (one list per candidate,
// handed over in place), then appends, in this order, one region, one country and one type label
// per candidate: the first entry of its list when it reaches the acceptance threshold (its
// rounded score becomes the candidate's region, country or type score), else "NA". The
// recognizer's exceptions pass through.
void classifyMultiFeature(QzPlateReader& reader, const cv::Mat& image, QzLPCandidateVec& candidates,
                          std::vector<std::string>& regionLabels,
                          std::vector<std::string>& countryLabels,
                          std::vector<std::string>& typeLabels, QzRankedLists& countryLists,
                          QzRankedLists& regionLists, QzRankedLists& typeLists);

#endif  // QZ_READING_QZMULTIFEATUREPASS_H_
