// The country registry (59 countries and regions, ids 0..58; 59 means no country),
// the multi-country modes and the small shared country tables. Everything here is
// built once before first use and only read afterwards, so any thread may call
// these functions at any time without a lock.
#ifndef QZ_COUNTRIES_QZCOUNTRYREGISTRY_H_
#define QZ_COUNTRIES_QZCOUNTRYREGISTRY_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qz_lpr.h"

inline constexpr int32_t kCountryCount = 59;
inline constexpr int32_t kNoCountry = 59;

// The Middle East rules hold the Gulf classifier of the Gulf multi-country modes; Europe's rules
// hold the country classifier of the European mode.
inline constexpr int32_t kMiddleEastCountry = 28;
inline constexpr int32_t kEuropeCountry = 3;

// One registry row.
struct QzCountryInfo {
  QzCountryInfo(std::string code, std::string name, int32_t minChars, int32_t maxChars)
      : code(std::move(code)), name(std::move(name)), minChars(minChars), maxChars(maxChars) {}
  std::string code;  // 2 to 6 upper-case letters ("ME", "GEN", "KUBR", "MALSIN")
  std::string name;  // at most 17 letters ("MalaysiaSingapore")
  int32_t minChars;
  int32_t maxChars;
};

using QzCountryRegistry = std::unordered_map<int32_t, QzCountryInfo>;

// A row of the data table.
struct QzCountryRow {
  int32_t id;
  const char* name;
  const char* code;
  int32_t minChars;
  int32_t maxChars;
};
extern const QzCountryRow kCountryRows[kCountryCount];

// Builds a registry from rows (a repeated id keeps its first row).
QzCountryRegistry buildCountryRegistry(const QzCountryRow* rows, size_t count);

// The process-wide registry built from kCountryRows.
const QzCountryRegistry& countryRegistry();

// Finds the row whose code (byCode != 0) or name (byCode == 0) equals `text` exactly
// (case-sensitive, no trimming, no prefix). 0 with *outId set; -10 when no row
// matches or text is null, -2 when outId is null; *outId untouched on failure.
int32_t findCountryId(const char* text, int32_t byCode, int32_t* outId);

// Copies the row's code, then its name: 0, or -10 with both strings untouched.
int32_t getCountryStrings(int32_t id, std::string& code, std::string& name);

// Default plate-length bounds of the configuration (country, reserved1). The four
// Gulf multi-country modes widen the country's bounds over their members (1 and 14
// with the built-in rows). -10 for an unknown country or, outside the Gulf modes, a
// reserved1 outside 0..8; -5 if a member is unknown; -2 for a null output. The
// outputs are written only on success.
int32_t getDefaultMinMaxChars(int32_t country, int32_t reserved1, int32_t* minChars,
                              int32_t* maxChars);

// The recognition slot of a plate of `plateCountry` under the configuration's
// (country, Reserved1): 0 with *slot set; -10 for a plate country that is no row;
// -2 for a null slot. A single-country configuration gives slot 0.
int32_t getMultiCountrySlot(const QZ_LPR_Configuration& config, int32_t plateCountry,
                            int32_t* slot);
int32_t getMultiCountrySlot(int32_t country, int32_t reserved1, int32_t plateCountry,
                            int32_t* slot);

// Mode predicates; the sub-mode comes first.
bool isQatarMultiMode(int32_t reserved1, int32_t country);
bool isSaudiMultiMode(int32_t reserved1, int32_t country);
bool isKuwaitMultiMode(int32_t reserved1, int32_t country);
bool isChinaRegionMultiMode(int32_t reserved1, int32_t country);
bool isGulfMultiMode(int32_t reserved1, int32_t country);
// A member of the European multi-country mode, and that mode itself (a member at sub-mode 1).
bool isEuropeanModeCountry(int32_t country);
bool isEuropeanMultiMode(int32_t reserved1, int32_t country);
// The plate text carries the state of these countries: no region classifier reads it.
bool isTextStateCountry(int32_t country, int32_t subMode);

// The 17 members of the European multi-country mode (Europe 3 and Hungary 58 are not).
inline const std::vector<int32_t> kEuropeanModeCountries = {13, 14, 17, 27, 31, 37, 39, 42, 43,
                                                            44, 46, 48, 49, 50, 55, 56, 57};

// Member lists of the multi-country modes (order significant).
inline const std::vector<int32_t> kGulfMultiMembers = {20, 28, 32, 35, 36};
inline const std::vector<int32_t> kKuwaitMultiMembers = {52, 20, 32, 35, 36, 28};
inline const std::vector<int32_t> kHongKongMultiMembers = {53, 5, 54};
inline const std::vector<int32_t> kMacauMultiMembers = {54, 53, 5};
inline const std::vector<int32_t> kChinaMultiMembers = {5, 53, 54};
inline const std::vector<int32_t> kThailandMultiMembers = {33, 18};

// A multi-country mode: the configured countries and sub-mode that select it, the
// slot of each listed plate country, the slot of every other plate country, and the
// members whose plate lengths it folds (null: none).
struct QzMultiCountryMode {
  const char* name;
  std::vector<int32_t> configuredCountries;
  int32_t reserved1;
  std::vector<std::pair<int32_t, int32_t>> slots;  // plate country -> slot
  int32_t otherSlot;
  const std::vector<int32_t>* plateLengthMembers;
};

inline const std::vector<QzMultiCountryMode> kMultiCountryModes = {
    {"UaeMultiMode", {20}, 7, {{20, 0}, {35, 1}, {28, 2}, {32, 3}, {36, 4}}, 2, &kGulfMultiMembers},
    {"SaudiMultiMode",
     {35},
     7,
     {{35, 0}, {20, 1}, {28, 2}, {32, 3}, {36, 4}},
     2,
     &kGulfMultiMembers},
    {"QatarMultiMode",
     {32},
     3,
     {{32, 0}, {20, 1}, {28, 2}, {35, 3}, {36, 4}},
     2,
     &kGulfMultiMembers},
    {"KuwaitMultiMode",
     {52},
     1,
     {{52, 0}, {20, 1}, {35, 2}, {28, 3}, {32, 4}, {36, 5}},
     3,
     &kKuwaitMultiMembers},
    {"EuropeanMultiMode", kEuropeanModeCountries, 1, {{3, 0}}, 1, nullptr},
    {"ChinaRegionMultiMode", {5, 53, 54}, 3, {{53, 0}, {5, 1}, {54, 2}}, 0, nullptr},
    {"ThailandMultiMode", {33}, 3, {{33, 0}, {18, 1}}, 0, nullptr},
};

// The mode selected by (country, reserved1), or null for a single-country
// configuration.
const QzMultiCountryMode* findMultiCountryMode(int32_t country, int32_t reserved1);

// ASCII digit code point -> Arabic-Indic digit code point (U+0030+d -> U+0660+d).
inline const std::map<int32_t, int32_t> kArabicIndicDigits = {
    {0x30, 0x660}, {0x31, 0x661}, {0x32, 0x662}, {0x33, 0x663}, {0x34, 0x664},
    {0x35, 0x665}, {0x36, 0x666}, {0x37, 0x667}, {0x38, 0x668}, {0x39, 0x669},
};

// Sub-countries of the class labels: a numbering of their own (Kuwait is 3 here).
struct QzSubCountryInfo {
  std::string code;
  std::string name;
};
using QzSubCountryTable = std::unordered_map<int32_t, QzSubCountryInfo>;
const QzSubCountryTable& subCountryTable();

#endif  // QZ_COUNTRIES_QZCOUNTRYREGISTRY_H_
