// The characters a plate reader confuses, as the plate-text vote weighs them.
//
// One row per upper-case Latin letter and digit (36 rows). Each row holds its key and five
// (character, weight) pairs: the first is the key itself with weight 3, the others are the
// characters the key is often read as, with weight 2 or 1; an unused pair is {0, 0}. The
// relation is not symmetric: A lists R, R does not list A.
#ifndef QZ_TRACKING_QZCHARLOOKALIKETABLE_H_
#define QZ_TRACKING_QZCHARLOOKALIKETABLE_H_

#include <array>
#include <cstdint>

struct QzLookAlikePair {
  char character;  // 0 for an unused pair
  int32_t weight;
};

struct QzLookAlikeRow {
  char key;
  QzLookAlikePair pairs[5];
};

extern const std::array<QzLookAlikeRow, 36> kCharLookAlikeTable;

// The row whose key is c, or null (lower-case letters, punctuation, anything above 127).
const QzLookAlikeRow* findLookAlikeRow(char32_t c);

#endif  // QZ_TRACKING_QZCHARLOOKALIKETABLE_H_
