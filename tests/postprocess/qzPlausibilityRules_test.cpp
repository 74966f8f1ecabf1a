// India's plausibility rule, Great Britain's layout rule and France's I-or-1 rule.
#include "postprocess/qzPlausibilityRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

QzCountryRules wordsRules(std::vector<std::string> words) {
  QzCountryRules rules;
  rules.country = 1;
  rules.nonPlateWords = std::move(words);
  return rules;
}

QzCountryRules indiaRules() {
  QzCountryRules rules;
  fillIndiaPlateData(rules);
  rules.country = 1;
  return rules;
}

TEST(PlausibleText, IndiaKeepsPlatesAndDropsWordsAndShapes) {
  const QzCountryRules india = indiaRules();
  const QzCountryRules none = wordsRules({});
  const struct {
    const char* name;
    const QzCountryRules& rules;
    std::string text;
    bool keep;
  } rows[] = {
      {"a listed word", india, "POLICE", false},
      {"a listed word with a look-alike digit", india, "P0LICE", false},
      {"a plate", india, "MH12AB1234", true},
      {"seven digits", none, "1234567", false},
      {"seven plate letters", none, "ACEFGHJ", false},
      {"letters outside the plate-letter set", none, "ABCDEFG", true},
      {"six digits are below the shape test", none, "123456", true},
      {"letters and digits", none, "MH12AB1234", true},
      {"empty text", india, "", true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(isPlausiblePlateText(r.text, r.rules), r.keep) << r.name;
  }
}

TEST(PlausibleText, WholeTextAndWindowTests) {
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::string text;
    bool keep;
  } rows[] = {
      // Six characters: only the whole text is compared (66 percent), never the window "ABCD".
      {"short text is not window-tested", {"ABCD"}, "ABCD12", true},
      {"a window covering half the text drops it", {"ABCD"}, "ABCD123", false},
      {"whole text close to a longer word", {"ABCDEFGH"}, "ABCDEFG", false},
      {"a window arms, a later short word drops", {"WXYZ", "KLM"}, "3WXYQ4KLM6", false},
      // The arming window itself does not drop, and 75 percent never does.
      {"a short word only arms", {"KLM", "WXYZ"}, "3WXYQ4KLM6", true},
      {"a short exact window alone only arms", {"KLM"}, "3WXYQ4KLM6", true},
      {"arming carries over to the same word", {"KLM"}, "KLM45KLM6", false},
      // Window starts count bytes, windows code points: starts past the 12 code points are empty.
      {"windows over multi-byte characters",
       {"WXYZ", "KLM"},
       "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"
       "WXYQ7KLM",
       false},
      {"only empty windows past the end",
       {"KLM"},
       "7\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
       true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(isPlausiblePlateText(r.text, wordsRules(r.words)), r.keep) << r.name;
  }
}

TEST(PlausibleText, InvalidUtf8Throws) {
  EXPECT_THROW(isPlausiblePlateText("AB12345\xD9", wordsRules({"KLM"})), std::out_of_range);
}

TEST(AmbiguousByPattern, GreatBritainLayouts) {
  const struct {
    std::string in, out;
  } rows[] = {
      {"IO12ABC", "1O12ABC"},      // row 0 (weight 0.7) beats row 4 at the same score
      {"AB1OCDE", "AB10CDE"},      //
      {"AB12C0E", "AB12COE"},      //
      {"ABI1234", "ABI1234"},      // row 1 may hold I
      {"AI51ABC", "A151ABC"},      //
      {"0I1O1", "O11O1"},          // every position ambiguous: row 2 by weight
      {"AO1234I5", "A0123415"},    // eight characters: only row 11
      {"IO1234567", "1O1234567"},  // no layout of nine: only I becomes 1
      {"ABCDEFG", "ABCDEFG"},      // nothing ambiguous
      {"", ""},
  };
  for (const auto& r : rows) {
    std::string text = r.in;
    EXPECT_TRUE(fixAmbiguousByPattern(text)) << r.in;
    EXPECT_EQ(text, r.out) << r.in;
  }
}

TEST(IOrOne, FranceDecidesFromTheNeighbours) {
  const struct {
    std::string in, out;
  } rows[] = {
      {"51T23", "5IT23"}, {"12I34", "12134"}, {"1IT", "1IT"},     {"5IIT9", "51IT9"},
      {"I23", "I23"},     {"AB1", "AB1"},     {"3IT4A", "31T4A"}, {"AI", "AI"},
      {"A1T", "A1T"},     {"9IT", "9IT"},     {"91T", "9IT"},     {"A1B", "A1B"},
  };
  for (const auto& r : rows) {
    std::string text = r.in;
    EXPECT_TRUE(resolveIOrOne(text)) << r.in;
    EXPECT_EQ(text, r.out) << r.in;
  }
}

}  // namespace
