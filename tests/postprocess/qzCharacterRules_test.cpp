// German district codes, Taiwanese plate types and Chinese provinces from single characters.
#include "postprocess/qzCharacterRules.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "common/qzUtilities.h"
#include "postprocess/qzTextRuleData.h"

namespace {

// Digits after the prefix are dropped, so DE_AB12 becomes DE_AB, but DE_12 stays whole because no
// letter would remain. The prefix is case-sensitive, yet it need not open the string: XDE_1A loses
// its first three bytes and the digit, and the remaining _A follows a fresh DE_.
TEST(CharacterRules, GermanDistrictCode) {
  const struct {
    std::string in, out;
  } rows[] = {
      {"DE_M1", "DE_M"},
      {"DE_AB12", "DE_AB"},
      {"DE_12", "DE_12"},
      {"DE_AB", "DE_AB"},
      {"DE_Other", "DE_Other"},
      {"DE_", "DE_"},
      {"NA", "NA"},
      {"", ""},
      {"DE_1\u00C42", "DE_\u00C4"},
      {"de_M1", "de_M1"},
      {"XDE_1A", "DE__A"},
      {"\U0001F600DE_1A", "DE_DE_A"},
  };
  for (const auto& r : rows) {
    std::string state = r.in;
    EXPECT_TRUE(germanRegionRule(state)) << r.in;
    EXPECT_EQ(state, r.out) << r.in;
  }
}

TEST(CharacterRules, TaiwanPlateType) {
  const struct {
    const char* name;
    std::string text, type;
  } rows[] = {
      {"army", "\u8ECD12345", "TWN_ARMY"},
      {"diplomatic", "\u5916123", "TWN_DIPL"},
      {"latin letter", "AB1234", "TWN_NA"},
      {"digit", "1234AB", "TWN_NA"},
      {"character later in the text", "AB\u8ECD", "TWN_NA"},
      {"empty text keeps the type", "", "OLD_TYPE"},
  };
  for (const auto& r : rows) {
    // A value no rule produces tells a type left alone, as for empty text, from one overwritten
    // with TWN_NA.
    std::string type = "OLD_TYPE";
    EXPECT_TRUE(taiwanPlateTypeRule(r.text, type)) << r.name;
    EXPECT_EQ(type, r.type) << r.name;
  }
}

TEST(CharacterRules, ChinaProvince) {
  const struct {
    const char* name;
    std::string text, state;
  } rows[] = {
      {"guangdong", "\u7CA4B12345", "Guangdong"},
      {"sichuan", "\u5DDDA12345", "Sichuan"},
      {"latin letter", "AB12345", "NA"},
      {"empty text", "", "NA"},
  };
  for (const auto& r : rows) {
    // No row expects this province, so a stale state shows up. Unlike the Taiwanese type, the
    // state becomes NA even for empty text.
    std::string state = "Heilongjiang";
    EXPECT_TRUE(chinaProvinceRule(r.text, state)) << r.name;
    EXPECT_EQ(state, r.state) << r.name;
  }
}

// Every row of both tables, as the first character of a plate, gives its own word; the tables
// hold as many distinct characters as they have rows.
TEST(CharacterRules, EveryRowYieldsItsWord) {
  std::set<char32_t> taiwan;
  for (const QzCharacterWord& row : kTaiwanPlateTypes) {
    std::string type;
    taiwanPlateTypeRule(codePointToUtf8(row.codePoint) + "12345", type);
    // The cast makes the failure message print the code point as a hexadecimal number.
    EXPECT_EQ(type, row.word) << std::hex << static_cast<uint32_t>(row.codePoint);
    taiwan.insert(row.codePoint);
  }
  // A new plate type needs this count raised; a repeated character would leave the set one short.
  EXPECT_EQ(taiwan.size(), 7u);
  std::set<char32_t> china;
  std::set<std::string> provinces;
  for (const QzCharacterWord& row : kChinaProvinces) {
    std::string state;
    chinaProvinceRule(codePointToUtf8(row.codePoint) + "A12345", state);
    EXPECT_EQ(state, row.word) << std::hex << static_cast<uint32_t>(row.codePoint);
    china.insert(row.codePoint);
    provinces.insert(row.word);
  }
  EXPECT_EQ(china.size(), 31u);
  // Distinct names are counted as well, so two characters given the same province by mistake fail
  // here.
  EXPECT_EQ(provinces.size(), 31u);
}

TEST(CharacterRules, InvalidUtf8Throws) {
  std::string value = "old";
  // 0xE7 and 0xE8 each announce three bytes and 0xC3 announces two, so all three inputs end inside
  // a character.
  EXPECT_THROW(chinaProvinceRule("\xE7\xB2", value), std::out_of_range);
  EXPECT_THROW(taiwanPlateTypeRule("\xE8", value), std::out_of_range);
  std::string state = "DE_\xC3";
  EXPECT_THROW(germanRegionRule(state), std::out_of_range);
  // One string served both calls above, so this shows that neither wrote its output before
  // throwing.
  EXPECT_EQ(value, "old");
  EXPECT_EQ(state, "DE_\xC3");
}

}  // namespace
