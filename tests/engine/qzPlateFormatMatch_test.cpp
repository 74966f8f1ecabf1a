// Plate format matching: the window search and cut, the look-alike corrections and the choice of
// candidate, run the way the frame driver runs them (search first, then correction), on ASCII and
// multi-byte texts and on texts with more characters than a reading has entries.
#include "engine/qzPlateFormatMatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "countries/qzCountryRulesDB.h"

namespace {

// A reading as the frame driver holds it: text, code-point count, 33 character entries, format
// index, and a guard that must never be written.
struct TestChar {
  float x = 0, y = 0, width = 0, height = 0;
  char utf8[4] = {};
  int32_t confidence = 0;
};

struct TestSlot {
  char text[132] = {};
  uint64_t length = 0;
  TestChar chars[33];
  int32_t formatIndex = -1;
  uint32_t guard = 0xC0FFEEu;
};

// Formats written as their classes: L no digit, D digit, anything else any character.
QzCountryRules rulesOf(const std::vector<std::string>& formats) {
  QzCountryRules rules;
  for (size_t i = 0; i < formats.size(); ++i) {
    QzPlateFormat& format = rules.plateFormats[i];
    for (size_t k = 0; k < formats[i].size(); ++k) {
      const char c = formats[i][k];
      format.charClasses[k] = c == 'L' ? kCharNonDigit : c == 'D' ? kCharDigit : kCharAny;
    }
    format.length = formats[i].size();
  }
  rules.plateFormatCount = formats.size();
  return rules;
}

// Splits a UTF-8 text into its characters.
std::vector<std::string> charactersOf(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0) {
      n = 4;
    } else if (lead >= 0xE0) {
      n = 3;
    } else if (lead >= 0xC0) {
      n = 2;
    }
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// A slot holding the text, with one entry per character (entry k has confidence k and the
// character's bytes) up to the 33 the reading has.
TestSlot slotOf(const std::string& text) {
  TestSlot slot;
  std::memcpy(slot.text, text.c_str(), text.size() + 1);
  const std::vector<std::string> characters = charactersOf(text);
  slot.length = characters.size();
  for (size_t k = 0; k < characters.size() && k < 33; ++k) {
    std::memcpy(slot.chars[k].utf8, characters[k].data(), characters[k].size());
    slot.chars[k].confidence = static_cast<int32_t>(k);
    slot.chars[k].x = static_cast<float>(k);
  }
  return slot;
}

// The frame driver's sequence for a reading of detector class 0.
int32_t runBothSteps(TestSlot& slot, const QzCountryRules& rules) {
  slot.formatIndex = findBestFormatTemplate(slot, rules);
  applyPlateFormat(rules, slot);
  return slot.formatIndex;
}

struct MatchCase {
  const char* name;
  std::vector<std::string> formats;
  std::string text;
  int32_t searchResult;      // result of findBestFormatTemplate
  std::string textAfterCut;  // text after findBestFormatTemplate
  size_t windowStart;        // first original character kept by the cut
  std::string finalText;     // text after applyPlateFormat
  int32_t finalFormatIndex;  // format index after applyPlateFormat
};

const std::vector<std::string> kIndianFormats = {"LLDDLLDDDD", "LLDDLDDDD"};

const MatchCase kMatchCases[] = {
    {"whole text fits format 0", kIndianFormats, "MH12AB1234", 0, "MH12AB1234", 0, "MH12AB1234", 0},
    {"window 1 of an 11-character text", kIndianFormats, "XMH12AB1234", 0, "MH12AB1234", 1,
     "MH12AB1234", 0},
    {"earlier shorter format wins inside a longer text",
     {"DDDD", "LLDDDD"},
     "AB1234",
     0,
     "1234",
     2,
     "1234",
     0},
    {"every format longer than the text", kIndianFormats, "12345678", -1, "12345678", 0, "12345678",
     -1},
    {"same-length flag, then one correction O to 0", kIndianFormats, "MH12AB12O4", 1, "MH12AB12O4",
     0, "MH12AB1204", 0},
    {"two corrections are never applied", kIndianFormats, "MH12AB1O3S", 1, "MH12AB1O3S", 0,
     "MH12AB1O3S", 1},
    {"digit 8 in a letter position becomes B",
     {"LLDDLLDDDD"},
     "M812AB1234",
     1,
     "M812AB1234",
     0,
     "MB12AB1234",
     0},
    {"Z is no look-alike of a digit", kIndianFormats, "MH1ZAB1234", 1, "MH1ZAB1234", 0,
     "MH1ZAB1234", 1},
    {"no formats", {}, "MH12AB1234", -1, "MH12AB1234", 0, "MH12AB1234", -1},
    // Choice among candidates.
    {"fewest corrections win over stored order", {"DDDD", "LDDD"}, "I234", 1, "I234", 0, "I234", 1},
    {"first candidate wins a tie", {"LDDD", "DLDD"}, "8888", 1, "8888", 0, "B888", 0},
    {"lower-case q in a digit position becomes 0", {"LLDD"}, "ABq7", 1, "ABq7", 0, "AB07", 0},
    {"lower-case s and q: two corrections", {"LLDD"}, "ABsq", 1, "ABsq", 0, "ABsq", 1},
    // Multi-byte texts: positions are characters, cuts and copies keep whole characters.
    {"Thai window cut", {"LLDDDD"}, "Xกข1234", 0, "กข1234", 1, "กข1234", 0},
    {"Thai text corrected", {"LLDDDD"}, "กข12O4", 1, "กข12O4", 0, "กข1204", 0},
    {"Thai letter in a digit position fails", {"LLDDDD"}, "กขก234", 1, "กขก234", 0, "กขก234", 1},
    {"Arabic-Indic digit is not a digit", {"LLDDDD"}, "AB١٢٣٤", 1, "AB١٢٣٤", 0, "AB١٢٣٤", 1},
    {"CJK window cut of two characters", {"LDDDDD"}, "京A12345X", 0, "A12345", 1, "A12345", 0},
    {"four-byte character kept whole",
     {"ADDD"},
     "\xF0\x9F\x9A\x97"
     "123",
     0,
     "\xF0\x9F\x9A\x97"
     "123",
     0,
     "\xF0\x9F\x9A\x97"
     "123",
     0},
};

TEST(PlateFormatMatch, SearchCutAndCorrectionCases) {
  for (const MatchCase& c : kMatchCases) {
    SCOPED_TRACE(c.name);
    const QzCountryRules rules = rulesOf(c.formats);
    TestSlot slot = slotOf(c.text);
    const TestSlot original = slot;

    EXPECT_EQ(findBestFormatTemplate(slot, rules), c.searchResult);
    EXPECT_STREQ(slot.text, c.textAfterCut.c_str());
    const std::vector<std::string> kept = charactersOf(c.textAfterCut);
    EXPECT_EQ(slot.length, kept.size());
    for (size_t k = 0; k < kept.size(); ++k) {
      // Entries follow their characters to the front.
      EXPECT_EQ(slot.chars[k].confidence, original.chars[c.windowStart + k].confidence) << k;
      EXPECT_EQ(std::string(slot.chars[k].utf8, strnlen(slot.chars[k].utf8, 4)), kept[k]) << k;
    }

    slot.formatIndex = c.searchResult;
    applyPlateFormat(rules, slot);
    EXPECT_STREQ(slot.text, c.finalText.c_str());
    EXPECT_EQ(slot.formatIndex, c.finalFormatIndex);
    EXPECT_EQ(slot.length, kept.size()) << "correction keeps the length";
    EXPECT_EQ(slot.guard, 0xC0FFEEu);
  }
}

// Texts with more characters than the 33 entries of a reading: the cut moves the entries that
// exist and clears those whose source lies beyond the array; nothing past it is written.
TEST(PlateFormatMatch, WindowBeyondTheCharacterEntries) {
  struct LongCase {
    const char* name;
    size_t textLength;
    size_t formatLength;
    size_t windowStart;
  };
  const LongCase cases[] = {
      {"36 characters, format of 35, window 1", 36, 35, 1},
      {"40 characters, format of 38, window 2", 40, 38, 2},
      {"34 characters, format of 34, no cut", 34, 34, 0},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Letters before the window, then digits; the format asks for digits throughout.
    std::string text(c.windowStart, 'X');
    for (size_t k = c.windowStart; k < c.textLength; ++k) text += static_cast<char>('0' + k % 10);
    const QzCountryRules rules = rulesOf({std::string(c.formatLength, 'D')});
    TestSlot slot = slotOf(text);

    EXPECT_EQ(runBothSteps(slot, rules), 0);
    EXPECT_EQ(std::string(slot.text), text.substr(c.windowStart, c.formatLength));
    EXPECT_EQ(slot.length, c.formatLength);
    for (size_t k = 0; k < 33; ++k) {
      const size_t source = c.windowStart + k;
      const int32_t expected = source < 33 ? static_cast<int32_t>(source) : 0;
      EXPECT_EQ(slot.chars[k].confidence, expected) << k;
      if (source >= 33) {
        EXPECT_EQ(slot.chars[k].utf8[0], '\0') << k;
      }
    }
    EXPECT_EQ(slot.guard, 0xC0FFEEu);
  }
}

// India's formats as the rules database stores them: LLDDLLDDDD, LLDLLLDDDD, LLDDLLDDD,
// LLDDLDDDD, LLDDLDDD.
TEST(PlateFormatMatch, IndianRulesOfTheDatabase) {
  QzCountryRulesDB db;
  db.init();
  const QzCountryRules& india = db.byCountry.at(1);
  struct Case {
    const char* text;
    int32_t formatIndex;
    const char* finalText;
  };
  const Case cases[] = {
      {"MH12AB1234", 0, "MH12AB1234"}, {"MH1ABC1234", 1, "MH1ABC1234"},
      {"MH12AB123", 2, "MH12AB123"},   {"MH12A1234", 3, "MH12A1234"},
      {"MH12A123", 4, "MH12A123"},     {"KA01AB1234X", 0, "KA01AB1234"},
      {"MH12AB12O4", 0, "MH12AB1204"}, {"MH12AB1O3S", 1, "MH12AB1O3S"},
      {"1234567", -1, "1234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestSlot slot = slotOf(c.text);
    EXPECT_EQ(runBothSteps(slot, india), c.formatIndex);
    EXPECT_STREQ(slot.text, c.finalText);
  }
}

// Texts that cannot be read as UTF-8, and rules records out of their bounds, change nothing.
TEST(PlateFormatMatch, MalformedInputChangesNothing) {
  {
    SCOPED_TRACE("stray continuation byte");
    const QzCountryRules rules = rulesOf({"LLDD"});
    TestSlot slot = slotOf("AB12");
    slot.text[1] = static_cast<char>(0x80);
    slot.formatIndex = 7;
    EXPECT_EQ(findBestFormatTemplate(slot, rules), -1);
    applyPlateFormat(rules, slot);
    EXPECT_EQ(slot.formatIndex, 7);
    EXPECT_EQ(static_cast<unsigned char>(slot.text[1]), 0x80);
  }
  {
    SCOPED_TRACE("format count above 15 and a format longer than 160 positions");
    QzCountryRules rules = rulesOf({"DDDD"});
    rules.plateFormats[0].length = 1000;
    rules.plateFormatCount = 1000;
    TestSlot slot = slotOf("1234");
    EXPECT_EQ(runBothSteps(slot, rules), -1);
    EXPECT_STREQ(slot.text, "1234");
  }
  {
    SCOPED_TRACE("length claims more characters than the text has");
    const QzCountryRules rules = rulesOf({"DDDDDD"});
    TestSlot slot = slotOf("1234");
    slot.length = 6;
    EXPECT_EQ(runBothSteps(slot, rules), 1);
    EXPECT_STREQ(slot.text, "1234");
  }
  {
    SCOPED_TRACE("text filling its whole array without a NUL");
    const QzCountryRules rules = rulesOf({std::string(131, 'D')});
    TestSlot slot;
    std::memset(slot.text, '7', sizeof(slot.text));
    slot.length = 131;
    EXPECT_EQ(runBothSteps(slot, rules), 0);
    EXPECT_EQ(std::string(slot.text), std::string(131, '7'));
  }
}

// The candidate list: one entry per format of the text's length that the corrections can reach.
TEST(PlateFormatMatch, CandidatesOfEachFormat) {
  const QzCountryRules rules = rulesOf({"LLDD", "LLDDD", "DDDD", "LLLL"});
  const TestSlot slot = slotOf("AB1O");
  std::vector<QzFormatCandidate> candidates;
  for (int32_t i = 0; i < 4; ++i) {
    matchPlateFormatSet(slot, rules.plateFormats[i], i, candidates);
  }
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].text, "AB10");
  EXPECT_EQ(candidates[0].substitutions, 1);
  EXPECT_EQ(candidates[0].formatIndex, 0);
  // LLLL: 1 becomes I, O stays.
  EXPECT_EQ(candidates[1].text, "ABIO");
  EXPECT_EQ(candidates[1].substitutions, 1);
  EXPECT_EQ(candidates[1].formatIndex, 3);
  EXPECT_STREQ(slot.text, "AB1O");
}

