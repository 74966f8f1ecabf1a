/*
 * Pins down the time, text and box helpers with tables of inputs and expected results. Time
 * conversions depend on the process zone, so those tests set one through ScopedTimeZone before
 * they convert a stamp. The UTF-8 tests play encoder and decoder against each other: whatever the
 * decoder accepts must encode back to the same bytes. The encoder takes surrogates that the
 * decoder refuses, so the random test keeps them out of the texts it encodes.
 */
#include "common/qzUtilities.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "qzScopedTimeZone.h"

namespace {

// Central European time with its daylight-saving rule, spelled out so no zone database is needed.
constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// The month counts from 0 and dayOfWeek stays 0. The casts keep the low 16 bits, so 65535 is the
// largest value that arrives unchanged.
QZ_LPR_TimeStamp stamp(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                       int ms = 0) {
  QZ_LPR_TimeStamp s{};
  s.year = static_cast<uint16_t>(year);
  s.month = static_cast<uint16_t>(month);
  s.day = static_cast<uint16_t>(day);
  s.hour = static_cast<uint16_t>(hour);
  s.minute = static_cast<uint16_t>(minute);
  s.second = static_cast<uint16_t>(second);
  s.milliseconds = static_cast<uint16_t>(ms);
  return s;
}

TEST(TimeStampToMs, ValuesInUtc) {
  ScopedTimeZone tz("UTC0");
  struct Row {
    const char* name;
    QZ_LPR_TimeStamp stamp;
    int64_t ms;
  };
  // 29 February 2024 at noon is 8,825 days and 12 hours after the reference: 762,480,000 s +
  // 43,200 s. Times before the reference are negative yet valid (-1000), so a caller must not take
  // every negative result for a failure; the refused stamps give -1.
  const Row rows[] = {
      {"reference", stamp(2000, 0, 1), 0},
      {"milliseconds added", stamp(2000, 0, 1, 0, 0, 1, 250), 1250},
      {"one second before the reference", stamp(1999, 11, 31, 23, 59, 59), -1000},
      {"milliseconds up to 65535 are simply added", stamp(2000, 0, 1, 0, 0, 0, 65535), 65535},
      {"second 75 rolls into the next minute", stamp(2000, 0, 1, 0, 0, 75), 75000},
      {"month 12 is January of the next year", stamp(1999, 12, 1), 0},
      {"leap day 2024", stamp(2024, 1, 29, 12), 762523200000LL},
      {"first valid second", stamp(1970, 0, 1), -946684800000LL},
      {"last valid second", stamp(3000, 11, 31, 23, 59, 59), 31588531199000LL},
      {"before 1970", stamp(1969, 11, 31, 23, 59, 59), -1},
      {"year 1960", stamp(1960, 5, 1), -1},
      {"year 3001", stamp(3001, 0, 1), -1},
      {"month 12 of year 3000 is 3001", stamp(3000, 12, 1), -1},
      {"year 65535", stamp(65535, 0, 1), -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(timeStampToMs(row.stamp), row.ms) << row.name;
  }
}

TEST(TimeStampToMs, DifferencesInUtcAndUnderDaylightSaving) {
  struct Row {
    const char* name;
    QZ_LPR_TimeStamp earlier;
    QZ_LPR_TimeStamp later;
    int64_t utcDifference;
    int64_t centralEuropeDifference;
  };
  // In Central Europe the clock skips 02:00 to 03:00 on 31 March 2024, so 01:00 to 03:00 lasts one
  // real hour. Noon to noon over the autumn change lasts 25 hours, and 15 January to 15 July is
  // 182 days less one hour.
  const Row rows[] = {
      {"across a month end", stamp(2024, 0, 31, 23, 59, 59), stamp(2024, 1, 1), 1000, 1000},
      {"month 12 equals January", stamp(2023, 12, 1), stamp(2024, 0, 1), 0, 0},
      {"over the spring change 01:00 to 03:00", stamp(2024, 2, 31, 1), stamp(2024, 2, 31, 3),
       7200000, 3600000},
      {"over the autumn change, noon to noon", stamp(2024, 9, 26, 12), stamp(2024, 9, 27, 12),
       86400000, 90000000},
      {"winter to summer, same wall clock", stamp(2024, 0, 15, 12), stamp(2024, 6, 15, 12),
       15724800000LL, 15721200000LL},
  };
  for (const Row& row : rows) {
    {
      // Both stamps of a difference must be converted under the same zone; the inner block ends
      // this one before the next is set.
      ScopedTimeZone tz("UTC0");
      EXPECT_EQ(timeStampToMs(row.later) - timeStampToMs(row.earlier), row.utcDifference)
          << row.name << " (UTC)";
    }
    {
      ScopedTimeZone tz(kCentralEurope);
      EXPECT_EQ(timeStampToMs(row.later) - timeStampToMs(row.earlier),
                row.centralEuropeDifference)
          << row.name << " (CET/CEST)";
    }
  }
}

TEST(TimeStampToMs, ReferenceIsLocalMidnight) {
  ScopedTimeZone tz(kCentralEurope);
  // 2000-01-01 00:00 local is the origin whatever the offset; summer noon sits an hour closer to
  // it than the same wall clock in UTC would.
  EXPECT_EQ(timeStampToMs(stamp(2000, 0, 1)), 0);
  // 1 July 2000 is 182 days after 1 January, which puts noon at 15,768,000 s by the wall clock;
  // summer time takes off one hour.
  EXPECT_EQ(timeStampToMs(stamp(2000, 6, 1, 12)), 15768000000LL - 3600000);
}

TEST(TimeStampToTicks, HundredNanosecondUnitsOrUntouchedOnFailure) {
  ScopedTimeZone tz("UTC0");
  int64_t ticks = 0;
  // Ticks count from 1970, not from 2000 as the milliseconds do: 1 s is 10,000,000 ticks and 5 ms
  // are 50,000.
  EXPECT_EQ(timeStampToTicks(stamp(1970, 0, 1, 0, 0, 1, 5), &ticks), 0);
  EXPECT_EQ(ticks, 10050000);
  // A marker value: both refused calls run before it is read again, so a write by either would
  // show.
  ticks = 42;
  EXPECT_EQ(timeStampToTicks(stamp(1960, 0, 1), &ticks), -2);
  EXPECT_EQ(timeStampToTicks(stamp(3001, 0, 1), &ticks), -2);
  EXPECT_EQ(ticks, 42);
}

TEST(PlateTextSimilarity, Table) {
  struct Row {
    const char* a;
    const char* b;
    bool lookAlikes;
    int32_t percent;
  };
  // The percentages equal the matching characters over the length of the longer text, cut to an
  // integer: "ABCDEFG" against "A" is 100 / 7 = 14. Two empty texts give 0, not 100. The
  // look-alike mode does not fold case: "ABC123" against "abc123" keeps only its three digits, 3
  // of 6, while "b" still pairs with "8".
  const Row rows[] = {
      {"ABC123", "abc123", false, 100},
      {"ABC123", "abc123", true, 50},
      {"O0B8", "0088", false, 50},
      {"O0B8", "0088", true, 100},
      {"AB", "", false, 0},
      {"", "AB", true, 0},
      {"", "", false, 0},
      {"ABCD", "ABCE", false, 75},
      {"ABCD", "ABCD", true, 100},
      {"ABC", "ABCD", false, 75},       // one insertion
      {"XABC", "ABC", false, 75},       // one deletion
      {"ABCDEFG", "A", false, 14},      // truncating division
      {"D", "0", true, 100},            // digit in b
      {"0", "D", true, 100},            // digit in a
      {"Q", "0", true, 100},
      {"I", "1", true, 100},
      {"Z", "2", true, 100},
      {"Z", "7", true, 100},
      {"S", "5", true, 100},
      {"b", "8", true, 100},
      {"8", "B", true, 100},
      {"G", "6", true, 0},              // not a look-alike pair
      {"0", "8", true, 0},              // two digits never pair
      {"I", "1", false, 0},             // look-alikes only when asked
      {"\xC3\x89", "\xC3\xA9", false, 0},    // no case folding above ASCII
      {"\xD8\xA7\xD8\xA8", "\xD8\xA7\xD8\xAA", false, 50},  // counted in code points
  };
  for (const Row& row : rows) {
    EXPECT_EQ(plateTextSimilarity(row.a, row.b, row.lookAlikes), row.percent)
        << '"' << row.a << "\" vs \"" << row.b << "\" lookAlikes=" << row.lookAlikes;
  }
}

// Texts longer than any plate take the same path as short ones; both orders of the two texts.
TEST(PlateTextSimilarity, LongTexts) {
  const std::string longer = std::string(150, 'A') + std::string(150, 'B');
  const std::string shorter = std::string(150, 'a') + "X";
  EXPECT_EQ(plateTextSimilarity(longer, shorter, false), 50);
  EXPECT_EQ(plateTextSimilarity(shorter, longer, false), 50);
  // Only the last character differs, "B" against "8". As a look-alike it counts in full; otherwise
  // 299 of 300 match, and 99.67 is cut to 99.
  const std::string misread = longer.substr(0, 299) + "8";
  EXPECT_EQ(plateTextSimilarity(longer, misread, true), 100);
  EXPECT_EQ(plateTextSimilarity(longer, misread, false), 99);
  EXPECT_EQ(codePointSimilarity(utf8ToUtf32(longer), utf8ToUtf32(shorter), false), 50);
}

TEST(PlateTextSimilarity, InvalidUtf8Throws) {
  // 0xC3 announces a second byte that does not follow, and 0x80 cannot start a character. The two
  // calls put the bad text in either argument.
  EXPECT_THROW(plateTextSimilarity("AB\xC3", "AB", false), std::out_of_range);
  EXPECT_THROW(plateTextSimilarity("AB", "\x80", true), std::out_of_range);
}

TEST(CodePointToUtf8, Table) {
  struct Row {
    uint32_t codePoint;
    std::string bytes;
  };
  // The rows sit on both sides of the points where the length grows, such as 0x7FF and 0x800. For
  // 0x627 the upper five bits, 11000, go into 0xC0 to give 0xD8, and the lower six, 100111, into
  // 0x80 to give 0xA7. Code point 0 needs the explicit length, because a literal would end at the
  // zero byte.
  const Row rows[] = {
      {0x41, "\x41"},
      {0x0, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x627, "\xD8\xA7"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD800, "\xED\xA0\x80"},     // surrogates are encoded by the same rule
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x110000, "\xF4\x90\x80\x80"},  // no validation
  };
  for (const Row& row : rows) {
    EXPECT_EQ(codePointToUtf8(row.codePoint), row.bytes) << std::hex << row.codePoint;
  }
}

TEST(Utf8Length, Table) {
  struct Row {
    const char* name;
    std::string text;
    int32_t length;
  };
  // Malformed text is counted here without an exception, whereas utf8ToUtf32 throws on it. The two
  // also differ on a zero byte: the count ends there, while the decoder keeps it as a character.
  const Row rows[] = {
      {"ASCII and a two-byte letter", "\x41\xD8\xA7", 2},
      {"empty", "", 0},
      {"stops at the first zero byte", std::string("AB\0CD", 5), 2},
      {"four-byte character", "\xF0\x9F\x98\x80", 1},
      {"stray continuation bytes are not counted", "\x80\xBF", 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(utf8Length(row.text), row.length) << row.name;
  }
}

TEST(Utf8ToUtf32, ValidTextsRoundTrip) {
  struct Row {
    std::string utf8;
    std::u32string codePoints;
  };
  const Row rows[] = {
      {"", U""},
      {"12AB", U"12AB"},
      {"\xD8\xA7\xD9\x84", U"\u0627\u0644"},
      {"\xEF\xBF\xBF", U"\uFFFF"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {std::string("A\0B", 3), std::u32string(U"A\0B", 3)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(utf8ToUtf32(row.utf8), row.codePoints) << row.utf8;
    EXPECT_EQ(utf32ToUtf8(row.codePoints), row.utf8) << row.utf8;
  }
}

TEST(Utf8ToUtf32, InvalidSequencesThrowWithoutReadingPastTheEnd) {
  struct Row {
    const char* name;
    std::string text;
  };
  // An over-long form spends more bytes than the value needs: 0xC0 0x80 would decode to 0, which
  // has a one-byte form. Accepting it would give one character two spellings.
  const Row rows[] = {
      {"lone lead byte", "\xC3"},
      {"lead byte at the end", "A\xC3"},
      {"three-byte sequence cut short", "\xE0\xA0"},
      {"four-byte sequence cut short", "\xF0\x9F\x98"},
      {"stray continuation byte", "\x80"},
      {"missing continuation byte", "\xC3\x41"},
      {"over-long zero", "\xC0\x80"},
      {"over-long three-byte form", "\xE0\x80\x80"},
      {"over-long four-byte form", "\xF0\x80\x80\x80"},
      {"surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"lead byte 0xF8", "\xF8\x88\x80\x80\x80"},
      {"lead byte 0xFF", "\xFF"},
  };
  for (const Row& row : rows) {
    // A heap copy of exactly the text's bytes, so that a read past its end is caught under
    // AddressSanitizer instead of landing on the string's own terminator.
    const std::string text(row.text.begin(), row.text.end());
    // EXPECT_THROW would not check the message. ADD_FAILURE neither throws nor returns, so the
    // remaining rows still run.
    try {
      utf8ToUtf32(text);
      ADD_FAILURE() << row.name << ": no exception";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(),
                   "Invalid UTF-8 sequence encountered while trying to encode UTF-32 character")
          << row.name;
    }
  }
}

// Seeded random texts: any code points in range survive encoding and decoding, and any byte
// string the decoder accepts is exactly the canonical encoding of what it returns, so no
// over-long form, surrogate or out-of-range value slips through.
TEST(Utf8ToUtf32, RandomRoundTrips) {
  // The fixed seed repeats the same texts on each run with the same standard library, so a
  // reported round number can be reproduced.
  std::mt19937 rng(20260611);
  std::uniform_int_distribution<uint32_t> codePoint(0, 0x10FFFF);
  std::uniform_int_distribution<int> length(0, 12);
  for (int round = 0; round < 2000; ++round) {
    std::u32string text;
    for (int n = length(rng); n > 0; --n) {
      uint32_t c = codePoint(rng);
      // Moves a surrogate down to 0xD000..0xD7FF, for example 0xDFFF to 0xD7FF, since the decoder
      // would refuse it and break the round trip.
      if (c >= 0xD800 && c <= 0xDFFF) c -= 0x800;
      text.push_back(static_cast<char32_t>(c));
    }
    const std::string utf8 = utf32ToUtf8(text);
    ASSERT_EQ(utf8ToUtf32(utf8), text) << "round " << round;
  }
  // Bytes biased towards lead and continuation bytes so that many strings are nearly valid.
  const unsigned char pool[] = {0x41, 0x00, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF};
  std::uniform_int_distribution<size_t> pick(0, sizeof(pool) - 1);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    for (int n = length(rng) % 6; n > 0; --n) bytes.push_back(static_cast<char>(pool[pick(rng)]));
    std::u32string decoded;
    try {
      decoded = utf8ToUtf32(bytes);
    } catch (const std::out_of_range&) {
      // A refusal is a valid outcome for random bytes; an exception of another type would leave
      // the loop and fail the test.
      continue;
    }
    ++accepted;
    // Had the decoder taken 0xC0 0x80 as 0, encoding would return the single byte 0x00 and the
    // comparison would fail.
    ASSERT_EQ(utf32ToUtf8(decoded), bytes) << "round " << round;
  }
  EXPECT_GT(accepted, 100);  // the loop did exercise the accepting path
}

TEST(Utf32ToUtf8, CodePointAboveRangeThrows) {
  try {
    utf32ToUtf8(std::u32string(U"A") + char32_t(0x110000));
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(),
                 "Invalid UTF-32 code point U+0x110000 encountered while trying to encode UTF-16 "
                 "sequence");
  }
  // A surrogate is encoded without an exception, unlike a value above 0x10FFFF. The result does
  // not decode again, because utf8ToUtf32 refuses surrogates.
  EXPECT_EQ(utf32ToUtf8(std::u32string(1, char32_t(0xDC00))), "\xED\xB0\x80");
}

TEST(OptModelSuffix, Table) {
  struct Row {
    int32_t backend, inputSizeIndex, optLevel;
    const char* suffix;
  };
  // Backend 0 gets no suffix even with nonzero indices. The other backends shown get one as soon
  // as either index is nonzero, and it then names both, so {2, 0, 1} gives "st0_opt1".
  const Row rows[] = {
      {0, 3, 1, ""}, {0, 0, 0, ""}, {2, 0, 0, ""}, {2, 3, 0, "st3_opt0"},
      {2, 0, 1, "st0_opt1"}, {14, 2, 1, "st2_opt1"}, {19, 1, 0, "st1_opt0"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(optModelSuffix(row.backend, row.inputSizeIndex, row.optLevel), row.suffix)
        << row.backend << "/" << row.inputSizeIndex << "/" << row.optLevel;
  }
}

TEST(KeepPlateChars, Table) {
  struct Row {
    std::string text;
    std::string kept;
  };
  // Digits and capital ASCII letters stay and the rest goes, unless nothing would be left: "abc"
  // and the purely Arabic text come back unchanged, while "Z9z" loses its small letter.
  const Row rows[] = {
      {"12-AB cd", "12AB"},
      {"abc", "abc"},
      {"", ""},
      {"\xD8\xA7 5", "5"},           // every byte of a multi-byte character goes
      {"\xD8\xA7\xD8\xA8", "\xD8\xA7\xD8\xA8"},
      {"Z9z", "Z9"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(keepPlateChars(row.text), row.kept) << row.text;
  }
}

TEST(BoxesNear, Table) {
  struct Row {
    const char* name;
    cv::Rect a, b;
    bool near;
  };
  // The limits are strict and use the larger box: the horizontal offset must be below the larger
  // width, the vertical one below 2.5 times the larger height. With heights 4 and 10 the limit is
  // 25, so an offset of 24 is near. INT_MAX - INT_MIN would wrap to -1 in 32 bits and make the
  // last pair look near.
  const Row rows[] = {
      {"offset equal to the width", {0, 0, 100, 10}, {100, 0, 100, 10}, false},
      {"just inside both limits", {0, 0, 100, 10}, {99, 24, 100, 10}, true},
      {"vertical offset 2.5 heights", {0, 0, 100, 10}, {99, 25, 100, 10}, false},
      {"order does not matter", {99, 24, 100, 10}, {0, 0, 100, 10}, true},
      {"larger width counts", {0, 0, 10, 10}, {50, 0, 60, 10}, true},
      {"larger height counts", {0, 0, 10, 4}, {0, 24, 10, 10}, true},
      {"negative coordinates", {-50, -5, 10, 10}, {-45, 5, 10, 10}, true},
      {"extreme coordinates do not wrap", {INT_MIN, 0, 10, 10}, {INT_MAX, 0, 10, 10}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(boxesNear(row.a, row.b), row.near) << row.name;
  }
}

TEST(FrameTextFields, CutsFallBetweenCharacters) {
  // The size includes the terminating zero. "AB" plus a two-byte character needs 5 bytes, so in a
  // field of 4 the whole character goes instead of leaving half of it; with "A" in front it needs
  // exactly 4 and stays.
  const struct {
    const char* name;
    std::string text;
    size_t size;
    std::string stored;
  } rows[] = {
      {"fits", "ABC", 8, "ABC"},
      {"ascii cut", "ABCDEFGH", 4, "ABC"},
      {"two-byte character at the cut", "AB\xD9\xA1", 4, "AB"},
      {"two-byte character fits", "A\xD9\xA1", 4, "A\xD9\xA1"},
      {"four-byte character at the cut", "A\xF0\x9F\x98\x80", 5, "A"},
  };
  for (const auto& r : rows) {
    // Filled with 'x' so that a byte the copy leaves untouched after the text shows up in the zero
    // check below.
    std::vector<char> field(r.size, 'x');
    copyTextField(field.data(), field.size(), r.text);
    EXPECT_EQ(fieldText(field.data(), field.size()), r.stored) << r.name;
    EXPECT_TRUE(std::all_of(field.begin() + static_cast<long>(r.stored.size()), field.end(),
                            [](char c) { return c == '\0'; }))
        << r.name << ": bytes after the text";
  }
}

}  // namespace
