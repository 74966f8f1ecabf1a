// Plate format matching: fits a plate reading to the plate formats of its country's rules.
//
// A format lists, per position, whether the character there must be a digit (kCharDigit), must
// not be one (kCharNonDigit) or may be anything. Positions and lengths count code points; a digit
// is one of the ASCII digits 0..9 and nothing else. The frame driver runs two steps per reading:
//
// 1. findBestFormatTemplate looks for the first format (in stored order) the text fits, either
//    whole or, when the text has one or two characters more than the format, as a window of it;
//    a fitting window becomes the whole text (text, character entries and length are cut to it).
//    Example, formats LLDDLLDDDD then LLDDLDDDD (L no digit, D digit):
//      "MH12AB1234"  -> 0, unchanged
//      "XMH12AB1234" -> window 0 fails on "X", window 1 fits: text "MH12AB1234", result 0
//      "MH12AB12O4"  -> nothing fits, but format 0 has the text's length: result 1 (see below)
//      "12345678"    -> every format is longer than the text: -1
//    When no format fits, the result is 1 if some format has exactly the text's length, else -1.
//    That 1 is a flag, not a format index: it does not say that format 1 matched.
// 2. applyPlateFormat corrects look-alike characters where that makes the text fit a format of
//    its length: in a non-digit position 0 1 5 8 become O I S B; in a digit position B D O Q I S
//    (either case) become 8 0 0 0 1 5. Any other wrong character rules the format out. The
//    candidate with the fewest corrections wins (the first on a tie), and only when it needs 0
//    or 1; its text and format index are then written to the reading:
//      "MH12AB12O4" -> one correction for format 0: "MH12AB1204", format index 0
//      "MH12AB1O3S" -> two corrections: nothing applied
//
// Texts may hold any script: the window cut and the corrected text keep whole UTF-8 sequences,
// and only ASCII characters are ever replaced (by ASCII characters), so a corrected text has the
// byte length of the original. Character entries beyond the reading's array are never touched.
// A text that is not valid UTF-8 matches no format and is left unchanged.
//
// The slot functions are templates over the reading record, which must have:
//   char text[N]         UTF-8 text, NUL-terminated within the array
//   <integer> length     number of code points of the text
//   Entry chars[M]       one entry per character (copy-assignable, value-initialisable)
//   int32_t formatIndex  written by applyPlateFormat
// Everything runs on the caller's thread and keeps no state.
#ifndef QZ_ENGINE_QZPLATEFORMATMATCH_H_
#define QZ_ENGINE_QZPLATEFORMATMATCH_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "countries/qzCountryRulesDB.h"

// One corrected text that fits a format.
struct QzFormatCandidate {
  std::string text;           // the corrected text, as long as the reading's text
  int32_t substitutions = 0;  // characters corrected
  int32_t formatIndex = -1;   // the format it fits
};

// The outcome of the format search over a text's code points.
struct QzFormatSearch {
  int32_t result = -1;      // the format index found, the same-length flag 1, or -1
  bool cut = false;         // the text is to be cut to the window below
  size_t windowStart = 0;   // first code point of the window
  size_t windowLength = 0;  // code points in the window
};

// Decodes the first `size` bytes of text (up to its first NUL) into code points; false for
// invalid UTF-8 (codePoints then empty).
bool decodePlateText(const char* text, size_t size, std::u32string& codePoints);

// The UTF-8 form of decoded code points.
std::string encodePlateText(const std::u32string& codePoints);

// The search of findBestFormatTemplate over decoded code points; `length` is the reading's
// code-point count. Formats beyond the first 15 or longer than 160 positions are never used.
QzFormatSearch searchPlateFormats(const std::u32string& codePoints, uint64_t length,
                                  const QzCountryRules& rules);