// A plain rendering of the matching rules over a list of characters (each one UTF-8 sequence),
// to compare the slot functions with on random input.
struct ReferenceOutcome {
  int32_t searchResult;
  std::vector<std::string> text;
  int32_t formatIndex;
};

ReferenceOutcome referenceMatch(std::vector<std::string> text,
                                const std::vector<std::string>& formats) {
  const auto isDigitChar = [](const std::string& c) {
    return c.size() == 1 && c[0] >= '0' && c[0] <= '9';
  };
  const auto fits = [&](const std::string& c, char cls) {
    return cls == 'L' ? !isDigitChar(c) : cls == 'D' ? isDigitChar(c) : true;
  };
  int32_t result = -1;
  int32_t fallback = -1;
  bool found = false;
  for (size_t i = 0; i < formats.size() && !found; ++i) {
    const size_t b = formats[i].size();
    const size_t n = text.size();
    if (n == b) {
      fallback = 1;
      bool all = true;
      for (size_t k = 0; k < b; ++k) all = all && fits(text[k], formats[i][k]);
      if (all) result = static_cast<int32_t>(i), found = true;
    } else if (b < n && n - b <= 2) {
      for (size_t start = 0; start <= n - b && !found; ++start) {
        bool all = true;
        for (size_t k = 0; k < b; ++k) all = all && fits(text[start + k], formats[i][k]);
        if (all) {
          text = std::vector<std::string>(text.begin() + start, text.begin() + start + b);
          result = static_cast<int32_t>(i);
          found = true;
        }
      }
    }
  }
  if (!found) result = fallback;

  int32_t formatIndex = result;
  int32_t bestSubstitutions = INT_MAX;
  std::vector<std::string> best;
  int32_t bestIndex = -1;
  for (size_t i = 0; i < formats.size(); ++i) {
    if (formats[i].size() != text.size()) continue;
    std::vector<std::string> corrected = text;
    int32_t substitutions = 0;
    bool ok = true;
    for (size_t k = 0; k < corrected.size() && ok; ++k) {
      std::string& c = corrected[k];
      const char cls = formats[i][k];
      if (cls == 'L' && isDigitChar(c)) {
        const std::string from = "0158";
        const std::string to = "OISB";
        const size_t at = from.find(c[0]);
        ok = at != std::string::npos;
        if (ok) c = std::string(1, to[at]);
        ++substitutions;
      } else if (cls == 'D' && !isDigitChar(c)) {
        const std::string from = "BDOQIS";
        const std::string to = "800015";
        const size_t at =
            c.size() == 1 ? from.find(static_cast<char>(std::toupper(c[0]))) : std::string::npos;
        ok = at != std::string::npos;
        if (ok) c = std::string(1, to[at]);
        ++substitutions;
      }
    }
    if (ok && substitutions < bestSubstitutions) {
      bestSubstitutions = substitutions;
      best = corrected;
      bestIndex = static_cast<int32_t>(i);
    }
  }
  if (bestSubstitutions < 2) {
    text = best;
    formatIndex = bestIndex;
  }
  return {result, text, formatIndex};
}

