/*
 * Sizes the texts, type labels and type lists to one empty entry per candidate, dropping whatever
 * they held, and returns 0; the candidates, text boxes and country and region labels stay
 * untouched.
 */
#include "reading/qzTextCnnRoad.h"

int32_t readTextCnn(QzPlateReader&, const QZ_LPR_EngineParams&, QzLPCandidateVec& candidates,
                    std::vector<std::string>& texts, std::vector<std::string>&,
                    std::vector<std::string>&, std::string, int32_t, const cv::Mat&,
                    const QzImageDesc&, const QzImageDesc&, std::vector<cv::Rect>&, QzRankedLists,
                    std::vector<std::string>& typeLabels, QzRankedLists& typeLists) {
  texts.assign(candidates.size(), std::string());
  typeLabels.assign(candidates.size(), std::string());
  typeLists.assign(candidates.size(), {});
  return 0;
}
