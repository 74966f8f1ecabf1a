/*
 * Exercises the matching of engine settings against selectors, the intersection of selectors, the
 * template makers that supply selector fields, and a few parameter and exception types. Settings
 * are built by one helper and template fields become selectors through another, so a row in a case
 * table states just the values that matter. Matching asks whether one settings value fits a
 * selector, while intersection asks whether two selectors overlap and writes the common part to an
 * output argument. Rule groups build on that second operation, and several tests preload the
 * output with marker values to show that a failed call leaves it alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "countries/qzEngineSettings.h"
#include "countries/qzProcessingParams.h"
#include "countries/qzRuleConstants.h"

namespace {

// The defaults describe a plain request: fine-tune off, no advanced feature, sub-mode 0. The last
// argument goes into reserved1, which is the field a selector compares with its subModes list.
QzEngineSettings settings(int32_t profile, int32_t backend, int32_t speed, int32_t opt,
                          int32_t procMode, bool finetune = false,
                          std::vector<bool> features = kAdvNone, int32_t reserved1 = 0) {
  QzEngineSettings s;
  s.profile = profile;
  s.backend = backend;
  s.speedTradeoff = speed;
  s.optLevel = opt;
  s.procMode = procMode;
  s.finetuneBBox = finetune;
  s.advFeatures = std::move(features);
  s.reserved1 = reserved1;
  return s;
}

// A template supplies six of the eight selector fields. The feature mask and the sub-modes come
// from the arguments, and their defaults accept what settings() produces by default.
QzSettingsSelector selectorOf(const QzPlateTemplate& t, std::vector<bool> mask = kAdvNone,
                              std::vector<int32_t> subModes = kSubMode0) {
  // The order matters: the profile, backend, speed, level and fine-tune lists all hold int32_t
  // values, so two swapped arguments would still compile and only show up as wrong matches.
  return QzSettingsSelector(t.profiles, t.backends, t.speedTradeoffs, t.optLevels, t.deviceKinds,
                            t.finetuneValues, std::move(mask), std::move(subModes));
}

TEST(EngineSettings, DefaultsAndEmptySelector) {
  const QzEngineSettings s;
  EXPECT_EQ(s.profile, 0);
  EXPECT_EQ(s.backend, 0);
  EXPECT_EQ(s.speedTradeoff, 0);
  EXPECT_EQ(s.optLevel, 0);
  // Unlike the other numeric fields, procMode starts at -1, because 0 is a real device kind. With
  // -1 no particular kind is asked for, yet the backend still needs a row in the device map, as
  // the backend 8 row of the next test shows.
  EXPECT_EQ(s.procMode, -1);
  EXPECT_FALSE(s.finetuneBBox);
  EXPECT_EQ(s.advFeatures, kAdvNone);
  EXPECT_EQ(s.reserved1, 0);
  // An empty list admits no value; it is not a wildcard. A default selector therefore rejects even
  // default settings.
  EXPECT_FALSE(QzSettingsSelector().matches(s));
}

TEST(SettingsSelector, MatchesEveryFieldByMembership) {
  // Profiles 6, 9; backends 0, 3, 8 (8 has no device row); speeds 0..2; level 0;
  // fine-tune 0 only; standard device map; mask kAdvStateType; sub-modes 0 and 2.
  const QzSettingsSelector sel({6, 9}, {0, 3, 8}, kSpeedTradeoffs0To2, kOptLevel0,
                               kBackendDeviceKinds, kFinetuneOff, kAdvStateType, kSubModes0And2);
  // Each rejected row breaks one condition and keeps the rest valid, so a failing row points at a
  // single check. The two-flag and four-flag rows show that a request must have as many flags as
  // the mask, even when every flag is false.
  struct Case {
    const char* row;
    QzEngineSettings s;
    bool match;
  } const cases[] = {
      {"plain", settings(6, 0, 0, 0, -1), true},
      {"procMode 0 on backend 0", settings(9, 0, 2, 0, 0), true},
      {"procMode 1 on backend 0", settings(9, 0, 0, 0, 1), false},
      {"procMode 2 on backend 0", settings(9, 0, 0, 0, 2), false},
      {"backend 3 procMode 0", settings(6, 3, 0, 0, 0), true},
      {"backend 3 procMode 2", settings(6, 3, 0, 0, 2), false},
      {"backend listed without device row", settings(6, 8, 0, 0, -1), false},
      {"backend not listed", settings(6, 2, 0, 0, -1), false},
      {"profile 7", settings(7, 0, 0, 0, -1), false},
      {"speed 3", settings(6, 0, 3, 0, -1), false},
      {"level 1", settings(6, 0, 0, 1, -1), false},
      {"fine-tune on", settings(6, 0, 0, 0, -1, true), false},
      {"sub-mode 2", settings(6, 0, 0, 0, -1, false, kAdvNone, 2), true},
      {"sub-mode 1", settings(6, 0, 0, 0, -1, false, kAdvNone, 1), false},
      {"type asked", settings(6, 0, 0, 0, -1, false, kAdvType), true},
      {"state and type asked", settings(6, 0, 0, 0, -1, false, kAdvStateType), true},
      {"country asked", settings(6, 0, 0, 0, -1, false, kAdvCountry), false},
      {"two flags only", settings(6, 0, 0, 0, -1, false, {false, false}), false},
      {"four flags", settings(6, 0, 0, 0, -1, false, {false, false, false, false}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(sel.matches(c.s), c.match) << c.row;

  // The fine-tune flag is compared as 0 or 1 with a list, so a selector that lists both values
  // accepts a request with the flag on, which the first selector refused.
  const QzSettingsSelector fineAny({6}, {0}, {0}, {0}, kBackendDeviceKinds, kFinetuneAny, kAdvNone,
                                   {0});
  EXPECT_TRUE(fineAny.matches(settings(6, 0, 0, 0, -1, true)));
}

TEST(SettingsSelector, FeatureRequestsAgainstTheSevenMasks) {
  // A request passes when each flag it sets is also set in the mask; extra flags in the mask do no
  // harm. Country and state together fail against the Country mask, which covers one of the two,
  // but pass against CountryState and All.
  struct Case {
    const char* row;
    std::vector<bool> features;
    std::vector<bool> acceptedBy;  // kAdvNone, Country, State, Type, CountryState, StateType, All
  } const cases[] = {
      {"none", kAdvNone, {true, true, true, true, true, true, true}},
      {"type", kAdvType, {false, false, false, true, false, true, true}},
      {"country", kAdvCountry, {false, true, false, false, true, false, true}},
      {"country and state", kAdvCountryState, {false, false, false, false, true, false, true}},
      {"all", kAdvAll, {false, false, false, false, false, false, true}},
  };
  // The order here must follow the columns of acceptedBy, since the same index m reads both. A new
  // mask needs an entry here, a column in each row and a higher loop bound.
  const std::vector<bool>* masks[] = {&kAdvNone,         &kAdvCountry,   &kAdvState, &kAdvType,
                                      &kAdvCountryState, &kAdvStateType, &kAdvAll};
  for (const Case& c : cases) {
    for (size_t m = 0; m < 7; ++m) {
      const QzSettingsSelector sel({6}, {0}, {0}, {0}, kBackendDeviceKinds, {0}, *masks[m], {0});
      EXPECT_EQ(sel.matches(settings(6, 0, 0, 0, -1, false, c.features)), c.acceptedBy[m])
          << c.row << " against mask " << m;
    }
  }
}

TEST(SettingsSelector, IntersectSortedLists) {
  // The inputs need not arrive sorted, but the result is ascending: {12, 10, 5} with {5, 10} gives
  // {5, 10}. Duplicates pair off one to one, so a value appears as often as in the list that has
  // fewer of it: {3, 3, 3} with {3} gives a single 3.
  struct Case {
    std::vector<int32_t> a, b, common;
  } const cases[] = {
      {{9, 6, 6}, {6, 6, 7}, {6, 6}},  {{9, 6, 6}, {}, {}},   {{}, {1}, {}},
      {{12, 10, 5}, {5, 10}, {5, 10}}, {{3, 3, 3}, {3}, {3}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(intersectSortedLists(cases[i].a, cases[i].b), cases[i].common) << "row " << i;
  }
}

TEST(SettingsSelector, IntersectNeedsEqualMasksAndEveryOverlap) {
  const QzSettingsSelector a({6, 9}, {0}, {0}, {0}, kBackendDeviceKinds, {0}, kAdvNone, {0});
  const QzSettingsSelector b({9}, {0}, {0}, {0}, kBackendDeviceKinds, {0}, kAdvNone, {0});
  QzSettingsSelector out;
  ASSERT_TRUE(QzSettingsSelector::intersect(a, b, out));
  EXPECT_EQ(out.profiles, std::vector<int32_t>({9}));
  EXPECT_EQ(out.backends, std::vector<int32_t>({0}));

  // Masks differ: no overlap, output untouched.
  const QzSettingsSelector c({9}, {0}, {0}, {0}, kBackendDeviceKinds, {0}, kAdvCountry, {0});
  // These values differ from anything the two inputs could produce, so a partial write before the
  // mask check fails would be noticed.
  QzSettingsSelector untouched({1}, {1}, {1}, {1}, {}, {1}, kAdvAll, {1});
  EXPECT_FALSE(QzSettingsSelector::intersect(a, c, untouched));
  EXPECT_EQ(untouched.profiles, std::vector<int32_t>({1}));
  EXPECT_EQ(untouched.advFeatureMask, kAdvAll);

  // Each row is intersected with selector a, whose profiles are 6 and 9. The device maps need a
  // common kind under a common key: {5, {1}} overlaps, while {5, {2}} shares the key but no kind.
  // Because that check ignores the backend lists, a true result does not promise that some
  // settings value satisfies both selectors.
  struct Case {
    const char* row;
    QzSettingsSelector other;
    bool overlap;
  } const cases[] = {
      {"disjoint profiles", {{7}, {0}, {0}, {0}, kBackendDeviceKinds, {0}, kAdvNone, {0}}, false},
      {"disjoint backends", {{9}, {2}, {0}, {0}, kBackendDeviceKinds, {0}, kAdvNone, {0}}, false},
      {"disjoint speeds", {{9}, {0}, {3}, {0}, kBackendDeviceKinds, {0}, kAdvNone, {0}}, false},
      {"disjoint levels", {{9}, {0}, {0}, {1}, kBackendDeviceKinds, {0}, kAdvNone, {0}}, false},
      {"disjoint fine-tune", {{9}, {0}, {0}, {0}, kBackendDeviceKinds, {1}, kAdvNone, {0}}, false},
      {"disjoint sub-modes", {{9}, {0}, {0}, {0}, kBackendDeviceKinds, {0}, kAdvNone, {2}}, false},
      {"empty device map", {{9}, {0}, {0}, {0}, {}, {0}, kAdvNone, {0}}, false},
      // The device maps may overlap on a key outside the backend overlap.
      {"device kinds share key 5 only", {{9}, {0}, {0}, {0}, {{5, {1}}}, {0}, kAdvNone, {0}}, true},
      {"device key 5 without a common kind",
       {{9}, {0}, {0}, {0}, {{5, {2}}}, {0}, kAdvNone, {0}},
       false},
      {"device map key 6 only, backends 0",
       {{9}, {0}, {0}, {0}, kBackend6DeviceKinds, {0}, kAdvNone, {0}},
       true},
  };
  for (const Case& k : cases) {
    QzSettingsSelector o;
    EXPECT_EQ(QzSettingsSelector::intersect(a, k.other, o), k.overlap) << k.row;
  }
}

TEST(SettingsSelector, IntersectTakesDeviceMapAndMaskFromTheFirstSelector) {
  // The two selectors overlap in every list but carry different device maps, so swapping the
  // arguments reveals which map is kept. The lists themselves are reduced to common values:
  // fine-tune {0, 1} with {1} leaves {1}, and sub-modes {0, 3} with {3} leave {3}.
  const QzSettingsSelector a({6}, {6}, {0}, {1}, kBackend6DeviceKinds, {0, 1}, kAdvNone, {0, 3});
  const QzSettingsSelector b({6, 9}, {6, 0}, {0}, {1}, kBackendDeviceKinds, {1}, kAdvNone, {3});
  QzSettingsSelector ab, ba;
  ASSERT_TRUE(QzSettingsSelector::intersect(a, b, ab));
  ASSERT_TRUE(QzSettingsSelector::intersect(b, a, ba));
  EXPECT_EQ(ab.deviceKinds, kBackend6DeviceKinds);
  EXPECT_EQ(ba.deviceKinds, kBackendDeviceKinds);
  EXPECT_EQ(ab.finetuneValues, std::vector<int32_t>({1}));
  EXPECT_EQ(ab.subModes, std::vector<int32_t>({3}));
}

TEST(PlateTemplates, MakersFixTheUsualCombinations) {
  QzProcessingParams p;
  // A marker value, read back at the end of the test to show that a maker carries the parameters
  // into its template.
  p.detector.minPlateHeight = 7;
  const auto b0 = selectorOf(makeTemplateBackend0(p, kProfiles6And9));
  const auto b1 = selectorOf(makeTemplateBackend1(p, kProfile9));
  const auto b6 = selectorOf(makeTemplateBackend6Opt1(p, kProfile6));
  // Backend 6 is also covered by b6, but the two templates differ in level and device kinds:
  // procMode 2 is accepted by b6 at level 1 and refused here at level 0.
  const auto b276 = selectorOf(makeTemplateBackends276(p, kProfiles6And9, kFinetuneAny));
  const auto s3 = selectorOf(makeTemplateSpeed3(p, kProfiles6And9, kFinetuneOff));
  // makeTemplate takes the fine-tune list before the profiles, the reverse of the specialised
  // makers above.
  const auto any = selectorOf(makeTemplate(p, {3}, kFinetuneOff, kProfile9));
  struct Case {
    const char* row;
    const QzSettingsSelector& sel;
    QzEngineSettings s;
    bool match;
  } const cases[] = {
      {"backend0 speed 2", b0, settings(6, 0, 2, 0, 0), true},
      {"backend0 speed 3", b0, settings(6, 0, 3, 0, -1), false},
      {"backend0 fine-tune", b0, settings(9, 0, 0, 0, -1, true), true},
      {"backend1 procMode 2", b1, settings(9, 1, 0, 0, 2), true},
      {"backend1 speed 1", b1, settings(9, 1, 1, 0, -1), false},
      {"backend6 level 1 procMode 2", b6, settings(6, 6, 0, 1, 2), true},
      {"backend6 level 1 procMode 1", b6, settings(6, 6, 0, 1, 1), false},
      {"backend6 level 0", b6, settings(6, 6, 0, 0, -1), false},
      {"276 backend 7", b276, settings(9, 7, 0, 0, 0), true},
      {"276 level 1", b276, settings(6, 6, 0, 1, -1), false},
      {"276 backend 6 procMode 2", b276, settings(6, 6, 0, 0, 2), false},
      {"speed3 backend 2", s3, settings(6, 2, 3, 0, 1), true},
      {"speed3 backend 0 speed 0", s3, settings(6, 0, 0, 0, -1), false},
      {"speed3 backend 7", s3, settings(6, 7, 3, 0, -1), false},
      {"speed3 fine-tune off only", s3, settings(6, 0, 3, 0, -1, true), false},
      {"plain backend 3 procMode 0", any, settings(9, 3, 0, 0, 0), true},
      {"plain backend 3 procMode 1", any, settings(9, 3, 0, 0, 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.sel.matches(c.s), c.match) << c.row;
  EXPECT_EQ(makeTemplateBackend0(p, kProfile6).params.detector.minPlateHeight, 7);
}

TEST(PlateTemplates, BackendsWithoutDeviceRowNeverMatch) {
  // These backends are listed in the template but have no row in the device map, so listing alone
  // is not enough to match.
  for (int32_t backend : {8, 9, 11, 13, 15, 16}) {
    const auto sel =
        selectorOf(makeTemplate(QzProcessingParams(), {backend}, kFinetuneAny, kProfiles6And9));
    // The value -1 is the important one, as it names no kind and could pass if a missing row were
    // treated as no restriction.
    for (int32_t procMode : {-1, 0, 1, 2}) {
      EXPECT_FALSE(sel.matches(settings(6, backend, 0, 0, procMode)))
          << "backend " << backend << " procMode " << procMode;
    }
  }
  // Pins the number of rows, so adding a backend to the map also means revisiting the list above.
  EXPECT_EQ(kBackendDeviceKinds.size(), 14u);
}

TEST(RuleGroups, AnySelectorOverlaps) {
  const QzSettingsSelector s69({6, 9}, {0}, {0}, {0}, kBackendDeviceKinds, {0}, kAdvNone, {0});
  const QzSettingsSelector s7({7}, {0}, {0}, {0}, kBackendDeviceKinds, {0}, kAdvNone, {0});
  const QzSettingsSelector s9({9}, {0}, {0}, {0}, kBackendDeviceKinds, {0}, kAdvNone, {0});
  const QzSettingsSelector s9c({9}, {0}, {0}, {0}, kBackendDeviceKinds, {0}, kAdvCountry, {0});
  std::vector<QzRuleGroup> groups(2);
  groups[0].selectors = {s7};
  groups[1].selectors = {s69};

  // The 42 must survive the three failing calls that follow: no groups, no selectors, and a
  // selector whose mask differs from those in the groups.
  QzSettingsSelector out({42}, {}, {}, {}, {}, {}, {}, {});
  EXPECT_FALSE(anySelectorOverlaps({}, {s9}, out));
  EXPECT_FALSE(anySelectorOverlaps(groups, {}, out));
  EXPECT_FALSE(anySelectorOverlaps(groups, {s9c}, out));
  EXPECT_EQ(out.profiles, std::vector<int32_t>({42}));
  // The search has to pass over s9c, whose mask differs, and the first group, which holds profile
  // 7, before s9 meets s69 in the second group. Their common profile is 9.
  ASSERT_TRUE(anySelectorOverlaps(groups, {s9c, s9}, out));
  EXPECT_EQ(out.profiles, std::vector<int32_t>({9}));
}

TEST(ProcessingParams, DefaultIsAllZeroAndLayoutIsByWord) {
  const QzProcessingParams p;
  EXPECT_EQ(p.detector.kinds, 0u);
  EXPECT_EQ(p.detector.minPlateHeight, 0);
  EXPECT_EQ(p.detector.coverageThreshold, 0.0f);
  EXPECT_TRUE(p.extraMap.empty());
  for (const QzNetParams* block :
       {&p.ocr, &p.countryClassifier, &p.regionClassifier, &p.countryRegionClassifier,
        &p.plateTypeClassifier, &p.gulfClassifier}) {
    // Viewing the block as 32-bit words checks integer and float fields alike, since 0.0f has all
    // bits clear. It also ties the test to a block of at least 25 words.
    const auto* words = reinterpret_cast<const uint32_t*>(block);
    for (int w = 0; w < 25; ++w) EXPECT_EQ(words[w], 0u) << "word " << w;
  }
  // Word 7 + 3*i + level is triple[i][level].
  QzNetParams n;
  // For i = 2 and level = 1 the word index is 7 + 6 + 1 = 14, which is byte offset 56. Reordering
  // fields or inserting one before triple would break this.
  n.triple[2][1] = 15.0f;
  float word;
  std::memcpy(&word, reinterpret_cast<const char*>(&n) + 4 * (7 + 3 * 2 + 1), sizeof(word));
  EXPECT_EQ(word, 15.0f);
}

TEST(ProcessingParams, CropSpanWithMarginStaysInSinglePrecision) {
  // The value v is the margin on each side as a fraction of the size. For position 100, size 80
  // and 0.25 the margin is 20, giving 80 to 200. In the first row 0.1f lies slightly above 0.1, so
  // in double precision the begin falls just under 92 and truncates to 91.
  struct Case {
    int32_t pos, size;
    float v;
    int32_t begin, end;
  } const cases[] = {
      {100, 80, 0.1f, 92, 188},  // double arithmetic would give 91
      {100, 80, 0.25f, 80, 200}, {50, 20, 0.25f, 45, 75},
      {10, 80, 0.25f, -10, 110},  // the end follows from the unclipped begin
      {0, 0, 0.3f, 0, 0},
  };
  for (const Case& c : cases) {
    const QzSpan span = cropSpanWithMargin(c.pos, c.size, c.v);
    EXPECT_EQ(span.begin, c.begin) << c.pos << "/" << c.size << "/" << c.v;
    EXPECT_EQ(span.end, c.end) << c.pos << "/" << c.size << "/" << c.v;
  }
}

TEST(CountryException, CarriesTheCountryAndTheFixedMessage) {
  try {
    throw QzCountryException(14);
  } catch (const QzException& e) {
    // The country number travels in code; the message text is the same for any country and does
    // not contain it.
    EXPECT_EQ(e.code, 14);
    EXPECT_STREQ(e.what(),
                 "Country was not added due to detected internal conflict of alternative options");
    // Copying through the type named in the handler must keep both the code and the message.
    const QzException copy = e;
    EXPECT_EQ(copy.code, 14);
    EXPECT_EQ(copy.message, e.message);
  }
}

}  // namespace
