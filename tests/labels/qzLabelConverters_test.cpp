#include "labels/qzLabelConverters.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "labels/qzLabelTables.h"
#include "qzLabelTestUtil.h"
#include "labels/qzPlateCategory.h"
#include "labels/qzUaePlateConverters.h"

namespace {

// Every label any classifier can give, and the Taiwan type labels.
std::vector<std::string> probeLabels() {
  std::vector<std::string> labels = {"",         "NA",       "TWN_ARMY", "TWN_DIPL",
                                     "TWN_TEST", "TWN_MACH", "TWN_TEMP", "TWN_NA"};
  for (const QzLabelTableMap* map : {&kPlateTypeLabelsByCountry, &kGulfClassLabelsByCountry}) {
    for (const auto& row : *map) {
      labels.insert(labels.end(), row.second.labels, row.second.labels + row.second.size);
    }
  }
  return labels;
}

// Each country's row answers like the category function of its vocabulary on every label.
TEST(QzLabelConverters, CategoryConverterOfEachCountry) {
  struct Row {
    std::int32_t country;
    const char* name;
    std::string (*convert)(std::string);
  };
  const Row rows[] = {
      {20, "uae", uaePlateCategoryForType},       {28, "uae", uaePlateCategoryForType},
      {32, "qatar", qatarPlateCategoryForType},   {6, "taiwan", taiwanPlateCategoryForType},
      {52, "kuwait", kuwaitPlateCategoryForType}, {51, "iraq", iraqPlateCategoryForType},
      {35, "saudi", saudiPlateCategoryForType},
  };
  EXPECT_EQ(keysOf(kPlateCategoryConverters), (std::set<std::int32_t>{6, 20, 28, 32, 35, 51, 52}));
  const std::vector<std::string> labels = probeLabels();
  for (const Row& row : rows) {
    const auto found = kPlateCategoryConverters.find(row.country);
    ASSERT_NE(found, kPlateCategoryConverters.end()) << row.country;
    for (const std::string& label : labels) {
      EXPECT_EQ(found->second(label), row.convert(label))
          << "country " << row.country << " (" << row.name << ") label " << label;
    }
  }
}

// Only the UAE has a colour and a code; the Middle East shares its categories but not these.
TEST(QzLabelConverters, ColourAndCodeServeOnlyTheUae) {
  EXPECT_EQ(keysOf(kPlateColorConverters), std::set<std::int32_t>{20});
  EXPECT_EQ(keysOf(kPlateCodeConverters), std::set<std::int32_t>{20});

  const QzLabelConverter& color = kPlateColorConverters.at(20);
  for (const std::string& label : probeLabels()) {
    EXPECT_EQ(color(label), uaePlateColorForType(label)) << label;
  }

  // The code converter takes the plate-type label first, then the plate text.
  const QzPlateCodeConverter& code = kPlateCodeConverters.at(20);
  struct Case {
    const char* label;
    const char* text;
    const char* code;
  };
  const Case cases[] = {
      // clang-format off
      {"DU_PRV_3", "AB1234", "AB"},
      {"AB1234", "DU_PRV_3", "NA"},
      {"AZ_PRV_2", "1212345", "12"},
      {"AZ_PRV_2", "121234", "NA"},
      {"RK_PRV_5", "12345A", "A"},
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code(c.label, c.text), c.code) << c.label << " / " << c.text;
  }
}

}  // namespace
