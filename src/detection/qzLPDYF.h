// The YOLO-FastestV2 plate detector (detector kind 16).
//
// Its network looks at the grey image, resized to the square input of the configured
// input-size index (three equal channels; 0..1 for a single-precision input, the bytes
// for an 8-bit one), with six anchor boxes of that index, and gives box, objectness and
// class maps on a stride-16 and a stride-32 grid.
// qz::yoloFastestV2ProcessPredictions and qz::yoloFastestV2NmsPostProcess
// (platform/qzDetectionDecode.h) decode and suppress them across classes; every
// detection that scores at least 0.2 becomes a candidate of class 0. The detector has
// no class filter and no merge of its own.
//
// Worked example, input-size index 0 (352 x 352), a 1920 x 1080 image: sx = 1920 / 352,
// sy = 1080 / 352. The detection (0.25, 0.5)-(0.375, 0.55) with score 0.9996 is 0.05 x
// 352 = 17.6 input pixels high (kept when minPlateHeight is at most 17) and becomes
// x = rint(0.25 sx 352) = 480, y = 540, w = rint(0.125 sx 352) = 240, h = rint(0.05 sy
// 352) = 54, confidence 999.
//
// When the configuration asks for it, the box fine-tune network refines the candidates
// afterwards; a candidate near another one of its image keeps its detected box.
#ifndef QZ_DETECTION_QZLPDYF_H_
#define QZ_DETECTION_QZLPDYF_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "detection/qzBoxFineTune.h"
#include "detection/qzILPD.h"
#include "platform/qzBackend.h"
#include "platform/qzFrame.h"
#include "platform/qzTensor.h"

// The six anchor pairs (width, height in network-input pixels) by input-size index;
// index 2 has none (detection/qzYoloAnchors.cpp).
const std::map<int32_t, std::array<float, 12>>& yoloAnchorsBySize();

class QzLPDYF : public QzILPD {
 public:
  // Requires a bit in common between config.kinds and typeBit (else code 1 "LPD type
  // must be CNN."), then configures at once and sizes the tensor lists from the
  // network's names; exceptions of configure pass through.
  QzLPDYF(std::string dataDir, std::string extraPath, const QzLPDConfig& config, int32_t typeBit);
  ~QzLPDYF() override;
  QzLPDYF(const QzLPDYF&) = delete;
  QzLPDYF& operator=(const QzLPDYF&) = delete;

  // Loads the network of the input-size index's model variant ("0" to "3") and its
  // anchors (and the fine-tune network when finetuneBBox is 1) unless the model files,
  // the device kind, the device id and the optimisation level are those of the loaded
  // networks: then it only takes the configuration over, also a new input-size index
  // (the network and anchors stay). Codes: 3 empty detector file name, 2 no network,
  // 4 loading failed (the library's message, or "Can't load CNN model.", also for an
  // index without anchors and for a declared input height below 2); fine-tune failures
  // as QzFTYFException. A failed configure keeps the previous configuration, and the
  // next configure loads in full.
  void configure(const QzLPDConfig& config) override;
  // One list, for the first image (8 bits, one or three channels, three read as grey;
  // else code 5 "Incorrect input image."). The input-size index must be 0..3 (code 5
  // "Invalid input size index.").
  void detectBatch(const std::vector<cv::Mat>& images,
                   std::vector<QzLPCandidateVec>& results) override;
  void detect(const cv::Mat& image, QzLPCandidateVec& candidates) override;

  const QzLPDConfig& config() const { return config_; }
  const std::vector<float>& anchors() const { return anchors_; }
  int32_t inputChannels() const { return inputChannels_; }
  int32_t fineTuneChannels() const { return fineTune_.channels; }
  bool hasNetwork() const { return net_ != nullptr; }
  bool hasFineTune() const { return fineTune_.active(); }

 private:
  void preprocess(const std::vector<cv::Mat>& images, int32_t format);
  void decodeOutputs(std::vector<QzLPCandidateVec>& results);

  std::unique_ptr<qz::INetBackend> net_;
  QzBoxFineTune fineTune_;
  std::vector<float> anchors_;
  QzLPDConfig config_;
  // True while net_, anchors_ (and the fine-tune network) are those config_ names: the
  // unchanged-configuration shortcut of configure() applies only then.
  bool loaded_ = false;
  int32_t inputSizeIndex_ = 0;
  std::string dataDir_;
  std::string extraPath_;
  int32_t inputChannels_ = 0;
  std::vector<qz::Tensor> inputs_;
  std::vector<qz::Tensor> outputs_;
  std::vector<qz::Tensor> predictions_;
  std::vector<qz::Tensor> nmsResult_;
  std::vector<std::string> inputNames_;
  std::vector<std::string> outputNames_;
  qz::Tensor stagingTensor_;
  qz::Size imageSize_;  // of the first image, the one the list is for
};

// The creator of the facade's table for type bit 16.
std::shared_ptr<QzILPD> createLPDYF(const std::string& dataDir, const std::string& extraPath,
                                    const QzLPDConfig& config, int32_t typeBit);

#endif  // QZ_DETECTION_QZLPDYF_H_
