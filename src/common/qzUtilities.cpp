#include "common/qzUtilities.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>

#include <boost/throw_exception.hpp>

namespace {

// Seconds since 1970 of the stamp read as a local calendar time, or false when mktime cannot
// represent it or it falls outside 1970 .. 3000-12-31 23:59:59 UTC. glibc's mktime happily
// converts years beyond 3000, so the upper end is checked here to keep one documented range.
bool localSeconds(const QZ_LPR_TimeStamp& stamp, int64_t* seconds) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(stamp.year) - 1900;
  tm.tm_mon = stamp.month;
  tm.tm_mday = stamp.day;
  tm.tm_hour = stamp.hour;
  tm.tm_min = stamp.minute;
  tm.tm_sec = stamp.second;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t < 0 || static_cast<int64_t>(t) > kQzMaxTimeSeconds) return false;
  *seconds = static_cast<int64_t>(t);
  return true;
}

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerMs = 10000;

[[noreturn]] void throwInvalidUtf8() {
  boost::throw_exception(std::out_of_range(
      "Invalid UTF-8 sequence encountered while trying to encode UTF-32 character"));
}

char32_t asciiLower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c; }
bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool matchPlain(char32_t a, char32_t b) {
  if (a <= 127) a = asciiLower(a);
  if (b <= 127) b = asciiLower(b);
  return a == b;
}

// A digit and the letter it is commonly misread as. Two unequal letters never match, whatever
// their case: the pair needs a digit on one side (b's character when both are digits, which
// then cannot match because no pair holds two digits).
bool matchLookAlike(char32_t a, char32_t b) {
  if (a == b) return true;
  if (a > 127 || b > 127) return false;
  a = asciiLower(a);
  b = asciiLower(b);
  char32_t digit;
  char32_t other;
  if (isAsciiDigit(b)) {
    digit = b;
    other = a;
  } else if (isAsciiDigit(a)) {
    digit = a;
    other = b;
  } else {
    return false;
  }
  switch (digit) {
    case U'0': return other == U'd' || other == U'o' || other == U'q';
    case U'1': return other == U'i';
    case U'2': return other == U'z';
    case U'7': return other == U'z';
    case U'5': return other == U's';
    case U'8': return other == U'b';
    default: return false;
  }
}

}  // namespace

int32_t timeStampToTicks(const QZ_LPR_TimeStamp& stamp, int64_t* ticks) {
  int64_t seconds = 0;
  if (!localSeconds(stamp, &seconds)) return -2;
  *ticks = seconds * kTicksPerSecond + static_cast<int64_t>(stamp.milliseconds) * kTicksPerMs;
  return 0;
}

int64_t timeStampToMs(const QZ_LPR_TimeStamp& stamp) {
  int64_t ticks = 0;
  if (timeStampToTicks(stamp, &ticks) != 0) return -1;
  QZ_LPR_TimeStamp reference{};
  reference.year = 2000;
  reference.month = 0;
  reference.day = 1;
  int64_t referenceSeconds = 0;
  if (!localSeconds(reference, &referenceSeconds)) return -1;
  return (ticks - referenceSeconds * kTicksPerSecond) / kTicksPerMs;
}

int32_t plateTextSimilarity(const std::string& a, const std::string& b, bool lookAlikes) {
  return codePointSimilarity(utf8ToUtf32(a), utf8ToUtf32(b), lookAlikes);
}

