/*
 * Holds the constant lookup tables, keyed by country or backend id, to hand-written rows. The size
 * maps are tested for their row count, sample values and some ids they must lack, and then their
 * full contents are checked against the country registry. The device-kind maps are compared in
 * full instead, because their lists are short enough to spell out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countries/qzCountryRegistry.h"
#include "countries/qzCountrySizeTables.h"
#include "countries/qzRuleConstants.h"

namespace {

TEST(ConstantTables, SizeMapsHoldTheStatedRows) {
  struct Case {
    const char* name;
    const QzCountrySizeMap& map;
    size_t rows;
    std::vector<std::pair<int32_t, int32_t>> examples;
    std::vector<int32_t> absent;
  } const cases[] = {
      {"alphabet sizes",
       kOcrAlphabetSizes,
       35,
       {{1, 36}, {5, 136}, {21, 270}, {52, 21}, {57, 35}},
       {0, 2, 58}},
      {"region counts", kRegionLabelCounts, 12, {{2, 53}, {25, 100}, {54, 4}}, {1, 52}},
      {"plate-type counts", kPlateTypeLabelCounts, 5, {{20, 168}, {51, 41}, {52, 48}}, {28}},
      {"gulf counts", kGulfLabelCounts, 5, {{20, 202}, {28, 202}, {52, 202}}, {36}},
      {"max ranks, country", kAdvFeatureMaxRanks[0], 11, {{3, 14}, {30, 4}, {54, 3}}, {5}},
      {"max ranks, state", kAdvFeatureMaxRanks[1], 9, {{5, 31}, {25, 100}, {51, 19}}, {3}},
      {"max ranks, type", kAdvFeatureMaxRanks[2], 7, {{6, 6}, {20, 169}, {35, 33}}, {2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.map.size(), c.rows) << c.name;
    for (const auto& [country, value] : c.examples) {
      // Presence is a fatal check, so the at() below is reached only for a key that exists.
      ASSERT_EQ(c.map.count(country), 1u) << c.name << " country " << country;
      EXPECT_EQ(c.map.at(country), value) << c.name << " country " << country;
    }
    for (int32_t country : c.absent) EXPECT_EQ(c.map.count(country), 0u) << c.name << country;
    // This walks the whole map, so a row with an unregistered country or a zero count fails even
    // when no example names it.
    for (const auto& [country, value] : c.map) {
      EXPECT_EQ(countryRegistry().count(country), 1u) << c.name << " country " << country;
      EXPECT_GT(value, 0) << c.name << " country " << country;
    }
  }
}

TEST(ConstantTables, DeviceKindMapsAreBuiltFromTheirLists) {
  // The size of 14 together with the 14 distinct backends below rules out an extra, unlisted
  // backend.
  ASSERT_EQ(kBackendDeviceKinds.size(), 14u);
  struct Case {
    int32_t backend;
    std::vector<int32_t> kinds;
  } const cases[] = {
      {0, {-1, 0}},    {1, {-1, 2}},  {2, {-1, 1}},  {3, {-1, 0}},  {4, {-1, 2}},
      {5, {-1, 0, 1}}, {6, {-1, 0}},  {7, {-1, 0}},  {10, {-1, 2}}, {12, {-1, 2}},
      {14, {-1, 2}},   {17, {-1, 2}}, {18, {-1, 2}}, {19, {-1, 2}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(kBackendDeviceKinds.count(c.backend), 1u) << "backend " << c.backend;
    EXPECT_EQ(kBackendDeviceKinds.at(c.backend), c.kinds) << "backend " << c.backend;
  }
  ASSERT_EQ(kBackend6DeviceKinds.size(), 1u);
  EXPECT_EQ(kBackend6DeviceKinds.at(6), std::vector<int32_t>({-1, 0, 2}));
}

}  // namespace
