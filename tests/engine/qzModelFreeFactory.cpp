// Linked into engine test programs that create engines through the exports in data directories
// without model files: the default component factory then builds a detector and OCRs that accept
// every profile, so creation depends on no detector model, OCR model or glyph weight file. Tests
// of the real detector facade and the real OCR live in programs that do not link this file.
#include "engine/qzComponentFactory.h"
#include "qzAcceptingOcr.h"

namespace {

class QzAcceptingDetector final : public QzDetectorFacade {
 public:
  void configure(const QzCountryProfile&) override {}
  // Finds no plate.
  void detect(const cv::Mat&, QzLPCandidateVec& candidates) override { candidates.clear(); }
};

class QzModelFreeFactory final : public QzComponentFactory {
 public:
  std::shared_ptr<QzDetectorFacade> createDetector(const std::string&,
                                                   const std::string&) override {
    return std::make_shared<QzAcceptingDetector>();
  }
  std::shared_ptr<QzNewOCR> createOcr() override { return std::make_shared<QzAcceptingOcr>(); }
};

QzModelFreeFactory modelFreeFactory;
const bool installed = (replaceDefaultComponentFactory(&modelFreeFactory), true);

}  // namespace
