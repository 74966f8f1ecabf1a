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
// classifier, 1 the region classifier, 2 the combined one; any other index or a missing
// classifier changes nothing):
// 1. Each candidate is cropped out of the reading image with the classifier's margin
//    (recognizerCropRect of reading/qzRecognizerBase.h) and classified with its detector class (QzAdvFeatureClassifier::classify,
//    which fills mappedLists[i] and rawLists[i]). A crop without pixels is not classified.
// 2. t := the classifier's acceptance threshold. Per candidate, in order: when the first entry of
//    rawLists[i] scores at least t, its label is appended to rawLabels and the candidate's
//    regionScore becomes the score rounded to the nearest integer (ties to even); otherwise, or
//    for an empty list, "NA" is appended and regionScore stays. The same for mappedLists[i],
//    mappedLabels and countryScore.
// The pipeline hands over empty label vectors and one empty list per candidate. The network
// runs' std::runtime_error ("CNN output is invalid.", "Unsupported input tensor data format.",
// "Incorrect input image.") passes through.
void classifyAdvFeature(QzPlateReader& reader, const cv::Mat& image, QzLPCandidateVec& candidates,
                        int32_t classifierIndex, std::vector<std::string>& rawLabels,
                        std::vector<std::string>& mappedLabels, QzRankedLists& mappedLists,
                        QzRankedLists& rawLists);

#endif  // QZ_READING_QZADVFEATUREPASS_H_
