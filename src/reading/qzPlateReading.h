// What the plate reader hands the engine for one frame: the plates it read (QzPlateReading, one
// per slot) and the boxes its detector found (QzDetectionBox), and the stage through which the
// engine asks for them (QzPlateReadStage).
//
// The engine keeps the reading slots and the box list and reuses them frame after frame; a stage
// writes readings into the first slots and the boxes into the list. Every box and coordinate is
// in pixels of the video size (the size given with the video parameters), whatever the size of
// the frame; the engine scales them to the frame.
#ifndef QZ_READING_QZPLATEREADING_H_
#define QZ_READING_QZPLATEREADING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "countries/qzCountryProfile.h"
#include "common/qzFrameInput.h"
#include "qz_lpr.h"
#include "reading/qzLabelRanking.h"
#include "reading/qzPlateReader.h"

// One character of a reading, in pixels of the video size.
struct QzCharReading {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  char utf8[4] = {};       // the character's UTF-8 bytes, zero after them; all zero: no character
  int32_t confidence = 0;  // tenths of a percent: 1,000 is certain
};

// One plate read in a frame.
struct QzPlateReading {
  static constexpr size_t kTextSize = 132;  // at most 131 bytes and the NUL
  static constexpr size_t kMaxChars = 33;
  static constexpr size_t kLabelSize = 128;
  static constexpr size_t kMaxRanks = 5;

  // Every field zero, formatIndex -1, the lists empty.
  void reset() { *this = QzPlateReading(); }

  char text[kTextSize] = {};  // UTF-8, NUL-terminated
  uint64_t length = 0;        // code points of text
  int16_t x = 0;              // plate box
  int16_t y = 0;
  int16_t width = 0;
  int16_t height = 0;
  int32_t textScore = 0;
  int32_t countryScore = 0;
  int32_t stateScore = 0;
  int32_t typeScore = 0;
  int32_t plateConfidence = 0;
  int32_t countryConfidence = 0;  // feature confidences
  int32_t stateConfidence = 0;
  int32_t typeConfidence = 0;
  int32_t statusScore = 0;    // score of the reading's status; the reader emits 50 and above
  int32_t detectorClass = 0;  // class of the detector candidate
  QzCharReading chars[kMaxChars];
  int32_t formatIndex = -1;  // plate format the text matched; written by the engine
  char country[kLabelSize] = {};
  char region[kLabelSize] = {};
  char type[kLabelSize] = {};
  std::vector<QzLabelScore> countryRanks;  // at most five each, best first
  std::vector<QzLabelScore> regionRanks;
  std::vector<QzLabelScore> typeRanks;
};

// The engine's plate slots are readings.
using QzPlateSlot = QzPlateReading;

// One detector box of the frame, in pixels of the video size.
struct QzDetectionBox {
  int16_t x = 0;
  int16_t y = 0;
  int16_t width = 0;
  int16_t height = 0;
  int16_t classIndex = 0;
};

// Everything a stage needs to read one frame. luma covers the video size of the frame's luma
// plane (rows step bytes apart); plane2 is the second plane as the host gave it.
struct QzPlateReadRequest {
  QzPlateReader* reader = nullptr;              // the engine's reading components
  const QZ_LPR_EngineParams* params = nullptr;  // the live parameter block
  const QzCountryProfile* profile = nullptr;    // profile record 0
  const QzImageDesc* luma = nullptr;
  const QzImageDesc* plane2 = nullptr;
  uint32_t maxReadings = 0;  // readings the stage may write (15 from the engine)
  uint32_t minChars = 0;     // the configured character bounds
  uint32_t maxChars = 0;
};

// Reads the plates of one frame. The engine borrows its stage from its component factory for
// each frame and calls it on the engine's thread.
class QzPlateReadStage {
 public:
  virtual ~QzPlateReadStage();

  // Writes up to request.maxReadings readings into the first slots (at most slotCount) and sets
  // *count to their number; boxes receives the detector boxes of the frame in detector order
  // (the engine lists at most 64 of them). 0 when the frame was read; non-zero when the frame
  // could not be read (no luma plane, a failed detection). May throw runtime errors of the
  // network runs; the engine reports both as a failed frame.
  virtual int32_t readPlates(const QzPlateReadRequest& request, QzPlateSlot* slots,
                             uint32_t slotCount, uint32_t* count,
                             std::vector<QzDetectionBox>& boxes) = 0;
};

// The stage of the built-in reader. Until the text reading is built it reads no plate: it lists
// the boxes the engine's detector finds in the luma plane (within the region of interest, boxes
// of no width or height left out) and gives 1 for a missing luma plane or a failed detection.
QzPlateReadStage& defaultPlateReadStage();

#endif  // QZ_READING_QZPLATEREADING_H_
