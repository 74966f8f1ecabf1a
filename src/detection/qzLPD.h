// The detector facade: the only way the engine and the reading pipeline reach a plate
// detector.
//
// The engine holds one QzLPD::Impl per engine, built from the model directory and the
// second path, and calls configure with its first profile record whenever the
// configuration or the performance parameters are applied. configure creates the
// detector that the profile's detector kind names through the creator table, or only
// reconfigures the current one when the kind and the country are unchanged (a
// detector keeps its loaded networks when model files and device settings are
// unchanged). The reading pipeline calls detect once per frame.
//
// Every failure leaves as a QzLPDException (detection/qzILPD.h) with one of five codes:
//   0 an exception outside the detector families ("Unknown error during
//     configuration." / "... creation." / "... detection.")
//   1 "Unsupported LPD type.": creation ended without a detector
//   2 "LPD is uninitialized.": detect without a detector
//   3 no rule group matches ("Can't find suitable CNN LPD backend."), or the detector
//     failed ("Can't configure CNN LPD.", "Can't create CNN LPD.", "CNN LPD can't
//     detect LPs.")
//   4 "Can't create CNN FT.": the box fine-tune network failed while the detector was
//     being created (during reconfiguration or detection such a failure is code 3)
// Detector failures of lesser codes are swallowed: configure then keeps the detector,
// detect returns what the detector left, creation tries the next row of the table.
//
// Threads: one engine drives its facade from one thread at a time; no lock is held.
#ifndef QZ_DETECTION_QZLPD_H_
#define QZ_DETECTION_QZLPD_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "countries/qzCountryProfile.h"
#include "detection/qzILPD.h"

// One row of the creator table: the detector kind bit it serves and the function
// that makes a configured detector (its constructor's exceptions pass through).
struct QzLPDCreator {
  using CreateFn = std::function<std::shared_ptr<QzILPD>(
      const std::string& dataDir, const std::string& extraPath, const QzLPDConfig& config,
      int32_t typeBit)>;
  int32_t typeBit = 0;
  CreateFn create;
};

// The rows the facade starts with: 4 and 8 the grid detector, 16 YOLO-FastestV2, 32 FCOS.
std::vector<QzLPDCreator> defaultLPDCreators();

class QzLPD {
 public:
  class Impl;
};

class QzLPD::Impl {
 public:
  Impl(std::string dataDir, std::string extraPath);
  // A facade with a table of its own (tests put stub detectors here).
  Impl(std::string dataDir, std::string extraPath, std::vector<QzLPDCreator> creators);

  // Creates or reconfigures the detector for the profile's detector kind and its
  // rules (country, settings, device id, rule groups). Throws QzLPDException. A failed
  // reconfiguration keeps the detector; a failed creation leaves none.
  void configure(const QzCountryProfile& profile);

  // Replaces `candidates` by the candidates of the image, in the image's pixels.
  // The list is emptied first, so a failed detection never reports the boxes of an
  // earlier frame. Throws QzLPDException.
  void detect(const cv::Mat& image, QzLPCandidateVec& candidates);

  bool hasDetector() const { return detector_ != nullptr; }
  const std::shared_ptr<QzILPD>& detector() const { return detector_; }
  int32_t currentTypeBit() const { return currentTypeBit_; }
  int32_t currentCountry() const { return currentCountry_; }
  const std::string& dataDir() const { return dataDir_; }
  const std::string& extraPath() const { return extraPath_; }

 private:
  QzLPDConfig makeConfig(const QzCountryProfile& profile) const;
  void reconfigure(const QzCountryProfile& profile);
  void create(const QzCountryProfile& profile);

  std::string dataDir_;
  std::string extraPath_;
  int32_t currentTypeBit_ = 0;
  int32_t currentCountry_ = 0;
  std::vector<QzLPDCreator> creators_;
  std::shared_ptr<QzILPD> detector_;
};

#endif  // QZ_DETECTION_QZLPD_H_
