// The grid plate detector (detector kinds 4 and 8).
//
// Its network looks at the image on a grid of 8 x 8-pixel cells: for every cell and
// plate class a coverage value, and for every cell four box coordinates relative to
// the cell. The detector letterboxes the image into the network input (scaled to fit,
// zero border on the right and at the bottom), runs the network, keeps the cells whose
// coverage reaches the threshold (a coverage or box value that is not finite drops the
// cell), turns each into a rectangle, clusters the
// rectangles with cv::groupRectangles and scales the clusters back to image pixels.
//
// Worked example, input-size index 0 (384 x 288, a 48 x 36 grid), a 1920 x 1080 image:
// it is scaled to 384 x 216 with 72 zero rows below, so one input pixel is 5 x 5 image
// pixels. A cell in column 10, row 20 with box values (-4, 2, 36, 10) gives the
// rectangle from (80 - 4, 160 + 2) to (80 + 36, 160 + 10): (76, 162, 40, 8). Twenty
// such rectangles that group into one cluster give the confidence
// trunc(1000 x ln 20) = 2995 and, when the cluster is at least `minPlateHeight` input
// pixels high, the image box (380, 810, 200, 40).
//
// Kind 4 networks give one coverage plane, kind 8 networks two (class 0 first, then
// class 1, whose candidates carry classIndex 1); the four box planes serve both.
#ifndef QZ_DETECTION_QZLPDCNN_H_
#define QZ_DETECTION_QZLPDCNN_H_

#include <array>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "detection/qzBoxFineTune.h"
#include "detection/qzILPD.h"
#include "platform/qzBackend.h"
#include "platform/qzTensor.h"

// Network input sizes (width, height) by input-size index; the grid is W/8 x H/8.
constexpr std::array<std::array<int32_t, 2>, 4> kCnnInputSizes = {
    {{{384, 288}}, {{320, 240}}, {{256, 192}}, {{768, 576}}}};

// Tensor names the grid network is asked for, by backend kind and optimisation level
// (first output: coverage, second: boxes).
void lpdTensorNames(int32_t backend, int32_t optLevel, std::vector<std::string>& inputs,
                    std::vector<std::string>& outputs);

class QzLPDCNN : public QzILPD {
 public:
  // Requires a bit in common between config.kinds and typeBit (else code 1 "LPD type
  // must be CNN."), then configures at once; exceptions of configure pass through.
  QzLPDCNN(std::string dataDir, std::string extraPath, const QzLPDConfig& config, int32_t typeBit);
  ~QzLPDCNN() override;
  QzLPDCNN(const QzLPDCNN&) = delete;
  QzLPDCNN& operator=(const QzLPDCNN&) = delete;

  // Loads the network (and the fine-tune network when finetuneBBox is 1) unless the
  // model files, the model variant, the device kind, the device id and the
  // optimisation level are all unchanged, in which case it only takes the
  // configuration over. Codes: 1 type bit not 4 or 8, 3 empty detector file name, 2 no
  // network could be created, 4 loading failed (the library's message or "Can't load
  // CNN model."); fine-tune failures as QzFTCNNException. A failed configure keeps the
  // previous configuration, so the next one is tried in full.
  void configure(const QzLPDConfig& config) override;
  // One candidate list per image. The network decodes one image per run, so a batch
  // of more than one image fails with code 5 (its output is larger than one image's).
  void detectBatch(const std::vector<cv::Mat>& images,
                   std::vector<QzLPCandidateVec>& results) override;
  void detect(const cv::Mat& image, QzLPCandidateVec& candidates) override;

  const QzLPDConfig& config() const { return config_; }
  int32_t classCount() const { return classCount_; }
  int32_t inputChannels() const { return inputChannels_; }
  int32_t fineTuneChannels() const { return fineTune_.channels; }
  bool hasNetwork() const { return net_ != nullptr; }
  bool hasFineTune() const { return fineTune_.active(); }

 private:
  struct ImageRecord {
    int32_t width, height, padRight, padBottom;
  };
  void preprocess(const std::vector<cv::Mat>& images, int32_t format);
  void decodeOutputs(const qz::Tensor& coverage, const qz::Tensor& boxes,
                     std::vector<QzLPCandidateVec>& results);
  void decodeImage(int32_t gw, int32_t gh, float scaleX, float scaleY, int32_t width,
                   int32_t height, const float* coverage, const float* boxes,
                   QzLPCandidateVec& list) const;

  int32_t classCount_ = 2;
  std::unique_ptr<qz::INetBackend> net_;
  QzBoxFineTune fineTune_;
  QzLPDConfig config_;
  // True while net_ (and the fine-tune network) hold what config_ names: the unchanged-
  // configuration shortcut of configure() applies only then, so a configuration that never
  // loaded, or one whose networks a failed attempt replaced, is loaded in full.
  bool loaded_ = false;
  int32_t inputSizeIndex_ = 0;
  int32_t typeBit_ = 0;
  std::string dataDir_;
  std::string extraPath_;
  int32_t decodeCount_ = 1;
  int32_t netInputHeight_ = 0;
  int32_t netInputWidth_ = 0;
  int32_t inputChannels_ = 0;
  std::vector<qz::Tensor> inputs_;
  std::vector<qz::Tensor> outputs_;
  std::vector<qz::Tensor> transposedOutputs_;
  std::vector<std::string> inputNames_;
  std::vector<std::string> outputNames_;
  qz::Tensor stagingTensor_;
  std::vector<ImageRecord> imageRecords_;
};

// The creator of the facade's table for type bits 4 and 8.
std::shared_ptr<QzILPD> createLPDCNN(const std::string& dataDir, const std::string& extraPath,
                                     const QzLPDConfig& config, int32_t typeBit);

#endif  // QZ_DETECTION_QZLPDCNN_H_
