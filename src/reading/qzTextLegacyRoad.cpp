#include "reading/qzTextLegacyRoad.h"

int32_t readTextLegacy(QzPlateReader&, QzLPCandidateVec& candidates,
                       std::vector<std::string>& texts, const cv::Mat&, const QzImageDesc&,
                       std::vector<std::vector<QzCharBox>>&, std::vector<bool>&,
                       std::vector<cv::Rect>&, std::vector<int32_t>&) {
  texts.assign(candidates.size(), std::string());
  return 0;
}
