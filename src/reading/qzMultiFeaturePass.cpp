#include "reading/qzMultiFeaturePass.h"

#include "reading/qzRecognizerBase.h"

void classifyMultiFeature(QzPlateReader& reader, const cv::Mat& image, QzLPCandidateVec& candidates,
                          std::vector<std::string>& regionLabels,
                          std::vector<std::string>& countryLabels,
                          std::vector<std::string>& typeLabels, QzRankedLists& countryLists,
                          QzRankedLists& regionLists, QzRankedLists& typeLists) {
  if (!reader.multiFeatureRecognizer) return;
  QzMultiFeatureRecognizer& recognizer = *reader.multiFeatureRecognizer;
  const float margin = recognizer.marginRatio();
  const float threshold = recognizer.acceptThreshold();

  std::vector<cv::Mat> crops;
  std::vector<int32_t> classes;
  candidateCrops(image, image.size(), candidates, margin, crops, classes);
  recognizer.recognize(crops, countryLists, regionLists, typeLists, classes);

  acceptBestLabels(candidates, regionLists, threshold, &QzLPCandidate::regionScore, regionLabels);
  acceptBestLabels(candidates, countryLists, threshold, &QzLPCandidate::countryScore,
                   countryLabels);
  acceptBestLabels(candidates, typeLists, threshold, &QzLPCandidate::typeScore, typeLabels);
}
