// The plate-type recognizer: one plate-type class per plate candidate for the five countries that
// have plate-type classes (UAE 20, Qatar 32, Saudi Arabia 35, Iraq 51, Kuwait 52), from a pair of
// ".qzt" networks (see reading/qzRecognizerBase.h). Owned by the engine: construction loads
// nothing, init loads the networks for a profile, release frees them.
//
// Per country (b text classes, X plate-type classes, channels for backend kinds 2, 6, 7 and 19;
// every other kind takes 3 channels):
//   20 UAE          b 36   X 168  1 channel, grey crops
//   32 Qatar        b 27   X 52   1 channel, grey crops (its alphabet holds 24 classes)
//   35 Saudi Arabia b 55   X 34   3 channels, colour crops
//   51 Iraq         b 64   X 41   3 channels, colour crops
//   52 Kuwait       b 21   X 48   1 channel, grey crops
//   any other       b its alphabet size (37 without one), X 1, grey crops
// Files: "net<country>_<backend kind>_0.qzt" (rectifier, model type 17) and "..._1.qzt"
// (recognizer, 18), in the data directory.
#ifndef QZ_READING_QZPLATETYPERECOGNIZER_H_
#define QZ_READING_QZPLATETYPERECOGNIZER_H_

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "countries/qzCountryProfile.h"
#include "reading/qzLabelRanking.h"
#include "reading/qzRecognizerBase.h"

class QzPlateTypeRecognizer : public QzRecognizerBase {
 public:
  QzPlateTypeRecognizer() = default;
  ~QzPlateTypeRecognizer() override;

  // Releases, stores the flag, and sets up for the profile (QzRecognizerBase::setUp): networks
  // only when the profile's plate-type classifier kind is 4. Returns 0, -6 (no rule group accepts
  // the profile's settings), -11 (the recognizer's row length fits no text length), -15 (an
  // exception) or the failure code of createCnnBackend (model types 17 and 18). Every failure
  // leaves the recognizer released (typeFlag 0).
  virtual int32_t init(const char* dataDir, const char* extraPath, const QzCountryProfile& profile,
                       int32_t typeFlag);
  // Frees the networks and tensors and clears typeFlag.
  void release() override;

  // Replaces the list of every crop of detector class 0 or 1 (class 0 first, each class as one
  // batch) by the best min(X, 5) plate-type classes, best first, the first carrying the plate
  // score (0.001 when it is 0). `lists` and `classes` hold one entry per crop. Lists of other
  // classes are left alone; without networks nothing changes; a recognizer output of the wrong
  // length leaves this batch and the later ones as they were. Throws std::runtime_error for a
  // bad input format, a network output other than one tensor or a rectifier output other than 6
  // values per crop ("CNN output is invalid."), and for unusable crops ("Incorrect input
  // image."); batches finished before keep their lists.
  void recognize(const std::vector<cv::Mat>& crops, std::vector<std::vector<QzLabelScore>>& lists,
                 const std::vector<int32_t>& classes);

  // The recognizer's class names: the country's plate-type label, "NA" for the reject class "!"
  // and for a country or class without a label. UAE class 0 is the real label "AZ_PRV_0".
  static std::string labelName(int32_t classIndex, int32_t countryId);

  // The configuration's type-classification flag given to init; the reading pipeline reports
  // the plate type only while it is set.
  int32_t typeFlag = 0;
};

#endif  // QZ_READING_QZPLATETYPERECOGNIZER_H_
