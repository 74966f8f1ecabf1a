/*
 * Derives a plate colour from the label alone, and a one- or two-byte code from label and text
 * together. The colour comes from a whole-label search through per-colour lists. The code comes
 * from five rule lists tried in a fixed order, the first two matched as substrings and the rest as
 * whole labels. uaePlateCodeFromText only fetches the maximum length from the registry and leaves
 * the cutting to uaePlateCodeForMaxChars.
 */
#include "labels/qzUaePlateConverters.h"

#include <map>
#include <vector>

#include "countries/qzCountryRegistry.h"
#include "labels/qzUaePlateData.h"

namespace {

constexpr std::int32_t kUaeCountryId = 20;

using QzTextList = std::vector<std::string>;

template <std::size_t N>
QzTextList textListOf(const char* const (&entries)[N]) {
  return QzTextList(entries, entries + N);
}

// The rule lists of the code converter, built together on first use.
struct QzUaeCodeTables {
  QzTextList kUaeLeadingLetterTypes = textListOf(kUaeLeadingLetterTypeEntries);
  QzTextList kUaeTrailingLetterTypes = textListOf(kUaeTrailingLetterTypeEntries);
  QzTextList kUaeFirstDigitTypes = textListOf(kUaeFirstDigitTypeEntries);
  QzTextList kUaeTwoDigitTypes = textListOf(kUaeTwoDigitTypeEntries);
  QzTextList kUaeOneOrTwoDigitTypes = textListOf(kUaeOneOrTwoDigitTypeEntries);
  QzTextList kUaeTwoDigitCodes = textListOf(kUaeTwoDigitCodeEntries);
};

bool isDigitByte(char c) { return c >= '0' && c <= '9'; }

// Substring match, so the entry "DU_PRV" covers every index of that kind, and an entry ending in
// an index would also match longer ones, as "AJ_PRV_1" does in "AJ_PRV_12".
bool anyEntryOccursIn(const QzTextList& entries, const std::string& label) {
  for (const std::string& entry : entries) {
    if (label.find(entry) != std::string::npos) return true;
  }
  return false;
}

// Whole match, needed because "AZ_PRV_1" also begins "AZ_PRV_11", which belongs to a different
// rule.
bool anyEntryEquals(const QzTextList& entries, const std::string& text) {
  for (const std::string& entry : entries) {
    if (entry == text) return true;
  }
  return false;
}

}  // namespace

std::string uaePlateColorForType(std::string label) {
  // Colour word -> labels, walked in ascending byte order of the colour words.
  static const std::map<std::string, QzTextList> kUaePlateColors = {
      {"BLUE", textListOf(kUaeBluePlateTypes)},   {"BROWN", textListOf(kUaeBrownPlateTypes)},
      {"GREEN", textListOf(kUaeGreenPlateTypes)}, {"RED", textListOf(kUaeRedPlateTypes)},
      {"WHITE", textListOf(kUaeWhitePlateTypes)}, {"YELLOW", textListOf(kUaeYellowPlateTypes)},
  };
  for (const auto& [color, labels] : kUaePlateColors) {
    if (anyEntryEquals(labels, label)) return color;
  }
  return "NA";
}

std::string uaePlateCodeFromText(const std::string& label, const std::string& text) {
  std::int32_t minChars = 0;
  std::int32_t maxChars = 0;
  if (getDefaultMinMaxChars(kUaeCountryId, 0, &minChars, &maxChars) != 0) return "NA";
  return uaePlateCodeForMaxChars(label, text, maxChars);
}

std::string uaePlateCodeForMaxChars(const std::string& label, const std::string& text,
                                    std::int32_t maxChars) {
  // The rules below read the first two bytes without further checks, so this test must stay ahead
  // of them.
  if (text.size() < 2) return "NA";
  static const QzUaeCodeTables tables;

  const char first = text[0];
  const char second = text[1];
  if (anyEntryOccursIn(tables.kUaeLeadingLetterTypes, label)) {
    if (isDigitByte(first)) return "NA";
    std::string code(1, first);
    if (!isDigitByte(second)) code += second;
    return code;
  }
  if (anyEntryOccursIn(tables.kUaeTrailingLetterTypes, label)) {
    const char last = text.back();
    return isDigitByte(last) ? "NA" : std::string(1, last);
  }
  if (anyEntryEquals(tables.kUaeFirstDigitTypes, label)) {
    return isDigitByte(first) ? std::string(1, first) : "NA";
  }
  if (anyEntryEquals(tables.kUaeTwoDigitTypes, label)) {
    return isDigitByte(first) && isDigitByte(second) ? text.substr(0, 2) : "NA";
  }
  if (anyEntryEquals(tables.kUaeOneOrTwoDigitTypes, label)) {
    if (!isDigitByte(first)) return "NA";
    if (!isDigitByte(second)) return std::string(1, first);
    const std::string candidate = text.substr(0, 2);
    // The candidate has two bytes, so the one-digit entries of the list cannot match it. "2512345"
    // gives "2" because "25" is not listed.
    if (!anyEntryEquals(tables.kUaeTwoDigitCodes, candidate)) return std::string(1, first);
    // A listed two-digit code counts only on a plate of full length.
    return text.size() == static_cast<std::size_t>(maxChars) ? candidate : "NA";
  }
  return "NA";
}
