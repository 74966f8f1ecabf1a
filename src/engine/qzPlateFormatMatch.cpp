/*
 * Checks plate text against a country's format table and repairs characters that look alike. Text
 * is decoded from UTF-8 to code points, so that one position of a format is one character. The
 * search tests the text as it stands, whole or with up to two characters cut from its ends. The
 * matcher instead swaps digits and letters to fit one format and appends the result to the
 * caller's list, from which the picker takes the one with the fewest swaps. No state is kept
 * between calls.
 */
#include "engine/qzPlateFormatMatch.h"

#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "common/qzUtilities.h"

namespace {

// The position classes of a format are stored for at most this many positions.
constexpr uint64_t kMaxFormatPositions = std::extent_v<decltype(QzPlateFormat::charClasses)>;
constexpr uint64_t kMaxFormats = std::extent_v<decltype(QzCountryRules::plateFormats)>;

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Non-digit means anything outside 0 to 9, so a hyphen or a non-Latin letter passes too; a class
// other than these two accepts every character.
bool satisfies(int32_t charClass, char32_t c) {
  if (charClass == kCharNonDigit) return !isDigit(c);
  if (charClass == kCharDigit) return isDigit(c);
  return true;
}

// Whether the code points from `start` on fit the first `positions` classes of the format; a
// position beyond the text fails.
bool windowFits(const std::u32string& codePoints, size_t start, const QzPlateFormat& format,
                uint64_t positions) {
  for (uint64_t k = 0; k < positions; ++k) {
    const size_t index = start + static_cast<size_t>(k);
    if (index >= codePoints.size() || !satisfies(format.charClasses[k], codePoints[index])) {
      return false;
    }
  }
  return true;
}

// The letter a digit in a non-digit position is read as; 0 when it has none.
char32_t letterForDigit(char32_t digit) {
  switch (digit) {
    case U'0':
      return U'O';
    case U'1':
      return U'I';
    case U'5':
      return U'S';
    case U'8':
      return U'B';
    default:
      return 0;
  }
}

// The digit an ASCII character in a digit position is read as; 0 when it has none.
char32_t digitForLetter(char32_t c) {
  // Lower case is folded first, so 'o' reads as 0 just as 'O' does.
  if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
  switch (c) {
    case U'B':
      return U'8';
    case U'D':
    case U'O':
    case U'Q':
      return U'0';
    case U'I':
      return U'1';
    case U'S':
      return U'5';
    default:
      return 0;
  }
}

}  // namespace

bool decodePlateText(const char* text, size_t size, std::u32string& codePoints) {
  codePoints.clear();
  if (text == nullptr || size == 0) return true;
  // An array without a NUL holds its text in all but the last byte, the place of the NUL.
  const void* end = std::memchr(text, 0, size);
  // With no NUL among 4 bytes, the first 3 are taken as text.
  const size_t bytes =
      end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : size - 1;
  try {
    codePoints = utf8ToUtf32(std::string(text, bytes));
  } catch (const std::out_of_range&) {
    // Empty output with false marks undecodable text; a null or zero-sized input gives empty
    // output with true.
    codePoints.clear();
    return false;
  }
  return true;
}

std::string encodePlateText(const std::u32string& codePoints) { return utf32ToUtf8(codePoints); }

QzFormatSearch searchPlateFormats(const std::u32string& codePoints, uint64_t length,
                                  const QzCountryRules& rules) {
  QzFormatSearch found;
  int32_t fallback = -1;
  // The clamp keeps the index inside the array whatever count the rules carry.
  const uint64_t count = std::min(rules.plateFormatCount, kMaxFormats);
  for (uint64_t i = 0; i < count; ++i) {
    const QzPlateFormat& format = rules.plateFormats[i];
    const uint64_t positions = format.length;
    // Such a format has fewer stored classes than positions, and testing it would read past the
    // array.
    if (positions > kMaxFormatPositions) continue;
    if (positions == length) {
      fallback = 1;
      if (windowFits(codePoints, 0, format, positions)) {
        found.result = static_cast<int32_t>(i);
        return found;
      }
    } else if (positions < length && length - positions <= 2) {
      // The first fit in table order wins, even a cut one ahead of a later whole fit. Length 8
      // against 7 positions tries starts 0 and 1.
      for (uint64_t start = 0; start <= length - positions; ++start) {
        if (windowFits(codePoints, static_cast<size_t>(start), format, positions)) {
          found.result = static_cast<int32_t>(i);
          found.cut = true;
          found.windowStart = static_cast<size_t>(start);
          found.windowLength = static_cast<size_t>(positions);
          return found;
        }
      }
    }
  }
  found.result = fallback;
  return found;
}

bool matchPlateFormat(const std::u32string& codePoints, uint64_t length,
                      const QzPlateFormat& format, int32_t formatIndex,
                      std::vector<QzFormatCandidate>& candidates) {
  if (length != format.length || length > kMaxFormatPositions || length > codePoints.size()) {
    return false;
  }
  std::u32string corrected = codePoints;
  int32_t substitutions = 0;
  for (size_t k = 0; k < static_cast<size_t>(length); ++k) {
    const char32_t c = corrected[k];
    char32_t replacement = 0;
    if (format.charClasses[k] == kCharNonDigit && isDigit(c)) {
      replacement = letterForDigit(c);
    } else if (format.charClasses[k] == kCharDigit && !isDigit(c)) {
      replacement = c <= 127 ? digitForLetter(c) : 0;
    } else {
      continue;
    }
    // One character without a counterpart rejects the format, and no candidate is added.
    if (replacement == 0) return false;
    corrected[k] = replacement;
    ++substitutions;
  }
  // For classes non-digit, digit, digit, "8O1" becomes "B01" with 2 substitutions.
  candidates.push_back({encodePlateText(corrected), substitutions, formatIndex});
  return true;
}

// Ties go to the earlier candidate. The pointer refers into the caller's vector, so it is valid
// only while that is unchanged. Null means an empty list or at least two substitutions in the best
// one.
const QzFormatCandidate* pickFormatCandidate(const std::vector<QzFormatCandidate>& candidates) {
  const QzFormatCandidate* best = nullptr;
  for (const QzFormatCandidate& candidate : candidates) {
    if (best == nullptr || candidate.substitutions < best->substitutions) best = &candidate;
  }
  return best != nullptr && best->substitutions < 2 ? best : nullptr;
}
