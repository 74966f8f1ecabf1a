#include "postprocess/qzPlateCodeHelpers.h"

#include <array>
#include <vector>

#include "common/qzUtilities.h"
#include "countries/qzCountryRegistry.h"
#include "labels/qzLabelConverters.h"

namespace {

// Byte offsets at which the characters of text start.
std::vector<size_t> characterStarts(const std::string& text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!isContinuationByte(text[i])) starts.push_back(i);
  }
  return starts;
}

// The byte offset where character n starts, or the text's size when it has n characters or
// fewer. A leading run of continuation bytes belongs to no character and stays in front.
size_t byteOffsetOfCharacter(const std::vector<size_t>& starts, size_t n, size_t size) {
  return n < starts.size() ? starts[n] : size;
}

// The first n characters of text.
std::string leadingCharacters(const std::string& text, size_t n) {
  return text.substr(0, byteOffsetOfCharacter(characterStarts(text), n, text.size()));
}

constexpr std::array<const char*, 2> kKuwaitOneCharTypes = {"KWT_PRIVATE_0", "KWT_PRIVATE_2"};
constexpr std::array<const char*, 8> kKuwaitTwoCharTypes = {
    "KWT_PRIVATE_1", "KWT_PRIVATE_3", "KWT_PUBLIC_0", "KWT_PUBLIC_1",
    "KWT_TEMP_2",    "KWT_BORDER_0",  "KWT_BORDER_1", "KWT_BORDER_5"};
constexpr char kKuwaitMotorcycleType[] = "KWT_MOTO_0";

template <size_t N>
bool listed(const std::array<const char*, N>& labels, const std::string& type) {
  for (const char* label : labels) {
    if (type == label) return true;
  }
  return false;
}

}  // namespace

QzPlateCode splitKuwaitIraqCode(int32_t country, const std::string& text, const std::string& type,
                                const std::string& state) {
  QzPlateCode result;
  if (country == 51) {
    if (state == "NA") return result;
    result.position = 2;
    result.code = leadingCharacters(text, 2);
  } else if (country == 52) {
    if (listed(kKuwaitOneCharTypes, type)) {
      result.position = 1;
      result.code = leadingCharacters(text, 1);
    } else if (listed(kKuwaitTwoCharTypes, type)) {
      result.position = 2;
      result.code = leadingCharacters(text, 2);
    } else if (type == kKuwaitMotorcycleType) {
      const std::vector<size_t> starts = characterStarts(text);
      if (starts.empty()) {
        result.code.clear();
        return result;
      }
      result.position = static_cast<int32_t>(starts.size() - 1);
      result.code = text.substr(starts.back());
    }
  }
  return result;
}

std::string arabicIndicDigitsToAscii(const std::string& text) {
  // Every Arabic-Indic digit is two bytes of UTF-8; the text converts when it is a sequence of
  // such pairs and nothing else.
  std::string ascii;
  ascii.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    bool found = false;
    for (const auto& [asciiDigit, arabicDigit] : kArabicIndicDigits) {
      const char lead = static_cast<char>(0xC0 | (arabicDigit >> 6));
      const char tail = static_cast<char>(0x80 | (arabicDigit & 0x3F));
      if (i + 1 < text.size() && text[i] == lead && text[i + 1] == tail) {
        ascii.push_back(static_cast<char>(asciiDigit));
        found = true;
        break;
      }
    }
    if (!found) return text;
  }
  return ascii;
}

int32_t applyPlateCodeConverter(int32_t country, std::string type, std::string text,
                                std::string& code) {
  const auto row = kPlateCodeConverters.find(country);
  code = row == kPlateCodeConverters.end() ? std::string("NA") : row->second(type, text);
  return 0;
}

std::string insertSeparator(const std::string& text, int32_t position) {
  if (position <= 0) return text;
  const std::vector<size_t> starts = characterStarts(text);
  if (static_cast<size_t>(position) > starts.size()) return text;
  std::string result = text;
  result.insert(byteOffsetOfCharacter(starts, static_cast<size_t>(position), text.size()), "-");
  return result;
}
