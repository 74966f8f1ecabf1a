/*
 * Exercises the country registry and the multi-country mode logic built on it. The registry rows
 * are checked first, since the lookups by text and by id depend on them. The later tests feed
 * pairs of country and Reserved1 to the functions that decide which mode applies, which character
 * range it has and which slot a plate country gets, and then check the mode tables themselves.
 * Output arguments are preset to values no successful call would give, so the failing rows also
 * show that nothing was written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <tuple>

#include "countries/qzCountryRegistry.h"

namespace {

TEST(CountryRegistry, RowsHoldTheInvariantsTheExportsRelyOn) {
  const QzCountryRegistry& registry = countryRegistry();
  // Together with the loop finding each id from 0 to 58, a size of 59 proves that the ids are
  // dense and that there is no other one.
  ASSERT_EQ(registry.size(), 59u);
  std::set<std::string> codes, names;
  size_t longestCode = 0, longestName = 0;
  for (int32_t id = 0; id < 59; ++id) {
    SCOPED_TRACE("id " + std::to_string(id));
    ASSERT_EQ(registry.count(id), 1u);
    const QzCountryInfo& info = registry.at(id);
    EXPECT_TRUE(codes.insert(info.code).second) << "repeated code " << info.code;
    EXPECT_TRUE(names.insert(info.name).second) << "repeated name " << info.name;
    EXPECT_LE(info.minChars, info.maxChars);
    longestCode = std::max(longestCode, info.code.size());
    longestName = std::max(longestName, info.name.size());
  }
  // No name equals the code of another row (USA and KUBR are both of one row).
  for (const auto& [id, info] : registry) {
    for (const auto& [otherId, other] : registry) {
      if (id != otherId) {
        EXPECT_NE(info.name, other.code) << id << " vs " << otherId;
      }
    }
  }
  // The country-string export copies into host buffers of 7 and 18 bytes.
  EXPECT_EQ(longestCode, 6u);
  // MALSIN and MalaysiaSingapore, both of row 18, reach these lengths. With a terminating null
  // they fill the two buffers exactly, so a code or name one character longer would not fit.
  EXPECT_EQ(longestName, 17u);
  EXPECT_EQ(registry.count(59), 0u);
}

TEST(CountryRegistry, FindCountryIdIsExactAndKeepsTheIdOnFailure) {
  struct Case {
    const char* text;
    // Zero compares the text with the name, any other value tried here with the code. ME is found
    // with 1 but not with 0, because row 28 is named MiddleEast, and MALSIN is found with 5.
    int32_t byCode;
    int32_t status;
    int32_t id;  // expected id after the call (preset 77)
  } const cases[] = {
      {"USA", 0, 0, 2},         {"USA", 1, 0, 2},
      {"KUBR", 0, 0, 30},       {"KUBR", 1, 0, 30},
      {"ME", 1, 0, 28},         {"ME", 0, -10, 77},
      {"MiddleEast", 0, 0, 28}, {"IND", 0, -10, 77},
      {"India", 1, -10, 77},    {"usa", 1, -10, 77},
      {"IND ", 1, -10, 77},     {"IN", 1, -10, 77},
      {"", 0, -10, 77},         {"", 1, -10, 77},
      {"MALSIN", 5, 0, 18},     {"MalaysiaSingapore", 0, 0, 18},
      {"Generic", 0, 0, 0},     {"Hungary", 0, 0, 58},
      {nullptr, 0, -10, 77},    {nullptr, 1, -10, 77},
  };
  for (const Case& c : cases) {
    const std::string row =
        std::string(c.text ? c.text : "(null)") + " byCode " + std::to_string(c.byCode);
    int32_t id = 77;
    EXPECT_EQ(findCountryId(c.text, c.byCode, &id), c.status) << row;
    EXPECT_EQ(id, c.id) << row;
  }
  // A missing output pointer gives -2 even though USA exists. Null text, in contrast, gives -10
  // like any text that matches no row.
  EXPECT_EQ(findCountryId("USA", 1, nullptr), -2);
}

TEST(CountryRegistry, GetCountryStrings) {
  struct Case {
    int32_t id;
    int32_t status;
    const char* code;
    const char* name;
  } const cases[] = {
      {18, 0, "MALSIN", "MalaysiaSingapore"},
      {28, 0, "ME", "MiddleEast"},
      {0, 0, "GEN", "Generic"},
      {20, 0, "ARE", "UAE"},
      {59, -10, "keep", "keep"},
      {-1, -10, "keep", "keep"},
  };
  for (const Case& c : cases) {
    // Ids 59 and -1 lie just outside the range on either side, and both strings must survive those
    // calls unchanged.
    std::string code = "keep", name = "keep";
    EXPECT_EQ(getCountryStrings(c.id, code, name), c.status) << "id " << c.id;
    EXPECT_EQ(code, c.code) << "id " << c.id;
    EXPECT_EQ(name, c.name) << "id " << c.id;
  }
}

TEST(CountryRegistry, DefaultMinMaxCharsFoldsTheGulfModesOnly) {
  struct Case {
    // The four Gulf mode pairs share the range 1 to 14: country 20 gives 1 to 14 with Reserved1 7,
    // but 1 to 7 with 0. Country 32 with 7 is not a Gulf mode and gives 7 to 12. Reserved1 itself
    // is bounded too: 8 is accepted for country 33, while 9 and -1 fail with -10 for the valid
    // country 20.
    int32_t country, reserved1, status, min, max;
  } const cases[] = {
      {44, 0, 0, 4, 4},     {33, 8, 0, 6, 22},    {47, 0, 0, 5, 23},     {20, 7, 0, 1, 14},
      {35, 7, 0, 1, 14},    {32, 3, 0, 1, 14},    {52, 1, 0, 1, 14},     {20, 0, 0, 1, 7},
      {32, 7, 0, 7, 12},    {52, 3, 0, 1, 7},     {5, 3, 0, 5, 10},      {14, 1, 0, 5, 10},
      {33, 3, 0, 6, 22},    {20, 9, -10, -7, -7}, {20, -1, -10, -7, -7}, {59, 0, -10, -7, -7},
      {-3, 7, -10, -7, -7},
  };
  for (const Case& c : cases) {
    int32_t lo = -7, hi = -7;
    const std::string row = std::to_string(c.country) + "/" + std::to_string(c.reserved1);
    EXPECT_EQ(getDefaultMinMaxChars(c.country, c.reserved1, &lo, &hi), c.status) << row;
    EXPECT_EQ(lo, c.min) << row;
    EXPECT_EQ(hi, c.max) << row;
  }
  int32_t lo = -7;
  // One null pointer is enough for -2, and the valid pointer beside it must not be written either,
  // so a caller never gets half a range.
  EXPECT_EQ(getDefaultMinMaxChars(1, 0, &lo, nullptr), -2);
  EXPECT_EQ(lo, -7);
}

TEST(CountryRegistry, MultiCountrySlotOfEveryMode) {
  struct Case {
    // The first two fields select the mode and plate is the country to place in it. The same plate
    // country can move between modes: 35 is slot 1 under 20/7 but slot 0 under 35/7. Several can
    // also share a slot, as 28 and 51 do with slot 2 under 20/7. Pairs that select no mode give
    // slot 0.
    int32_t country, reserved1, plate, status, slot;
  } const cases[] = {
      // UaeMultiMode
      {20, 7, 20, 0, 0},
      {20, 7, 35, 0, 1},
      {20, 7, 28, 0, 2},
      {20, 7, 32, 0, 3},
      {20, 7, 36, 0, 4},
      {20, 7, 51, 0, 2},
      // SaudiMultiMode
      {35, 7, 35, 0, 0},
      {35, 7, 20, 0, 1},
      {35, 7, 36, 0, 4},
      {35, 7, 1, 0, 2},
      // QatarMultiMode
      {32, 3, 32, 0, 0},
      {32, 3, 35, 0, 3},
      {32, 3, 52, 0, 2},
      // KuwaitMultiMode
      {52, 1, 52, 0, 0},
      {52, 1, 28, 0, 3},
      {52, 1, 36, 0, 5},
      {52, 1, 51, 0, 3},
      // EuropeanMultiMode
      {14, 1, 3, 0, 0},
      {14, 1, 14, 0, 1},
      {14, 1, 17, 0, 1},
      {57, 1, 3, 0, 0},
      {58, 1, 3, 0, 0},
      {3, 1, 14, 0, 0},
      // ChinaRegionMultiMode
      {5, 3, 53, 0, 0},
      {5, 3, 5, 0, 1},
      {5, 3, 54, 0, 2},
      {5, 3, 20, 0, 0},
      {54, 3, 5, 0, 1},
      // ThailandMultiMode
      {33, 3, 18, 0, 1},
      {33, 3, 33, 0, 0},
      {33, 3, 1, 0, 0},
      // single-country configurations
      {20, 0, 35, 0, 0},
      {33, 1, 18, 0, 0},
      {14, 3, 3, 0, 0},
      // plate country that is no row
      {20, 7, 59, -10, 9},
      {1, 0, 59, -10, 9},
      {14, 1, -1, -10, 9},
  };
  for (const Case& c : cases) {
    QZ_LPR_Configuration config;
    // Zeroing gives the fields this test does not set a defined value before the structure is
    // passed on.
    std::memset(&config, 0, sizeof(config));
    config.country = c.country;
    config.Reserved1 = c.reserved1;
    int32_t slot = 9;
    const std::string row = std::to_string(c.country) + "/" + std::to_string(c.reserved1) +
                            " plate " + std::to_string(c.plate);
    // The plate country must be a registry row even when no mode is active: 1/0 with plate 59
    // still gives -10 and leaves slot at 9.
    EXPECT_EQ(getMultiCountrySlot(config, c.plate, &slot), c.status) << row;
    EXPECT_EQ(slot, c.slot) << row;
  }
}

TEST(CountryRegistry, ModePredicates) {
  struct Case {
    // A mode needs both values to fit: 3/32 is the Qatar mode, 7/32 is none. These predicates take
    // reserved1 before country, and as both are plain integers, swapped arguments would still
    // compile.
    int32_t reserved1, country;
    bool qatar, saudi, kuwait, chinaRegion, gulf;
  } const cases[] = {
      {7, 20, false, false, false, false, true},  {3, 20, false, false, false, false, false},
      {7, 35, false, true, false, false, true},   {3, 32, true, false, false, false, true},
      {7, 32, false, false, false, false, false}, {1, 52, false, false, true, false, true},
      {3, 52, false, false, false, false, false}, {3, 5, false, false, false, true, false},
      {3, 53, false, false, false, true, false},  {3, 54, false, false, false, true, false},
      {1, 54, false, false, false, false, false}, {0, 20, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const std::string row = std::to_string(c.reserved1) + "/" + std::to_string(c.country);
    EXPECT_EQ(isQatarMultiMode(c.reserved1, c.country), c.qatar) << row;
    EXPECT_EQ(isSaudiMultiMode(c.reserved1, c.country), c.saudi) << row;
    EXPECT_EQ(isKuwaitMultiMode(c.reserved1, c.country), c.kuwait) << row;
    EXPECT_EQ(isChinaRegionMultiMode(c.reserved1, c.country), c.chinaRegion) << row;
    EXPECT_EQ(isGulfMultiMode(c.reserved1, c.country), c.gulf) << row;
  }
}

TEST(CountryRegistry, EuropeanModeAndTextStatePredicates) {
  // The European mode: one of its 17 members at sub-mode 1 (Europe 3 and Hungary 58 are not).
  const std::tuple<int32_t, int32_t, bool> european[] = {
      {1, 13, true}, {1, 57, true}, {0, 13, false}, {3, 13, false}, {1, 3, false}, {1, 58, false},
  };
  for (const auto& [reserved1, country, expected] : european) {
    EXPECT_EQ(isEuropeanMultiMode(reserved1, country), expected) << reserved1 << "/" << country;
  }
  // Countries 53 and 54 depend on the sub-mode: 53/3 is true, while 53/0 and 54/1 are false. Here
  // the country comes first, the reverse of the mode predicates.
  const std::tuple<int32_t, int32_t, bool> textState[] = {
      {5, 0, true},   {33, 0, true},  {51, 7, true},  {53, 3, true}, {54, 3, true},
      {53, 0, false}, {54, 1, false}, {20, 3, false}, {0, 0, false},
  };
  for (const auto& [country, subMode, expected] : textState) {
    EXPECT_EQ(isTextStateCountry(country, subMode), expected)
        << "country " << country << " sub-mode " << subMode;
  }
}

TEST(CountryRegistry, ModeTablesNameRegistryCountriesAndDoNotOverlap) {
  // Number of distinct slots for each mode, in the order of kMultiCountryModes, so reordering that
  // table means reordering this list.
  const int32_t slotCounts[] = {5, 5, 5, 6, 2, 3, 2};
  ASSERT_EQ(kMultiCountryModes.size(), 7u);
  // A pair of country and Reserved1 may appear in one mode only, otherwise a configuration would
  // match two modes at once.
  std::set<std::pair<int32_t, int32_t>> selectors;
  for (size_t m = 0; m < kMultiCountryModes.size(); ++m) {
    const QzMultiCountryMode& mode = kMultiCountryModes[m];
    // The set starts with otherSlot because no listed country has to map to it, and countries that
    // share a slot count once.
    std::set<int32_t> slots = {mode.otherSlot};
    for (const auto& [country, slot] : mode.slots) {
      EXPECT_EQ(countryRegistry().count(country), 1u) << mode.name;
      slots.insert(slot);
    }
    EXPECT_EQ(static_cast<int32_t>(slots.size()), slotCounts[m]) << mode.name;
    for (int32_t country : mode.configuredCountries) {
      EXPECT_TRUE(selectors.insert({country, mode.reserved1}).second) << mode.name;
    }
  }
  EXPECT_EQ(kEuropeanModeCountries.size(), 17u);
  for (const auto* members : {&kGulfMultiMembers, &kKuwaitMultiMembers, &kHongKongMultiMembers,
                              &kMacauMultiMembers, &kChinaMultiMembers, &kThailandMultiMembers}) {
    for (int32_t id : *members) EXPECT_EQ(countryRegistry().count(id), 1u) << id;
  }
}

TEST(CountryRegistry, SubCountriesAndArabicIndicDigits) {
  const QzSubCountryTable& table = subCountryTable();
  ASSERT_EQ(table.size(), 10u);
  // These ids are separate from the registry's: Kuwait is 3 here but 52 there.
  EXPECT_EQ(table.at(3).code, "KWT");
  EXPECT_EQ(table.at(3).name, "Kuwait");
  EXPECT_EQ(table.at(9).name, "Singapore");
  ASSERT_EQ(kArabicIndicDigits.size(), 10u);
  // ASCII digits start at 0x30 and Arabic-Indic digits at U+0660, so each pair is 0x660 - 0x30 =
  // 0x630 apart.
  for (const auto& [ascii, arabic] : kArabicIndicDigits) EXPECT_EQ(arabic - ascii, 0x630);
}

}  // namespace
