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
// the pipeline calls the pass): appends one region, one country and one type label per
// candidate ("NA" where no answer is good enough), fills the three ranked lists (one per
// candidate, handed over in place) and may write the candidates' scores.
// Until the recognizer runs its networks: nothing changes.
void classifyMultiFeature(QzPlateReader& reader, const cv::Mat& image, QzLPCandidateVec& candidates,
                          std::vector<std::string>& regionLabels,
                          std::vector<std::string>& countryLabels,
                          std::vector<std::string>& typeLabels, QzRankedLists& countryLists,
                          QzRankedLists& regionLists, QzRankedLists& typeLists);

#endif  // QZ_READING_QZMULTIFEATUREPASS_H_
