/*
 * Forwards each operation of the reading pipeline to the free function that does the work, so a
 * subclass can replace one pass and keep the others. The object holds no data: candidates, labels,
 * lists and text boxes all travel through the reference parameters, and what a pass writes there
 * is what later passes see. The two text roads also hand back a status, which is returned
 * unchanged. Exceptions are not caught here.
 */
#include "reading/qzReadingPasses.h"

#include "reading/qzAdvFeaturePass.h"
#include "reading/qzMultiFeaturePass.h"
#include "reading/qzNetTextRoad.h"
#include "reading/qzPlateTypePass.h"
#include "reading/qzTextLegacyRoad.h"

QzReadingPasses::~QzReadingPasses() = default;

// The leading :: is essential here and in the other methods that share their function's name:
// without it the call would find the member itself and recurse without end. The labels come raw
// first but the lists mapped first, and the types are equal, so the compiler would not notice a
// swap.
void QzReadingPasses::classifyAdvFeature(QzPlateReader& reader, const cv::Mat& image,
                                         QzLPCandidateVec& candidates, int32_t classifierIndex,
                                         std::vector<std::string>& rawLabels,
                                         std::vector<std::string>& mappedLabels,
                                         QzRankedLists& mappedLists, QzRankedLists& rawLists) {
  ::classifyAdvFeature(reader, image, candidates, classifierIndex, rawLabels, mappedLabels,
                       mappedLists, rawLists);
}

// Region labels precede country labels, while country lists precede region lists; keep this order
// when editing, since swapped arguments would still compile.
void QzReadingPasses::classifyMultiFeature(QzPlateReader& reader, const cv::Mat& image,
                                           QzLPCandidateVec& candidates,
                                           std::vector<std::string>& regionLabels,
                                           std::vector<std::string>& countryLabels,
                                           std::vector<std::string>& typeLabels,
                                           QzRankedLists& countryLists, QzRankedLists& regionLists,
                                           QzRankedLists& typeLists) {
  ::classifyMultiFeature(reader, image, candidates, regionLabels, countryLabels, typeLabels,
                         countryLists, regionLists, typeLists);
}

// Passing *this rather than builtInReadingPasses() lets a subclass's classifyPlateType take effect
// inside the road as well.
int32_t QzReadingPasses::readTextCnn(
    QzPlateReader& reader, const QZ_LPR_EngineParams& params, QzLPCandidateVec& candidates,
    std::vector<std::string>& texts, std::vector<std::string>& regionLabels,
    std::vector<std::string>& countryLabels, const std::string& code, int32_t codeCountry,
    const cv::Mat& image, const QzImageDesc& luma, const QzImageDesc& plane2,
    std::vector<cv::Rect>& textBoxes, const QzRankedLists& countryLists,
    std::vector<std::string>& typeLabels, QzRankedLists& typeLists) {
  // The road runs its plate-type step through these passes.
  return readNetTextRoad(*this, reader, params, candidates, texts, regionLabels, countryLabels,
                         code, codeCountry, image, luma, plane2, textBoxes, countryLists,
                         typeLabels, typeLists);
}

int32_t QzReadingPasses::readTextLegacy(QzPlateReader& reader, QzLPCandidateVec& candidates,
                                        std::vector<std::string>& texts, const cv::Mat& image,
                                        const QzImageDesc& luma,
                                        std::vector<std::vector<QzCharBox>>& charBoxes,
                                        std::vector<bool>& textRoadFlags,
                                        std::vector<cv::Rect>& textBoxes,
                                        std::vector<int32_t>& statuses) {
  return ::readTextLegacy(reader, candidates, texts, image, luma, charBoxes, textRoadFlags,
                          textBoxes, statuses);
}

// Reached both as a pass of its own and from within the network text road, so one override covers
// both.
void QzReadingPasses::classifyPlateType(QzPlateReader& reader, const cv::Mat& image,
                                        const QzImageDesc& luma, const QzImageDesc& plane2,
                                        int32_t pixelFormat, QzLPCandidateVec& candidates,
                                        std::vector<std::string>& typeLabels,
                                        QzRankedLists& typeLists) {
  ::classifyPlateType(reader, image, luma, plane2, pixelFormat, candidates, typeLabels, typeLists);
}

QzReadingPasses& builtInReadingPasses() {
  // Built on the first call, which C++ makes thread-safe, and kept until the program ends. Sharing
  // it between engines works because the class has no data members; a member added later would
  // become state common to them all.
  static QzReadingPasses passes;
  return passes;
}
