/*
 * Turns the compact text rows of the OCR alphabets into code point vectors and answers lookups
 * from a class index to UTF-8. Expansion runs during static initialization: each row's class
 * string is split at spaces, its items are parsed, and runs are unrolled in order, so a position
 * in the vector is the class index. Lookups then read the finished tables. A malformed row throws
 * during that initialization, where nothing can catch it, so the program terminates at load.
 */
#include "reading/qzOcrAlphabets.h"

#include <stdexcept>

#include "common/qzUtilities.h"

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// One item of the notation: a printable ASCII character or U+XXXX (4 to 6 hex digits).
uint32_t parseItem(const std::string& item) {
  if (item.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(item[0]);
    // The range starts at 0x21 because the space separates items and cannot be one itself.
    if (c >= 0x21 && c <= 0x7E) return c;
  } else if (item.size() >= 6 && item.size() <= 8 && item.compare(0, 2, "U+") == 0) {
    uint32_t value = 0;
    // Lower-case hex digits are rejected. With at most six digits the value stays below 2^24, so
    // it cannot overflow: "U+20AC" goes 2, 32, 522, 8364.
    for (size_t i = 2; i < item.size(); ++i) {
      const char c = item[i];
      uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        throw std::invalid_argument("Invalid alphabet item: " + item);
      }
      value = value * 16 + digit;
    }
    if (value <= kMaxCodePoint) return value;
  }
  throw std::invalid_argument("Invalid alphabet item: " + item);
}

std::map<int32_t, QzOcrAlphabet> buildOcrAlphabets() {
  std::map<int32_t, QzOcrAlphabet> alphabets;
  // emplace keeps the first row if a country id occurs twice.
  for (const QzOcrAlphabetRow& row : kOcrAlphabetRows)
    alphabets.emplace(row.country, expandAlphabetRuns(row.classes));
  return alphabets;
}

}  // namespace

QzOcrAlphabet expandAlphabetRuns(const std::string& classes) {
  QzOcrAlphabet points;
  size_t pos = 0;
  while (pos < classes.size()) {
    if (classes[pos] == ' ') {
      ++pos;
      continue;
    }
    size_t end = classes.find(' ', pos);
    if (end == std::string::npos) end = classes.size();
    const std::string token = classes.substr(pos, end - pos);
    pos = end;
    // "." itself is a printable item; a run needs something on both sides of "..".
    const size_t dots = token.size() > 1 ? token.find("..") : std::string::npos;
    if (dots == std::string::npos) {
      points.push_back(parseItem(token));
      continue;
    }
    // A missing side, as in "..9" or "A..", reaches parseItem as an empty string and throws there.
    const uint32_t first = parseItem(token.substr(0, dots));
    const uint32_t last = parseItem(token.substr(dots + 2));
    if (last < first) throw std::invalid_argument("Descending alphabet run: " + token);
    // parseItem caps last at U+10FFFF, so cp cannot wrap and the inclusive loop ends.
    for (uint32_t cp = first; cp <= last; ++cp) points.push_back(cp);
  }
  return points;
}

const QzOcrAlphabet kDefaultOcrAlphabet = expandAlphabetRuns("! A..Z 0..9");
const std::map<int32_t, QzOcrAlphabet> kOcrAlphabets = buildOcrAlphabets();
const std::string kOcrDiscardMarker = "NEWLP";

const QzOcrAlphabet& ocrAlphabet(int32_t countryId) {
  const auto it = kOcrAlphabets.find(countryId);
  // Both branches are const lvalues, so the reference binds to the table itself and not to a
  // temporary copy.
  return it == kOcrAlphabets.end() ? kDefaultOcrAlphabet : it->second;
}

std::string ocrClassUtf8(const QzOcrAlphabet& alphabet, int32_t classIndex) {
  // The negative test must come first, since the cast would turn -1 into a huge index.
  if (classIndex < 0 || static_cast<size_t>(classIndex) >= alphabet.size())
    throw std::out_of_range("OCR class index out of range: " + std::to_string(classIndex));
  return codePointToUtf8(alphabet[static_cast<size_t>(classIndex)]);
}

std::string ocrClassUtf8(int32_t countryId, int32_t classIndex) {
  return ocrClassUtf8(ocrAlphabet(countryId), classIndex);
}