int32_t codePointSimilarity(const std::u32string& s, const std::u32string& t, bool lookAlikes) {
  const size_t m = s.size();
  const size_t n = t.size();
  const size_t rows = m + 1;
  // One column of the edit-distance table: column[i] is the distance of the first i code points
  // of s and the first j of t, rewritten for j = 0 .. n. Plate texts fit the buffer on the stack.
  int32_t local[QZ_LPR_PLATE_TEXT_SIZE + 1];
  std::unique_ptr<int32_t[]> heap;
  int32_t* column = local;
  if (rows > sizeof(local) / sizeof(local[0])) {
    if (rows > std::numeric_limits<size_t>::max() / sizeof(int32_t)) return -1;
    heap.reset(new (std::nothrow) int32_t[rows]);
    if (!heap) return -1;
    column = heap.get();
  }
  for (size_t i = 0; i < rows; ++i) column[i] = static_cast<int32_t>(i);
  for (size_t j = 1; j <= n; ++j) {
    int32_t diagonal = column[0];  // distance of the first i - 1 and the first j - 1
    column[0] = static_cast<int32_t>(j);
    for (size_t i = 1; i < rows; ++i) {
      const int32_t left = column[i];  // the first i and the first j - 1
      const bool same =
          lookAlikes ? matchLookAlike(s[i - 1], t[j - 1]) : matchPlain(s[i - 1], t[j - 1]);
      column[i] = same ? diagonal : 1 + std::min({left, column[i - 1], diagonal});
      diagonal = left;
    }
  }
  const int64_t distance = column[m];
  const int64_t longer = static_cast<int64_t>(std::max(m, n));
  return static_cast<int32_t>((longer - distance) * 100 / std::max<int64_t>(longer, 1));
}

std::string codePointToUtf8(uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | ((c >> 6) & 0x1F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0xFFFF) {
    out.push_back(static_cast<char>(0xE0 | ((c >> 12) & 0x0F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | ((c >> 18) & 0x07)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

int32_t utf8Length(const std::string& text) {
  int32_t count = 0;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == 0) break;
    if ((byte & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::u32string utf8ToUtf32(const std::string& text) {
  static constexpr char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
  std::u32string out;
  out.reserve(text.size());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra;
    char32_t value;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    } else if (lead < 0xC0) {
      throwInvalidUtf8();  // a continuation byte where a sequence should start
    } else if (lead < 0xE0) {
      extra = 1;
      value = lead & 0x1F;
    } else if (lead < 0xF0) {
      extra = 2;
      value = lead & 0x0F;
    } else if (lead < 0xF8) {
      extra = 3;
      value = lead & 0x07;
    } else {
      throwInvalidUtf8();  // 0xF8..0xFF start no UTF-8 sequence
    }
    if (size - i - 1 < extra) throwInvalidUtf8();  // cut short by the end of the text
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) throwInvalidUtf8();
      value = (value << 6) | (next & 0x3F);
    }
    if (value < kMinimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      throwInvalidUtf8();
    }
    out.push_back(value);
    i += extra + 1;
  }
  return out;
}

std::string utf32ToUtf8(const std::u32string& codePoints) {
  std::string out;
  out.reserve(codePoints.size());
  for (const char32_t c : codePoints) {
    if (c > 0x10FFFF) {
      std::ostringstream message;
      message << "Invalid UTF-32 code point U+" << std::showbase << std::hex
              << static_cast<uint32_t>(c) << " encountered while trying to encode UTF-16 sequence";
      boost::throw_exception(std::out_of_range(message.str()));
    }
    out += codePointToUtf8(c);
  }
  return out;
}

std::string optModelSuffix(int32_t backend, int32_t inputSizeIndex, int32_t optLevel) {
  if (backend == 0 || (inputSizeIndex == 0 && optLevel == 0)) return std::string();
  return "st" + std::to_string(inputSizeIndex) + "_opt" + std::to_string(optLevel);
}

std::string keepPlateChars(const std::string& text) {
  std::string kept;
  for (const char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) kept.push_back(c);
  }
  return kept.empty() ? text : kept;
}

bool boxesNear(const cv::Rect& a, const cv::Rect& b) {
  const int64_t dx = std::abs(static_cast<int64_t>(a.x) - b.x);
  const int64_t dy = std::abs(static_cast<int64_t>(a.y) - b.y);
  const float maxWidth = static_cast<float>(std::max(a.width, b.width));
  const float maxHeight = static_cast<float>(std::max(a.height, b.height));
  return static_cast<float>(dx) < maxWidth && static_cast<float>(dy) < 2.5f * maxHeight;
}

void copyTextField(char* field, size_t size, const std::string& text) {
  if (size == 0) return;
  size_t n = std::min(text.size(), size - 1);
  // Back up to the start of a character when the cut would split one.
  if (n < text.size()) {
    while (n > 0 && isContinuationByte(text[n])) --n;
  }
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, size - n);
}

std::string fieldText(const char* field, size_t size) {
  const void* end = std::memchr(field, '\0', size);
  return std::string(field, end ? static_cast<const char*>(end) - field : size);
}
