// The network text road: the plate texts of a frame's candidates read by the reader's network
// OCRs (OCR modes 6, 7 and 9).
//
// Single-country configurations read every candidate with the OCR of slot 0. A multi-country
// configuration holds one OCR per member group (slot by getMultiCountrySlot) and reads each
// candidate with the groups its country classification points at:
// - the code-country group takes the candidates labelled with the code, and those whose ranked
//   country list puts the code near the top (codeRank, assignCountryGroups); a reading of the
//   latter is set aside and may replace the final text at the end (mergeGroupResults);
// - every other group takes the candidates whose label belongs to it (regionGroupCode), and those
//   ranked first as the code and second as one of its members (the "second target"), which then
//   take the second label;
// - a candidate that a group finished is not offered to later groups; the candidates no group
//   finished and the code group did not read are read last with the code country's OCR.
// A group reading is accepted only when matchPlateFormat agrees (Qatar and Saudi texts must hold a
// non-Latin character unless a plate-type label vouches for the plate).
//
// Example, Qatar mode (32, 3), groups QAT, ARE, SAU, EGY, ME: a candidate labelled "QAT" is read
// by the Qatar OCR; one labelled "BHR" by the ME OCR (slot 2); one labelled "NA" whose list is
// ("ARE" 20, "QAT" 18) gets codeRank 1 and is read by the Qatar OCR as a backup, which it takes at
// the end, with the label "QAT", when no reading of its own scores higher.
//
// Threads: runs on the engine's thread; the OCR objects are used one after the other.
#ifndef QZ_READING_QZNETTEXTROAD_H_
#define QZ_READING_QZNETTEXTROAD_H_

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "common/qzFrameInput.h"
#include "detection/qzILPD.h"
#include "qz_lpr.h"
#include "reading/qzLabelRanking.h"
#include "reading/qzPlateReader.h"
#include "reading/qzPlateReading.h"

class QzReadingPasses;

// The member groups of the configuration (country, Reserved1) in reading order (the country ids
// whose OCRs read); empty for a single-country configuration.
std::vector<int32_t> textRoadGroups(int32_t country, int32_t reserved1);

// Word slots of the OCR parameter block that one OCR mode reads, for line layout 0 and 1 (the
// slot of QzNetParams::value for a crop margin, of QzNetParams::minScore for an acceptance
// threshold).
struct QzOcrSlotPair {
  int32_t layout0;
  int32_t layout1;
};
// Mode 7 accepts with the thresholds of mode 6's slots, not with its own.
constexpr QzOcrSlotPair kMode7AcceptanceSlots = {0, 3};
// Crop margins: mode 6 {0, 3}, mode 9 {1, 4}, mode 7 {2, 5}. Thresholds: mode 6 {0, 3}, mode 9
// {1, 4}, mode 7 kMode7AcceptanceSlots. False for any other mode (the pair is left unchanged).
bool ocrMarginSlots(int32_t ocrMode, QzOcrSlotPair& slots);
bool ocrAcceptanceSlots(int32_t ocrMode, QzOcrSlotPair& slots);

// The whole road. Reads the configured country, Reserved1 and the video pixel format from params;
// code and codeCountry are the frame's code country. Grows texts, typeLabels and typeLists to one
// entry per candidate (existing entries stay), writes the candidates' text scores, may rewrite
// country and region labels (only where those lists have an entry: they never grow), and sets
// every text box that has an entry to its candidate's box. Step 6.4 of the Gulf modes runs the
// plate-type pass through `passes`. Returns 0; -1 when an allocation failed; -5 for any other
// exception (among them "Detector: inappropriate profile was provided" when the reader's OCR mode
// is not 6, 7 or 9, and the OCR's errors). The lists may then hold partial results.
int32_t readNetTextRoad(QzReadingPasses& passes, QzPlateReader& reader,
                        const QZ_LPR_EngineParams& params, QzLPCandidateVec& candidates,
                        std::vector<std::string>& texts, std::vector<std::string>& regionLabels,
                        std::vector<std::string>& countryLabels, const std::string& code,
                        int32_t codeCountry, const cv::Mat& image, const QzImageDesc& luma,
                        const QzImageDesc& plane2, std::vector<cv::Rect>& textBoxes,
                        const QzRankedLists& countryLists, std::vector<std::string>& typeLabels,
                        QzRankedLists& typeLists);

