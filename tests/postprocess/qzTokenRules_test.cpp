// The Thai province and Bangladesh region rules: every token becomes its name in the text and
// the state, and nothing else changes.
#include "postprocess/qzTokenRules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "common/qzUtilities.h"
#include "postprocess/qzPostProcess.h"
#include "postprocess/qzTokenTableData.h"

namespace {

// One row of a table as printed: row number, token glyph, name and (Bangladesh) state.
struct QzDisplayedTokenRow {
  // Counts from 1 in table order: thai() and bangla() below reach row n at index n - 1.
  int row;
  const char* token;
  const char* name;
  // Null where the table prints no separate state; stateOf then falls back to name.
  const char* state;
};
#include "qzTokenTableDisplay.inc"

using Rule = bool (*)(std::string&, std::string&, std::string&);

// Ties a rule to the table it is checked against and to the country code it writes when it finds a
// token.
struct Country {
  const char* name;
  Rule rule;
  const QzDisplayedTokenRow* rows;
  // Given by hand in kCountries and used as the bound for indexing rows, so it has to follow any
  // change in the length of the .inc tables.
  size_t rowCount;
  const char* code;
};

// The counts 77 and 66 appear again in TablesAreSortedByDistinctTokens for the rules' own tables,
// so a row added to a table means changing both places.
const Country kCountries[] = {
    {"thailand", thaiProvinceRule, kThaiDisplayed, 77, "THA"},
    {"bangladesh", bangladeshRegionRule, kBangladeshDisplayed, 66, "BGD"},
};

// The row whose printed name the token stands for: state is the name (Thailand) or the Latin
// name (Bangladesh).
std::string stateOf(const QzDisplayedTokenRow& row) {
  return row.state != nullptr ? row.state : row.name;
}

// Feeds each token alone to its rule. The placeholders "XX" and "YY" make sure that country and
// state are really written. The second call runs on the finished name and must change nothing,
// which would fail if a printed name itself contained a character that is a token.
TEST(TokenRules, EveryRowRoundTripsToItsPrintedName) {
  for (const Country& c : kCountries) {
    for (size_t i = 0; i < c.rowCount; ++i) {
      const QzDisplayedTokenRow& row = c.rows[i];
      const std::string where = std::string(c.name) + " row " + std::to_string(row.row);
      std::string text = row.token, country = "XX", state = "YY";
      EXPECT_TRUE(c.rule(text, country, state)) << where;
      EXPECT_EQ(text, row.name) << where;
      EXPECT_EQ(state, stateOf(row)) << where;
      EXPECT_EQ(country, c.code) << where;
      const std::string again[3] = {text, country, state};
      c.rule(text, country, state);
      EXPECT_EQ(text, again[0]) << where << ": second call";
      EXPECT_EQ(country, again[1]) << where << ": second call";
      EXPECT_EQ(state, again[2]) << where << ": second call";
    }
  }
}

// A strict less-than between neighbours proves two things at once: the entries are in ascending
// order and no token occurs twice. The loop starts at 1 because each entry is compared with the
// one before it.
TEST(TokenRules, TablesAreSortedByDistinctTokens) {
  const struct {
    const char* name;
    const QzTokenName* rows;
    size_t count;
  } tables[] = {{"thailand", kThaiProvinces, 77}, {"bangladesh", kBangladeshRegions, 66}};
  for (const auto& t : tables) {
    for (size_t i = 1; i < t.count; ++i) {
      EXPECT_LT(t.rows[i - 1].token, t.rows[i].token) << t.name << " entry " << i;
    }
  }
}

// Every code point of the Basic Multilingual Plane that is not a printed token leaves the three
// strings alone; the printed tokens are exactly the ones the rule replaces.
TEST(TokenRules, OnlyPrintedTokensAreReplaced) {
  for (const Country& c : kCountries) {
    std::set<std::string> tokens;
    for (size_t i = 0; i < c.rowCount; ++i) tokens.insert(c.rows[i].token);
    // A repeated token would shrink the set, and the count of replaced code points at the end
    // could then no longer reach rowCount.
    ASSERT_EQ(tokens.size(), c.rowCount) << c.name;
    size_t replaced = 0;
    for (char32_t cp = 1; cp <= 0xFFFF; ++cp) {
      // Surrogates are not characters of their own and have no valid UTF-8 form, so they cannot
      // stand in a text.
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      const std::string in = codePointToUtf8(cp);
      std::string text = in, country = "LAO", state = "X";
      c.rule(text, country, state);
      // Tokens are just counted here; what they turn into is checked by
      // EveryRowRoundTripsToItsPrintedName.
      if (tokens.count(in) != 0) {
        ++replaced;
        continue;
      }
      ASSERT_EQ(text, in) << c.name << " U+" << std::hex << static_cast<uint32_t>(cp);
      ASSERT_EQ(country, "LAO") << c.name << " U+" << std::hex << static_cast<uint32_t>(cp);
      ASSERT_EQ(state, "X") << c.name << " U+" << std::hex << static_cast<uint32_t>(cp);
    }
    // Equality also shows that each printed token is a single code point of this range: a token of
    // two characters would never match an input of the loop and the count would fall short.
    EXPECT_EQ(replaced, c.rowCount) << c.name;
  }
}

// The rules return true even when they replace nothing, so the return value does not tell whether
// a token was found. Country and state then keep what the caller had in them.
TEST(TokenRules, NonTokensNamedByTheDocumentation) {
  const struct {
    Rule rule;
    std::string text;
  } rows[] = {
      {thaiProvinceRule, ""},
      {thaiProvinceRule, "AB1234XYZ0"},
      {thaiProvinceRule, "\u0E01\u0E02\u0E4C\u0E2E"},
      {bangladeshRegionRule, ""},
      {bangladeshRegionRule, "\u0997\u09E7\u09E8\u0995\u09EF"},
      {bangladeshRegionRule, "\u042A\u042B\u042C"},
  };
  for (const auto& r : rows) {
    std::string text = r.text, country = "LAO", state = "X";
    EXPECT_TRUE(r.rule(text, country, state)) << r.text;
    EXPECT_EQ(text, r.text);
    EXPECT_EQ(country, "LAO") << r.text;
    EXPECT_EQ(state, "X") << r.text;
  }
}

// Takes the printed row number, from 1 to 77; there is no range check, and 0 would read before the
// table.
const QzDisplayedTokenRow& thai(int row) { return kThaiDisplayed[row - 1]; }
const QzDisplayedTokenRow& bangla(int row) { return kBangladeshDisplayed[row - 1]; }

// The record after postProcessByCountry with the rules of country at sub-mode 0.
std::unique_ptr<QZ_LPR_LPInfoEx> dispatch(int32_t country, const std::string& text,
                                          const std::string& code, const std::string& state) {
  auto record = std::make_unique<QZ_LPR_LPInfoEx>();
  // Non-zero filler over the whole record, so the zeros that expectField wants after each text
  // must have been written and are not left over from make_unique.
  std::memset(record.get(), 0x5A, sizeof(QZ_LPR_LPInfoEx));
  copyTextField(record->text, sizeof(record->text), text);
  copyTextField(record->country, sizeof(record->country), code);
  copyTextField(record->state, sizeof(record->state), state);
  auto params = std::make_unique<QZ_LPR_EngineParams>();
  params->configuration.country = country;
  QzCountryRules rules;
  rules.country = country;
  EXPECT_TRUE(postProcessByCountry(*params, *record, &rules, 0));
  return record;
}

// The field holds exactly value, then zeros.
void expectField(const char* field, size_t size, const std::string& value,
                 const std::string& where) {
  // Strictly less, so at least one terminating zero has to fit. It also keeps the reads below
  // inside the field, since size - value.size() is unsigned and would wrap for a longer value.
  ASSERT_LT(value.size(), size) << where;
  EXPECT_EQ(std::string(field, value.size()), value) << where;
  EXPECT_EQ(std::string(field + value.size(), size - value.size()),
            std::string(size - value.size(), '\0'))
      << where << ": zeros after the text";
}

// Runs the rules through postProcessByCountry, with country 33 for Thailand and 47 for Bangladesh.
// With several tokens the last one in the text names the state: "12" becomes the names of rows 28
// and 29, and the state is that of row 29, Serajganj. Without a token the code "LAO" and state "X"
// come back as they went in.
TEST(TokenRules, WorkedExamplesThroughTheDispatch) {
  const std::string thaiStart = "1\u0E01\u0E02234";
  const std::string bengaliTail = "\u0997\u09E7\u09E7\u09E8\u09E8\u09E8\u09E8";
  const struct {
    const char* name;
    int32_t country;
    std::string text, code, state;
    std::string wantText, wantCode, wantState;
  } rows[] = {
      {"thai token at the end", 33, thaiStart + "\u0410", "LAO", "X", thaiStart + thai(1).name,
       "THA", thai(1).name},
      {"thai hiragana between digits", 33, "1\u30662", "LAO", "X",
       std::string("1") + thai(34).name + "2", "THA", thai(34).name},
      {"two thai tokens, the later names the state", 33, "\u0411\u3055", "LAO", "X",
       std::string(thai(2).name) + thai(27).name, "THA", thai(27).name},
      {"the same thai token twice", 33, "\u04231\u0423", "LAO", "X",
       std::string(thai(21).name) + "1" + thai(21).name, "THA", thai(21).name},
      {"thai without a token", 33, thaiStart, "LAO", "X", thaiStart, "LAO", "X"},
      {"bengali letter and digits after a token", 47, "A" + bengaliTail, "LAO", "X",
       bangla(1).name + bengaliTail, "BGD", "Dhaka"},
      {"two digit tokens", 47, "12", "LAO", "X", std::string(bangla(28).name) + bangla(29).name,
       "BGD", "Serajganj"},
      {"cyrillic token", 47, "\u0410", "LAO", "X", bangla(38).name, "BGD", "Cox`sBazar"},
      {"the same bengali token twice", 47, "\u0423\u09E7\u0423", "LAO", "X",
       std::string(bangla(57).name) + "\u09E7" + bangla(57).name, "BGD", "Bhola"},
      {"bengali without a token", 47, bengaliTail + "\u042A", "LAO", "X", bengaliTail + "\u042A",
       "LAO", "X"},
  };
  for (const auto& r : rows) {
    const auto record = dispatch(r.country, r.text, r.code, r.state);
    expectField(record->text, sizeof(record->text), r.wantText, r.name);
    expectField(record->country, sizeof(record->country), r.wantCode, r.name);
    expectField(record->state, sizeof(record->state), r.wantState, r.name);
  }
}

// Each token lengthens the text by tens of bytes; the record keeps 159 bytes at most, cut before
// the character that does not fit whole.
TEST(TokenRules, LongResultsAreCutAtTheLastWholeCharacter) {
  // Thai: "1" and five names of 39 bytes give 1 + 5 * 39 = 196 bytes. 157 bytes are kept, as
  // another three-byte character would end at 160, past the limit of 159. Bangladesh: two bytes
  // for the first letter and six names of 30 bytes give 182, and 158 are kept because 161 would be
  // too long.
  const struct {
    const char* name;
    int32_t country;
    std::string text;
    size_t fullBytes, storedBytes;
  } rows[] = {
      {"thai: 1 and five tokens", 33, "1\u0410\u0410\u0410\u0410\u0410", 196, 157},
      {"bangladesh: a non-token and six tokens", 47, "\u042ABBBBBB", 182, 158},
  };
  for (const auto& r : rows) {
    // Calling the rule directly gives the uncut text; the record must hold a prefix of exactly
    // this.
    std::string full = r.text, country, state;
    (r.country == 33 ? thaiProvinceRule : bangladeshRegionRule)(full, country, state);
    ASSERT_EQ(full.size(), r.fullBytes) << r.name;
    const auto record = dispatch(r.country, r.text, "", "");
    expectField(record->text, sizeof(record->text), full.substr(0, r.storedBytes), r.name);
  }
}

// The text ends in a lead byte without its continuation byte, but starts with U+0410, a token for
// both countries. That the strings stay as they were shows that a rule must not write any result
// before the whole text has been decoded.
TEST(TokenRules, InvalidUtf8ChangesNothing) {
  for (const Rule rule : {thaiProvinceRule, bangladeshRegionRule}) {
    std::string text = "\u0410B\xD9", country = "LAO", state = "X";
    EXPECT_THROW(rule(text, country, state), std::out_of_range);
    EXPECT_EQ(text, "\u0410B\xD9");
    EXPECT_EQ(country, "LAO");
    EXPECT_EQ(state, "X");
  }
}

}  // namespace
