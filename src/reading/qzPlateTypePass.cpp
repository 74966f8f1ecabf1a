#include "reading/qzPlateTypePass.h"

#include "reading/qzRecognizerBase.h"

void classifyPlateType(QzPlateReader& reader, const cv::Mat& image, const QzImageDesc& luma,
                       const QzImageDesc& plane2, int32_t pixelFormat, QzLPCandidateVec& candidates,
                       std::vector<std::string>& typeLabels, QzRankedLists& typeLists) {
  if (!reader.plateTypeRecognizer) return;
  QzPlateTypeRecognizer& recognizer = *reader.plateTypeRecognizer;
  const float margin = recognizer.marginRatio();
  const float threshold = recognizer.acceptThreshold();

  // Saudi and Iraqi plates are read in colour, from the whole frame converted once per call.
  const bool colour = recognizer.country == 35 || recognizer.country == 51;
  const cv::Mat source = colour ? colourFrameImage(luma, plane2, pixelFormat) : image;

  std::vector<cv::Mat> crops;
  std::vector<int32_t> classes;
  candidateCrops(source, image.size(), candidates, margin, crops, classes);
  recognizer.recognize(crops, typeLists, classes);

  acceptBestLabels(candidates, typeLists, threshold, &QzLPCandidate::typeScore, typeLabels);
}
