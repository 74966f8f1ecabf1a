// The passes of the reading pipeline, as one seam: QzReadingPasses.
//
// QzPlateReader::readPlates (reading/qzPlateReader.h) runs, per frame and in this order, the
// advanced-feature passes, the multi-feature pass, one text road (network or glyph) and the
// plate-type pass, each through one operation of a QzReadingPasses object. Every operation of
// the base class calls the free function of the same name, declared in its own header with its
// contract, except readTextCnn, which runs readNetTextRoad with the object itself, so that the
// road's plate-type step goes through classifyPlateType of the same passes:
//   classifyAdvFeature    reading/qzAdvFeaturePass.h
//   classifyMultiFeature  reading/qzMultiFeaturePass.h
//   readTextCnn           reading/qzNetTextRoad.h (readNetTextRoad)
//   readTextLegacy        reading/qzTextLegacyRoad.h
//   classifyPlateType     reading/qzPlateTypePass.h
// A pass is built by filling its free function's body (one .cpp each); the base class and the
// other passes stay as they are. Until a pass is built, its function changes no label and no
// score, and the two text roads give every candidate an empty text, so a frame yields no reading.
// Tests script passes by subclassing QzReadingPasses and overriding the operations they need.
//
// Lists are indexed by candidate position. The pipeline reads every list only where it has an
// entry, so a pass that leaves a list shorter or longer than the candidate list is harmless.
// Passes may throw (std::runtime_error of the network runs); the pipeline then fails the frame.
#ifndef QZ_READING_QZREADINGPASSES_H_
#define QZ_READING_QZREADINGPASSES_H_

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "common/qzFrameInput.h"
#include "detection/qzILPD.h"
#include "qz_lpr.h"
#include "reading/qzPlateReader.h"
#include "reading/qzPlateReading.h"

class QzReadingPasses {
 public:
  virtual ~QzReadingPasses();

  virtual void classifyAdvFeature(QzPlateReader& reader, const cv::Mat& image,
                                  QzLPCandidateVec& candidates, int32_t classifierIndex,
                                  std::vector<std::string>& rawLabels,
                                  std::vector<std::string>& mappedLabels,
                                  QzRankedLists& mappedLists, QzRankedLists& rawLists);

  virtual void classifyMultiFeature(QzPlateReader& reader, const cv::Mat& image,
                                    QzLPCandidateVec& candidates,
                                    std::vector<std::string>& regionLabels,
                                    std::vector<std::string>& countryLabels,
                                    std::vector<std::string>& typeLabels,
                                    QzRankedLists& countryLists, QzRankedLists& regionLists,
                                    QzRankedLists& typeLists);

  virtual int32_t readTextCnn(QzPlateReader& reader, const QZ_LPR_EngineParams& params,
                              QzLPCandidateVec& candidates, std::vector<std::string>& texts,
                              std::vector<std::string>& regionLabels,
                              std::vector<std::string>& countryLabels, const std::string& code,
                              int32_t codeCountry, const cv::Mat& image, const QzImageDesc& luma,
                              const QzImageDesc& plane2, std::vector<cv::Rect>& textBoxes,
                              const QzRankedLists& countryLists,
                              std::vector<std::string>& typeLabels, QzRankedLists& typeLists);

  virtual int32_t readTextLegacy(QzPlateReader& reader, QzLPCandidateVec& candidates,
                                 std::vector<std::string>& texts, const cv::Mat& image,
                                 const QzImageDesc& luma,
                                 std::vector<std::vector<QzCharBox>>& charBoxes,
                                 std::vector<bool>& textRoadFlags, std::vector<cv::Rect>& textBoxes,
                                 std::vector<int32_t>& statuses);

  virtual void classifyPlateType(QzPlateReader& reader, const cv::Mat& image,
                                 const QzImageDesc& luma, const QzImageDesc& plane2,
                                 int32_t pixelFormat, QzLPCandidateVec& candidates,
                                 std::vector<std::string>& typeLabels, QzRankedLists& typeLists);
};

// The passes of the built-in reader (a QzReadingPasses as it stands), shared by every engine.
QzReadingPasses& builtInReadingPasses();

#endif  // QZ_READING_QZREADINGPASSES_H_
