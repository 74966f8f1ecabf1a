// Model file names and the detector configuration.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "countries/qzModelFiles.h"

namespace {

using NameFn = std::function<std::string(int32_t, int32_t, int32_t)>;

TEST(ModelFileNames, FollowTheNamingScheme) {
  // The detector's last argument is an unsigned bit mask, so this adapter converts it to fit the
  // signature shared with the other functions.
  const NameFn detector = [](int32_t a, int32_t b, int32_t kinds) {
    return detectorModelFileName(a, b, static_cast<uint32_t>(kinds));
  };
  const std::map<std::string, NameFn> functions = {
      {"detector", detector},      {"classifier", classifierModelFileName},
      {"text", textModelFileName}, {"text class", textClassModelFileName},
      {"ocr", ocrModelFileName},
  };
  struct Case {
    const char* function;
    // For the detector, type is a mask, and a name results only when it is exactly 4, 8, 16 or 32:
    // 12 is 4 | 8 and gives an empty string, as do 0, 1 and 64. For ocr, type selects an index
    // from 0 to 3 within a run starting at 2, 6 (_adv) or 21 (_p7), so 23 gives 23 - 21 = 2 and
    // net1_0_2_p7.qzr. An unlisted type drops the index but keeps the extension for ocr, text and
    // text class, whereas the classifier drops the extension as well.
    int32_t first, second, type;
    const char* name;
  } const cases[] = {
      {"detector", 14, 6, 8, "net14_6.qzd"},
      {"detector", 1, 0, 4, "net1_0.qzd"},
      {"detector", 53, 7, 16, "net53_7.qzd"},
      {"detector", 2, 19, 32, "net2_19.qzd"},
      {"detector", 14, 6, 12, ""},
      {"detector", 14, 6, 0, ""},
      {"detector", 14, 6, 1, ""},
      {"detector", 14, 6, 64, ""},
      {"detector", -1, 0, 4, "net-1_0.qzd"},
      {"detector", INT_MIN, -7, 8, "net-2147483648_-7.qzd"},
      {"classifier", 20, 0, 11, "net20_0_0.qzc"},
      {"classifier", 20, 0, 12, "net20_0_1.qzc"},
      {"classifier", 14, 0, 13, "net14_0_0.qzs"},
      {"classifier", 14, 0, 14, "net14_0_1.qzs"},
      {"classifier", 2, 5, 15, "net2_5_0.qzcs"},
      {"classifier", 2, 5, 16, "net2_5_1.qzcs"},
      {"classifier", 20, 0, 25, "net20_0"},
      {"classifier", 20, 0, 10, "net20_0"},
      {"classifier", 20, 0, 17, "net20_0"},
      {"text", 32, 2, 2, "net32_2_0.qzt"},
      {"text", 32, 2, 3, "net32_2_1.qzt"},
      {"text", 32, 2, 4, "net32_2.qzt"},
      {"text", 32, 2, 1, "net32_2.qzt"},
      {"text class", 20, 0, 2, "net20_0_0.qztc"},
      {"text class", 20, 0, 3, "net20_0_1.qztc"},
      {"text class", 20, 0, 4, "net20_0.qztc"},
      {"ocr", 1, 0, 2, "net1_0_0.qzr"},
      {"ocr", 1, 0, 3, "net1_0_1.qzr"},
      {"ocr", 1, 0, 4, "net1_0_2.qzr"},
      {"ocr", 1, 0, 5, "net1_0_3.qzr"},
      {"ocr", 1, 0, 6, "net1_0_0_adv.qzr"},
      {"ocr", 1, 0, 7, "net1_0_1_adv.qzr"},
      {"ocr", 1, 0, 8, "net1_0_2_adv.qzr"},
      {"ocr", 1, 0, 9, "net1_0_3_adv.qzr"},
      {"ocr", 1, 0, 21, "net1_0_0_p7.qzr"},
      {"ocr", 1, 0, 22, "net1_0_1_p7.qzr"},
      {"ocr", 1, 0, 23, "net1_0_2_p7.qzr"},
      {"ocr", 1, 0, 24, "net1_0_3_p7.qzr"},
      {"ocr", 1, 0, 10, "net1_0.qzr"},
      {"ocr", 1, 0, 1, "net1_0.qzr"},
      {"ocr", 1, 0, 20, "net1_0.qzr"},
      {"ocr", 1, 0, 25, "net1_0.qzr"},
      {"ocr", 58, 12, 2, "net58_12_0.qzr"},
  };
  for (const Case& c : cases) {
    // The two ids are written as they stand, without a range check, which is why INT_MIN and -7
    // still produce a name.
    EXPECT_EQ(functions.at(c.function)(c.first, c.second, c.type), c.name)
        << c.function << "(" << c.first << ", " << c.second << ", " << c.type << ")";
  }
}

TEST(CountryBoxTag, EveryCountryHasExactlyItsTag) {
  const std::map<std::string, std::vector<int32_t>> groups = {
      {"BOX25", {2, 6, 8, 9, 15, 21, 25}},
      {"BOX3", {3, 13, 14, 17, 27, 31, 37, 39, 42, 43, 44, 46, 48, 49, 50, 55, 56, 57, 58}},
      {"BOX28", {7, 10, 11, 12, 16, 20, 26, 28, 33, 35, 36, 40, 41, 45, 47, 51, 52}},
      {"BOX32", {32}},
      {"BOX30", {0, 1, 4, 5, 18, 19, 22, 23, 24, 29, 30, 34, 38, 53, 54}},
  };
  std::map<int32_t, std::string> expected;
  for (const auto& [tag, countries] : groups) {
    for (const int32_t country : countries) {
      // emplace refuses a key that is already there, so a country listed under two tags stops the
      // test instead of silently keeping the first tag.
      ASSERT_TRUE(expected.emplace(country, tag).second) << "country " << country << " twice";
    }
  }
  // The group sizes 7, 19, 17, 1 and 15 add up to 59, so with no duplicates the groups cover each
  // country once.
  ASSERT_EQ(expected.size(), 59u);
  for (int32_t country = 0; country <= 58; ++country) {
    // This has to come before expected[country], which would insert an empty tag for a missing
    // key.
    ASSERT_EQ(expected.count(country), 1u) << "country " << country << " has no row";
    EXPECT_EQ(countryBoxTag(country), expected[country]) << "country " << country;
  }
  for (const int32_t outside : {-1, 59, 60, INT_MIN, INT_MAX}) {
    // Ids outside 0 to 58 fall back to BOX30, the tag that country 0 also has. Both sides are C
    // strings here, so the comparison must be by content and not by pointer.
    EXPECT_STREQ(countryBoxTag(outside), "BOX30") << "country " << outside;
  }
}

TEST(MakeLPDConfig, FillsEveryFieldFromItsSource) {
  QzProcessingParams params;
  params.detector.kinds = 8;
  params.detector.minPlateHeight = 17;
  params.detector.coverageThreshold = 0.125f;
  params.detector.groupThreshold = 3.0f;
  params.detector.groupEps = 0.35f;
  // A different value from the detector's 8, so that reading kinds from the wrong parameter block
  // would show up in config.kinds and in the file name.
  params.ocr.kinds = 4;  // not the detector's
  QzEngineSettings settings;
  settings.profile = 9;
  settings.backend = 6;
  settings.speedTradeoff = 2;
  settings.optLevel = 1;
  settings.procMode = 2;
  settings.finetuneBBox = true;

  // Every field starts different from what it should become.
  QzLPDConfig config;
  config.country = -5;
  config.kinds = 99;
  config.minPlateHeight = -5;
  config.coverageThreshold = -5.0f;
  config.groupThreshold = -5.0f;
  config.groupEps = -5.0f;
  config.procMode = -5;
  config.backend = -5;
  config.deviceId = -5;
  config.optLevel = -5;
  config.speedTradeoff = -5;
  config.finetuneBBox = -5;
  config.detectorModelFile = "old.qzd";
  config.boxModelFile = "old.qzcd";

  // Country 14 and device 3 come from the arguments, while the remaining values come from params
  // and settings.
  QzLPDConfig& result = makeLPDConfig(config, params, settings, 14, 3);
  // The function fills the caller's object in place and returns a reference to that same object,
  // not to a copy.
  EXPECT_EQ(&result, &config);
  EXPECT_EQ(config.country, 14);
  EXPECT_EQ(config.kinds, 8u);
  EXPECT_EQ(config.minPlateHeight, 17);
  EXPECT_EQ(config.coverageThreshold, 0.125f);
  EXPECT_EQ(config.groupThreshold, 3.0f);
  // Exact comparison works although 0.35 has no exact float form, because the value is copied and
  // not recomputed.
  EXPECT_EQ(config.groupEps, 0.35f);
  EXPECT_EQ(config.procMode, 2);
  EXPECT_EQ(config.backend, 6);
  EXPECT_EQ(config.deviceId, 3);
  EXPECT_EQ(config.optLevel, 1);
  EXPECT_EQ(config.speedTradeoff, 2);
  EXPECT_EQ(config.finetuneBBox, 1);
  EXPECT_EQ(config.detectorModelFile, "net14_6.qzd");
  // Both names end in the backend, 6, and not in the profile, 9. The box model uses the country's
  // tag in place of its id, so country 14 shares netBOX3_6.qzcd with the other BOX3 countries.
  EXPECT_EQ(config.boxModelFile, "netBOX3_6.qzcd");
}

TEST(MakeLPDConfig, NamesTheFilesByKindsCountryAndBackend) {
  struct Case {
    // Only the detector file depends on this mask: 4 | 8 and 0 leave its name empty, while the box
    // file is still named. Country 59 shows the other difference, as the detector name keeps the
    // id (net59_6.qzd) but the box file falls back to BOX30.
    uint32_t kinds;
    int32_t country, backend;
    bool finetune;
    const char* detectorFile;
    const char* boxFile;
    int32_t finetuneFlag;
  } const cases[] = {
      {8, 14, 6, false, "net14_6.qzd", "netBOX3_6.qzcd", 0},
      {4 | 8, 14, 6, true, "", "netBOX3_6.qzcd", 1},
      {16 | 32, 53, 7, false, "", "netBOX30_7.qzcd", 0},
      {0, 1, 0, false, "", "netBOX30_0.qzcd", 0},
      {16, 32, 6, true, "net32_6.qzd", "netBOX32_6.qzcd", 1},
      {4, 0, 6, false, "net0_6.qzd", "netBOX30_6.qzcd", 0},
      {4, 59, 6, false, "net59_6.qzd", "netBOX30_6.qzcd", 0},
      {4, 26, 2, false, "net26_2.qzd", "netBOX28_2.qzcd", 0},
      {32, 25, 0, false, "net25_0.qzd", "netBOX25_0.qzcd", 0},
  };
  for (const Case& c : cases) {
    const std::string row = "kinds " + std::to_string(c.kinds) + ", country " +
                            std::to_string(c.country) + ", backend " + std::to_string(c.backend);
    QzProcessingParams params;
    params.detector.kinds = c.kinds;
    QzEngineSettings settings;
    settings.backend = c.backend;
    settings.finetuneBBox = c.finetune;
    // A fresh object for each row keeps the names of one row from carrying over into the next.
    QzLPDConfig config;
    makeLPDConfig(config, params, settings, c.country, 0);
    // The mask is stored unchanged even when it names no detector file.
    EXPECT_EQ(config.kinds, c.kinds) << row;
    EXPECT_EQ(config.detectorModelFile, c.detectorFile) << row;
    EXPECT_EQ(config.boxModelFile, c.boxFile) << row;
    EXPECT_EQ(config.finetuneBBox, c.finetuneFlag) << row;
  }
}

}  // namespace
