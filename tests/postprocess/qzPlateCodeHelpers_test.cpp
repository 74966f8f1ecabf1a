/*
 * Checks how a plate text is split into a code and a number, how Arabic-Indic digits become ASCII
 * and where the separator goes. The position returned by the splitter is the kind of value the
 * separator helper takes: a count of characters, with -1 for no code. Many rows use two-byte
 * digits, so counting bytes instead of characters would give a wrong cut. The tests share only
 * constant digit strings and can run in any order.
 */
#include "postprocess/qzPlateCodeHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Arabic-Indic digits one to five, two bytes each.
const std::string kAr1 = "\xD9\xA1";
const std::string kAr2 = "\xD9\xA2";
const std::string kAr3 = "\xD9\xA3";
const std::string kAr5 = "\xD9\xA5";

TEST(PlateCodeHelpers, IraqKuwaitAndOtherCountries) {
  struct Row {
    const char* name;
    int32_t country;
    std::string text, type, state;
    int32_t position;
    std::string code;
  };
  // The code normally lies before the position, but for the moto label it is the last character:
  // 12345 gives position 4 and code 5. The position is not limited by the length, so the Iraqi
  // text 1 still gets 2. No match gives -1 with NA, while an empty moto text gives -1 with an
  // empty code.
  const Row rows[] = {
      {"iraq state NA", 51, "12A3456", "", "NA", -1, "NA"},
      {"iraq state set", 51, "12A3456", "", "12", 2, "12"},
      {"iraq short text", 51, "1", "", "1", 2, "1"},
      {"iraq arabic digits", 51, kAr1 + kAr2 + "A" + kAr3, "", "12", 2, kAr1 + kAr2},
      {"kuwait private 0", 52, "512", "KWT_PRIVATE_0", "NA", 1, "5"},
      {"kuwait private 2 empty", 52, "", "KWT_PRIVATE_2", "NA", 1, ""},
      {"kuwait public 1 one char", 52, "7", "KWT_PUBLIC_1", "NA", 2, "7"},
      {"kuwait border 5", 52, "123456", "KWT_BORDER_5", "NA", 2, "12"},
      {"kuwait temp 2", 52, "99123", "KWT_TEMP_2", "NA", 2, "99"},
      {"kuwait moto", 52, "12345", "KWT_MOTO_0", "NA", 4, "5"},
      {"kuwait moto empty", 52, "", "KWT_MOTO_0", "NA", -1, ""},
      {"kuwait moto arabic", 52, kAr1 + kAr2 + kAr5, "KWT_MOTO_0", "NA", 2, kAr5},
      {"kuwait private 0 arabic", 52, kAr5 + kAr1 + kAr2, "KWT_PRIVATE_0", "NA", 1, kAr5},
      {"kuwait public 0 arabic", 52, kAr5 + kAr1 + kAr2, "KWT_PUBLIC_0", "NA", 2, kAr5 + kAr1},
      {"kuwait label case differs", 52, "512", "kwt_private_0", "NA", -1, "NA"},
      {"kuwait label cut short", 52, "512", "KWT_PRIVATE_", "NA", -1, "NA"},
      {"kuwait unknown label", 52, "512", "KWT_OTHER", "NA", -1, "NA"},
      {"uae has no split", 20, "12345", "KWT_PRIVATE_0", "12", -1, "NA"},
  };
  for (const Row& r : rows) {
    const QzPlateCode got = splitKuwaitIraqCode(r.country, r.text, r.type, r.state);
    EXPECT_EQ(got.position, r.position) << r.name;
    EXPECT_EQ(got.code, r.code) << r.name;
  }
}

// Conversion is all or nothing: one ASCII letter, a cut byte or a digit from the extended block at
// U+06F1 leaves the whole text as it was.
TEST(PlateCodeHelpers, ArabicIndicDigitsToAscii) {
  const struct {
    const char* name;
    std::string in, out;
  } rows[] = {
      {"three digits", kAr1 + kAr2 + kAr3, "123"},
      {"all ten",
       "\xD9\xA0\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7\xD9\xA8\xD9\xA9",
       "0123456789"},
      {"digits then a letter", kAr1 + kAr2 + kAr3 + "A", kAr1 + kAr2 + kAr3 + "A"},
      {"ascii digits", "123", "123"},
      {"empty", "", ""},
      {"cut digit", kAr1 + "\xD9", kAr1 + "\xD9"},
      {"arabic letter", "\xD8\xA7", "\xD8\xA7"},
      {"extended digit U+06F1", "\xDB\xB1", "\xDB\xB1"},
  };
  for (const auto& r : rows) EXPECT_EQ(arabicIndicDigitsToAscii(r.in), r.out) << r.name;
}

TEST(PlateCodeHelpers, CodeConverterServesOnlyTheUae) {
  // A value no call produces, so the first check proves that NA is really written for a country
  // without a converter.
  std::string code = "unchanged";
  EXPECT_EQ(applyPlateCodeConverter(51, "IRQ_PRIVATE", "12A3456", code), 0);
  EXPECT_EQ(code, "NA");
  // The string still holds the previous result, so each call has to overwrite it: NA, then AB,
  // then NA again. The return value is 0 whether or not a code is found.
  EXPECT_EQ(applyPlateCodeConverter(20, "DU_PRV_3", "AB1234", code), 0);
  EXPECT_EQ(code, "AB");
  EXPECT_EQ(applyPlateCodeConverter(20, "DU_PRV_3", "1234", code), 0);
  EXPECT_EQ(code, "NA");
}

// A position equal to the length appends the dash, so 5 at 1 gives 5-, while a greater one, zero
// or a negative one changes nothing. A stray continuation byte does not count as a character. Its
// literal is split because a hex escape would otherwise swallow the digits after it.
TEST(PlateCodeHelpers, SeparatorGoesBetweenCharacters) {
  const struct {
    const char* name;
    std::string text;
    int32_t position;
    std::string out;
  } rows[] = {
      {"kuwait private", "12345", 1, "1-2345"},
      {"iraq", "12A3456", 2, "12-A3456"},
      {"moto", "12345", 4, "1234-5"},
      {"at the end", "5", 1, "5-"},
      {"beyond the end", "7", 2, "7"},
      {"no code", "12345", -1, "12345"},
      {"position zero", "12345", 0, "12345"},
      {"arabic digits", kAr5 + kAr1 + kAr2, 1, kAr5 + "-" + kAr1 + kAr2},
      {"stray continuation byte",
       "\x80"
       "12",
       1,
       "\x80"
       "1-2"},
  };
  for (const auto& r : rows) EXPECT_EQ(insertSeparator(r.text, r.position), r.out) << r.name;
}

}  // namespace
