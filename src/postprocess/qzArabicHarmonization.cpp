/*
 * Reconciles a plate text that carries the same number in Latin and Arabic script. The characters
 * are sorted into Latin letters, Latin digits, Arabic letters and Arabic digits; where the counts
 * of a pair agree, the master script overwrites the other, and the groups are joined again in a
 * fixed order. The three text rules apply this in place with their own letter map, master and
 * order, and the Iraqi one then reads a state code from the result.
 */
#include "postprocess/qzArabicHarmonization.h"

#include <algorithm>

#include "common/qzUtilities.h"
#include "countries/qzCountryRegistry.h"
#include "postprocess/qzTextRuleData.h"

namespace {

template <size_t N>
QzLatinToArabicMap buildLetterMap(const QzLetterPair (&pairs)[N]) {
  QzLatinToArabicMap map;
  for (const QzLetterPair& p : pairs) map.emplace(p.latin, p.arabic);
  return map;
}

bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isAsciiCapital(char32_t c) { return c >= U'A' && c <= U'Z'; }

// The ASCII digit whose Arabic-Indic form is c, or 0.
char32_t asciiDigitOf(char32_t c) {
  for (const auto& [ascii, arabic] : kArabicIndicDigits) {
    if (static_cast<char32_t>(arabic) == c) return static_cast<char32_t>(ascii);
  }
  return 0;
}

// The Latin key whose Arabic letter is c, or 0.
char32_t latinKeyOf(const QzLatinToArabicMap& letters, char32_t c) {
  for (const auto& [latin, arabic] : letters) {
    if (arabic == c) return latin;
  }
  return 0;
}

}  // namespace

const QzLatinToArabicMap& saudiLatinToArabic() {
  static const QzLatinToArabicMap map = buildLetterMap(kSaudiLatinToArabic);
  return map;
}

const QzLatinToArabicMap& egyptLatinToArabic() {
  static const QzLatinToArabicMap map = buildLetterMap(kEgyptLatinToArabic);
  return map;
}

const QzLatinToArabicMap& iraqLatinToArabic() {
  static const QzLatinToArabicMap map = buildLetterMap(kIraqLatinToArabic);
  return map;
}

std::string harmonizeLatinArabic(const QzLatinToArabicMap& letters, const std::string& text,
                                 bool latinIsMaster, bool latinLettersFirst, bool* hadArabic) {
  // Set early because only the exit for texts without Arabic characters clears it.
  if (hadArabic != nullptr) *hadArabic = true;
  std::u32string latinLetters, latinDigits, arabicLetters, arabicDigits;
  // Characters that fit no group, such as spaces or lower-case Latin letters, are dropped from the
  // joined result.
  for (const char32_t c : utf8ToUtf32(text)) {
    if (isAsciiDigit(c)) {
      latinDigits += c;
    } else if (isAsciiCapital(c)) {
      latinLetters += c;
    } else if (asciiDigitOf(c) != 0) {
      arabicDigits += c;
    } else if (latinKeyOf(letters, c) != 0) {
      arabicLetters.insert(arabicLetters.begin(), c);  // reverse text order
    }
  }
  const bool hadLatin = !latinLetters.empty() || !latinDigits.empty();
  const bool hadArabicChars = !arabicLetters.empty() || !arabicDigits.empty();

  // Letters are replaced only when both scripts have equally many; otherwise both stay as read,
  // with the Arabic ones still reversed if any Latin was present.
  if (latinLetters.size() == arabicLetters.size()) {
    std::u32string newArabic;
    if (latinIsMaster) {
      for (const char32_t c : latinLetters) {
        const auto found = letters.find(c);
        // Inserting at the front writes the Arabic letters in the opposite order to the Latin
        // ones. A Latin letter without a map entry is skipped, which leaves the Arabic group
        // shorter.
        if (found != letters.end()) newArabic.insert(newArabic.begin(), found->second);
      }
    } else {
      std::u32string newLatin;
      for (const char32_t c : arabicLetters) {
        // The Arabic letters were collected backwards, so Arabic read as x, y, z gives the Latin
        // keys of z, y, x, while newArabic returns to x, y, z. The key is never 0 here, since each
        // letter passed the same lookup when it was collected.
        newLatin += latinKeyOf(letters, c);
        newArabic.insert(newArabic.begin(), c);
      }
      latinLetters = newLatin;
    }
    arabicLetters = newArabic;
  }
  // Digits run in the same order in both scripts, so they pair by index without reversal; the
  // equal sizes keep both indexes in range.
  if (latinDigits.size() == arabicDigits.size()) {
    if (latinIsMaster) {
      for (size_t i = 0; i < latinDigits.size(); ++i) {
        arabicDigits[i] =
            static_cast<char32_t>(kArabicIndicDigits.at(static_cast<int32_t>(latinDigits[i])));
      }
    } else {
      for (size_t i = 0; i < arabicDigits.size(); ++i)
        latinDigits[i] = asciiDigitOf(arabicDigits[i]);
    }
  }
  // Without Latin characters there was nothing to pair with, so the collected letters are turned
  // back into text order.
  if (!hadLatin) std::reverse(arabicLetters.begin(), arabicLetters.end());

  // A text without Arabic comes back unchanged, including any characters the grouping dropped.
  if (!hadArabicChars) {
    if (hadArabic != nullptr) *hadArabic = false;
    return text;
  }
  const std::u32string latin =
      latinLettersFirst ? latinLetters + latinDigits : latinDigits + latinLetters;
  return utf32ToUtf8(latin + arabicLetters + arabicDigits);
}

bool saudiTextRule(std::string& text) {
  text = harmonizeLatinArabic(saudiLatinToArabic(), text, true, false);
  return true;
}

bool egyptTextRule(std::string& text) {
  text = harmonizeLatinArabic(egyptLatinToArabic(), text, false, false);
  return true;
}

bool iraqTextRule(std::string& text, std::string& state) {
  bool hadArabic = false;
  text = harmonizeLatinArabic(iraqLatinToArabic(), text, false, true, &hadArabic);
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // Two digits, one non-digit byte, then digits to the end: "22A1234" fits and gives the state
  // "22". The size test comes first to protect the indexing and to require at least one digit
  // after the third byte.
  const bool codeShape = text.size() >= 4 && isDigit(text[0]) && isDigit(text[1]) &&
                         !isDigit(text[2]) && std::all_of(text.begin() + 3, text.end(), isDigit);
  // A text that held Arabic characters gets "NA" whatever its shape.
  state = !hadArabic && codeShape ? text.substr(0, 2) : "NA";
  return true;
}
