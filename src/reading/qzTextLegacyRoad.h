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

// Reads one text per candidate with the glyph classifier of the reader's first OCR
// (readTextLegacyCandidates of reading/qzGlyphTextRoad.h): appends one text per candidate to
// `texts`; per candidate of status 5 reads the region around its box, replaces the box by that
// region, sets the text box (reading-image pixels), appends the glyphs to its character boxes
// (1/96 of the region's height, relative to its corner) and sets its text-road flag (1 when the
// unchanged image won, 0 when the inverted one did); a candidate of another status keeps its box
// as its text box and gets no text. The statuses stay; `luma` is not read. The per-candidate
// lists are handed over with one entry per candidate. Returns 0, or -1 (memory) or -5 (anything
// else: an empty region, a reader without an OCR or glyph weights), which the pipeline returns
// unchanged; what was appended before a failure stays.
int32_t readTextLegacy(QzPlateReader& reader, QzLPCandidateVec& candidates,
                       std::vector<std::string>& texts, const cv::Mat& image,
                       const QzImageDesc& luma, std::vector<std::vector<QzCharBox>>& charBoxes,
                       std::vector<bool>& textRoadFlags, std::vector<cv::Rect>& textBoxes,
                       std::vector<int32_t>& statuses);

#endif  // QZ_READING_QZTEXTLEGACYROAD_H_
