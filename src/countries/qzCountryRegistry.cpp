/*
 * Turns the constant country rows into a map keyed by id and answers name lookups, default plate
 * lengths and multi-country slot questions from it. The registry and the sub-country table are
 * function-local statics, and two references at namespace scope build them during loading, so
 * later calls only read. Slots come from the mode table through findMultiCountryMode, while plate
 * lengths use the Gulf predicates and their member lists. Functions with output arguments return 0
 * or a negative code.
 */
#include "countries/qzCountryRegistry.h"

#include <algorithm>

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kInvalidArg = -2;
constexpr int32_t kNotReady = -5;
constexpr int32_t kUnknownCountry = -10;

bool listed(const std::vector<int32_t>& ids, int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

QzCountryRegistry buildCountryRegistry(const QzCountryRow* rows, size_t count) {
  QzCountryRegistry registry;
  for (size_t i = 0; i < count; ++i) {
    // A row stores the name before the code, but QzCountryInfo takes the code first. Both are
    // strings, so swapping them would still compile.
    registry.emplace(rows[i].id,
                     QzCountryInfo(rows[i].code, rows[i].name, rows[i].minChars, rows[i].maxChars));
  }
  return registry;
}

const QzCountryRegistry& countryRegistry() {
  static const QzCountryRegistry registry = buildCountryRegistry(kCountryRows, kCountryCount);
  return registry;
}

namespace {

// Build the tables while the library loads, before any exported function runs (the
// rows are constant-initialised, so this is safe in any initialisation order).
[[maybe_unused]] const QzCountryRegistry& kRegistryAtLoad = countryRegistry();
[[maybe_unused]] const QzSubCountryTable& kSubCountriesAtLoad = subCountryTable();

}  // namespace

int32_t findCountryId(const char* text, int32_t byCode, int32_t* outId) {
  if (outId == nullptr) return kInvalidArg;
  if (text == nullptr) return kUnknownCountry;
  const std::string wanted(text);
  // The map is unordered, so if two rows shared a code or name, it would be unspecified which id
  // is returned.
  for (const auto& [id, info] : countryRegistry()) {
    if ((byCode != 0 ? info.code : info.name) == wanted) {
      *outId = id;
      return kOk;
    }
  }
  return kUnknownCountry;
}

int32_t getCountryStrings(int32_t id, std::string& code, std::string& name) {
  const auto row = countryRegistry().find(id);
  if (row == countryRegistry().end()) return kUnknownCountry;
  code = row->second.code;
  name = row->second.name;
  return kOk;
}

const QzMultiCountryMode* findMultiCountryMode(int32_t country, int32_t reserved1) {
  // Country and sub-mode must both match: country 5 with sub-mode 3 selects the China mode, with
  // sub-mode 1 nothing. The result points into the constant table, so the caller must not delete
  // it.
  for (const QzMultiCountryMode& mode : kMultiCountryModes) {
    if (mode.reserved1 == reserved1 && listed(mode.configuredCountries, country)) return &mode;
  }
  return nullptr;
}

bool isQatarMultiMode(int32_t reserved1, int32_t country) {
  return country == 32 && reserved1 == 3;
}

bool isSaudiMultiMode(int32_t reserved1, int32_t country) {
  return country == 35 && reserved1 == 7;
}

bool isKuwaitMultiMode(int32_t reserved1, int32_t country) {
  return country == 52 && reserved1 == 1;
}

bool isChinaRegionMultiMode(int32_t reserved1, int32_t country) {
  return (country == 5 || country == 53 || country == 54) && reserved1 == 3;
}

// A sub-mode number has a meaning only together with its country: 3 is a Gulf mode for country 32
// but the China mode for 5, 53 and 54, and 1 is Gulf for 52 but European for 13.
bool isGulfMultiMode(int32_t reserved1, int32_t country) {
  return ((country == 20 || country == 35) && reserved1 == 7) ||
         isQatarMultiMode(reserved1, country) || isKuwaitMultiMode(reserved1, country);
}

bool isEuropeanModeCountry(int32_t country) { return listed(kEuropeanModeCountries, country); }

bool isEuropeanMultiMode(int32_t reserved1, int32_t country) {
  return reserved1 == 1 && isEuropeanModeCountry(country);
}

bool isTextStateCountry(int32_t country, int32_t subMode) {
  return country == 5 || country == 33 || country == 51 ||
         ((country == 53 || country == 54) && subMode == 3);
}

int32_t getDefaultMinMaxChars(int32_t country, int32_t reserved1, int32_t* minChars,
                              int32_t* maxChars) {
  if (minChars == nullptr || maxChars == nullptr) return kInvalidArg;
  const QzCountryRegistry& registry = countryRegistry();
  const auto row = registry.find(country);
  if (row == registry.end()) return kUnknownCountry;
  int32_t lo = row->second.minChars;
  int32_t hi = row->second.maxChars;
  // Only the Gulf modes widen the bounds. The other modes take the range check below and keep the
  // configured country's own lengths, as country 33 does with sub-mode 3.
  if (isGulfMultiMode(reserved1, country)) {
    const std::vector<int32_t>& members =
        isKuwaitMultiMode(reserved1, country) ? kKuwaitMultiMembers : kGulfMultiMembers;
    for (const int32_t member : members) {
      const auto m = registry.find(member);
      if (m == registry.end()) return kNotReady;
      lo = std::min(lo, m->second.minChars);
      hi = std::max(hi, m->second.maxChars);
    }
  } else if (reserved1 < 0 || reserved1 > 8) {
    return kUnknownCountry;
  }
  *minChars = lo;
  *maxChars = hi;
  return kOk;
}

int32_t getMultiCountrySlot(int32_t country, int32_t reserved1, int32_t plateCountry,
                            int32_t* slot) {
  if (slot == nullptr) return kInvalidArg;
  // The plate country is checked before the mode, so an unknown one is refused even for a
  // single-country configuration. The configured country is not checked: an unknown one selects no
  // mode and gives slot 0.
  if (countryRegistry().count(plateCountry) == 0) return kUnknownCountry;
  int32_t result = 0;
  if (const QzMultiCountryMode* mode = findMultiCountryMode(country, reserved1)) {
    // Start from the slot for unlisted countries and let a listed member replace it. Under country
    // 52 with sub-mode 1, plate country 36 gives slot 5, while the unlisted 1 gives 3, the slot
    // that 28 has.
    result = mode->otherSlot;
    for (const auto& [member, memberSlot] : mode->slots) {
      if (member == plateCountry) result = memberSlot;
    }
  }
  *slot = result;
  return kOk;
}

int32_t getMultiCountrySlot(const QZ_LPR_Configuration& config, int32_t plateCountry,
                            int32_t* slot) {
  return getMultiCountrySlot(config.country, config.Reserved1, plateCountry, slot);
}

const QzSubCountryTable& subCountryTable() {
  // A registry id used as a key here would silently pick the wrong row: 3 is Kuwait in this table
  // but Europe in the registry.
  static const QzSubCountryTable table = {
      {0, {"BHR", "Bahrain"}},   {1, {"LBN", "Lebanon"}}, {2, {"OMN", "Oman"}},
      {3, {"KWT", "Kuwait"}},    {4, {"YEM", "Yemen"}},   {5, {"JOR", "Jordan"}},
      {6, {"SYR", "Syria"}},     {7, {"IRQ", "Iraq"}},    {8, {"MYS", "Malaysia"}},
      {9, {"SGP", "Singapore"}},
  };
  return table;
}
