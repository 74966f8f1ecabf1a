// The advanced-feature pass: one advanced-feature classifier over a frame's candidates.
#ifndef QZ_READING_QZADVFEATUREPASS_H_
#define QZ_READING_QZADVFEATUREPASS_H_

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "detection/qzILPD.h"
#include "reading/qzPlateReader.h"
#include "reading/qzPlateReading.h"

// Classifies the candidates with the reader's classifier classifierIndex (0 the country
// classifier, 1 the region classifier, 2 the combined one), cropping them out of the reading
// image. The pipeline hands over empty label vectors and one empty list per candidate; the pass
// fills, per candidate, the raw class label and its ranked list, the mapped label (a country
// code, or "NA") and its ranked list, and may write the candidates' scores.
// Until the classifier runs its networks: nothing changes.
void classifyAdvFeature(QzPlateReader& reader, const cv::Mat& image, QzLPCandidateVec& candidates,
                        int32_t classifierIndex, std::vector<std::string>& rawLabels,
                        std::vector<std::string>& mappedLabels, QzRankedLists& mappedLists,
                        QzRankedLists& rawLists);

#endif  // QZ_READING_QZADVFEATUREPASS_H_
