#include "postprocess/qzCharacterRules.h"

#include <algorithm>
#include <map>

#include "common/qzUtilities.h"
#include "postprocess/qzTextRuleData.h"

namespace {

using QzCharacterMap = std::map<char32_t, std::string>;

template <size_t N>
QzCharacterMap buildCharacterMap(const QzCharacterWord (&rows)[N]) {
  QzCharacterMap map;
  for (const QzCharacterWord& row : rows) map.emplace(row.codePoint, row.word);
  return map;
}

// The word of the text's first character, or null (also for an empty text).
const std::string* wordOfFirstCharacter(const QzCharacterMap& map, const std::string& text) {
  const std::u32string codePoints = utf8ToUtf32(text);
  if (codePoints.empty()) return nullptr;
  const auto found = map.find(codePoints.front());
  return found == map.end() ? nullptr : &found->second;
}

constexpr char kGermanPrefix[] = "DE_";
constexpr size_t kGermanPrefixLength = sizeof(kGermanPrefix) - 1;

}  // namespace

bool germanRegionRule(std::string& state) {
  if (state.find(kGermanPrefix) == std::string::npos) return true;
  // The suffix starts after the first three bytes; when they end inside a character (a state
  // that does not begin with the prefix), the rest of that character goes with them.
  size_t start = kGermanPrefixLength;
  while (start < state.size() && isContinuationByte(state[start])) ++start;
  std::u32string suffix = utf8ToUtf32(state.substr(start));
  const auto isDigit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  if (std::any_of(suffix.begin(), suffix.end(), isDigit) &&
      !std::all_of(suffix.begin(), suffix.end(), isDigit)) {
    suffix.erase(std::remove_if(suffix.begin(), suffix.end(), isDigit), suffix.end());
  }
  state = kGermanPrefix + utf32ToUtf8(suffix);
  return true;
}

bool taiwanPlateTypeRule(const std::string& text, std::string& type) {
  if (text.empty()) return true;
  static const QzCharacterMap types = buildCharacterMap(kTaiwanPlateTypes);
  const std::string* word = wordOfFirstCharacter(types, text);
  type = word != nullptr ? *word : "TWN_NA";
  return true;
}

bool chinaProvinceRule(const std::string& text, std::string& state) {
  static const QzCharacterMap provinces = buildCharacterMap(kChinaProvinces);
  const std::string* word = wordOfFirstCharacter(provinces, text);
  state = word != nullptr ? *word : "NA";
  return true;
}
