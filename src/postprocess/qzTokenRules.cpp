#include "postprocess/qzTokenRules.h"

#include <algorithm>
#include <cstdint>

#include "common/qzUtilities.h"
#include "countries/qzCountryRegistry.h"
#include "postprocess/qzTokenTableData.h"

namespace {

constexpr int32_t kThailand = 33;
constexpr int32_t kBangladesh = 47;

template <size_t N>
const QzTokenName* findToken(const QzTokenName (&table)[N], char32_t codePoint) {
  const QzTokenName* end = table + N;
  const QzTokenName* row = std::lower_bound(
      table, end, codePoint, [](const QzTokenName& r, char32_t c) { return r.token < c; });
  return row != end && row->token == codePoint ? row : nullptr;
}

// Replaces each token of text by its row's name and sets the country code and the state (the
// Thai name, or the Latin name when latinState) of the last token.
template <size_t N>
void replaceTokens(const QzTokenName (&table)[N], int32_t countryId, bool latinState,
                   std::string& text, std::string& country, std::string& state) {
  // The code points are taken once, before any change: the walk sees the tokens of the text as
  // it came in, and an invalid text fails here with the three strings untouched.
  const std::u32string codePoints = utf8ToUtf32(text);
  std::string code, name;
  const bool haveCode = getCountryStrings(countryId, code, name) == 0;
  for (const char32_t c : codePoints) {
    const QzTokenName* row = findToken(table, c);
    if (row == nullptr) continue;
    const std::string token = codePointToUtf8(c);
    // Names hold no token and every name byte is 0x80 or above, so the first occurrence is the
    // token itself, never a part of an earlier name.
    const size_t at = text.find(token);
    if (at == std::string::npos) continue;
    const std::string replacement = utf32ToUtf8(std::u32string(row->name, row->length));
    text.replace(at, token.size(), replacement);
    state = latinState ? std::string(row->latinName) : replacement;
    if (haveCode) country = code;
  }
}

}  // namespace

bool thaiProvinceRule(std::string& text, std::string& country, std::string& state) {
  replaceTokens(kThaiProvinces, kThailand, false, text, country, state);
  return true;
}

bool bangladeshRegionRule(std::string& text, std::string& country, std::string& state) {
  replaceTokens(kBangladeshRegions, kBangladesh, true, text, country, state);
  return true;
}
