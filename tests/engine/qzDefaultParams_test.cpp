/*
 * Compares default parameter blocks byte for byte with one built by hand, then checks the version
 * string. Blocks under test start filled with 0xFF, so a byte left unwritten shows up as a
 * difference. The public call must report the executable's own directory, while fillDefaultParams
 * is given directories of chosen lengths to reach the limits of dataDir.
 */
#include "engine/qzDefaultParams.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "qz_lpr.h"

namespace {

// The documented defaults, written out member by member.
QZ_LPR_EngineParams expectedDefaults(const std::string& dataDir) {
  QZ_LPR_EngineParams p;
  // Zeroes the padding too, because the tests compare the whole object, and supplies the
  // terminator that the dataDir copy below leaves out.
  std::memset(&p, 0, sizeof(p));
  p.video.pixelFormat = 2;
  p.roi.rect.width = 100;
  p.roi.rect.height = 100;
  p.processingMode = 1;
  p.common.maxPlateWidth = 100;
  p.common.minChars = 5;
  p.common.maxChars = 10;
  p.location.text[0][0] = 'N';
  p.location.text[0][1] = 'A';
  p.performance.ProcMode = -1;
  p.performance.NumCores = 1;
  std::memcpy(p.dataDir, dataDir.data(), dataDir.size());
  return p;
}

// The executable's directory, found here without the platform's path services.
std::string ownDirectory() {
  char path[PATH_MAX + 1] = {};
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
  if (n <= 0) return std::string();
  const std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

TEST(GetDefaultParams, OverwritesEveryByteWithTheDefaults) {
  QZ_LPR_EngineParams p;
  std::memset(&p, 0xFF, sizeof(p));
  ASSERT_EQ(QZ_LPR_GetDefaultParams(&p), QZ_LPR_OK);
  const std::string dir = ownDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_STREQ(p.dataDir, dir.c_str());
  const QZ_LPR_EngineParams expected = expectedDefaults(dir);
  // A loop rather than memcmp, so that a failure names the offset.
  for (size_t i = 0; i < sizeof(p); ++i) {
    ASSERT_EQ(reinterpret_cast<const unsigned char*>(&p)[i],
              reinterpret_cast<const unsigned char*>(&expected)[i])
        << "first difference at byte " << i;
  }
}

TEST(GetDefaultParams, NullBlock) { EXPECT_EQ(QZ_LPR_GetDefaultParams(nullptr), -2); }

TEST(FillDefaultParams, DataDirectoryLengths) {
  struct Row {
    const char* name;
    size_t length;
    int32_t status;
  };
  const Row rows[] = {
      {"short", 5, 0},
      {"longest that fits with its terminator", 4095, 0},
      {"4096 bytes", 4096, -11},
      {"far longer", 10000, -11},
      {"empty", 0, -11},
  };
  for (const Row& row : rows) {
    // The slash counts towards the length: 5 gives "/dddd". Zero is handled apart because length -
    // 1 would wrap around.
    const std::string dir = row.length == 0 ? std::string() : "/" + std::string(row.length - 1, 'd');
    QZ_LPR_EngineParams p;
    std::memset(&p, 0xFF, sizeof(p));
    EXPECT_EQ(fillDefaultParams(&p, dir), row.status) << row.name;
    // Whatever the directory, every other member is written and dataDir is terminated in place.
    const QZ_LPR_EngineParams expected = expectedDefaults(row.status == 0 ? dir : std::string());
    EXPECT_EQ(std::memcmp(&p, &expected, sizeof(p)), 0) << row.name;
  }
}

TEST(GetVersion, WritesSixteenBytes) {
  // The four extra bytes reveal a write past the end.
  char buffer[QZ_LPR_VERSION_SIZE + 4];
  std::memset(buffer, 0x7F, sizeof(buffer));
  EXPECT_EQ(QZ_LPR_GetVersion(buffer), 0);
  // The explicit length keeps the final NUL: 15 characters plus one make 16.
  EXPECT_EQ(std::string(buffer, QZ_LPR_VERSION_SIZE), std::string("LPR_v2026.06.11\0", 16));
  for (size_t i = QZ_LPR_VERSION_SIZE; i < sizeof(buffer); ++i) EXPECT_EQ(buffer[i], 0x7F) << i;
  EXPECT_EQ(QZ_LPR_GetVersion(nullptr), -2);
}

}  // namespace
