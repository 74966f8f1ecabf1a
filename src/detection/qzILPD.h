// The plate detector interface, its candidate record and the detection exceptions.
//
// A detector turns 8-bit images into candidate plate boxes. Three detectors implement
// QzILPD: the grid detector QzLPDCNN (kinds 4 and 8), and the YOLO-FastestV2 and FCOS
// detectors (kinds 16 and 32). The engine reaches them only through the facade
// QzLPD::Impl (detection/qzLPD.h), which turns every detector exception into a
// QzLPDException.
//
// Threads: a detector is used by one thread at a time; it holds no lock.
#ifndef QZ_DETECTION_QZILPD_H_
#define QZ_DETECTION_QZILPD_H_

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "common/qzException.h"
#include "countries/qzModelFiles.h"

// One candidate box of a detector, twelve 32-bit integers.
struct QzLPCandidate {
  int32_t x = 0;            // left edge, pixels of the image given to the detector
  int32_t y = 0;            // top edge
  int32_t w = 0;            // width: at least 1 as found; 0 is possible after the box fine-tune
  int32_t h = 0;            // height
  int32_t classIndex = 0;   // 0, or 1 for the second class of a two-class grid detector
  int32_t confidence = 0;   // detector score as an integer
  int32_t confidence2 = 0;  // the same value as `confidence` when the detector makes it
  int32_t unused = 0;       // left 0 by every detector and by the reading pipeline
  // Scores the reading passes write as integers; every detector leaves them 0.
  int32_t textScore = 0;
  int32_t regionScore = 0;
  int32_t countryScore = 0;
  int32_t typeScore = 0;
};
static_assert(sizeof(QzLPCandidate) == 48, "a candidate is twelve 32-bit integers");

// The candidates of one image, in the order the detector produced them.
using QzLPCandidateVec = std::vector<QzLPCandidate>;

// The candidate's box (x, y, w, h) as a rectangle; the other fields play no part.
inline cv::Rect candidateRect(const QzLPCandidate& candidate) {
  return cv::Rect(candidate.x, candidate.y, candidate.w, candidate.h);
}

// Moves the candidate's box (x, y, w, h) to the rectangle; the other fields stay.
inline void setCandidateRect(const cv::Rect& rect, QzLPCandidate& candidate) {
  candidate.x = rect.x;
  candidate.y = rect.y;
  candidate.w = rect.width;
  candidate.h = rect.height;
}

class QzILPD {
 public:
  virtual ~QzILPD() = default;
  // Loads or reloads the networks, or only takes the configuration over when nothing
  // that affects the networks changed.
  virtual void configure(const QzLPDConfig& config) = 0;
  // Replaces `results` by the candidate lists of the images (how many lists depends on
  // the detector).
  virtual void detectBatch(const std::vector<cv::Mat>& images,
                           std::vector<QzLPCandidateVec>& results) = 0;
  // Replaces `candidates` by the candidates of one image: detectBatch over a one-image
  // vector, which must give exactly one list.
  virtual void detect(const cv::Mat& image, QzLPCandidateVec& candidates) = 0;
};

// Exceptions of the detection subsystem: a message (what()) and a code. The three
// detector families share one code scheme: 1 wrong detector kind, 2 network or
// fine-tune network not available, 3 empty model file name, 4 a model failed to load,
// 5 bad input or output sizes, 6 a batch the detector cannot handle. The facade's own
// QzLPDException uses codes 0 to 4 (detection/qzLPD.h).
#define QZ_DETECTION_EXCEPTION(Name, Base)                                      \
  class Name : public Base {                                                    \
   public:                                                                      \
    Name(int32_t code, std::string message) : Base(code, std::move(message)) {} \
  }

// Common base of the classes below (the engine's QzException form).
class QzDetectionError : public QzException {
 public:
  QzDetectionError(int32_t code, std::string message) : QzException(std::move(message), code) {}
};

QZ_DETECTION_EXCEPTION(QzLPDException, QzDetectionError);
QZ_DETECTION_EXCEPTION(QzLPDCNNException, QzDetectionError);
QZ_DETECTION_EXCEPTION(QzFTCNNException, QzLPDCNNException);
QZ_DETECTION_EXCEPTION(QzLPDYFException, QzDetectionError);
QZ_DETECTION_EXCEPTION(QzFTYFException, QzLPDYFException);
QZ_DETECTION_EXCEPTION(QzLPDFCosException, QzDetectionError);
QZ_DETECTION_EXCEPTION(QzFTFCosException, QzLPDFCosException);

#undef QZ_DETECTION_EXCEPTION

#endif  // QZ_DETECTION_QZILPD_H_
