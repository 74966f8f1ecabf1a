// The choice of the per-country text rule, the rules that live in the dispatch (Great Britain's
// sub-mode 3, Italy) and the write-back of the record's strings.
#include "postprocess/qzPostProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/qzUtilities.h"

namespace {

// A record whose bytes are all 0x5A except the four strings, each NUL-terminated, so that a
// field written back shows as zeros after its text and an untouched one keeps the 0x5A tail.
std::unique_ptr<QZ_LPR_LPInfoEx> makeRecord(const std::string& text, const std::string& country,
                                            const std::string& state, const std::string& type) {
  auto record = std::make_unique<QZ_LPR_LPInfoEx>();
  // The fill gives every byte a known value, so two records built from the same strings can be
  // compared whole with memcmp.
  std::memset(record.get(), 0x5A, sizeof(QZ_LPR_LPInfoEx));
  const auto put = [](char* field, const std::string& value) {
    // Copies the terminating NUL too and checks no size, so a value must be shorter than its
    // field. The random test therefore stops at 159 bytes for the text and 127 for the others.
    std::memcpy(field, value.c_str(), value.size() + 1);
  };
  put(record->text, text);
  put(record->country, country);
  put(record->state, state);
  put(record->type, type);
  return record;
}

std::unique_ptr<QZ_LPR_EngineParams> paramsFor(int32_t configuredCountry) {
  auto params = std::make_unique<QZ_LPR_EngineParams>();
  params->configuration.country = configuredCountry;
  return params;
}

// The sub-mode set here is separate from the one passed to postProcessByCountry. The Saudi and
// Egyptian choice follows this one, while Great Britain's sub-mode 3 follows the argument, so
// tests can set the two apart.
QzCountryRules rulesFor(int32_t country, int32_t settingsSubMode,
                        std::vector<std::string> words = {}) {
  QzCountryRules rules;
  rules.country = country;
  rules.settings.reserved1 = settingsSubMode;
  rules.nonPlateWords = std::move(words);
  return rules;
}

const std::string kEuro = "\u20AC";

std::string repeat(const std::string& piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(PostProcessDispatch, NullRulesKeepTheRecordUntouched) {
  // Without any NUL, a string read from this record would run past its field, so the null check
  // has to come before the fields are touched.
  auto record = std::make_unique<QZ_LPR_LPInfoEx>();
  std::memset(record.get(), 0xA5, sizeof(QZ_LPR_LPInfoEx));  // no NUL anywhere
  const QZ_LPR_LPInfoEx before = *record;
  EXPECT_TRUE(postProcessByCountry(*paramsFor(35), *record, nullptr, 7));
  EXPECT_EQ(std::memcmp(record.get(), &before, sizeof(before)), 0);
}

// Each row runs one record through the dispatch and compares the whole struct afterwards, so a
// wrong rule, a missing write and a stray write all fail.
TEST(PostProcessDispatch, ChoosesTheRuleAndWritesBackOnlyItsStrings) {
  // One input gives different texts under the two rules: the Egyptian rule rebuilds the Latin
  // half, the Saudi rule the Arabic one. The output alone tells which rule ran, and an unchanged
  // text means neither did.
  const std::string egyptIn = "XYZ\u0631\u0645\u0644";
  const std::string egyptOut = "LMR\u0631\u0645\u0644";
  const std::string saudiOut = "XYZ\u0645\u0635";
  // Also serves as a key below: the row with this text is the one that gets a word list.
  const std::string india = "POLICE";
  // The four numbers go, in order, to the rules' country, the rules' sub-mode, the configured
  // country and the sub-mode argument.
  struct Row {
    const char* name;
    int32_t rulesCountry, settingsSubMode, configured, subMode;
    std::string text, country, state, type;
    bool keep;
    std::string wantText, wantCountry, wantState, wantType;
    const char* written;  // besides the text: c country code, s state, y type
  };
  // The two cutting rows work out as follows. 53 euro signs take 159 bytes and grow to 53 x 4 =
  // 212, so 39 whole GDIF and GDI remain. 38 euro signs and 22 two-byte letters grow to 152 + 44 =
  // 196 bytes; 7 bytes are left after the GDIF part, which hold three letters, and the text ends
  // at 158 bytes because half a letter is not kept.
  const Row rows[] = {
      {"saudi mode, EGY runs the egypt rule", 35, 7, 35, 7, egyptIn, "EGY", "S", "T", true,
       egyptOut, "EGY", "S", "T", ""},
      {"saudi mode, SAU runs the saudi rule", 35, 7, 35, 7, egyptIn, "SAU", "S", "T", true,
       saudiOut, "SAU", "S", "T", ""},
      {"saudi mode, ARE runs nothing", 35, 7, 35, 7, egyptIn, "ARE", "S", "T", true, egyptIn, "ARE",
       "S", "T", ""},
      {"qatar mode, QAT runs nothing", 32, 3, 32, 3, egyptIn, "QAT", "S", "T", true, egyptIn, "QAT",
       "S", "T", ""},
      {"saudi outside the modes runs the saudi rule on EGY", 35, 0, 35, 0, egyptIn, "EGY", "S", "T",
       true, saudiOut, "EGY", "S", "T", ""},
      {"the mode follows the rules' sub-mode, not the argument", 35, 7, 35, 0, egyptIn, "EGY", "S",
       "T", true, egyptOut, "EGY", "S", "T", ""},
      {"an argument of 7 alone is no mode", 35, 0, 35, 7, egyptIn, "EGY", "S", "T", true, saudiOut,
       "EGY", "S", "T", ""},
      {"the mode follows the configured country", 36, 7, 35, 7, egyptIn, "SAU", "S", "T", true,
       saudiOut, "SAU", "S", "T", ""},
      {"a country code of four bytes is not SAU", 35, 7, 35, 7, egyptIn, "SAUX", "S", "T", true,
       egyptIn, "SAUX", "S", "T", ""},
      {"egypt", 36, 0, 36, 0, egyptIn, "X", "S", "T", true, egyptOut, "X", "S", "T", ""},
      {"india without words keeps seven digits", 1, 0, 1, 0, "1234567", "IND", "S", "T", true,
       "1234567", "IND", "S", "T", ""},
      {"great britain, sub-mode 0", 13, 0, 13, 0, "IO12ABC", "GBR", "S", "T", true, "1O12ABC",
       "GBR", "S", "T", ""},
      {"great britain, sub-mode 3", 13, 3, 13, 3, "IO12ABC", "GBR", "S", "T", true, "1012ABC",
       "GBR", "S", "T", ""},
      {"great britain, sub-mode 3 turns Q into 0", 13, 0, 13, 3, "IO12AQC", "GBR", "S", "T", true,
       "1012A0C", "GBR", "S", "T", ""},
      {"italy, one euro sign", 39, 0, 39, 0, "AB" + kEuro + "12", "ITA", "S", "T", true, "ABGDIF12",
       "ITA", "S", "T", ""},
      {"italy, two euro signs", 39, 0, 39, 0, kEuro + kEuro, "ITA", "S", "T", true, "GDIFGDIF",
       "ITA", "S", "T", ""},
      {"italy, no euro sign", 39, 0, 39, 0, "AB12", "ITA", "S", "T", true, "AB12", "ITA", "S", "T",
       ""},
      {"rules 0 with CHN run the china rule", 0, 0, 0, 0, "\u7CA4B12345", "CHN", "S", "T", true,
       "\u7CA4B12345", "CHN", "Guangdong", "T", "s"},
      {"rules 0 with CHN and no province", 0, 0, 0, 0, "AB12345", "CHN", "S", "T", true, "AB12345",
       "CHN", "NA", "T", "s"},
      {"rules 0 with another code", 0, 0, 0, 0, "\u7CA4B12345", "CN", "S", "T", true,
       "\u7CA4B12345", "CN", "S", "T", ""},
      {"china, a shrinking state leaves zeros", 5, 0, 5, 0, "\u5180A12345", "CHN", "Heilongjiang",
       "T", true, "\u5180A12345", "CHN", "Hebei", "T", "s"},
      {"taiwan", 6, 0, 6, 0, "\u8ECD1234", "TWN", "S", "OLD", true, "\u8ECD1234", "TWN", "S",
       "TWN_ARMY", "y"},
      {"germany", 14, 0, 14, 0, "M1234", "DEU", "DE_M1", "T", true, "M1234", "DEU", "DE_M", "T",
       "s"},
      {"france", 17, 0, 17, 0, "51T23", "FRA", "S", "T", true, "5IT23", "FRA", "S", "T", ""},
      {"iraq", 51, 0, 51, 0, "12A3456", "IRQ", "XX", "T", true, "12A3456", "IRQ", "12", "T", "s"},
      {"india drops a listed word and still writes the text", 1, 0, 1, 0, india, "IND", "S", "T",
       false, india, "IND", "S", "T", ""},
      {"a text grown past 159 bytes is cut to 159", 39, 0, 39, 0, repeat(kEuro, 53), "ITA", "S",
       "T", true, repeat("GDIF", 39) + "GDI", "ITA", "S", "T", ""},
      {"the cut falls before a whole character", 39, 0, 39, 0,
       repeat(kEuro, 38) + repeat("\u00E9", 22), "ITA", "S", "T", true,
       repeat("GDIF", 38) + repeat("\u00E9", 3), "ITA", "S", "T", ""},
  };
  for (const Row& r : rows) {
    // Only the POLICE row gets a word. The other Indian row has an empty list and expects seven
    // digits to be kept, although the plausibility rule on its own rejects them.
    const QzCountryRules rules =
        rulesFor(r.rulesCountry, r.settingsSubMode,
                 r.rulesCountry == 1 && r.text == india ? std::vector<std::string>{"POLICE"}
                                                        : std::vector<std::string>{});
    auto record = makeRecord(r.text, r.country, r.state, r.type);
    // What the record must hold afterwards: the written fields zero after their new text,
    // every other byte as it was.
    auto want = makeRecord(r.text, r.country, r.state, r.type);
    // Done for every row: given rules, the dispatch writes the text back even when no rule changes
    // it or the plate is dropped, so the fill after the text turns to zeros.
    copyTextField(want->text, sizeof(want->text), r.wantText);
    const std::string written = r.written;
    if (written.find('c') != std::string::npos) {
      copyTextField(want->country, sizeof(want->country), r.wantCountry);
    }
    if (written.find('s') != std::string::npos) {
      // Going from Heilongjiang to Hebei must clear the rest of the longer name as well, not just
      // place a new NUL.
      copyTextField(want->state, sizeof(want->state), r.wantState);
    }
    if (written.find('y') != std::string::npos) {
      copyTextField(want->type, sizeof(want->type), r.wantType);
    }

    EXPECT_EQ(postProcessByCountry(*paramsFor(r.configured), *record, &rules, r.subMode), r.keep)
        << r.name;
    // The field checks come first because they print readable strings; the memcmp below only says
    // that some byte differs.
    EXPECT_EQ(fieldText(record->text, sizeof(record->text)), r.wantText) << r.name;
    EXPECT_EQ(fieldText(record->country, sizeof(record->country)), r.wantCountry) << r.name;
    EXPECT_EQ(fieldText(record->state, sizeof(record->state)), r.wantState) << r.name;
    EXPECT_EQ(fieldText(record->type, sizeof(record->type)), r.wantType) << r.name;
    EXPECT_EQ(std::memcmp(record.get(), want.get(), sizeof(QZ_LPR_LPInfoEx)), 0)
        << r.name << ": only the rule's strings are written, each zero after its text";
  }
}

TEST(PostProcessDispatch, ARuleThatThrowsLeavesTheRecordByteIdentical) {
  // Ends in a lone lead byte, so decoding it fails with std::out_of_range.
  const std::string invalid = "12A\xD9";
  const struct {
    const char* name;
    int32_t rulesCountry, settingsSubMode;
    std::string text, country, state;
  } rows[] = {
      {"saudi", 35, 0, invalid, "SAU", "S"},
      {"saudi mode, SAU", 35, 7, invalid, "SAU", "S"},
      {"saudi mode, EGY", 35, 7, invalid, "EGY", "S"},
      {"egypt", 36, 0, invalid, "EGY", "S"},
      {"iraq", 51, 0, invalid, "IRQ", "S"},
      {"china", 5, 0, invalid, "CHN", "S"},
      {"taiwan", 6, 0, invalid, "TWN", "S"},
      {"india with words", 1, 0, "AB12345\xD9", "IND", "S"},
      {"germany, state", 14, 0, "M1", "DEU", "DE_\xC3"},
  };
  for (const auto& r : rows) {
    // Every row gets the word list, but it is there for the Indian one. The German row carries its
    // broken bytes in the state, the field that rule works on.
    const QzCountryRules rules = rulesFor(r.rulesCountry, r.settingsSubMode, {"POLICE"});
    auto record = makeRecord(r.text, r.country, r.state, "T");
    const QZ_LPR_LPInfoEx before = *record;
    // The configured country is 35 throughout, so the rows with a rules sub-mode of 7 enter the
    // Saudi mode and the others do not.
    EXPECT_THROW(postProcessByCountry(*paramsFor(35), *record, &rules, 0), std::out_of_range)
        << r.name;
    // Not even the zero fill behind the text may appear, so the rules have to work on copies and
    // all writing has to wait until they return.
    EXPECT_EQ(std::memcmp(record.get(), &before, sizeof(before)), 0) << r.name;
  }
}

// Random valid UTF-8 of up to maxBytes bytes, from the scripts the rules care about.
std::string randomText(std::mt19937& rng, size_t maxBytes) {
  // Each piece is complete UTF-8 of one to four bytes per character, so any chain of them is
  // valid. DE_ and POLICE are there to reach the German prefix and the Indian word list.
  static const std::vector<std::string> pieces = {
      "A",      "I",      "O",      "Q",          "0",      "1",      "7",      "T",
      " ",      "-",      "DE_",    "\u0627",     "\u0628", "\u062D", "\uFEEB", "\u0661",
      "\u0669", "\u20AC", "\u7CA4", "\u8ECD",     "\u0E01", "\u0410", "\u0423", "\u3055",
      "\u0997", "\u09E7", "\u00E9", "\U0001F600", "POLICE"};
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<size_t> length(0, 80);
  std::string text;
  for (size_t n = length(rng); n > 0; --n) {
    const std::string& piece = pieces[pick(rng)];
    // Stops before a piece that does not fit instead of cutting it, since a cut could leave half a
    // character and make the input invalid.
    if (text.size() + piece.size() > maxBytes) break;
    text += piece;
  }
  return text;
}

bool wellFormedField(const char* field, size_t size) {
  // The search is bounded by the field size, and a field without a terminator is rejected before
  // any decoding.
  if (std::memchr(field, 0, size) == nullptr) return false;
  try {
    // The decoded text is not needed; what counts is whether the call throws.
    utf8ToUtf32(fieldText(field, size));
    return true;
  } catch (const std::out_of_range&) {
    return false;
  }
}

// Runs 40 rounds over 18 configurations, 720 records in all. It checks no particular output, only
// that valid input never throws and leaves all four strings terminated and decodable.
TEST(PostProcessDispatch, RandomValidTextsNeverThrowAndStayTerminatedUtf8) {
  QzCountryRules india;
  // Filled once before the loops and copied for each Indian run, so the word data need not be
  // rebuilt.
  fillIndiaPlateData(india);
  // Every rules country at sub-mode 0, Great Britain's sub-mode 3 and the four Gulf modes.
  const struct {
    int32_t country, subMode;
  } configurations[] = {{0, 0},  {1, 0},  {5, 0},  {6, 0},  {13, 0}, {14, 0},
                        {17, 0}, {33, 0}, {35, 0}, {36, 0}, {39, 0}, {47, 0},
                        {51, 0}, {13, 3}, {35, 7}, {20, 7}, {32, 3}, {52, 1}};
  const char* codes[] = {"SAU", "EGY", "CHN", "THA", "BGD", ""};
  std::mt19937 rng(22);
  for (int round = 0; round < 40; ++round) {
    for (const auto& [country, subMode] : configurations) {
      // Fresh rules for every run keep the country and sub-mode of one configuration from reaching
      // the next.
      QzCountryRules rules = country == 1 ? india : QzCountryRules{};
      rules.country = country;
      // The same sub-mode also goes in as the argument below, because the dispatch takes its
      // choices from both places.
      rules.settings.reserved1 = subMode;
      const std::string code =
          round % 4 == 0 ? randomText(rng, 127) : codes[rng() % (sizeof(codes) / sizeof(*codes))];
      auto record =
          makeRecord(randomText(rng, 159), code, randomText(rng, 127), randomText(rng, 127));
      const std::string where = "round " + std::to_string(round) + ", country " +
                                std::to_string(country) + ", sub-mode " + std::to_string(subMode);
      // The return value is ignored, since an Indian text may rightly be dropped.
      EXPECT_NO_THROW(postProcessByCountry(*paramsFor(country), *record, &rules, subMode)) << where;
      // Replacements can lengthen a text beyond its field, so this also catches a cut made inside
      // a character.
      EXPECT_TRUE(wellFormedField(record->text, sizeof(record->text))) << where;
      EXPECT_TRUE(wellFormedField(record->country, sizeof(record->country))) << where;
      EXPECT_TRUE(wellFormedField(record->state, sizeof(record->state))) << where;
      EXPECT_TRUE(wellFormedField(record->type, sizeof(record->type))) << where;
    }
  }
}

}  // namespace
