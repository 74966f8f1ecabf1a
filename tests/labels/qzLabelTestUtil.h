// Helpers shared by the label tests.
#ifndef QZ_TESTS_LABELS_QZLABELTESTUTIL_H_
#define QZ_TESTS_LABELS_QZLABELTESTUTIL_H_

#include <cstdint>
#include <set>

// The country keys of a per-country map (label tables, converters).
template <typename Map>
std::set<std::int32_t> keysOf(const Map& map) {
  std::set<std::int32_t> keys;
  for (const auto& row : map) keys.insert(row.first);
  return keys;
}

#endif  // QZ_TESTS_LABELS_QZLABELTESTUTIL_H_
