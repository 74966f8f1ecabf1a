// Check data for the rules database of countries 13 to 58 and Generic (0).
//
// These tables are a second route to the rule data, kept apart from the builders
// in src/countries: the counts, first-seen backend orders, feature and profile
// acceptance and equalities that the country rule tables state or imply, a probe
// table of engine settings with the parameter set each one must resolve to (read
// by hand off the rule tables), and the configurations the data leaves
// unreachable. The full group-by-group transcription lives in
// qzRuleChecksGroups.h. Nothing here includes the engine's headers: the test
// that runs the tables against the real database does the connecting.
#ifndef QZ_TESTS_COUNTRIES_QZRULECHECKS_H
#define QZ_TESTS_COUNTRIES_QZRULECHECKS_H

#include <map>
#include <vector>

namespace qz_rule_checks {

// Advanced-feature bits, as in a rule group's mask: flag 0 country of origin,
// flag 1 state or region, flag 2 plate type.
enum FeatureBits : int {
  kFeatNone = 0,
  kFeatCountry = 1,
  kFeatState = 2,
  kFeatType = 4,
  kFeatAll = 7,
};

// Which classifier blocks of a parameter set are present (kinds not zero).
enum ClassifierBits : int {
  kClsNone = 0,
  kClsCountry = 1,        // countryClassifier
  kClsRegion = 2,         // regionClassifier
  kClsCountryRegion = 4,  // countryRegionClassifier
  kClsPlateType = 8,      // plateTypeClassifier
  kClsGulf = 16,          // gulfClassifier
};

// Device-kind map of a group: the standard backend map, or the one-row map of
// the backend-6 optimisation-level-1 templates (6 -> -1, 0, 2).
enum DeviceMap { kDevicesStandard, kDevicesBackend6 };

// The standard map from backend kind to allowed processing device kinds, and the
// backend-6 map of the level-1 templates.
inline const std::map<int, std::vector<int>> kStandardDeviceKinds = {
    {0, {-1, 0}},  {1, {-1, 2}},  {2, {-1, 1}},     {3, {-1, 0}},  {4, {-1, 2}},
    {5, {-1, 0, 1}}, {6, {-1, 0}}, {7, {-1, 0}},   {10, {-1, 2}}, {12, {-1, 2}},
    {14, {-1, 2}}, {17, {-1, 2}}, {18, {-1, 2}},   {19, {-1, 2}},
};
inline const std::map<int, std::vector<int>> kBackend6DeviceKinds = {
    {6, {-1, 0, 2}},
};

// ---------------------------------------------------------------------------
// Full expected rules (filled in qzRuleChecksGroups.h).

struct ExpectedSlot {
  int index;
  float value;
  float triple[3];
};

struct ExpectedBlock {
  unsigned kinds;
  std::vector<ExpectedSlot> slots;  // slots not listed are all zero
};

struct ExpectedDetector {
  unsigned kinds;
  int minPlateHeight;
  float coverageThreshold;
  float groupThreshold;
  float groupEps;
};

struct ExpectedSet {
  char letter;
  ExpectedDetector detector;
  ExpectedBlock ocr;
  ExpectedBlock countryClassifier;
  ExpectedBlock regionClassifier;
  ExpectedBlock countryRegionClassifier;
  ExpectedBlock plateTypeClassifier;
  ExpectedBlock gulfClassifier;
};

struct ExpectedGroup {
  std::vector<int> profiles;
  std::vector<int> backends;
  std::vector<int> speedTradeoffs;
  std::vector<int> optLevels;
  std::vector<int> finetuneValues;
  DeviceMap devices;
  std::vector<int> subModes;
  int features;  // FeatureBits of the group's mask
  char set;      // letter of the parameter set in ExpectedCountryRules::sets
};

struct ExpectedCountryRules {
  int country;
  const char* name;
  std::vector<ExpectedSet> sets;
  std::vector<ExpectedGroup> groups;
};

// ---------------------------------------------------------------------------
// Per-country facts.

// Under one sub-mode, the widest feature request some rule group accepts; every
// subset of it is accepted too, and anything beyond it is not. Sub-modes that a
// country does not list accept nothing at all.
struct SubModeFeatures {
  int subMode;
  int widest;
};

struct CountryFacts {
  int country;
  int ruleGroups;
  std::vector<int> backendOrder;  // first-seen order over the groups
  std::vector<int> profiles;      // profiles some group accepts, ascending
  std::vector<SubModeFeatures> subModes;
};

// clang-format off
inline const std::vector<CountryFacts> kCountryFacts = {
    // country, groups, first-seen backends, profiles, {sub-mode, widest features}
    { 0,  3, {0, 2, 7, 6},                   {0},       {{0, kFeatNone}}},
    {13, 12, {0, 6, 12, 10, 2, 7, 1},        {6, 9},    {{0, kFeatNone}, {1, kFeatCountry}, {3, kFeatNone}}},
    {14, 12, {0, 10, 2, 7, 6, 1},            {6, 9},    {{0, kFeatState}, {1, kFeatCountry | kFeatState}}},
    {15,  4, {0, 2, 7, 6},                   {6, 9},    {{0, kFeatCountry | kFeatState}}},
    {16,  7, {0, 5, 2, 7, 6, 1},             {6, 7, 9}, {{0, kFeatNone}}},
    {17, 12, {0, 2, 7, 6, 1},                {6, 7, 9}, {{0, kFeatNone}, {1, kFeatCountry}}},
    {18,  7, {0, 6, 2, 7, 5, 1},             {6, 7, 9}, {{0, kFeatNone}}},
    {19,  4, {0, 6, 2, 7},                   {6, 9},    {{0, kFeatNone}}},
    {20,  6, {0, 2, 7, 6, 5, 1},             {6, 9},    {{0, kFeatAll}, {7, kFeatAll}}},
    {21,  7, {0, 2, 7, 6, 10, 1},            {6, 7, 9}, {{0, kFeatNone}}},
    {22,  4, {0, 2, 7, 6},                   {6, 9},    {{0, kFeatNone}}},
    {23,  7, {0, 2, 7, 6, 10, 1},            {6, 7, 9}, {{0, kFeatNone}}},
    {24,  4, {0, 2, 7, 6},                   {6, 9},    {{0, kFeatNone}}},
    {25,  6, {0, 2, 7, 6, 3, 5, 1},          {6, 9},    {{0, kFeatCountry | kFeatState}}},
    {26,  3, {0, 2, 7, 6},                   {6, 9},    {{0, kFeatNone}}},
    {27, 14, {0, 2, 7, 6, 12, 1},            {6, 7, 9}, {{0, kFeatNone}, {1, kFeatCountry}}},
    {28,  6, {0, 2, 7, 6, 5, 1},             {6, 9},    {{0, kFeatAll}}},
    {29,  4, {0, 2, 7, 6},                   {6, 9},    {{0, kFeatNone}}},
    {30,  8, {0, 2, 7, 6, 10, 4, 18, 19, 1}, {6, 7, 9}, {{0, kFeatCountry}}},
    {31, 10, {0, 2, 7, 6, 10},               {6, 9},    {{0, kFeatNone}, {1, kFeatCountry}}},
    {32, 12, {0, 2, 7, 6, 5, 1},             {6, 9},    {{0, kFeatType}, {3, kFeatAll}}},
    {33, 14, {0, 2, 7, 6, 5, 1},             {6, 7, 9}, {{0, kFeatState}, {3, kFeatCountry | kFeatState}}},
    {34,  5, {0, 2, 7, 6, 1},                {6, 9},    {{0, kFeatNone}}},
    {35, 12, {0, 2, 7, 6, 5, 1},             {6, 9},    {{0, kFeatType}, {7, kFeatAll}}},
    {36,  6, {0, 2, 7, 6, 5, 1},             {6, 9},    {{0, kFeatNone}}},
    {37,  8, {0, 2, 7, 6},                   {6, 9},    {{0, kFeatNone}, {1, kFeatCountry}}},
    {38,  4, {0, 2, 7, 6},                   {6, 9},    {{0, kFeatNone}}},
    {39, 12, {0, 2, 7, 6, 12, 1},            {6, 9},    {{0, kFeatNone}, {1, kFeatCountry}}},
    {40,  4, {0, 2, 7, 6},                   {6, 9},    {{0, kFeatNone}}},
    {41,  4, {0, 6, 2, 7},                   {6, 9},    {{0, kFeatNone}}},
    {42,  8, {0, 2, 7, 6},                   {6, 9},    {{0, kFeatNone}, {1, kFeatCountry}}},
    {43,  8, {0, 2, 7, 6},                   {6, 9},    {{0, kFeatNone}, {1, kFeatCountry}}},
    {44,  8, {0, 2, 7, 6},                   {6, 9},    {{0, kFeatNone}, {1, kFeatCountry}}},
    {45,  4, {0, 2, 7, 6},                   {6, 9},    {{0, kFeatNone}}},
    {46, 12, {0, 2, 7, 6, 1, 10},            {6, 9},    {{0, kFeatNone}, {1, kFeatCountry}}},
    {47,  4, {0, 2, 7, 6},                   {6, 9},    {{0, kFeatNone}}},
    {48, 10, {0, 2, 7, 6, 1},                {6, 9},    {{0, kFeatNone}, {1, kFeatCountry}}},
    {49, 10, {0, 2, 7, 6, 1},                {6, 9},    {{0, kFeatNone}, {1, kFeatCountry}}},
    {50, 10, {0, 2, 7, 6},                   {6, 7, 9}, {{0, kFeatNone}, {1, kFeatCountry}}},
    {51,  4, {0, 2, 7, 6},                   {6, 9},    {{0, kFeatState | kFeatType}}},
    {52,  9, {0, 2, 7, 6},                   {6, 7, 9}, {{0, kFeatType}, {1, kFeatAll}}},
    {53,  2, {2, 7},                         {6, 7, 9}, {{0, kFeatNone}, {3, kFeatCountry | kFeatState}}},
    {54,  1, {2, 7},                         {6, 7, 9}, {{0, kFeatNone}}},
    {55, 10, {0, 2, 7, 6},                   {6, 7, 9}, {{0, kFeatNone}, {1, kFeatCountry}}},
    {56, 10, {0, 2, 7, 6},                   {6, 7, 9}, {{0, kFeatNone}, {1, kFeatCountry}}},
    {57, 10, {0, 2, 7, 6},                   {6, 7, 9}, {{0, kFeatNone}, {1, kFeatCountry}}},
    {58,  6, {0, 2, 7, 6, 5},                {6, 7, 9}, {{0, kFeatNone}}},
};
// clang-format on

// Rule groups of all 59 countries together (countries 1 to 12 hold 69).
inline constexpr int kTotalRuleGroups = 416;

// Records that hold equal rules apart from their country field.
struct EqualRecords {
  int country;
  int sameAs;
};

inline const std::vector<EqualRecords> kEqualRecords = {
    {55, 50},
    {56, 50},
    {57, 50},
};

// ---------------------------------------------------------------------------
// Probe table.

// An engine configuration as the rules see it (country aside).
struct ProbeSettings {
  int profile;
  int backend;
  int speedTradeoff;
  int optLevel;
  int procMode;
  bool finetune;
  int features;  // FeatureBits requested
  int subMode;
};

// One probe: the first accepting group of `country` must carry parameter set
// `set`, whose detector kinds, OCR kinds and present classifier blocks are
// repeated by hand; set 0 means no group accepts the settings.
struct Probe {
  int country;
  ProbeSettings settings;
  char set;
  unsigned detectorKinds;
  unsigned ocrKinds;
  int classifiers;  // ClassifierBits
};

inline constexpr char kNoMatch = 0;

// clang-format off
inline const std::vector<Probe> kProbes = {
    // country, {profile, backend, speed, opt, procMode, finetune, features, sub-mode}, set, detector, ocr, classifiers

    // GreatBritain: two series, sub-modes {0, 3} without features and {1} with the country feature.
    {13, {6, 0, 2, 0, 0, true, kFeatNone, 0},     'A', 8, 1 | 8 | 32, kClsNone},
    {13, {6, 6, 0, 1, 2, false, kFeatNone, 3},    'B', 8, 1 | 8, kClsNone},
    {13, {9, 6, 0, 1, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {13, {6, 6, 0, 0, 2, false, kFeatNone, 0},    kNoMatch, 0, 0, 0},
    {13, {9, 12, 0, 0, -1, false, kFeatNone, 3},  'A', 8, 1 | 8 | 32, kClsNone},
    {13, {6, 10, 0, 0, 2, false, kFeatNone, 0},   'A', 8, 1 | 8 | 32, kClsNone},
    {13, {6, 10, 0, 0, 0, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {13, {6, 0, 0, 0, -1, false, kFeatCountry, 1}, 'A', 8, 1 | 8 | 32, kClsNone},
    {13, {6, 0, 0, 0, -1, false, kFeatState, 1},  kNoMatch, 0, 0, 0},
    {13, {6, 0, 0, 0, -1, false, kFeatCountry, 0}, kNoMatch, 0, 0, 0},
    {13, {6, 0, 0, 0, -1, false, kFeatNone, 2},   kNoMatch, 0, 0, 0},
    {13, {9, 1, 0, 0, -1, false, kFeatCountry, 1}, 'A', 8, 1 | 8 | 32, kClsNone},
    {13, {6, 1, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {13, {7, 0, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {13, {6, 2, 3, 0, 1, false, kFeatNone, 0},    'A', 8, 1 | 8 | 32, kClsNone},
    {13, {6, 7, 3, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {13, {6, 6, 0, 1, 0, true, kFeatCountry, 1},  'B', 8, 1 | 8, kClsNone},

    // Germany: state under sub-mode 0, country and state under sub-mode 1, never type.
    {14, {9, 10, 0, 0, 2, true, kFeatState, 0},   'A', 4, 1 | 4 | 16, kClsRegion},
    {14, {6, 0, 0, 0, -1, false, kFeatCountry, 0}, kNoMatch, 0, 0, 0},
    {14, {6, 0, 1, 0, 0, false, kFeatCountry | kFeatState, 1}, 'A', 4, 1 | 4 | 16, kClsRegion},
    {14, {6, 0, 0, 0, -1, false, kFeatType, 0},   kNoMatch, 0, 0, 0},
    {14, {6, 0, 0, 0, -1, false, kFeatType, 1},   kNoMatch, 0, 0, 0},
    {14, {6, 6, 0, 1, 2, false, kFeatState, 0},   'B', 4, 1 | 4, kClsRegion},
    {14, {9, 6, 0, 0, 0, false, kFeatNone, 0},    'A', 4, 1 | 4 | 16, kClsRegion},
    {14, {6, 12, 0, 0, -1, false, kFeatNone, 0},  kNoMatch, 0, 0, 0},

    // Mexico.
    {15, {9, 2, 3, 0, -1, false, kFeatCountry | kFeatState, 0}, 'A', 4, 1 | 4 | 16, kClsCountryRegion},
    {15, {6, 6, 0, 1, 2, false, kFeatCountry, 0}, 'B', 4, 1 | 4, kClsCountryRegion},
    {15, {9, 1, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {15, {6, 5, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {15, {6, 0, 0, 0, -1, false, kFeatType, 0},   kNoMatch, 0, 0, 0},

    // Vietnam: profile 7 only at speed 0, level 0 on 0/2/7/6, and on backend 6 at level 1.
    {16, {7, 0, 0, 0, -1, false, kFeatNone, 0},   'B', 4, 1 | 4 | 64, kClsNone},
    {16, {7, 6, 0, 1, 2, false, kFeatNone, 0},    'B', 4, 1 | 4 | 64, kClsNone},
    {16, {9, 5, 0, 0, 1, false, kFeatNone, 0},    'A', 4, 1 | 4 | 16 | 64, kClsNone},
    {16, {7, 5, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {16, {7, 0, 1, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {16, {7, 2, 3, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {16, {6, 0, 0, 0, -1, false, kFeatCountry, 0}, kNoMatch, 0, 0, 0},

    // France.
    {17, {7, 7, 0, 0, 0, true, kFeatNone, 0},     'B', 4, 1 | 4 | 64, kClsNone},
    {17, {7, 6, 0, 1, 2, false, kFeatCountry, 1}, 'B', 4, 1 | 4 | 64, kClsNone},
    {17, {9, 1, 0, 0, -1, false, kFeatCountry, 1}, 'A', 4, 1 | 4 | 16 | 64, kClsNone},
    {17, {6, 0, 0, 0, -1, false, kFeatState, 1},  kNoMatch, 0, 0, 0},
    {17, {6, 5, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},

    // MalaysiaSingapore: a member of the Thailand mode, but its own rules take sub-mode 0 only.
    {18, {6, 6, 0, 1, -1, false, kFeatNone, 0},   'B', 4, 1 | 4 | 64, kClsNone},
    {18, {7, 2, 0, 0, -1, false, kFeatNone, 0},   'B', 4, 1 | 4 | 64, kClsNone},
    {18, {9, 5, 0, 0, 0, false, kFeatNone, 0},    'A', 4, 1 | 4 | 16 | 64, kClsNone},
    {18, {7, 5, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {18, {6, 0, 0, 0, -1, false, kFeatNone, 3},   kNoMatch, 0, 0, 0},

    // Israel.
    {19, {9, 0, 2, 0, -1, false, kFeatNone, 0},   'A', 8, 1 | 8 | 32, kClsNone},
    {19, {6, 6, 0, 1, 2, false, kFeatNone, 0},    'B', 8, 1 | 8, kClsNone},
    {19, {9, 1, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {19, {7, 0, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},

    // UAE: sub-modes 0 and 7, all features, Gulf classifier in both sets.
    {20, {6, 0, 0, 0, -1, false, kFeatAll, 7},    'A', 4, 1 | 4 | 16, kClsGulf},
    {20, {9, 5, 0, 0, 1, false, kFeatType, 0},    'A', 4, 1 | 4 | 16, kClsGulf},
    {20, {6, 6, 0, 1, 2, false, kFeatState, 7},   'B', 4, 1 | 4, kClsGulf},
    {20, {9, 1, 0, 0, -1, false, kFeatNone, 7},   'A', 4, 1 | 4 | 16, kClsGulf},
    {20, {6, 0, 0, 0, -1, false, kFeatNone, 3},   kNoMatch, 0, 0, 0},

    // Dubai: one set, grid detector with two classes but OCR kinds 4 and 16; no level-1 group.
    {26, {6, 0, 0, 0, -1, false, kFeatNone, 0},  'A', 8, 1 | 4 | 16, kClsNone},
    {26, {6, 6, 0, 1, -1, false, kFeatNone, 0},  kNoMatch, 0, 0, 0},
    {26, {6, 6, 0, 1, 2, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {26, {9, 6, 0, 0, 0, false, kFeatNone, 0},   'A', 8, 1 | 4 | 16, kClsNone},
    {26, {9, 1, 0, 0, -1, false, kFeatNone, 0},  kNoMatch, 0, 0, 0},

    // MiddleEast: all features under sub-mode 0 only.
    {28, {9, 0, 1, 0, -1, false, kFeatAll, 0},    'A', 4, 1 | 4 | 16, kClsGulf},
    {28, {6, 6, 0, 1, 2, false, kFeatCountry, 0}, 'B', 4, 1 | 4, kClsGulf},
    {28, {6, 0, 0, 0, -1, false, kFeatNone, 7},   kNoMatch, 0, 0, 0},

    // Japan: set B (with profile 9) is the common one; backend 6 at level 1 is profile 7 only.
    {21, {7, 10, 0, 0, 2, false, kFeatNone, 0},   'B', 4, 1 | 4 | 16 | 64, kClsNone},
    {21, {7, 0, 0, 0, -1, false, kFeatNone, 0},   'A', 4, 1 | 4 | 64, kClsNone},
    {21, {7, 6, 0, 1, 2, false, kFeatNone, 0},    'A', 4, 1 | 4 | 64, kClsNone},
    {21, {6, 6, 0, 1, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {21, {9, 0, 2, 0, 0, false, kFeatNone, 0},    'B', 4, 1 | 4 | 16 | 64, kClsNone},
    {21, {7, 1, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {21, {6, 10, 0, 0, -1, false, kFeatNone, 0},  'B', 4, 1 | 4 | 16 | 64, kClsNone},

    // Kazakhstan.
    {22, {9, 0, 0, 0, -1, false, kFeatNone, 0},   'B', 8, 1 | 8 | 32, kClsNone},
    {22, {6, 6, 0, 1, 2, false, kFeatNone, 0},    'A', 8, 1 | 8, kClsNone},
    {22, {9, 1, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},

    // Turkey: profiles 9 and 7 on backend 1.
    {23, {7, 1, 0, 0, 2, false, kFeatNone, 0},    'B', 4, 1 | 4 | 16 | 64, kClsNone},
    {23, {7, 6, 0, 1, 0, false, kFeatNone, 0},    'A', 4, 1 | 4 | 64, kClsNone},
    {23, {6, 6, 0, 1, 2, true, kFeatNone, 0},     'A', 4, 1 | 4 | 64, kClsNone},
    {23, {7, 10, 0, 0, -1, false, kFeatNone, 0},  'B', 4, 1 | 4 | 16 | 64, kClsNone},
    {23, {7, 7, 0, 0, -1, false, kFeatNone, 0},   'A', 4, 1 | 4 | 64, kClsNone},
    {23, {6, 1, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},

    // Belarus.
    {24, {6, 2, 3, 0, 1, false, kFeatNone, 0},    'B', 8, 1 | 8 | 32, kClsNone},
    {24, {6, 6, 0, 1, 2, false, kFeatNone, 0},    'A', 8, 1 | 8, kClsNone},
    {24, {6, 0, 0, 0, -1, false, kFeatCountry, 0}, kNoMatch, 0, 0, 0},

    // NorthAmerica: backends 3 and 5 share a group.
    {25, {9, 3, 0, 0, 0, false, kFeatCountry | kFeatState, 0}, 'B', 4, 1 | 4 | 16, kClsCountryRegion},
    {25, {6, 3, 0, 0, 2, false, kFeatNone, 0},    kNoMatch, 0, 0, 0},
    {25, {6, 6, 0, 1, 2, false, kFeatCountry, 0}, 'A', 4, 1 | 4, kClsCountryRegion},
    {25, {9, 5, 0, 0, 1, false, kFeatState, 0},   'B', 4, 1 | 4 | 16, kClsCountryRegion},
    {25, {6, 0, 0, 0, -1, false, kFeatType, 0},   kNoMatch, 0, 0, 0},

    // Spain: the country feature only with sub-mode 1.
    {27, {9, 12, 0, 0, 2, false, kFeatNone, 0},   'B', 4, 1 | 4 | 16 | 64, kClsNone},
    {27, {9, 12, 0, 0, -1, false, kFeatCountry, 1}, 'B', 4, 1 | 4 | 16 | 64, kClsNone},
    {27, {7, 6, 0, 1, 2, false, kFeatCountry, 1}, 'A', 4, 1 | 4 | 64, kClsNone},
    {27, {6, 0, 0, 0, -1, false, kFeatCountry, 0}, kNoMatch, 0, 0, 0},
    {27, {7, 2, 0, 0, -1, false, kFeatNone, 1},   'A', 4, 1 | 4 | 64, kClsNone},

    // Ukraine.
    {29, {9, 7, 0, 0, 0, false, kFeatNone, 0},    'B', 8, 1 | 8 | 32, kClsNone},
    {29, {6, 6, 0, 1, 0, false, kFeatNone, 0},    'A', 8, 1 | 8, kClsNone},
    {29, {6, 0, 0, 0, -1, false, kFeatNone, 1},   kNoMatch, 0, 0, 0},

    // KUBR: speed 3 has set C of its own; backends 10, 4, 18 and profile 7 on 19.
    {30, {6, 0, 3, 0, -1, false, kFeatCountry, 0}, 'C', 4, 1 | 4 | 16 | 64, kClsCountry},
    {30, {9, 2, 3, 0, 1, false, kFeatNone, 0},    'C', 4, 1 | 4 | 16 | 64, kClsCountry},
    {30, {9, 0, 2, 0, 0, false, kFeatNone, 0},    'B', 4, 1 | 4 | 16 | 64, kClsCountry},
    {30, {7, 19, 0, 0, 2, false, kFeatCountry, 0}, 'B', 4, 1 | 4 | 16 | 64, kClsCountry},
    {30, {7, 19, 0, 0, 0, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {30, {6, 19, 0, 0, -1, false, kFeatNone, 0},  kNoMatch, 0, 0, 0},
    {30, {9, 18, 0, 0, 2, false, kFeatNone, 0},   'B', 4, 1 | 4 | 16 | 64, kClsCountry},
    {30, {6, 4, 0, 0, -1, false, kFeatNone, 0},   'B', 4, 1 | 4 | 16 | 64, kClsCountry},
    {30, {7, 6, 0, 1, 2, false, kFeatNone, 0},    'A', 4, 1 | 4 | 64, kClsCountry},
    {30, {7, 0, 0, 0, -1, false, kFeatNone, 0},   'A', 4, 1 | 4 | 64, kClsCountry},
    {30, {6, 0, 0, 0, -1, false, kFeatState, 0},  kNoMatch, 0, 0, 0},

    // Poland.
    {31, {6, 10, 0, 0, 2, false, kFeatCountry, 1}, 'B', 8, 1 | 8 | 32, kClsNone},
    {31, {6, 6, 0, 1, 2, false, kFeatNone, 0},    'A', 8, 1 | 8, kClsNone},
    {31, {9, 1, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {31, {7, 0, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},

    // Qatar: type under sub-mode 0; under sub-mode 3 every feature and the Gulf classifier.
    {32, {9, 0, 0, 0, -1, false, kFeatType, 0},   'B', 4, 1 | 4 | 16, kClsPlateType},
    {32, {6, 6, 0, 1, 2, false, kFeatType, 0},    'A', 4, 1 | 4, kClsPlateType},
    {32, {6, 0, 0, 0, -1, false, kFeatNone, 3},   'D', 4, 1 | 4 | 16, kClsPlateType | kClsGulf},
    {32, {6, 6, 0, 1, -1, false, kFeatAll, 3},    'C', 4, 1 | 4, kClsPlateType | kClsGulf},
    {32, {9, 5, 0, 0, 1, false, kFeatState, 3},   'D', 4, 1 | 4 | 16, kClsPlateType | kClsGulf},
    {32, {6, 0, 0, 0, -1, false, kFeatCountry, 0}, kNoMatch, 0, 0, 0},
    {32, {6, 0, 0, 0, -1, false, kFeatNone, 1},   kNoMatch, 0, 0, 0},

    // Thailand: state under sub-mode 0; country and state with the country classifier under 3.
    {33, {6, 0, 0, 0, -1, false, kFeatState, 0},  'B', 4, 1 | 4 | 16 | 64, kClsNone},
    {33, {7, 6, 0, 1, 2, false, kFeatNone, 0},    'A', 4, 1 | 4 | 64, kClsNone},
    {33, {7, 7, 0, 0, -1, false, kFeatNone, 3},   'C', 4, 1 | 4 | 64, kClsCountry},
    {33, {9, 1, 0, 0, -1, false, kFeatCountry | kFeatState, 3}, 'D', 4, 1 | 4 | 16 | 64, kClsCountry},
    {33, {6, 0, 0, 0, -1, false, kFeatType, 3},   kNoMatch, 0, 0, 0},
    {33, {6, 0, 0, 0, -1, false, kFeatCountry, 0}, kNoMatch, 0, 0, 0},
    {33, {9, 5, 0, 0, 1, false, kFeatNone, 3},    'D', 4, 1 | 4 | 16 | 64, kClsCountry},

    // Indonesia.
    {34, {9, 1, 0, 0, 2, false, kFeatNone, 0},    'B', 4, 1 | 4 | 16, kClsNone},
    {34, {6, 6, 0, 1, 2, false, kFeatNone, 0},    'A', 4, 1 | 4, kClsNone},
    {34, {7, 0, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {34, {6, 5, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},

    // SaudiArabia: type under sub-mode 0; everything with the Gulf classifier under 7.
    {35, {9, 5, 0, 0, 1, false, kFeatType, 0},    'A', 4, 1 | 4 | 16, kClsPlateType},
    {35, {6, 6, 0, 1, 2, false, kFeatType, 0},    'B', 4, 1 | 4, kClsPlateType},
    {35, {6, 0, 0, 0, -1, false, kFeatAll, 7},    'C', 4, 1 | 4 | 16, kClsPlateType | kClsGulf},
    {35, {6, 6, 0, 1, 0, false, kFeatNone, 7},    'D', 4, 1 | 4, kClsPlateType | kClsGulf},
    {35, {6, 0, 0, 0, -1, false, kFeatCountry, 0}, kNoMatch, 0, 0, 0},
    {35, {6, 0, 0, 0, -1, false, kFeatNone, 3},   kNoMatch, 0, 0, 0},

    // Egypt.
    {36, {9, 5, 0, 0, 0, false, kFeatNone, 0},    'A', 4, 1 | 4 | 16, kClsNone},
    {36, {6, 6, 0, 1, 2, false, kFeatNone, 0},    'B', 4, 1 | 4, kClsNone},
    {36, {6, 0, 0, 0, -1, false, kFeatNone, 7},   kNoMatch, 0, 0, 0},
    {36, {6, 0, 0, 0, -1, false, kFeatType, 0},   kNoMatch, 0, 0, 0},

    // Finland.
    {37, {9, 0, 1, 0, -1, false, kFeatCountry, 1}, 'A', 8, 1 | 8 | 32, kClsNone},
    {37, {6, 6, 0, 1, 2, false, kFeatNone, 0},    'B', 8, 1 | 8, kClsNone},
    {37, {9, 1, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {37, {6, 0, 0, 0, -1, false, kFeatState, 1},  kNoMatch, 0, 0, 0},

    // Uzbekistan.
    {38, {6, 7, 0, 0, 0, false, kFeatNone, 0},    'A', 8, 1 | 8 | 32, kClsNone},
    {38, {6, 6, 0, 1, -1, false, kFeatNone, 0},   'B', 8, 1 | 8, kClsNone},
    {38, {6, 0, 0, 0, -1, false, kFeatNone, 1},   kNoMatch, 0, 0, 0},

    // Italy.
    {39, {9, 12, 0, 0, 2, false, kFeatNone, 0},   'A', 8, 1 | 8 | 32, kClsNone},
    {39, {9, 1, 0, 0, -1, false, kFeatCountry, 1}, 'A', 8, 1 | 8 | 32, kClsNone},
    {39, {6, 6, 0, 1, 2, false, kFeatCountry, 1}, 'B', 8, 1 | 8, kClsNone},
    {39, {6, 10, 0, 0, -1, false, kFeatNone, 0},  kNoMatch, 0, 0, 0},

    // Pakistan.
    {40, {9, 2, 3, 0, 1, false, kFeatNone, 0},    'A', 8, 1 | 8 | 32, kClsNone},
    {40, {6, 6, 0, 1, 2, false, kFeatNone, 0},    'B', 8, 1 | 8, kClsNone},
    {40, {9, 6, 0, 1, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},

    // Mongolia: its level-1 group comes second.
    {41, {6, 6, 0, 1, -1, false, kFeatNone, 0},   'B', 8, 1 | 8, kClsNone},
    {41, {9, 6, 0, 0, 0, false, kFeatNone, 0},    'A', 8, 1 | 8 | 32, kClsNone},
    {41, {6, 5, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},

    // Slovenia.
    {42, {6, 0, 0, 0, 0, true, kFeatCountry, 1},  'A', 8, 1 | 8 | 32, kClsNone},
    {42, {6, 6, 0, 1, 2, false, kFeatNone, 0},    'B', 8, 1 | 8, kClsNone},
    {42, {9, 1, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},

    // CzechRepublic.
    {43, {9, 2, 0, 0, 1, false, kFeatNone, 0},    'A', 8, 1 | 8 | 32, kClsNone},
    {43, {6, 6, 0, 1, 2, true, kFeatCountry, 1},  'B', 8, 1 | 8, kClsNone},
    {43, {6, 0, 0, 0, -1, false, kFeatCountry, 0}, kNoMatch, 0, 0, 0},

    // Monaco.
    {44, {9, 0, 2, 0, -1, false, kFeatCountry, 1}, 'A', 4, 1 | 4 | 16, kClsNone},
    {44, {6, 6, 0, 1, 2, false, kFeatNone, 0},    'B', 4, 1 | 4, kClsNone},
    {44, {9, 1, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},

    // CostaRica.
    {45, {9, 0, 3, 0, -1, false, kFeatNone, 0},   'A', 4, 1 | 4 | 16, kClsNone},
    {45, {6, 6, 0, 1, 2, false, kFeatNone, 0},    'B', 4, 1 | 4, kClsNone},
    {45, {6, 0, 0, 0, -1, false, kFeatNone, 1},   kNoMatch, 0, 0, 0},

    // Austria: backend 10 comes last.
    {46, {9, 10, 0, 0, 2, false, kFeatNone, 0},   'A', 4, 1 | 4 | 16, kClsNone},
    {46, {9, 10, 0, 0, -1, false, kFeatCountry, 1}, 'A', 4, 1 | 4 | 16, kClsNone},
    {46, {9, 1, 0, 0, -1, false, kFeatNone, 0},   'A', 4, 1 | 4 | 16, kClsNone},
    {46, {6, 6, 0, 1, 2, false, kFeatCountry, 1}, 'B', 4, 1 | 4, kClsNone},
    {46, {6, 12, 0, 0, -1, false, kFeatNone, 0},  kNoMatch, 0, 0, 0},

    // Bangladesh.
    {47, {9, 6, 0, 0, 0, false, kFeatNone, 0},    'A', 4, 1 | 4 | 16, kClsNone},
    {47, {6, 6, 0, 1, 2, false, kFeatNone, 0},    'B', 4, 1 | 4, kClsNone},
    {47, {9, 1, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},

    // Netherlands and Switzerland: the same rows, backend 1 fifth and fourth.
    {48, {9, 1, 0, 0, 2, false, kFeatNone, 0},    'A', 4, 1 | 4 | 16, kClsNone},
    {48, {9, 1, 0, 0, -1, false, kFeatCountry, 1}, 'A', 4, 1 | 4 | 16, kClsNone},
    {48, {6, 6, 0, 1, 2, false, kFeatNone, 0},    'B', 4, 1 | 4, kClsNone},
    {48, {7, 0, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {49, {9, 1, 0, 0, -1, false, kFeatNone, 0},   'A', 4, 1 | 4 | 16, kClsNone},
    {49, {6, 6, 0, 1, 2, false, kFeatCountry, 1}, 'B', 4, 1 | 4, kClsNone},
    {49, {6, 0, 0, 0, -1, false, kFeatState, 1},  kNoMatch, 0, 0, 0},

    // Sweden and its three copies.
    {50, {7, 0, 0, 0, -1, false, kFeatNone, 0},   'B', 4, 1 | 4 | 64, kClsNone},
    {50, {7, 6, 0, 1, 2, false, kFeatCountry, 1}, 'B', 4, 1 | 4 | 64, kClsNone},
    {50, {9, 2, 3, 0, 1, false, kFeatNone, 0},    'A', 4, 1 | 4 | 16 | 64, kClsNone},
    {50, {9, 1, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {55, {7, 6, 0, 1, 2, false, kFeatCountry, 1}, 'B', 4, 1 | 4 | 64, kClsNone},
    {56, {9, 0, 0, 0, -1, false, kFeatNone, 0},   'A', 4, 1 | 4 | 16 | 64, kClsNone},
    {57, {7, 7, 0, 0, -1, false, kFeatNone, 0},   'B', 4, 1 | 4 | 64, kClsNone},

    // Iraq: state and type under sub-mode 0.
    {51, {9, 0, 0, 0, -1, false, kFeatState | kFeatType, 0}, 'A', 4, 1 | 4 | 16, kClsPlateType},
    {51, {6, 6, 0, 1, 2, false, kFeatType, 0},    'B', 4, 1 | 4, kClsPlateType},
    {51, {6, 0, 0, 0, -1, false, kFeatCountry, 0}, kNoMatch, 0, 0, 0},
    {51, {6, 0, 0, 0, -1, false, kFeatNone, 1},   kNoMatch, 0, 0, 0},

    // Kuwait: profile 7 only under sub-mode 0; the Gulf classifier only under sub-mode 1.
    {52, {7, 0, 0, 0, -1, false, kFeatType, 0},   'B', 4, 1 | 4 | 64, kClsPlateType},
    {52, {7, 6, 0, 1, 2, false, kFeatNone, 0},    'B', 4, 1 | 4 | 64, kClsPlateType},
    {52, {6, 6, 0, 1, 2, false, kFeatNone, 0},    'B', 4, 1 | 4 | 64, kClsPlateType},
    {52, {9, 2, 3, 0, 1, false, kFeatType, 0},    'A', 4, 1 | 4 | 16 | 64, kClsPlateType},
    {52, {6, 0, 0, 0, -1, false, kFeatAll, 1},    'C', 4, 1 | 4 | 16 | 64, kClsPlateType | kClsGulf},
    {52, {6, 6, 0, 1, 2, false, kFeatNone, 1},    'D', 4, 1 | 4 | 64, kClsPlateType | kClsGulf},
    {52, {7, 0, 0, 0, -1, false, kFeatNone, 1},   kNoMatch, 0, 0, 0},
    {52, {7, 6, 0, 1, -1, false, kFeatNone, 1},   kNoMatch, 0, 0, 0},
    {52, {6, 0, 0, 0, -1, false, kFeatCountry, 0}, kNoMatch, 0, 0, 0},

    // HongKong: YOLO-FastestV2 detector; sub-mode 3 adds the country classifier.
    {53, {7, 2, 0, 0, 1, false, kFeatNone, 0},    'A', 16, 1 | 4 | 16 | 64, kClsNone},
    {53, {6, 7, 0, 0, 0, false, kFeatCountry | kFeatState, 3}, 'B', 16, 1 | 4 | 16 | 64, kClsCountry},
    {53, {7, 2, 0, 0, -1, false, kFeatNone, 3},   kNoMatch, 0, 0, 0},
    {53, {6, 0, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {53, {6, 6, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},
    {53, {9, 2, 3, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},

    // Macau: one group, sub-mode 0 only.
    {54, {9, 7, 0, 0, 0, false, kFeatNone, 0},    'A', 16, 1 | 4 | 16 | 64, kClsNone},
    {54, {6, 2, 0, 0, -1, false, kFeatNone, 3},   kNoMatch, 0, 0, 0},
    {54, {6, 0, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},

    // Hungary: profile 7 on backend 5 takes set A.
    {58, {7, 5, 0, 0, 1, false, kFeatNone, 0},    'A', 4, 1 | 4 | 16 | 64, kClsNone},
    {58, {7, 0, 0, 0, -1, false, kFeatNone, 0},   'B', 4, 1 | 4 | 64, kClsNone},
    {58, {6, 6, 0, 1, 2, false, kFeatNone, 0},    'B', 4, 1 | 4 | 64, kClsNone},
    {58, {6, 0, 0, 0, -1, false, kFeatNone, 1},   kNoMatch, 0, 0, 0},
    {58, {9, 1, 0, 0, -1, false, kFeatNone, 0},   kNoMatch, 0, 0, 0},

    // Generic: profile 0 only, sub-mode 0, no feature.
    {0, {0, 0, 2, 0, 0, false, kFeatNone, 0},     'A', 8, 1, kClsNone},
    {0, {0, 6, 0, 0, 0, true, kFeatNone, 0},      'A', 8, 1, kClsNone},
    {0, {0, 2, 3, 0, 1, false, kFeatNone, 0},     'A', 8, 1, kClsNone},
    {0, {6, 0, 0, 0, -1, false, kFeatNone, 0},    kNoMatch, 0, 0, 0},
    {0, {0, 6, 0, 1, -1, false, kFeatNone, 0},    kNoMatch, 0, 0, 0},
    {0, {0, 1, 0, 0, -1, false, kFeatNone, 0},    kNoMatch, 0, 0, 0},
    {0, {0, 0, 0, 0, -1, false, kFeatCountry, 0}, kNoMatch, 0, 0, 0},
    {0, {0, 0, 0, 0, -1, false, kFeatNone, 2},    kNoMatch, 0, 0, 0},
};
// clang-format on

// ---------------------------------------------------------------------------
// Resolved profiles: the configurations the rules single out, through capability
// resolution with every backend present. Status 0 comes with the five kinds;
// `supported` is the validity check's answer for the same configuration.
struct ResolvedProbe {
  int country;
  ProbeSettings settings;
  int status;
  int detectorKind;
  int ocrKind;
  int plateTypeKind;
  int multiCountryKind;
  unsigned advClassifierKind;
  bool supported;
};

// clang-format off
inline const std::vector<ResolvedProbe> kResolvedProbes = {
    // country, {profile, backend, speed, opt, procMode, finetune, features, sub-mode},
    //   status, detector, ocr, plate type, multi-country, adv classifiers, supported
    // European mode: the country of origin comes from Europe's classifier.
    {13, {6, 0, 0, 0, -1, false, kFeatCountry, 1},  0, 8, 8, 0, 0, 1, true},
    {13, {6, 0, 0, 0, -1, false, kFeatState, 1},   -2, 0, 0, 0, 0, 0, false},
    {13, {6, 12, 0, 0, -1, false, kFeatCountry, 1}, -2, 0, 0, 0, 0, 0, false},
    {14, {9, 0, 0, 0, -1, false, kFeatCountry | kFeatState, 1},  0, 4, 16, 0, 0, 3, true},
    {14, {9, 10, 0, 0, 2, false, kFeatCountry | kFeatState, 1}, -2, 0, 0, 0, 0, 0, false},
    // Dubai has no optimisation-level-1 group.
    {26, {6, 6, 0, 1, -1, false, kFeatNone, 0},    -2, 0, 0, 0, 0, 0, false},
    // Gulf modes: the multi-feature recognizer, its classes from MiddleEast's rules.
    {32, {6, 0, 0, 0, -1, false, kFeatType, 3},     0, 4, 4, 4, 4, 0, true},
    {32, {6, 0, 0, 0, -1, false, kFeatCountry, 0}, -2, 0, 0, 0, 0, 0, false},
    {52, {6, 0, 0, 0, -1, false, kFeatType, 1},     0, 4, 4, 4, 4, 0, true},
    {52, {7, 0, 0, 0, -1, false, kFeatNone, 1},    -2, 0, 0, 0, 0, 0, false},
    {35, {6, 0, 0, 0, -1, false, kFeatAll, 7},      0, 4, 4, 4, 4, 0, true},
    {20, {9, 0, 0, 0, -1, false, kFeatType, 7},     0, 4, 16, 0, 4, 0, true},
    // China-region mode: HongKong's YOLO-FastestV2 detector, state read from the text.
    {53, {6, 2, 0, 0, -1, false, kFeatCountry | kFeatState, 3}, 0, 16, 4, 0, 0, 1, true},
    {53, {7, 2, 0, 0, -1, false, kFeatNone, 0},     0, 16, 64, 0, 0, 0, true},
    {5,  {6, 2, 0, 0, -1, false, kFeatNone, 3},    -2, 0, 0, 0, 0, 0, false},
    {54, {6, 2, 0, 0, -1, false, kFeatNone, 3},    -2, 0, 0, 0, 0, 0, false},
};
// clang-format on

// ---------------------------------------------------------------------------
// Configurations the data leaves unreachable.

// In the European mode (a European-set country with sub-mode 1) plates are read
// with Europe's rules (country 3) beside the country's own, and Europe has no
// group on these backends: the country's sub-mode-1 group on the backend exists
// but no configuration can use it.
struct EuropeanBackendCase {
  int country;
  int backend;
};

inline const std::vector<EuropeanBackendCase> kEuropeanUnreachable = {
    {13, 12}, {13, 10}, {14, 10}, {27, 12}, {31, 10}, {39, 12}, {46, 10},
};

// Country of origin in Europe's rules, and the European member countries.
inline constexpr int kEurope = 3;
inline const std::vector<int> kEuropeanModeCountries = {
    13, 14, 17, 27, 31, 37, 39, 42, 43, 44, 46, 48, 49, 50, 55, 56, 57,
};

// The China-region mode is sub-mode 3 with country 5, 53 or 54; only HongKong's
// rules hold a group for it.
struct ModeReach {
  int country;
  int subMode;
  bool reachable;
};

inline const std::vector<ModeReach> kChinaRegionReach = {
    {5, 3, false},
    {53, 3, true},
    {54, 3, false},
};

}  // namespace qz_rule_checks

#endif  // QZ_TESTS_COUNTRIES_QZRULECHECKS_H
