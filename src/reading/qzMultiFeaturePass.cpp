/*
 * Accepts a frame's candidates and result lists and returns at once, leaving them all unchanged.
 */
#include "reading/qzMultiFeaturePass.h"

void classifyMultiFeature(QzPlateReader&, const cv::Mat&, QzLPCandidateVec&,
                          std::vector<std::string>&, std::vector<std::string>&,
                          std::vector<std::string>&, QzRankedLists&, QzRankedLists&,
                          QzRankedLists&) {}
