#include "reading/qzPlateTypePass.h"

#include "reading/qzRecognizerBase.h"

void classifyPlateType(QzPlateReader& reader, const cv::Mat& image, const QzImageDesc& luma,
                       const QzImageDesc& plane2, int32_t pixelFormat, QzLPCandidateVec& candidates,
                       std::vector<std::string>& typeLabels, QzRankedLists& typeLists) {
  if (!reader.plateTypeRecognizer) return;
  QzPlateTypeRecognizer& recognizer = *reader.plateTypeRecognizer;
  const float margin = recognizer.marginRatio();
  const float threshold = recognizer.acceptThreshold();

  std::vector<cv::Mat> crops;
  std::vector<int32_t> classes;
  if (recognizer.country == 35 || recognizer.country == 51) {
    // Saudi and Iraqi plates are read in colour: the crops alone are converted from the frame's
    // two planes (each pixel as in the whole frame's conversion).
    std::vector<cv::Rect> rects;
    rects.reserve(candidates.size());
    classes.reserve(candidates.size());
    for (const QzLPCandidate& candidate : candidates) {
      rects.push_back(recognizerCropRect(candidate, margin, image.size()));
      classes.push_back(candidate.classIndex);
    }
    crops = colourFrameRegions(luma, plane2, pixelFormat, rects);
  } else {
    candidateCrops(image, image.size(), candidates, margin, crops, classes);
  }
  recognizer.recognize(crops, typeLists, classes);

  acceptBestLabels(candidates, typeLists, threshold, &QzLPCandidate::typeScore, typeLabels);
}
