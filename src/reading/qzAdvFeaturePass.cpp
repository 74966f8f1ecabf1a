/*
 * Runs one of the reader's three classifiers over a frame's candidates and turns the ranked lists
 * into accepted labels. Crops and classes are filled in step, so index i means the same candidate
 * in them and in both ranked lists.
 */
#include "reading/qzAdvFeaturePass.h"

#include "reading/qzRecognizerBase.h"

namespace {

QzAdvFeatureClassifier* classifierAt(QzPlateReader& reader, int32_t index) {
  switch (index) {
    case 0:
      return reader.countryClassifier.get();
    case 1:
      return reader.regionClassifier.get();
    case 2:
      return reader.combinedClassifier.get();
    default:
      return nullptr;
  }
}

}  // namespace

void classifyAdvFeature(QzPlateReader& reader, const cv::Mat& image, QzLPCandidateVec& candidates,
                        int32_t classifierIndex, std::vector<std::string>& rawLabels,
                        std::vector<std::string>& mappedLabels, QzRankedLists& mappedLists,
                        QzRankedLists& rawLists) {
  QzAdvFeatureClassifier* classifier = classifierAt(reader, classifierIndex);
  if (classifier == nullptr) return;

  const float margin = classifier->marginRatio();
  std::vector<cv::Mat> crops;
  std::vector<int32_t> classes;
  crops.reserve(candidates.size());
  classes.reserve(candidates.size());
  for (const QzLPCandidate& candidate : candidates) {
    const cv::Rect rect = recognizerCropRect(candidate, margin, image.size());
    // A crop without pixels would fail the whole batch: it is left unclassified instead.
    crops.push_back(cropView(image, rect));
    // Class -1 belongs to neither batch that classify runs, so an empty crop keeps its slot
    // without reaching the network, and its lists stay as handed in.
    classes.push_back(rect.empty() ? -1 : candidate.classIndex);
  }
  classifier->classify(crops, mappedLists, rawLists, classes);

  const float threshold = classifier->acceptThreshold();
  // Raw and mapped lists are judged separately against one threshold: the raw ones set
  // regionScore, the mapped ones countryScore.
  acceptBestLabels(candidates, rawLists, threshold, &QzLPCandidate::regionScore, rawLabels);
  acceptBestLabels(candidates, mappedLists, threshold, &QzLPCandidate::countryScore, mappedLabels);
}
