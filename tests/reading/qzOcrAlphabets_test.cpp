// The OCR alphabets: every row against the alphabet sizes and the registry, the run notation of
// the data rows, and decoding classes to UTF-8 with its bounds.
#include "reading/qzOcrAlphabets.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "countries/qzCountryRegistry.h"
#include "countries/qzCountrySizeTables.h"

namespace {

TEST(OcrAlphabets, EveryRowMatchesItsSizeStartsWithRejectAndRepeatsNothing) {
  ASSERT_EQ(kOcrAlphabets.size(), 35u);
  // Comparing the two key sets finds a country missing on either side, which a walk over one table
  // alone would not.
  std::set<int32_t> alphabetCountries;
  std::set<int32_t> sizedCountries;
  for (const auto& row : kOcrAlphabets) alphabetCountries.insert(row.first);
  for (const auto& row : kOcrAlphabetSizes) sizedCountries.insert(row.first);
  EXPECT_EQ(alphabetCountries, sizedCountries);

  for (const QzOcrAlphabetRow& row : kOcrAlphabetRows) {
    const QzOcrAlphabet& alphabet = kOcrAlphabets.at(row.country);
    EXPECT_EQ(alphabet.size(), static_cast<size_t>(row.classCount)) << row.code;
    const auto size = kOcrAlphabetSizes.find(row.country);
    // The next check dereferences the iterator, so a missing entry has to end the test here.
    ASSERT_NE(size, kOcrAlphabetSizes.end()) << row.code;
    EXPECT_EQ(alphabet.size(), static_cast<size_t>(size->second)) << row.code;
    ASSERT_FALSE(alphabet.empty()) << row.code;
    // Class 0 is the reject class and must read "!" in every alphabet, since decoding falls back
    // to it.
    EXPECT_EQ(alphabet[0], 0x21u) << row.code;
    // A set drops duplicates, so a smaller size means that two classes would read as the same
    // character.
    EXPECT_EQ(std::set<uint32_t>(alphabet.begin(), alphabet.end()).size(), alphabet.size())
        << row.code << " repeats a code point";
    std::string code, name;
    ASSERT_EQ(getCountryStrings(row.country, code, name), 0) << row.code;
    EXPECT_EQ(code, row.code) << "country " << row.country;
  }
}

// The list is exact in both directions: a country added to the registry without an alphabet row
// fails here until it is listed or gets a row.
TEST(OcrAlphabets, CountriesWithoutARowReadTheDefaultAlphabet) {
  const std::set<int32_t> expected = {0,  2,  7,  8,  9,  10, 12, 18, 20, 22, 23, 25,
                                      26, 27, 28, 34, 40, 45, 48, 49, 54, 55, 56, 58};
  std::set<int32_t> withoutRow;
  for (const auto& entry : countryRegistry())
    if (kOcrAlphabets.count(entry.first) == 0) withoutRow.insert(entry.first);
  EXPECT_EQ(withoutRow, expected);
  // The addresses are compared, so these countries must share the one default object and not hold
  // an equal copy.
  for (const int32_t country : expected) EXPECT_EQ(&ocrAlphabet(country), &kDefaultOcrAlphabet);

  std::string all;
  for (int32_t k = 0; k < 37; ++k) all += ocrClassUtf8(2, k);
  EXPECT_EQ(all, "!ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  EXPECT_EQ(kOcrDiscardMarker, "NEWLP");
}

TEST(OcrAlphabets, ClassesDecodeToUtf8) {
  struct Row {
    int32_t country;
    int32_t classIndex;
    const char* utf8;
  };
  // The expected bytes are plain UTF-8: U+0401 splits into 10000 and 000001, giving 0xC0 + 0x10 =
  // 0xD0 and 0x80 + 0x01 = 0x81. Points from U+0800 on take three bytes.
  const Row rows[] = {
      {33, 37, "\xD0\x81"},       // U+0401
      {33, 153, "\xE3\x82\x94"},  // U+3094, the last class
      {47, 37, "\xD0\x81"},       // U+0401
      {47, 109, "\xE0\xA7\xAF"},  // U+09EF, the last class
      {39, 37, "\xE2\x82\xAC"},   // the euro sign
      {3, 41, "\xE2\x82\xAC"},
      {35, 54, "\xEF\xBB\xAB"},  // U+FEEB
      {19, 23, "\xD7\xA6"},      // U+05E6 before U+05DE
      {19, 24, "\xD7\x9E"},
      {16, 33, "\xE1\xB4\x86"},  // U+1D06
      {11, 1, "0"},              // Korean: digits first, then Hangul
      {11, 11, "\xEA\xB0\x80"},  // U+AC00
      {32, 13, "9"},
      {32, 14, "\xD9\xA0"},       // U+0660 after the ASCII digits
      {21, 269, "\xE9\xB9\xBF"},  // U+9E7F
      {2, 1, "A"},
      {2, 36, "9"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ocrClassUtf8(row.country, row.classIndex), row.utf8)
        << "country " << row.country << " class " << row.classIndex;

  // 24 classes: the reject, 13 letters and 10 digits. The missing letters shift the indexes, so
  // class 6 is H here but F in the default alphabet.
  std::string russia;
  for (int32_t k = 0; k < 24; ++k) russia += ocrClassUtf8(4, k);
  EXPECT_EQ(russia, "!ABCDEHKMOPTXY0123456789");
  for (const auto& entry : kOcrAlphabets) EXPECT_EQ(ocrClassUtf8(entry.first, 0), "!");
}

TEST(OcrAlphabets, ClassesOutsideTheAlphabetAreRefused) {
  struct Row {
    int32_t country;
    int32_t classIndex;
  };
  // Mostly the first index behind an alphabet's end, such as 154 where 153 is the last class. The
  // negative ones must be refused before they become a huge unsigned index.
  const Row rows[] = {{33, 154}, {2, 37}, {2, -1}, {52, 21}, {21, 270}, {4, INT32_MIN}};
  for (const Row& row : rows)
    EXPECT_THROW(ocrClassUtf8(row.country, row.classIndex), std::out_of_range)
        << "country " << row.country << " class " << row.classIndex;
}

TEST(ExpandAlphabetRuns, ItemsAndRuns) {
  struct Row {
    const char* text;
    std::vector<uint32_t> points;
  };
  // Runs include both ends, so "A..A" is one point. Extra spaces are skipped, and an empty text
  // gives an empty list and no error.
  const Row rows[] = {
      {"! A..C U+00C4", {0x21, 0x41, 0x42, 0x43, 0xC4}},
      {"U+3088..U+308A 0..2", {0x3088, 0x3089, 0x308A, 0x30, 0x31, 0x32}},
      {"A..A", {0x41}},
      {". ~", {0x2E, 0x7E}},
      {"  Q  ", {0x51}},
      {"U+10FFFF", {0x10FFFF}},
      {"", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(expandAlphabetRuns(row.text), row.points) << row.text;

  // Refused are items without a space between them, two hex digits, lower-case hex digits, points
  // above U+10FFFF, falling or open runs, bytes outside ASCII and malformed dots.
  const char* const invalid[] = {"AB",     "U+12",   "U+110000", "C..A",    "A..",     "..A",
                                 "U+00g1", "U+00c4", "\xC3\xA9", "A..B..C", "U+0041-", "A...C"};
  for (const char* text : invalid)
    EXPECT_THROW(expandAlphabetRuns(text), std::invalid_argument) << text;
}

}  // namespace
