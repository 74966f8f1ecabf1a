// What the plate reader hands the engine for one frame: the plates it read (QzPlateReading, one
// per slot) and the boxes its detector found (QzDetectionBox), and the stage through which the
// engine asks for them (QzPlateReadStage). Also the glyph record of the glyph text road
// (QzCharBox).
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

#include "common/qzFrameInput.h"
#include "countries/qzCountryProfile.h"
#include "qz_lpr.h"
#include "reading/qzLabelRanking.h"
#include "reading/qzPlateReader.h"

class QzReadingPasses;

// One character of a reading, in pixels of the reading image (the video size).
struct QzReadingChar {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  char utf8[4] = {};       // the character's UTF-8 bytes, zero after them; all zero: no character
  int32_t confidence = 0;  // thousandths: 1,000 is certain
};

// One plate read in a frame. The engine keeps 64 of them and reuses them frame after frame; the
// reader fills the first ones in order.
struct QzPlateReading {
  static constexpr size_t kTextSize = 136;  // at most 135 bytes and the NUL
  static constexpr size_t kMaxChars = 33;
  static constexpr size_t kLabelSize = 128;
  static constexpr size_t kMaxRanks = 5;

  // Every field zero, formatIndex -1, the lists empty.
  void reset() { *this = QzPlateReading(); }

  char text[kTextSize] = {};  // UTF-8, NUL-terminated, cut before a character that does not fit
  uint64_t length = 0;        // code points of text
  uint8_t valid = 0;          // 1 in every reading the reader fills
  int16_t x = 0;              // plate box, pixels of the reading image
  int16_t y = 0;
  int16_t width = 0;
  int16_t height = 0;
  int32_t textScore = 0;  // 3 for the glyph OCR (profile 0)
  int32_t countryScore = 0;
  int32_t regionScore = 0;
  int32_t typeScore = 0;
  int32_t detectorConfidence = 0;  // the candidate's second detector confidence
  int32_t plateConfidence = 0;
  int32_t countryConfidence = 0;  // feature confidences
  int32_t regionConfidence = 0;
  int32_t typeConfidence = 0;
  int32_t statusScore = 0;     // score of the reading's status; the reader emits 50 only
  int32_t candidateClass = 0;  // detector class of the candidate (0 or 1)
  QzReadingChar chars[kMaxChars];
  int32_t formatIndex = -1;  // plate format the text matched; written by the engine
  char country[kLabelSize] = {};
  char region[kLabelSize] = {};
  char type[kLabelSize] = {};
  std::vector<QzLabelScore> countryList;  // ranked answers, at most five each, best first
  std::vector<QzLabelScore> regionList;
  std::vector<QzLabelScore> typeList;
};

// The engine's plate slots are readings.
using QzPlateSlot = QzPlateReading;

// One ranked answer list per candidate of a frame.
using QzRankedLists = std::vector<std::vector<QzLabelScore>>;

// One detector box of the frame, in pixels of the video size: the low 16 bits of the
// candidate's values.
struct QzDetectionBox {
  int16_t x = 0;
  int16_t y = 0;
  int16_t width = 0;
  int16_t height = 0;
  int16_t classIndex = 0;
};

// One glyph as the glyph text road delivers it. Until a two-line join converts them, x, y,
// width and height are in units of 1/96 of the candidate's height, relative to the candidate's
// top-left corner.
struct QzCharBox {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t area = 0;        // pixels of the glyph's connected component
  int32_t confidence = 0;  // thousandths
  char utf8[4] = {};       // the glyph's character, zero after its bytes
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

// The reading pipeline as a stage: empties the box list (it holds this frame's boxes only), then
// runs QzPlateReader::readPlates of request.reader with the stage's passes, at most
// min(request.maxReadings, slotCount) readings. 1 without a reader.
class QzReadingStage final : public QzPlateReadStage {
 public:
  explicit QzReadingStage(QzReadingPasses& passes) : passes_(passes) {}
  int32_t readPlates(const QzPlateReadRequest& request, QzPlateSlot* slots, uint32_t slotCount,
                     uint32_t* count, std::vector<QzDetectionBox>& boxes) override;

 private:
  QzReadingPasses& passes_;
};

// The stage of the built-in reader: the reading pipeline with the built-in passes
// (builtInReadingPasses, reading/qzReadingPasses.h).
QzPlateReadStage& defaultPlateReadStage();

#endif  // QZ_READING_QZPLATEREADING_H_
