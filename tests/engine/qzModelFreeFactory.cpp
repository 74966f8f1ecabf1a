// Linked into engine test programs that create engines through the exports in data directories
// without model files: the default component factory then builds a detector that accepts every
// profile and advanced-feature classifiers that accept every set-up without loading networks, so
// creation does not depend on model files. Tests of the real detector facade and classifiers live
// in programs that do not link this file.
#include "engine/qzComponentFactory.h"
#include "qzAcceptingClassifier.h"

namespace {

class QzAcceptingDetector final : public QzDetectorFacade {
 public:
  void configure(const QzCountryProfile&) override {}
  // Finds no plate.
  void detect(const cv::Mat&, QzLPCandidateVec& candidates) override { candidates.clear(); }
};

class QzModelFreeFactory final : public QzComponentFactory {
 public:
  std::unique_ptr<QzAdvFeatureClassifier> createAdvClassifier() override {
    return std::make_unique<QzAcceptingClassifier>();
  }
  std::shared_ptr<QzDetectorFacade> createDetector(const std::string&,
                                                   const std::string&) override {
    return std::make_shared<QzAcceptingDetector>();
  }
};

QzModelFreeFactory modelFreeFactory;
const bool installed = (replaceDefaultComponentFactory(&modelFreeFactory), true);

}  // namespace
