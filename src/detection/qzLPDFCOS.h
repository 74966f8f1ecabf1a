// The FCOS plate detector (detector kind 32).
//
// Its anchor-free network looks at the grey image, resized to the network's declared
// input size (three equal channels, values 0..255), and gives per level a class map, a
// box map and a centre-ness map. qz::processPredictions and qz::nmsPostProcess
// (platform/qzDetectionDecode.h) decode and suppress them; the detector keeps the
// detections of the plate class (1) that score at least 0.4, turns them into boxes of
// the image and merges boxes that lie largely inside one another.
//
// Worked example, a 1920 x 1080 image: the detection (0.25, 0.5)-(0.375, 0.5625) with
// score 0.9999 becomes x = floor(1920 x 0.25) = 480, y = 540, w = floor(1920 x 0.125) =
// 240, h = max(1, floor(1080 x 0.0625)) = 67, confidence 999. A second candidate (500,
// 545, 100, 30) lies wholly inside it (3000 / 3000 = 1 > 0.5): of the two, the one with
// the higher confidence stays, in the place of the first.
//
// One image per call. When the configuration asks for it, the box fine-tune network
// refines the candidates afterwards (detection/qzBoxFineTune.h).
#ifndef QZ_DETECTION_QZLPDFCOS_H_
#define QZ_DETECTION_QZLPDFCOS_H_

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "detection/qzBoxFineTune.h"
#include "detection/qzILPD.h"
#include "platform/qzBackend.h"
#include "platform/qzFrame.h"
#include "platform/qzTensor.h"

// Merges candidates that lie largely inside one another, in order: candidate p is
// compared with the accepted ones in list order; at the first q where the intersection
// covers more than half of p or of q, p replaces q (in q's place) when its confidence
// is higher, else p is dropped. A candidate that overlaps none is appended.
QzLPCandidateVec mergeNestedCandidates(const QzLPCandidateVec& candidates);

class QzLPDFCOS : public QzILPD {
 public:
  // Requires a bit in common between config.kinds and typeBit (else code 1 "LPD type
  // must be CNN."), then configures at once; exceptions of configure pass through.
  QzLPDFCOS(std::string dataDir, std::string extraPath, const QzLPDConfig& config, int32_t typeBit);
  ~QzLPDFCOS() override;
  QzLPDFCOS(const QzLPDFCOS&) = delete;
  QzLPDFCOS& operator=(const QzLPDFCOS&) = delete;

  // Loads the network (and the fine-tune network when finetuneBBox is 1) unless the
  // model files, the device kind, the device id and the optimisation level are those
  // of the loaded networks, in which case it only takes the configuration over. Codes:
  // 3 empty detector file name, 2 no network could be created, 4 loading failed (the
  // library's message, or "Can't load CNN model.", also for a network whose input is
  // not three channels of at least 2 x 2 pixels); fine-tune failures as
  // QzFTFCosException. A failed configure keeps the previous configuration, and the
  // next configure loads in full.
  void configure(const QzLPDConfig& config) override;
  // Exactly one image (code 5 for none, 6 for more), of 8 bits with one or three
  // channels (three are read as grey; else code 5 "Incorrect input image."). The
  // input-size index must be 0..3 (code 5 "Invalid input size index.").
  void detectBatch(const std::vector<cv::Mat>& images,
                   std::vector<QzLPCandidateVec>& results) override;
  void detect(const cv::Mat& image, QzLPCandidateVec& candidates) override;

  const QzLPDConfig& config() const { return config_; }
  int32_t fineTuneChannels() const { return fineTune_.channels; }
  bool hasNetwork() const { return net_ != nullptr; }
  bool hasFineTune() const { return fineTune_.active(); }
  // The network input size the images are resized to.
  qz::Size workSize() const { return workFrame_.size(); }

 private:
  void preprocess(const std::vector<cv::Mat>& images);
  void decodeOutputs(std::vector<QzLPCandidateVec>& results);

  std::unique_ptr<qz::INetBackend> net_;
  QzBoxFineTune fineTune_;
  QzLPDConfig config_;
  // True while net_ (and the fine-tune network) hold what config_ names: the
  // unchanged-configuration shortcut of configure() applies only then.
  bool loaded_ = false;
  int32_t inputSizeIndex_ = 0;
  std::string dataDir_;
  std::string extraPath_;
  std::vector<qz::Tensor> inputs_;
  std::vector<qz::Tensor> outputs_;
  std::vector<qz::Tensor> predictions_;
  std::vector<qz::Tensor> nmsResult_;
  qz::TensorLayout inputLayout_;  // declared layout of input 0
  qz::Frame workFrame_;           // the grey image at the network input size
  qz::Size imageSize_;
};

// The creator of the facade's table for type bit 32.
std::shared_ptr<QzILPD> createLPDFCOS(const std::string& dataDir, const std::string& extraPath,
                                      const QzLPDConfig& config, int32_t typeBit);

#endif  // QZ_DETECTION_QZLPDFCOS_H_
