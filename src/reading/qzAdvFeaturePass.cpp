#include "reading/qzAdvFeaturePass.h"

#include <algorithm>
#include <climits>

#include "common/qzNumeric.h"
#include "countries/qzProcessingParams.h"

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

// The label of the list's best entry when it reaches the threshold (the score converted into
// `score`), else "NA" with `score` unchanged.
std::string acceptedLabel(const QzRankedLists& lists, size_t i, float threshold, int32_t& score) {
  if (i >= lists.size() || lists[i].empty()) return "NA";
  const QzLabelScore& best = lists[i].front();
  if (!(best.score >= threshold)) return "NA";
  score = qzRoundClamp(best.score, INT32_MIN, INT32_MAX);
  return best.label;
}

}  // namespace

cv::Rect advFeatureCrop(const QzLPCandidate& candidate, float margin, cv::Size image) {
  const QzSpan xs = cropSpanWithMargin(candidate.x, candidate.w, margin);
  const QzSpan ys = cropSpanWithMargin(candidate.y, candidate.h, margin);
  const int32_t x0 = std::max(xs.begin, 0);
  const int32_t y0 = std::max(ys.begin, 0);
  const int32_t x1 = std::min(xs.end, image.width);
  const int32_t y1 = std::min(ys.end, image.height);
  if (x1 <= x0 || y1 <= y0) return cv::Rect();
  return cv::Rect(x0, y0, x1 - x0, y1 - y0);
}

void classifyAdvFeature(QzPlateReader& reader, const cv::Mat& image, QzLPCandidateVec& candidates,
                        int32_t classifierIndex, std::vector<std::string>& rawLabels,
                        std::vector<std::string>& mappedLabels, QzRankedLists& mappedLists,
                        QzRankedLists& rawLists) {
  QzAdvFeatureClassifier* classifier = classifierAt(reader, classifierIndex);
  if (classifier == nullptr) return;

  std::vector<cv::Mat> crops;
  std::vector<int32_t> classes;
  crops.reserve(candidates.size());
  classes.reserve(candidates.size());
  for (const QzLPCandidate& candidate : candidates) {
    const cv::Rect rect = advFeatureCrop(candidate, classifier->marginRatio(), image.size());
    // A crop without pixels would fail the whole batch: it is left unclassified instead.
    crops.push_back(rect.empty() ? cv::Mat() : image(rect));
    classes.push_back(rect.empty() ? -1 : candidate.classIndex);
  }
  classifier->classify(crops, mappedLists, rawLists, classes);

  const float threshold = classifier->acceptThreshold();
  for (size_t i = 0; i < candidates.size(); ++i) {
    rawLabels.push_back(acceptedLabel(rawLists, i, threshold, candidates[i].regionScore));
    mappedLabels.push_back(acceptedLabel(mappedLists, i, threshold, candidates[i].countryScore));
  }
}
