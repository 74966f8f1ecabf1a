// The glyph text road: the glyph OCR reads the candidates' texts (profile 0).
#ifndef QZ_READING_QZTEXTLEGACYROAD_H_
#define QZ_READING_QZTEXTLEGACYROAD_H_

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "common/qzFrameInput.h"
#include "detection/qzILPD.h"
#include "reading/qzPlateReader.h"
#include "reading/qzPlateReading.h"

// Reads one text per candidate into `texts`; per candidate, sets the text box (reading-image
// pixels), appends the glyphs to its character boxes (1/96 of the candidate's height, relative
// to its corner), sets its text-road flag (the polarity that won), may set its status, and
// replaces the candidate's box by the region that was read. The per-candidate lists are handed
// over with one entry per candidate (zero boxes, no glyphs, false flags, statuses 5). Returns 0,
// or -1 (memory) or -5 (anything else), which the pipeline returns unchanged.
// Until the road is built: every candidate gets an empty text; 0.
int32_t readTextLegacy(QzPlateReader& reader, QzLPCandidateVec& candidates,
                       std::vector<std::string>& texts, const cv::Mat& image,
                       const QzImageDesc& luma, std::vector<std::vector<QzCharBox>>& charBoxes,
                       std::vector<bool>& textRoadFlags, std::vector<cv::Rect>& textBoxes,
                       std::vector<int32_t>& statuses);

#endif  // QZ_READING_QZTEXTLEGACYROAD_H_
