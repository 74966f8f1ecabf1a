#include "reading/qzPlateTypePass.h"

void classifyPlateType(QzPlateReader&, const cv::Mat&, const QzImageDesc&, const QzImageDesc&,
                       int32_t, QzLPCandidateVec&, std::vector<std::string>&, QzRankedLists&) {}
