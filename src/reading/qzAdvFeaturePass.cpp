#include "reading/qzAdvFeaturePass.h"

void classifyAdvFeature(QzPlateReader&, const cv::Mat&, QzLPCandidateVec&, int32_t,
                        std::vector<std::string>&, std::vector<std::string>&, QzRankedLists&,
                        QzRankedLists&) {}
