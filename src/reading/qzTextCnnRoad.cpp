#include "reading/qzTextCnnRoad.h"

#include "reading/qzNetTextRoad.h"
#include "reading/qzReadingPasses.h"

int32_t readTextCnn(QzPlateReader& reader, const QZ_LPR_EngineParams& params,
                    QzLPCandidateVec& candidates, std::vector<std::string>& texts,
                    std::vector<std::string>& regionLabels, std::vector<std::string>& countryLabels,
                    std::string code, int32_t codeCountry, const cv::Mat& image,
                    const QzImageDesc& luma, const QzImageDesc& plane2,
                    std::vector<cv::Rect>& textBoxes, QzRankedLists countryLists,
                    std::vector<std::string>& typeLabels, QzRankedLists& typeLists) {
  return readNetTextRoad(builtInReadingPasses(), reader, params, candidates, texts, regionLabels,
                         countryLabels, code, codeCountry, image, luma, plane2, textBoxes,
                         countryLists, typeLabels, typeLists);
}
