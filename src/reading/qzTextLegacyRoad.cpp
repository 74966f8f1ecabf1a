/*
 * Adapts the road's call to the shared glyph reader: it fetches the classifier from the reader,
 * passes the other arguments on without the luma description and returns the result code as it
 * comes.
 */
#include "reading/qzTextLegacyRoad.h"

#include "reading/qzGlyphTextRoad.h"
#include "reading/qzLegacyGlyphs.h"

int32_t readTextLegacy(QzPlateReader& reader, QzLPCandidateVec& candidates,
                       std::vector<std::string>& texts, const cv::Mat& image, const QzImageDesc&,
                       std::vector<std::vector<QzCharBox>>& charBoxes,
                       std::vector<bool>& textRoadFlags, std::vector<cv::Rect>& textBoxes,
                       std::vector<int32_t>& statuses) {
  return readTextLegacyCandidates(readerGlyphClassifier(reader), candidates, texts, image,
                                  charBoxes, textRoadFlags, textBoxes, statuses);
}
