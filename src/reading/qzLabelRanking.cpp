#include "reading/qzLabelRanking.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "countries/qzCountryRegistry.h"

namespace {

struct QzCountryKey {
  const char* key;
  int32_t id;  // country registry id, or row of the sub-country table
};

// Tried in this order (ascending byte order of the key); the first key found in a label wins.
constexpr QzCountryKey kCountryKeys[] = {
    {"AE_", 20}, {"AUT", 46}, {"BEL", 55},  {"BLR_", 24}, {"CA_", 8},  {"CHE", 49},  {"CHN", 5},
    {"CZE", 43}, {"DEU", 14}, {"EGY_", 36}, {"ESP", 27},  {"FIN", 37}, {"FRA", 17},  {"GBR", 13},
    {"HKG", 53}, {"ITA", 39}, {"KAZ_", 22}, {"LUX", 57},  {"MAC", 54}, {"MCO", 44},  {"MX_", 15},
    {"NLD", 48}, {"POL", 31}, {"PRT", 56},  {"QAT_", 32}, {"RUS_", 4}, {"SAU_", 35}, {"SVN", 42},
    {"SWE", 50}, {"THA", 33}, {"UKR_", 29}, {"US_", 2},
};

constexpr QzCountryKey kSubCountryKeys[] = {
    {"BHR_", 0}, {"IRQ_", 7}, {"JOR_", 5}, {"KWT_", 3}, {"LBN_", 1},
    {"MYS", 8},  {"OMN_", 2}, {"SGP", 9},  {"SYR_", 6}, {"YEM_", 4},
};

constexpr const char* kEmirateCodes[] = {"AZ", "AJ", "DU", "FU", "SH", "UQ", "RK"};
constexpr int32_t kGulfCountries[] = {20, 28, 32, 35, 52};

const char kNa[] = "NA";

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Descending score; a score that is not finite (NaN, +/-inf) ranks after every finite one, so that
// a broken network output never becomes the best label. Equal scores (and two scores that are not
// finite) are equivalent, so a stable sort keeps their class order.
bool rankedBefore(const QzLabelPair& a, const QzLabelPair& b) {
  if (!std::isfinite(a.second)) return false;
  if (!std::isfinite(b.second)) return true;
  return a.second > b.second;
}

}  // namespace

void topLabels(const float* scores, size_t scoreCount, size_t offset, size_t classCount,
               int32_t countryId, QzLabelCallback labelOf, std::vector<QzLabelScore>& ranked,
               float& plateScore, QzLabelRanking* fullRanking) {
  if (scoreCount == 0 || offset > scoreCount || classCount > scoreCount - offset)
    throw std::runtime_error("CNN output is invalid.");
  QzLabelRanking ranking;
  ranking.reserve(classCount);
  for (size_t i = 0; i < classCount; ++i)
    ranking.emplace_back(labelOf(static_cast<int32_t>(i), countryId), scores[offset + i]);
  std::stable_sort(ranking.begin(), ranking.end(), rankedBefore);
  plateScore = scores[0];
  rescoreTopLabels(ranking, std::min(classCount, kMaxRankedLabels), plateScore, ranked);
  if (fullRanking != nullptr) *fullRanking = std::move(ranking);
}

void rescoreTopLabels(const QzLabelRanking& ranking, size_t count, float plateScore,
                      std::vector<QzLabelScore>& ranked) {
  const size_t n = std::min(count, ranking.size());
  if (n == 0) return;
  float top = 0.0f;
  float last = 0.0f;
  bool anyNumber = false;
  for (const QzLabelPair& pair : ranking) {
    if (!std::isfinite(pair.second)) continue;
    if (!anyNumber) top = pair.second;
    last = pair.second;
    anyNumber = true;
  }
  const float range = std::max(std::fabs(last - top), 0.0001f);
  // A plate score that is not finite is a failed read: every entry NaN, which no threshold accepts.
  float x = std::isfinite(plateScore) ? plateScore : std::numeric_limits<float>::quiet_NaN();
  float sign = -1.0f;
  if (x >= 0.0f) {
    sign = 1.0f;
    if (x == 0.0f) x = 0.001f;
  }
  for (size_t i = 0; i < n; ++i) {
    const float s = std::isfinite(ranking[i].second) ? ranking[i].second : last;
    ranked.push_back(
        QzLabelScore{(1.0f - std::fabs(top - s) * sign / range) * x, ranking[i].first});
  }
}

std::string mapCountryLabel(const std::string& label) {
  for (const QzCountryKey& key : kCountryKeys) {
    if (!contains(label, key.key)) continue;
    std::string code;
    std::string name;
    return getCountryStrings(key.id, code, name) == 0 ? code : kNa;
  }
  const QzSubCountryTable& subCountries = subCountryTable();
  for (const QzCountryKey& key : kSubCountryKeys) {
    if (!contains(label, key.key)) continue;
    const auto it = subCountries.find(key.id);
    return it == subCountries.end() ? kNa : it->second.code;
  }
  return kNa;
}

std::string formatRegionLabel(const std::string& label, int32_t countryId) {
  if (std::find(std::begin(kGulfCountries), std::end(kGulfCountries), countryId) ==
      std::end(kGulfCountries))
    return kNa;
  if (contains(label, "NA")) return label;
  const size_t underscore = label.find('_');
  if (underscore != std::string::npos) {
    const std::string head = label.substr(0, underscore);
    for (const char* code : kEmirateCodes)
      if (head == code) return "AE_" + head;
  }
  return "AE_NA";
}

std::string clearNaLabel(const std::string& label) {
  return contains(label, "_NA") ? std::string(kNa) : label;
}