// Reads all candidates with the OCR at `slot` (which must exist) into texts (one per candidate).
// Passes: two (layout 0, then layout 1, the better reading kept) for Great Britain (13) with
// Reserved1 1 or 3 and for 31, 37, 39, 42, 43 with Reserved1 1; else one, each candidate in the
// layout of its detector class. The crop is the candidate's box widened on each side by the
// margin ratio of the mode and layout, clipped to the image (a view, not a copy). A reading is
// kept when its score reaches the mode's threshold (any positive score for Qatar's own OCR in the
// Qatar mode), its rejects "!" removed; a Gulf OCR outside the Qatar mode raises a reading of
// only zeros and rejects to the threshold. A score that is not finite (NaN, +/-inf) is a failed
// read first: empty text and score 0, as a discarded row. Every candidate's text score becomes
// trunc(score) (saturated). Last, of two candidates overlapping by more than half the smaller box
// with both texts, the one with the lower (or equal, when earlier) best score loses its text (not
// in the China modes). Throws std::runtime_error "Detector: inappropriate profile was provided" for
// an OCR mode other than 6, 7 or 9, std::out_of_range for a missing OCR, and lets the OCR's
// exceptions pass.
void recognizeTextCnn(QzPlateReader& reader, size_t slot, const cv::Mat& image, int32_t reserved1,
                      QzLPCandidateVec& candidates, std::vector<std::string>& texts);

// The region group of a country label under the code and Reserved1 (the code country is
// findCountryId of the code; 59 when the registry has no such code):
//   Gulf modes (32, 3), (35, 7), (20, 7), (52, 1): "SAU" "QAT" "ARE" "EGY" "NA" (and "KWT" with
//     Reserved1 1) stay themselves, any other label is "ME";
//   5, 53, 54 with 3: the label; 33 with 3: "MYS" and "SGP" are "MALSIN", others themselves;
//   any other code country with Reserved1 1: the code stays, any other label is "EUR";
//   anything else: "NA".
std::string regionGroupCode(const std::string& label, const std::string& code, int32_t reserved1);

// codeRank per candidate: the rank (0, 1 or 2) at which the candidate's ranked country list names
// the code, or -1. Ranks 1 and 2 count only when the label is "NA" or the first two scores differ
// by less than 5 (truncated); rank 0 counts only when the label is "NA". A missing label reads as
// "NA"; a list of fewer than two entries skips the score test. Example: label "NA", list
// ("ARE" 20, "QAT" 18), code "QAT": 1. Label "QAT", list ("QAT" 30, "ARE" 20): -1.
void assignCountryGroups(const QzLPCandidateVec& candidates, const std::string& code,
                         const std::vector<std::string>& countryLabels,
                         const QzRankedLists& countryLists, std::vector<int32_t>& codeRank);

// Whether a reading of a country (its registry code) is acceptable:
//   "QAT": without the flag any non-empty text; with it, a non-empty text when count is 1 and the
//     type list's first label isUsableLabel, else only a text holding a code point other than the
//     ASCII digits and capitals;
//   "SAU": only a text holding a code point other than the ASCII digits and capitals;
//   others: any non-empty text.
// Throws std::out_of_range for invalid UTF-8 where the text is decoded.
bool matchPlateFormat(const std::string& countryCode, const std::string& text,
                      const std::vector<QzLabelScore>& typeList, int32_t count, bool flag);

// False when the label contains "!" or "NA" anywhere.
bool isUsableLabel(const std::string& label);

// The final merge: each candidate with codeRank other than -1 whose backup text passes the code's
// plate format and whose backup text score is positive and at least its current one takes the
// backup (every field but the box), the label code (where the label list has an entry), the region
// "NA" when the code is "QAT" (where the region list has an entry), and the backup text.
void mergeGroupResults(const std::string& code, bool qatarTypeFlag,
                       const std::vector<int32_t>& codeRank,
                       const QzLPCandidateVec& backupCandidates,
                       const std::vector<std::string>& backupTexts, QzLPCandidateVec& candidates,
                       std::vector<std::string>& texts, std::vector<std::string>& countryLabels,
                       std::vector<std::string>& regionLabels);

#endif  // QZ_READING_QZNETTEXTROAD_H_
