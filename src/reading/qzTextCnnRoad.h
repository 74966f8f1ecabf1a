// The network text road: the reader's network OCRs read the candidates' texts (profiles 6, 7
// and 9).
#ifndef QZ_READING_QZTEXTCNNROAD_H_
#define QZ_READING_QZTEXTCNNROAD_H_

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "common/qzFrameInput.h"
#include "detection/qzILPD.h"
#include "qz_lpr.h"
#include "reading/qzPlateReader.h"
#include "reading/qzPlateReading.h"

// Reads one text per candidate into `texts` and its box (reading-image pixels) into the text
// boxes (one zero box per candidate handed over), may rewrite the country and region labels and
// the candidates' text scores, and gives one type label and one type list per candidate in
// typeLabels and typeLists (both handed over empty; an empty label: no type). code and
// codeCountry are the frame's code country and its registry code; countryLists is a copy of the
// working country lists. Returns 0, or -1 (memory) or -5 (anything else) for a failure, which
// the pipeline returns unchanged; the road catches its own exceptions.
// Until the road is built: every candidate gets an empty text and an empty type label; 0.
int32_t readTextCnn(QzPlateReader& reader, const QZ_LPR_EngineParams& params,
                    QzLPCandidateVec& candidates, std::vector<std::string>& texts,
                    std::vector<std::string>& regionLabels, std::vector<std::string>& countryLabels,
                    std::string code, int32_t codeCountry, const cv::Mat& image,
                    const QzImageDesc& luma, const QzImageDesc& plane2,
                    std::vector<cv::Rect>& textBoxes, QzRankedLists countryLists,
                    std::vector<std::string>& typeLabels, QzRankedLists& typeLists);

#endif  // QZ_READING_QZTEXTCNNROAD_H_
