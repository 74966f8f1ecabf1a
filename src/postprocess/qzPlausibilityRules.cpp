/*
 * Rejects Indian texts that cannot be plates and settles I/1 and O/0 look-alikes in British and
 * French ones. The Indian check only reads its text and goes from whole-text tests to a
 * sliding-window comparison, returning false at the first hit. The other two rules rewrite single
 * bytes in place, so the length never changes, and they return true on every path. They share only
 * the small character tests and constants at the top, and postProcessByCountry runs at most one of
 * them per record.
 */
#include "postprocess/qzPlausibilityRules.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "common/qzUtilities.h"
#include "postprocess/qzTextRuleData.h"

namespace {

constexpr size_t kShapeMinLength = 7;
constexpr char kIndiaPlateLetters[] = "ACEFGHJKLMNPRTUVWXYZ";
constexpr float kWholeTextLengthRatio = 1.6f;
constexpr float kWindowCoverRatio = 0.5f;
constexpr int32_t kSimilar = 70;
constexpr int32_t kVerySimilar = 90;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The end pointer stops before the literal's terminating NUL, so a NUL byte does not count as a
// plate letter.
bool isIndiaPlateLetter(char c) {
  const char* end = kIndiaPlateLetters + sizeof(kIndiaPlateLetters) - 1;
  return std::find(kIndiaPlateLetters, end, c) != end;
}

}  // namespace

bool isPlausiblePlateText(const std::string& text, const QzCountryRules& rules) {
  const size_t length = text.size();
  if (length >= kShapeMinLength) {
    if (std::all_of(text.begin(), text.end(), isDigit)) return false;
    if (std::all_of(text.begin(), text.end(), isIndiaPlateLetter)) return false;
  }

  for (const std::string& word : rules.nonPlateWords) {
    if (text == word) return false;
    // A four-byte word gives a limit of 6.4, so only texts of up to six bytes are scored as a
    // whole against it.
    if (static_cast<float>(length) < kWholeTextLengthRatio * static_cast<float>(word.size()) &&
        plateTextSimilarity(word, text, true) > kSimilar) {
      return false;
    }
  }

  if (length < kShapeMinLength) return true;
  // Window starts run over byte positions, windows over code points: a start past the last code
  // point gives an empty window.
  const std::u32string codePoints = utf8ToUtf32(text);
  // Declared outside the word loop on purpose: a near match with one word lowers the bar for later
  // words, which makes the order of nonPlateWords matter.
  bool armed = false;
  for (const std::string& word : rules.nonPlateWords) {
    const size_t wordLength = word.size();
    // Also keeps the unsigned length - wordLength below from wrapping around.
    if (wordLength >= length) continue;
    const bool coversHalf =
        static_cast<float>(wordLength) >= kWindowCoverRatio * static_cast<float>(length);
    const std::u32string wordCodePoints = utf8ToUtf32(word);
    std::u32string window;
    for (size_t k = 0; k <= length - wordLength; ++k) {
      // assign throws when k lies beyond the end of the string, which multi-byte characters make
      // possible because k counts bytes.
      if (k < codePoints.size()) {
        window.assign(codePoints, k, wordLength);
      } else {
        window.clear();
      }
      const int32_t s = codePointSimilarity(wordCodePoints, window, true);
      if (armed) {
        if (s > kVerySimilar) return false;
      } else if (s > kVerySimilar && coversHalf) {
        return false;
      } else if (s > kSimilar) {
        // A short word scoring above 90 lands here too, so it arms the rule and a later window
        // must confirm it.
        armed = true;
      }
    }
  }
  return true;
}

bool fixAmbiguousByPattern(std::string& text) {
  const auto isAmbiguous = [](char c) { return c == 'I' || c == '1' || c == 'O' || c == '0'; };
  if (std::none_of(text.begin(), text.end(), isAmbiguous)) return true;

  const QzBritishPlatePattern* chosen = nullptr;
  // Starting below zero lets the first row of matching length win even with score 0, so chosen is
  // set before a tie reads its weight.
  int32_t bestScore = -1;
  for (const QzBritishPlatePattern& row : kBritishPlatePatterns) {
    const std::string pattern = row.pattern;
    if (pattern.size() != text.size()) continue;
    int32_t score = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (isAmbiguous(text[i])) continue;
      // Counts agreement both ways: a digit on '1', or a non-digit on any other layout character.
      if (isDigit(text[i]) == (pattern[i] == '1')) ++score;
    }
    // Rows are walked in order, so only a strictly better score or weight replaces the choice.
    if (score > bestScore || (score == bestScore && row.weight > chosen->weight)) {
      chosen = &row;
      bestScore = score;
    }
  }

  for (size_t i = 0; i < text.size(); ++i) {
    char& c = text[i];
    if (!isAmbiguous(c)) continue;
    if (chosen == nullptr) {
      if (c == 'I') c = '1';
      continue;
    }
    const bool isOneLike = c == 'I' || c == '1';
    // Tested before the layout position, so such a layout yields '1' even where it has 'L'.
    if (isOneLike && !chosen->mayHoldI) {
      c = '1';
    } else if (chosen->pattern[i] == '1') {
      c = isOneLike ? '1' : '0';
    } else {
      c = isOneLike ? 'I' : 'O';
    }
  }
  return true;
}

bool resolveIOrOne(std::string& text) {
  const size_t length = text.size();
  const auto isOneLike = [](char c) { return c == 'I' || c == '1'; };
  if (length < 3 || std::none_of(text.begin(), text.end(), isOneLike)) return true;
  // Only characters before i are rewritten yet, so text[i] and what follows are as they came.
  for (size_t i = 1; i + 1 < length; ++i) {
    if (!isOneLike(text[i])) continue;
    // i + 1 < length keeps this start within the text; with 'T' last the range is empty and counts
    // as all digits, so 51T becomes 5IT.
    const bool digitsAfterT =
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 2, text.end(), isDigit);
    text[i] = isDigit(text[i - 1]) && text[i + 1] == 'T' && digitsAfterT ? 'I' : '1';
  }
  return true;
}
