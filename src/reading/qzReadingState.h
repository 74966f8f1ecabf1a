// The working state of one QzPlateReader::readPlates call, and the settings its last steps read.
//
// Every list is indexed by candidate position and starts with one entry per candidate, except
// the texts and the label vectors, which start empty and are filled by the passes. Passes may
// leave a list with another number of entries; the steps read an entry only where it exists.
#ifndef QZ_READING_QZREADINGSTATE_H_
#define QZ_READING_QZREADINGSTATE_H_

#include <cstdint>
#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "detection/qzILPD.h"
#include "reading/qzPlateReading.h"

// Statuses of a candidate; only an accepted candidate is emitted.
enum QzPlateStatus : int32_t {
  kPlateJoined = 0,     // joined into the line above as its lower line
  kPlateOnlyOnes = 1,   // text made only of '1' and 'I' (or empty)
  kPlateLength = 2,     // too few or too many characters
  kPlateOverlap = 3,    // lost an overlap with another candidate
  kPlateDuplicate = 4,  // same text as a reading already emitted in the frame
  kPlateAccepted = 5,
};

struct QzReadingState {
  // A fresh state for the candidates: no text, no label, empty ranked lists, zero text boxes,
  // no glyphs, flags false, statuses accepted.
  void start(QzLPCandidateVec merged) {
    candidates = std::move(merged);
    const size_t n = candidates.size();
    texts.clear();
    countryLabels.clear();
    regionLabels.clear();
    typeLabels.clear();
    countryLists.assign(n, {});
    regionLists.assign(n, {});
    typeLists.assign(n, {});
    textBoxes.assign(n, cv::Rect());
    charBoxes.assign(n, {});
    textRoadFlags.assign(n, false);
    converted.assign(n, false);
    statuses.assign(n, kPlateAccepted);
    nearLists.clear();
  }

  QzLPCandidateVec candidates;  // boxes in reading-image pixels; the passes write the scores
  std::vector<std::string> texts;
  std::vector<std::string> countryLabels;
  std::vector<std::string> regionLabels;
  std::vector<std::string> typeLabels;
  QzRankedLists countryLists;
  QzRankedLists regionLists;
  QzRankedLists typeLists;
  std::vector<cv::Rect> textBoxes;                // reading-image pixels
  std::vector<std::vector<QzCharBox>> charBoxes;  // glyphs of the glyph text road
  std::vector<bool> textRoadFlags;                // the glyph road's polarity
  std::vector<bool> converted;                    // glyph boxes already in pixels
  std::vector<int32_t> statuses;                  // QzPlateStatus values
  // Per candidate whose neighbours were looked at: the nearby candidates with another country
  // label (built only when there are as many country labels as texts).
  std::map<int32_t, std::vector<int32_t>> nearLists;
  int32_t codeCountry = 32;  // the frame's code country and its registry code
  std::string code;
};

// What the status and output steps read besides the working state.
struct QzReadingRules {
  int32_t country = 0;         // configured country
  int32_t subMode = 0;         // configured sub-mode (Reserved1)
  int32_t profile = 0;         // the reader's OCR mode; 0 the glyph OCR
  bool indiaProfile6 = false;  // first OCR country 1 with configured Profile 6
  bool typeFlag = false;       // the configuration's type-classification flag
  // Which features the engine's components supply to the readings.
  bool reportCountry = false;
  bool reportRegion = false;
  bool reportType = false;
  float qatarTypeThreshold = 0.0f;  // text score a Qatari plate needs to keep its type
  uint64_t minChars = 0;
  uint64_t maxChars = 0;
  int32_t imageWidth = 0;  // reading image
  int32_t imageHeight = 0;
};

#endif  // QZ_READING_QZREADINGSTATE_H_
