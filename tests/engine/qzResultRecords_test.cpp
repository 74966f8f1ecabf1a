#include "engine/qzResultRecords.h"

#include <cstddef>
#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(ToShortRecord, EveryFieldCopiedFromItsNamesake) {
  // Every byte of the full record distinct from its neighbours, so a field taken from the wrong
  // offset or with the wrong length shows.
  static QZ_LPR_LPInfoEx full;
  auto* bytes = reinterpret_cast<unsigned char*>(&full);
  for (size_t i = 0; i < sizeof(full); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
  static QZ_LPR_LPInfo shortRecord;
  std::memset(&shortRecord, 0xEE, sizeof(shortRecord));
  toShortRecord(full, &shortRecord);

  struct Row {
    const char* field;
    size_t fullOffset, shortOffset, size;
  };
#define QZ_FIELD(f) {#f, offsetof(QZ_LPR_LPInfoEx, f), offsetof(QZ_LPR_LPInfo, f), \
                     sizeof(QZ_LPR_LPInfo::f)}
  const Row rows[] = {
      QZ_FIELD(id), QZ_FIELD(box), QZ_FIELD(text), QZ_FIELD(firstTime), QZ_FIELD(lastTime),
      QZ_FIELD(location), QZ_FIELD(confidence), QZ_FIELD(countryConfidence),
      QZ_FIELD(stateConfidence), QZ_FIELD(typeConfidence), QZ_FIELD(country), QZ_FIELD(state),
      QZ_FIELD(type), QZ_FIELD(extra),
  };
#undef QZ_FIELD
  size_t covered = 0;
  for (const Row& row : rows) {
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&shortRecord) + row.shortOffset,
                          reinterpret_cast<const char*>(&full) + row.fullOffset, row.size),
              0)
        << row.field;
    covered += row.size;
  }
  EXPECT_EQ(covered, sizeof(QZ_LPR_LPInfo));  // the short record has no byte of its own
}

}  // namespace