// Appends a candidate when the text, `length` code points long, fits `format` after look-alike
// corrections; a format of another length is passed over. True when a candidate was appended.
bool matchPlateFormat(const std::u32string& codePoints, uint64_t length,
                      const QzPlateFormat& format, int32_t formatIndex,
                      std::vector<QzFormatCandidate>& candidates);

// The candidate to apply: the fewest substitutions, the first on a tie, and fewer than 2;
// null when there is none.
const QzFormatCandidate* pickFormatCandidate(const std::vector<QzFormatCandidate>& candidates);

namespace qz_format_detail {

template <typename Slot>
std::u32string decodeSlot(const Slot& slot, bool& valid) {
  std::u32string codePoints;
  valid = decodePlateText(slot.text, sizeof(slot.text), codePoints);
  return codePoints;
}

// Writes bytes as the slot's NUL-terminated text, keeping at most the array size minus one.
template <typename Slot>
void storeSlotText(Slot& slot, const std::string& bytes) {
  const size_t kept = std::min(bytes.size(), sizeof(slot.text) - 1);
  std::memcpy(slot.text, bytes.data(), kept);
  slot.text[kept] = '\0';
}

}  // namespace qz_format_detail

// Finds the format the slot's text fits (see the example above) and returns its index, the
// same-length flag 1 or -1. When a window of the text fits, the slot's text becomes that window,
// its character entries from the window's first character on move to the front (entries whose
// source lies beyond the array are cleared) and its length becomes the format's.
template <typename Slot>
int32_t findBestFormatTemplate(Slot& slot, const QzCountryRules& rules) {
  bool valid = false;
  const std::u32string codePoints = qz_format_detail::decodeSlot(slot, valid);
  if (!valid) return -1;
  const QzFormatSearch found =
      searchPlateFormats(codePoints, static_cast<uint64_t>(slot.length), rules);
  if (found.cut) {
    qz_format_detail::storeSlotText(
        slot, encodePlateText(codePoints.substr(found.windowStart, found.windowLength)));
    const size_t entries = std::size(slot.chars);
    for (size_t k = 0; k < found.windowLength && k < entries; ++k) {
      const size_t source = found.windowStart + k;
      if (source < entries) {
        slot.chars[k] = slot.chars[source];
      } else {
        slot.chars[k] = {};
      }
    }
    slot.length = static_cast<decltype(slot.length)>(found.windowLength);
  }
  return found.result;
}

// Appends the candidate of format `formatIndex` for the slot's text to `candidates`; the slot is
// not changed.
template <typename Slot>
void matchPlateFormatSet(const Slot& slot, const QzPlateFormat& format, int32_t formatIndex,
                         std::vector<QzFormatCandidate>& candidates) {
  bool valid = false;
  const std::u32string codePoints = qz_format_detail::decodeSlot(slot, valid);
  if (valid) {
    matchPlateFormat(codePoints, static_cast<uint64_t>(slot.length), format, formatIndex,
                     candidates);
  }
}

// Corrects at most one look-alike character so that the slot's text fits a format of its length;
// on success the slot's text and formatIndex are replaced, otherwise nothing changes.
template <typename Slot>
void applyPlateFormat(const QzCountryRules& rules, Slot& slot) {
  bool valid = false;
  const std::u32string codePoints = qz_format_detail::decodeSlot(slot, valid);
  if (!valid) return;
  std::vector<QzFormatCandidate> candidates;
  const uint64_t count = std::min<uint64_t>(rules.plateFormatCount, std::size(rules.plateFormats));
  for (uint64_t i = 0; i < count; ++i) {
    matchPlateFormat(codePoints, static_cast<uint64_t>(slot.length), rules.plateFormats[i],
                     static_cast<int32_t>(i), candidates);
  }
  const QzFormatCandidate* best = pickFormatCandidate(candidates);
  if (best == nullptr) return;
  qz_format_detail::storeSlotText(slot, best->text);
  slot.formatIndex = best->formatIndex;
}

#endif  // QZ_ENGINE_QZPLATEFORMATMATCH_H_