std::string joined(const std::vector<std::string>& characters) {
  std::string out;
  for (const std::string& c : characters) out += c;
  return out;
}

// Seeded random texts over ASCII letters, digits and look-alikes mixed with two-, three- and
// four-byte characters, against random formats of nearby lengths.
TEST(PlateFormatMatch, AgreesWithThePlainRulesOnRandomInput) {
  const std::vector<std::string> alphabet = {"0",
                                             "1",
                                             "2",
                                             "5",
                                             "8",
                                             "9",
                                             "A",
                                             "B",
                                             "D",
                                             "O",
                                             "Q",
                                             "I",
                                             "S",
                                             "Z",
                                             "b",
                                             "o",
                                             "q",
                                             "s",
                                             "x",
                                             "-",
                                             "\xC3\x84",
                                             "\xD9\xA3",
                                             "\xE0\xB8\x81",
                                             "\xE4\xBA\xAC",
                                             "\xF0\x9F\x9A\x97"};
  std::mt19937 random(20261217u);
  const auto pick = [&](size_t n) {
    return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(random));
  };
  for (int iteration = 0; iteration < 4000; ++iteration) {
    std::vector<std::string> text(1 + pick(12));
    // Mostly plate-like characters, so that formats fit often enough.
    for (std::string& c : text) c = alphabet[pick(pick(4) == 0 ? alphabet.size() : 20)];
    std::vector<std::string> formats(pick(5));
    for (std::string& format : formats) {
      // Lengths from two below the text's (at least 1) to one above it.
      const size_t shortest = text.size() > 2 ? text.size() - 2 : 1;
      const size_t length = shortest + pick(text.size() + 2 - shortest);
      for (size_t k = 0; k < length; ++k) format += "LLDDA"[pick(5)];
    }
    const ReferenceOutcome expected = referenceMatch(text, formats);

    const QzCountryRules rules = rulesOf(formats);
    TestSlot slot = slotOf(joined(text));
    const int32_t searchResult = findBestFormatTemplate(slot, rules);
    slot.formatIndex = searchResult;
    applyPlateFormat(rules, slot);

    const std::string context = joined(text) + " against " + ::testing::PrintToString(formats);
    ASSERT_EQ(searchResult, expected.searchResult) << context;
    ASSERT_EQ(std::string(slot.text), joined(expected.text)) << context;
    ASSERT_EQ(slot.length, expected.text.size()) << context;
    ASSERT_EQ(slot.formatIndex, expected.formatIndex) << context;
    ASSERT_EQ(slot.guard, 0xC0FFEEu) << context;
  }
}

}  // namespace
