// Small stateless helpers shared by the engine, the detectors, the reading pipeline, the tracker
// and the text rules: time stamps, plate-text similarity, UTF-8 / UTF-32 conversion, the
// optimised-model suffix, plate-character filtering and box proximity. None keeps state or takes
// a lock; all may be called from any thread.
#ifndef QZ_COMMON_QZUTILITIES_H_
#define QZ_COMMON_QZUTILITIES_H_

#include <cstdint>
#include <string>

#include <opencv2/core/types.hpp>

#include "qz_lpr.h"

// Latest instant a time stamp may name: 3000-12-31 23:59:59 UTC, in seconds since 1970.
constexpr int64_t kQzMaxTimeSeconds = 32535215999LL;

// Converts a local calendar time stamp to 100-nanosecond ticks since 1970-01-01 00:00:00 UTC.
// The calendar fields go through mktime unchanged (month is zero-based; out-of-range fields such
// as month 12 or second 75 are normalised, so month 12 of one year is January of the next);
// daylight saving is decided by the system; dayOfWeek is ignored and the milliseconds are added
// as they are (up to 65,535). Returns 0, or -2 when the calendar time lies before 1970 or after
// the end of year 3000 (*ticks is then left untouched).
int32_t timeStampToTicks(const QZ_LPR_TimeStamp& stamp, int64_t* ticks);

// Milliseconds from 2000-01-01 00:00:00.000 local time to the stamp, on the local-time scale of
// mktime; -1 when either conversion fails. 1999-12-31 23:59:59.999 also gives -1, so callers
// only compare values or take differences of valid stamps.
int64_t timeStampToMs(const QZ_LPR_TimeStamp& stamp);

// Similarity of two UTF-8 plate texts in percent (0..100): (L - d) * 100 / max(L, 1), where d is
// the edit distance of the two code-point sequences and L the longer length. Code points up to
// 127 are compared without case. With lookAlikes, a digit also matches the letters it is read as:
// 0 with D, O, Q; 1 with I; 2 with Z; 7 with Z; 5 with S; 8 with B; but two letters of different
// case do not match in that mode (so "ABC123" against "abc123" gives 100 without look-alikes and
// 50 with them). Returns -1 when the work space cannot be allocated; invalid UTF-8 throws as
// utf8ToUtf32 does.
int32_t plateTextSimilarity(const std::string& a, const std::string& b, bool lookAlikes);

// plateTextSimilarity of two texts already decoded by utf8ToUtf32, for a caller that compares one
// text with many and decodes each once.
int32_t codePointSimilarity(const std::u32string& a, const std::u32string& b, bool lookAlikes);

// UTF-8 bytes of one code point (1 to 4 bytes), without validation: surrogates and values above
// U+10FFFF are encoded by the same bit rule; code point 0 gives one zero byte.
std::string codePointToUtf8(uint32_t codePoint);

// True for a UTF-8 continuation byte (0x80..0xBF), which never starts a character.
inline bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Number of code points up to the first zero byte (bytes that are not 0x80..0xBF), unvalidated.
int32_t utf8Length(const std::string& text);

// Decodes UTF-8 to code points. Throws std::out_of_range ("Invalid UTF-8 sequence encountered
// while trying to encode UTF-32 character") for a stray continuation byte, a lead byte 0xF8..0xFF,
// a sequence cut short by the end of the text, an over-long form, a surrogate or a value above
// U+10FFFF. Never reads beyond text.size().
std::u32string utf8ToUtf32(const std::string& text);

// Encodes code points as UTF-8 (surrogates as three bytes). Throws std::out_of_range ("Invalid
// UTF-32 code point U+0x110000 encountered while trying to encode UTF-16 sequence") for a value
// above U+10FFFF.
std::string utf32ToUtf8(const std::u32string& codePoints);

// Suffix naming the optimised variant of a model: "" for back end 0 or when both indexes are 0,
// else "st<inputSizeIndex>_opt<optLevel>", e.g. "st2_opt1".
std::string optModelSuffix(int32_t backend, int32_t inputSizeIndex, int32_t optLevel);

// The text reduced to the bytes 0-9 and A-Z ("12-AB cd" gives "12AB"); a text holding none of
// them is returned unchanged ("abc" stays "abc").
std::string keepPlateChars(const std::string& text);

// True when |a.x - b.x| < max(a.width, b.width) and |a.y - b.y| < 2.5 * max(a.height, b.height),
// both compared in single precision.
bool boxesNear(const cv::Rect& a, const cv::Rect& b);

// Copies at most size - 1 bytes of text into a field of size bytes, NUL-terminated and zero
// after the text; a cut falls before a character, never inside one.
void copyTextField(char* field, size_t size, const std::string& text);

// The text of a field up to its first NUL (all of it when there is none).
std::string fieldText(const char* field, size_t size);

#endif  // QZ_COMMON_QZUTILITIES_H_
