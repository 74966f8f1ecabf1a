// The codes that the frame export adds to plates of Iraq (51), Kuwait (52) and the UAE (20), and
// the digit conversion of its legacy Iraqi text form. None keeps state or fails; any thread may
// call them.
#ifndef QZ_POSTPROCESS_QZPLATECODEHELPERS_H_
#define QZ_POSTPROCESS_QZPLATECODEHELPERS_H_

#include <cstdint>
#include <string>

// Where a separator may go in a plate text and the code that precedes (or follows) it.
// Positions count characters (code points), so a code never ends inside a multi-byte character;
// for ASCII texts characters and bytes agree. position -1 and code "NA": the plate has no code.
struct QzPlateCode {
  int32_t position = -1;
  std::string code = "NA";
};

// The code of an Iraqi or Kuwaiti plate.
// - 51 (Iraq): no code when state is exactly "NA"; otherwise the first two characters of the
//   text (all of a shorter text), position 2.
// - 52 (Kuwait), by the exact type label:
//     "KWT_PRIVATE_0", "KWT_PRIVATE_2": the first character (empty for an empty text), position 1;
//     "KWT_PRIVATE_1", "KWT_PRIVATE_3", "KWT_PUBLIC_0", "KWT_PUBLIC_1", "KWT_TEMP_2",
//     "KWT_BORDER_0", "KWT_BORDER_1", "KWT_BORDER_5": the first two characters, position 2;
//     "KWT_MOTO_0": the last character, position = characters - 1; an empty text gives an empty
//     code and position -1; any other label: no code.
// - every other country: no code.
// The positions 1 and 2 are kept for texts shorter than that (Kuwait "KWT_PUBLIC_1" with the
// text "7" gives position 2, code "7"); insertSeparator leaves such texts alone.
// Example: Kuwait "KWT_PRIVATE_0", "512" -> position 1, code "5"; with Arabic-Indic digits
// "٥١٢" -> position 1, code "٥" (two bytes).
QzPlateCode splitKuwaitIraqCode(int32_t country, const std::string& text, const std::string& type,
                                const std::string& state);

// The text with every Arabic-Indic digit U+0660..U+0669 as the ASCII digit "0".."9", when the
// text consists of such digits only; any other text (ASCII digits, a mixed text, an empty text,
// bytes that are no valid UTF-8) comes back unchanged. "١٢٣" -> "123"; "١٢٣A" -> "١٢٣A".
std::string arabicIndicDigitsToAscii(const std::string& text);

// The code that the country's plate-code converter cuts from the text for the plate-type label;
// "NA" for a country without a converter (only the UAE, 20, has one). Always 0.
int32_t applyPlateCodeConverter(int32_t country, std::string type, std::string text,
                                std::string& code);

// text with "-" inserted before character `position`, when 0 < position <= the text's characters
// (a position equal to the count appends "-"); otherwise text unchanged. Characters are counted
// as in utf8Length (every byte that is no continuation byte starts one), so malformed UTF-8 is
// handled without failing.
std::string insertSeparator(const std::string& text, int32_t position);

#endif  // QZ_POSTPROCESS_QZPLATECODEHELPERS_H_
