// The box fine-tune network shared by the three detectors.
//
// A detector that holds a fine-tune network passes its candidates through it at the
// end of every detection: for each candidate a region around the box is cut out of
// the image, all regions of the call are scaled to the network's input size and run
// as one batch, and the network gives four numbers per region, two opposite corners
// of the refined box as fractions of the region. The refined box replaces the
// detected one; every other field of the candidate stays.
//
// Worked example: candidate (100, 50, 80, 20) in a 640 x 480 image. S = max(w, h) =
// 80, half = 40: the region reaches 40 pixels beyond the box on the left and top and
// 40 on the right and bottom, crop (60, 10, 160, 100). Outputs (0.25, 0.4, 0.75, 0.6)
// give corners (60 + 40, 10 + 40) and (60 + 120, 10 + 60): the box (100, 50, 80, 20).
//
// The detectors differ only in their tensor names, their exception class and whether
// a candidate near another one keeps its detected box; QzFineTuneTraits carries that.
#ifndef QZ_DETECTION_QZBOXFINETUNE_H_
#define QZ_DETECTION_QZBOXFINETUNE_H_

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "detection/qzILPD.h"
#include "platform/qzBackend.h"
#include "platform/qzTensor.h"

// Input and output tensor names of the grid detector's fine-tune network.
void cnnFineTuneTensorNames(int32_t backend, int32_t optLevel, std::vector<std::string>& inputs,
                            std::vector<std::string>& outputs);
// Input and output tensor names of the FCOS and YOLO-FastestV2 fine-tune networks.
void fineTuneTensorNames(int32_t backend, int32_t optLevel, std::vector<std::string>& inputs,
                         std::vector<std::string>& outputs);

// True for the backend kinds that have a fine-tune network: 0, 1, 2, 4, 5, 6, 7, 10,
// 12, 14, 17, 18, 19.
bool fineTuneBackendSupported(int32_t backend);

// Channel count of the fine-tune input for a backend kind: 1 for kinds 0, 1, 2, 5, 6,
// 7 and 19, else 3.
int32_t fineTuneChannelCount(int32_t backend);

// The region cut out around a candidate in an image of `cols` x `rows` pixels: the box
// grown by half = max(w, h) / 2 on the left and top and by max(w, h) - half on the
// right and bottom, then limited to the last column and row. Its width or height is
// 0 for a box in the last column or row.
cv::Rect fineTuneCrop(const QzLPCandidate& candidate, int32_t cols, int32_t rows);

struct QzFineTuneTraits {
  void (*tensorNames)(int32_t backend, int32_t optLevel, std::vector<std::string>& inputs,
                      std::vector<std::string>& outputs);
  // Throws the detector's fine-tune exception with the code and message.
  void (*raise)(int32_t code, const std::string& message);
  // True: a candidate near another candidate of its image (boxesNear) keeps its box.
  bool keepNearBoxes;
};

class QzBoxFineTune {
 public:
  explicit QzBoxFineTune(const QzFineTuneTraits& traits) : traits_(traits) {}

  // Creates and loads the fine-tune network for the configuration on the detection
  // network's backend instance. Fails with the detector's fine-tune exception: 2 when
  // the backend kind or the country (59) has no fine-tune network or no network could
  // be created, 4 when loading failed (the library's message, or "Can't load CNN FT
  // model."). A failure before the network is created keeps the previous one; a later
  // one leaves the new network in place (none when none was created).
  void configure(const QzLPDConfig& config, qz::BackendInstance& instance, int32_t deviceType,
                 const std::string& dataDir, const std::string& extraPath);

  // Replaces each list of `results` (list k belongs to images[k]) by its refined
  // candidates. Nothing runs when there is no candidate. A region of width or height
  // 0, or four outputs of which one is not finite (NaN, +/-inf), leaves its candidate's
  // box as detected. Three-channel images are read as gray.
  // Fails with fine-tune code 5 for an image whose channel count is not 1 or 3 or an
  // output that does not hold four values per candidate, with std::runtime_error
  // "Unsupported input tensor data format." for a network input format other than 0
  // (channel-first) and 1 (channel-last); library failures of the run pass unchanged.
  void refine(const std::vector<cv::Mat>& images, std::vector<QzLPCandidateVec>& results);

  bool active() const { return net_ != nullptr; }
  void release() { net_.reset(); }
  qz::INetBackend* network() const { return net_.get(); }

  // Channel count the fine-tune network takes (the detector's configure sets it).
  int32_t channels = 0;

 private:
  [[noreturn]] void fail(int32_t code, const std::string& message) const;

  QzFineTuneTraits traits_;
  std::unique_ptr<qz::INetBackend> net_;
  qz::Tensor batch_;       // 8-bit crops, one batch position per candidate
  qz::Tensor floatBatch_;  // the crops scaled to 0..1 for a float input
  std::vector<qz::Tensor> outputs_;
};

#endif  // QZ_DETECTION_QZBOXFINETUNE_H_
