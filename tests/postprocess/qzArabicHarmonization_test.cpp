// Latin and Arabic halves of Saudi, Egyptian and Iraqi plates, and the Iraqi state.
#include "postprocess/qzArabicHarmonization.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "postprocess/qzTextRuleData.h"

namespace {

enum class Country { kSaudi, kEgypt, kIraq };

// Takes the text by value because the rules edit it in place, and returns the edited copy. Only
// the Iraqi rule receives the state.
std::string runRule(Country country, std::string text, std::string* state = nullptr) {
  std::string unused;
  bool keep = false;
  switch (country) {
    case Country::kSaudi:
      keep = saudiTextRule(text);
      break;
    case Country::kEgypt:
      keep = egyptTextRule(text);
      break;
    case Country::kIraq:
      // Without a caller's state the rule writes into a local string that is thrown away, so rows
      // about the text alone need no state.
      keep = iraqTextRule(text, state != nullptr ? *state : unused);
      break;
  }
  // A false result fails the test but does not stop it, so the caller still compares the text.
  EXPECT_TRUE(keep);
  return text;
}

// In the first row the letters A, B, J map to U+0627, U+0628, U+062D and are written in reverse
// order, followed by the digits 1 to 4; the wrong letter and digit of the old Arabic half vanish.
// In the second row two Latin letters face three Arabic ones, so the Arabic letters are kept and
// only reversed.
TEST(LatinArabic, WorkedExamples) {
  const struct {
    const char* name;
    Country country;
    std::string in, out;
  } rows[] = {
      {"saudi: arabic rebuilt from latin", Country::kSaudi,
       "1234ABJ\u062D\u062F\u0627\u0661\u0662\u0663\u0665",
       "1234ABJ\u062D\u0628\u0627\u0661\u0662\u0663\u0664"},
      {"saudi: letter counts differ", Country::kSaudi, "12AB\u062D\u0628\u0627\u0661\u0662",
       "12AB\u0627\u0628\u062D\u0661\u0662"},
      {"egypt: no latin half", Country::kEgypt, "\u0628\u062C\u062F \u0661\u0662\u0663",
       "\u0628\u062C\u062F\u0661\u0662\u0663"},
      {"egypt: latin rebuilt from arabic", Country::kEgypt, "XYZ\u0631\u0645\u0644",
       "LMR\u0631\u0645\u0644"},
      {"iraq: latin letters first", Country::kIraq, "AB12\u0627\u0628", "BA12\u0627\u0628"},
      {"saudi: no arabic keeps every byte", Country::kSaudi, "12 AB-c", "12 AB-c"},
      {"egypt: no arabic keeps every byte", Country::kEgypt, "12 AB-c", "12 AB-c"},
      {"iraq: no arabic keeps every byte", Country::kIraq, "12 AB-c", "12 AB-c"},
      {"saudi: arabic digits only, rebuilt from none", Country::kSaudi, "\u0661\u0662",
       "\u0661\u0662"},
      {"empty text", Country::kSaudi, "", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(runRule(r.country, r.in), r.out) << r.name;
}

TEST(LatinArabic, HadArabicFlag) {
  const struct {
    const char* name;
    std::string text;
    bool hadArabic;
  } rows[] = {
      {"latin only", "12A3456", false},
      {"empty", "", false},
      {"arabic letter", "12\u0627", true},
      {"arabic-indic digit", "12A\u0663", true},
      {"arabic letter outside the map is dropped", "12\u0698", false},
  };
  for (const auto& r : rows) {
    // Starts as the opposite of the expected value, so a call that never sets the flag fails the
    // row.
    bool flag = !r.hadArabic;
    harmonizeLatinArabic(iraqLatinToArabic(), r.text, false, true, &flag);
    EXPECT_EQ(flag, r.hadArabic) << r.name;
  }
}

// A state comes out where two ASCII digits, one other character and then ASCII digits make up the
// text: 12A3456 gives 12, while 12AB3, 123456 and 12A give NA.
TEST(LatinArabic, IraqState) {
  const struct {
    std::string text, state;
  } rows[] = {
      {"12A3456", "12"},    {"12A", "NA"},           {"1A23", "NA"},   {"12AB3", "NA"},
      {"99Z0", "99"},       {"12-3", "12"},          {"123456", "NA"}, {"", "NA"},
      {"12A3\u0663", "NA"}, {"12A3456\u0627", "NA"},
  };
  for (const auto& r : rows) {
    // No row expects this value, so a rule that leaves the state alone is noticed.
    std::string state = "before";
    const std::string text = runRule(Country::kIraq, r.text, &state);
    EXPECT_EQ(state, r.state) << r.text;
    if (r.state != "NA") {
      EXPECT_EQ(text, r.text) << r.text;
    }
  }
}

TEST(LatinArabic, LetterMapsHoldSeventeenDistinctPairs) {
  const struct {
    const char* name;
    const QzLatinToArabicMap& map;
    char32_t latin, arabic;  // one pair as documented
  } rows[] = {
      {"saudi", saudiLatinToArabic(), U'H', 0xFEEB},
      {"egypt", egyptLatinToArabic(), U'Y', 0x06CC},
      {"iraq", iraqLatinToArabic(), U'Z', 0x0632},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.map.size(), 17u) << r.name;
    // A set drops repeats, so two Latin letters sharing one Arabic letter would leave fewer than
    // 17 values.
    std::set<char32_t> values;
    for (const auto& pair : r.map) values.insert(pair.second);
    EXPECT_EQ(values.size(), 17u) << r.name;
    EXPECT_EQ(r.map.at(r.latin), r.arabic) << r.name;
  }
}

TEST(LatinArabic, InvalidUtf8Throws) {
  // 0xD9 opens a two-byte UTF-8 sequence, but the string ends before its second byte.
  std::string text = "12\xD9";
  EXPECT_THROW(saudiTextRule(text), std::out_of_range);
  // The rule has to decode before it edits: a throw must leave the caller's text as it was.
  EXPECT_EQ(text, "12\xD9");
}

}  // namespace
