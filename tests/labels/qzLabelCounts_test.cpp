#include <gtest/gtest.h>

#include <set>

#include "countries/qzCountrySizeTables.h"
#include "countries/qzEngineSettings.h"
#include "labels/qzLabelTables.h"
#include "qzLabelTestUtil.h"

namespace {

// Each table's size is the class count the classifier set-up uses for the country: a smaller
// table would be read past its end, a larger one would leave classes unnamed.
TEST(QzLabelCounts, TableSizesEqualTheClassCountsOfTheCountries) {
  struct Case {
    const char* name;
    const QzLabelTableMap& map;
    const QzCountrySizeMap& counts;
  };
  const Case cases[] = {
      {"plate type", kPlateTypeLabelsByCountry, kPlateTypeLabelCounts},
      {"gulf", kGulfClassLabelsByCountry, kGulfLabelCounts},
      {"region", kRegionLabelsByCountry, kRegionLabelCounts},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keysOf(c.map).size(), c.counts.size()) << c.name;
    for (const auto& [country, count] : c.counts) {
      const QzLabelTable* table = findLabelTable(c.map, country);
      ASSERT_NE(table, nullptr) << c.name << " country " << country;
      EXPECT_EQ(table->size, static_cast<std::size_t>(count)) << c.name << " country " << country;
    }
  }
}

// The Gulf multi-feature recognizer is chosen, outside the Gulf multi-country modes, for exactly
// the countries whose plate classes come from the Gulf table.
TEST(QzLabelCounts, GulfRecognizerCountriesAreTheGulfClassCountries) {
  for (std::int32_t country = 0; country <= 59; ++country) {
    const bool hasGulfClasses = findLabelTable(kUaeClassLabelsByCountry, country) != nullptr;
    for (std::size_t feature = 0; feature < 3; ++feature) {
      QzEngineSettings settings;
      settings.reserved1 = 0;
      settings.advFeatures = {false, false, false};
      settings.advFeatures[feature] = true;
      EXPECT_EQ(settings.hasAdvFeatures(country), hasGulfClasses)
          << "country " << country << " feature " << feature;
    }
  }
}

}  // namespace
