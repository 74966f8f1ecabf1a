// Country and capability queries through the exported functions, against the real rules database
// of an engine, with chosen backends made present and temporary data directories of model files.
#include "engine/qzCountryQueries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "countries/qzCountryRegistry.h"
#include "engine/qzLPREngine.h"
#include "platform/qzBackend.h"
#include "platform/qzContainer.h"
#include "platform/qzFakeNetBackend.h"
#include "qz_lpr.h"

namespace {

using ::testing::ElementsAreArray;

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  // mkdtemp replaces the six X characters in place, so it needs a writable string. If it fails,
  // path_ stays empty, and the destructor then removes nothing.
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qzqueryXXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor. The empty
  // check avoids handing an empty path to a recursive delete.
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the directory while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Creates an empty file. That is enough for the country listing tests, which go by file names.
  void touch(const std::string& name) const {
    std::FILE* file = std::fopen((path_ + "/" + name).c_str(), "wb");
    if (file != nullptr) std::fclose(file);
  }

 private:
  std::string path_;
};

// An engine with the real rules database and nothing configured; the queries read only its rules
// and live block.
class QueriesTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so the tests can use engine_ without
  // a null check.
  void SetUp() override { ASSERT_EQ(createEngineImpl(&engine_), QZ_LPR_OK); }
  void TearDown() override { releaseEngineImpl(&engine_); }

  // The exported functions take the opaque handle type; the engine pointer itself serves as the
  // handle.
  QZ_LPR_Engine* handle() { return reinterpret_cast<QZ_LPR_Engine*>(engine_); }
  // Gives direct write access to the live parameters. Tests use it to put a country, sub-mode or
  // performance value in place without applying a configuration, so no models have to be loaded.
  QZ_LPR_EngineParams& live() { return *engine_->state->params; }

  // Points the live data directory at dir, stored with a trailing "/" as the engine keeps it.
  void useDataDir(const std::string& dir) {
    const std::string stored = dir + "/";
    // Strictly smaller, so that at least one byte is left for the terminating NUL. The assertion
    // returns from this helper only, not from the calling test.
    ASSERT_LT(stored.size(), sizeof(live().dataDir));
    // Clears leftovers of an earlier, longer path and provides the terminator, since the copy
    // below does not include one.
    std::memset(live().dataDir, 0, sizeof(live().dataDir));
    std::memcpy(live().dataDir, stored.data(), stored.size());
  }

  QzLPREngine* engine_ = nullptr;
};

// A backend id made present for the scope of a test.
std::unique_ptr<qz::ScopedBackend> presentBackend(qz::BackendId id) {
  // The backend stays registered for as long as the returned pointer lives, so callers have to
  // keep it in a named variable until their queries are done.
  return std::make_unique<qz::ScopedBackend>(id, std::make_shared<qz::FakeNetScript>());
}

// Copies the filled part of an output array for the gmock matchers. The count must not exceed the
// array, and a count of 0 gives an empty list.
std::vector<int32_t> listOf(const int32_t* values, uint32_t count) {
  return std::vector<int32_t>(values, values + count);
}

// ---- Country queries ------------------------------------------------------------------------

TEST(CountryQueries, CountryIdByCodeOrName) {
  // Matching is exact in case and length: "GEN" is found as a code, but "generic", "GE" and "GEN "
  // are not. Code and name are separate keys, so "Generic" fails as a code and "GEN" as a name.
  struct Case {
    const char* text;
    int32_t byCode;
    int32_t status;
    int32_t id;
  };
  const Case cases[] = {
      {"MALSIN", 1, QZ_LPR_OK, 18},
      {"Generic", 0, QZ_LPR_OK, 0},
      {"GEN", 1, QZ_LPR_OK, 0},
      {"MalaysiaSingapore", 0, QZ_LPR_OK, 18},
      {"ME", 7, QZ_LPR_OK, 28},  // any non-zero byCode compares codes
      {"generic", 0, QZ_LPR_ERR_UNKNOWN_COUNTRY, -1},
      {"GEN", 0, QZ_LPR_ERR_UNKNOWN_COUNTRY, -1},  // names are compared when byCode is 0
      {"Generic", 1, QZ_LPR_ERR_UNKNOWN_COUNTRY, -1},
      {"GE", 1, QZ_LPR_ERR_UNKNOWN_COUNTRY, -1},  // no prefix match
      {"GEN ", 1, QZ_LPR_ERR_UNKNOWN_COUNTRY, -1},
      {"", 1, QZ_LPR_ERR_UNKNOWN_COUNTRY, -1},
      {nullptr, 1, QZ_LPR_ERR_INVALID_ARG, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    // Reset for each case; the failing rows expect -1, which means that a refused query leaves the
    // output alone.
    int32_t id = -1;
    EXPECT_EQ(QZ_LPR_GetCountryCodeByStr(c.text, c.byCode, &id), c.status);
    EXPECT_EQ(id, c.id);
  }
  EXPECT_EQ(QZ_LPR_GetCountryCodeByStr("GEN", 1, nullptr), QZ_LPR_ERR_INVALID_ARG);
}

TEST(CountryQueries, CountryStringsFitTheDocumentedBuffers) {
  // Every row's code fits 7 bytes and its name 18, and the copy stops at the NUL.
  for (int32_t id = 0; id < kCountryCount; ++id) {
    SCOPED_TRACE(id);
    // Four guard bytes follow the documented size. They are filled with 0x5A and must survive the
    // call, which catches both an overlong string and a copy that pads the whole buffer beyond its
    // size.
    char code[7 + 4];
    char name[18 + 4];
    std::memset(code, 0x5A, sizeof(code));
    std::memset(name, 0x5A, sizeof(name));
    ASSERT_EQ(QZ_LPR_GetCountryStrByCode(id, code, name), QZ_LPR_OK);
    for (size_t k = 7; k < sizeof(code); ++k) EXPECT_EQ(code[k], 0x5A) << "code byte " << k;
    for (size_t k = 18; k < sizeof(name); ++k) EXPECT_EQ(name[k], 0x5A) << "name byte " << k;
    // The answer names the same country.
    int32_t back = -1;
    // Feeding the answer back closes the circle: each code and each name must lead to the id it
    // came from, which would fail if an earlier row had the same text.
    EXPECT_EQ(QZ_LPR_GetCountryCodeByStr(code, 1, &back), QZ_LPR_OK);
    EXPECT_EQ(back, id);
    EXPECT_EQ(QZ_LPR_GetCountryCodeByStr(name, 0, &back), QZ_LPR_OK);
    EXPECT_EQ(back, id);
  }
}

TEST(CountryQueries, CountryStringsOneBufferAndErrors) {
  // The initial text fills the buffer up to its NUL, so an untouched buffer can be told from a
  // written one.
  char code[7] = "zzzzzz";
  char name[18] = "zzzzzzzzzzzzzzzzz";
  EXPECT_EQ(QZ_LPR_GetCountryStrByCode(28, code, nullptr), QZ_LPR_OK);
  EXPECT_STREQ(code, "ME");
  // The tightest fit: "MalaysiaSingapore" has 17 characters and takes all 18 bytes with its NUL.
  // Either buffer may be null as long as the other is given.
  EXPECT_EQ(QZ_LPR_GetCountryStrByCode(18, nullptr, name), QZ_LPR_OK);
  EXPECT_STREQ(name, "MalaysiaSingapore");

  // Restores the markers after the successful calls, so the checks below can show that an unknown
  // id writes to neither buffer.
  std::strcpy(code, "zzzzzz");
  std::strcpy(name, "zzzzzzzzzzzzzzzzz");
  for (const int32_t id : {59, -1, 1000}) {
    EXPECT_EQ(QZ_LPR_GetCountryStrByCode(id, code, name), QZ_LPR_ERR_UNKNOWN_COUNTRY) << id;
  }
  EXPECT_STREQ(code, "zzzzzz");
  EXPECT_STREQ(name, "zzzzzzzzzzzzzzzzz");
  EXPECT_EQ(QZ_LPR_GetCountryStrByCode(0, nullptr, nullptr), QZ_LPR_ERR_INVALID_ARG);
}

// The sub-mode changes the answer for the same country: country 20 allows 1 to 7 characters on its
// own and 1 to 14 in sub-mode 7. Sub-mode -1 turns into a very large unsigned number and is
// refused like the 9.
TEST(CountryQueries, DefaultMinMaxChars) {
  struct Case {
    int32_t country;
    int32_t subMode;
    int32_t status;
    int32_t minChars;
    int32_t maxChars;
  };
  const Case cases[] = {
      {20, 7, QZ_LPR_OK, 1, 14},  // UAE multi-country mode: widened over the Gulf members
      {20, 0, QZ_LPR_OK, 1, 7},
      {52, 1, QZ_LPR_OK, 1, 14},
      {0, 9, QZ_LPR_ERR_UNKNOWN_COUNTRY, -7, -7},
      {0, -1, QZ_LPR_ERR_UNKNOWN_COUNTRY, -7, -7},  // sub-mode compared as unsigned
      {59, 0, QZ_LPR_ERR_UNKNOWN_COUNTRY, -7, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.country) + "/" + std::to_string(c.subMode));
    // -7 is no possible character count, so the failing rows also show that neither output is
    // written.
    int32_t minChars = -7;
    int32_t maxChars = -7;
    EXPECT_EQ(QZ_LPR_GetDefaultMinMaxCharsForCountry(c.country, c.subMode, &minChars, &maxChars),
              c.status);
    EXPECT_EQ(minChars, c.minChars);
    EXPECT_EQ(maxChars, c.maxChars);
  }
  // Both outputs are required here, unlike the country strings, where one of the two may be null.
  int32_t value = 0;
  EXPECT_EQ(QZ_LPR_GetDefaultMinMaxCharsForCountry(20, 0, &value, nullptr), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_GetDefaultMinMaxCharsForCountry(20, 0, nullptr, &value), QZ_LPR_ERR_INVALID_ARG);
}

TEST(CountryQueries, MaximumCounts) {
  int32_t profiles = 0;
  int32_t backends = 0;
  int32_t features = 0;
  EXPECT_EQ(QZ_LPR_GetMaxSupportedProfilesCount(&profiles), QZ_LPR_OK);
  EXPECT_EQ(QZ_LPR_GetMaxSupportedBackendsCount(&backends), QZ_LPR_OK);
  EXPECT_EQ(QZ_LPR_GetMaxSupportedAdvFeaturesCount(&features), QZ_LPR_OK);
  // These three limits are the array sizes a caller needs; the tests below size their lists for
  // profiles, back ends and features with the same 3, 20 and 3.
  EXPECT_EQ(profiles, 3);
  EXPECT_EQ(backends, 20);
  EXPECT_EQ(features, 3);
  EXPECT_EQ(QZ_LPR_GetMaxSupportedProfilesCount(nullptr), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_GetMaxSupportedBackendsCount(nullptr), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_GetMaxSupportedAdvFeaturesCount(nullptr), QZ_LPR_ERR_INVALID_ARG);
}

// ---- Profiles and backends --------------------------------------------------------------------

TEST_F(QueriesTest, SupportedProfiles) {
  struct Case {
    const char* name;
    int32_t country;
    int32_t backend;
    // A capacity below the number of profiles cuts the list short and still succeeds: India has 6
    // and 9, and capacity 1 returns 6. Capacity 0 is an error.
    uint32_t maxCount;
    int32_t status;
    std::vector<int32_t> profiles;
  };
  const Case cases[] = {
      {"India offers 6 and 9", 1, 0, 3, QZ_LPR_OK, {6, 9}},
      {"capacity 1 keeps the first", 1, 0, 1, QZ_LPR_OK, {6}},
      {"Generic offers profile 0 only", 0, 0, 3, QZ_LPR_OK, {0}},
      {"profile 7 is never offered", 3, 0, 3, QZ_LPR_OK, {6, 9}},
      {"absent from the rules for the backend", 53, 0, 3, QZ_LPR_OK, {}},
      {"capacity 0", 1, 0, 0, QZ_LPR_ERR_INVALID_ARG, {}},
      {"country 59", 59, 0, 3, QZ_LPR_ERR_INVALID_ARG, {}},
      {"negative country", -1, 0, 3, QZ_LPR_ERR_INVALID_ARG, {}},
      {"backend 20", 1, 20, 3, QZ_LPR_ERR_INVALID_ARG, {}},
      {"negative backend", 1, -1, 3, QZ_LPR_ERR_INVALID_ARG, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Markers that are neither a profile nor a possible count, so the error branch can tell that
    // nothing was written.
    int32_t list[3] = {-9, -9, -9};
    uint32_t count = 99;
    EXPECT_EQ(QZ_LPR_GetSupportedProfiles(handle(), c.country, c.backend, c.maxCount, list, &count),
              c.status);
    // An empty list is a valid answer: country 53 has no rules for backend 0 and yields success
    // with count 0, while an id outside the country or backend range is refused.
    if (c.status == QZ_LPR_OK) {
      EXPECT_THAT(listOf(list, count), ElementsAreArray(c.profiles));
    } else {
      EXPECT_EQ(count, 99u);
      EXPECT_EQ(list[0], -9);
    }
  }
  uint32_t count = 0;
  int32_t list[3];
  EXPECT_EQ(QZ_LPR_GetSupportedProfiles(nullptr, 1, 0, 3, list, &count), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_GetSupportedProfiles(handle(), 1, 0, 3, nullptr, &count),
            QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_GetSupportedProfiles(handle(), 1, 0, 3, list, nullptr), QZ_LPR_ERR_INVALID_ARG);
}

TEST_F(QueriesTest, SupportedBackendsArePresentOnesInRuleOrder) {
  // Kind 2 runs on backend id 1, kind 7 on id 7; kinds 3 and 6 stay absent.
  const auto id1 = presentBackend(1);
  // Both guards live until the end of the test, so all cases see back ends 1 and 7.
  const auto id7 = presentBackend(7);
  struct Case {
    const char* name;
    int32_t country;
    uint32_t maxCount;
    int32_t status;
    std::vector<int32_t> backends;
  };
  // The result keeps the order of the rules and drops absent kinds: from 0 6 2 7 5 1 the kinds 0,
  // 2 and 7 remain. Kind 1 is missing although back-end id 1 is present, because kinds and ids are
  // numbered separately and id 1 serves kind 2.
  const Case cases[] = {
      {"India: rules name 0 6 2 7 5 1", 1, 20, QZ_LPR_OK, {0, 2, 7}},
      {"capacity 2", 1, 2, QZ_LPR_OK, {0, 2}},
      {"Hong Kong: rules name 2 7", 53, 20, QZ_LPR_OK, {2, 7}},
      {"capacity 0", 1, 0, QZ_LPR_ERR_INVALID_ARG, {}},
      {"country 59 has no rules", 59, 20, QZ_LPR_ERR_INVALID_ARG, {}},
      {"negative country", -3, 20, QZ_LPR_ERR_INVALID_ARG, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Left uninitialised on purpose of nothing but the count: just the first count entries are
    // read, and only after a success.
    int32_t list[20];
    uint32_t count = 99;
    EXPECT_EQ(QZ_LPR_GetSupportedBackendsForCountry(handle(), c.country, c.maxCount, list, &count),
              c.status);
    if (c.status == QZ_LPR_OK) {
      EXPECT_THAT(listOf(list, count), ElementsAreArray(c.backends));
    }
  }
}

TEST_F(QueriesTest, SupportedBackendsFollowPresence) {
  int32_t list[20];
  uint32_t count = 99;
  // Only the processor backend: Hong Kong's kinds 2 and 7 are both absent.
  EXPECT_EQ(QZ_LPR_GetSupportedBackendsForCountry(handle(), 53, 20, list, &count), QZ_LPR_OK);
  // A country whose back ends are all absent is a success with an empty list, unlike a country
  // without rules, which is refused.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(QZ_LPR_GetSupportedBackendsForCountry(handle(), 1, 20, list, &count), QZ_LPR_OK);
  EXPECT_THAT(listOf(list, count), ElementsAreArray({0}));
}

// ---- Processing information -----------------------------------------------------------------

class ProcessingInfoTest : public QueriesTest {
 protected:
  // The base class has to run first, since it creates the engine. Both arrays then get the same
  // fill, so a record that was not written compares equal to untouched_ byte for byte.
  void SetUp() override {
    QueriesTest::SetUp();
    std::memset(info_, 0xAB, sizeof(info_));
    std::memset(untouched_, 0xAB, sizeof(untouched_));
  }
  // Records other than 0, 6 and 9 keep their bytes.
  void expectOthersUntouched() {
    // Records are indexed by profile number, and the query writes those of profiles 0, 6 and 9
    // alone.
    for (const int32_t p : {1, 2, 3, 4, 5, 7, 8}) {
      EXPECT_EQ(std::memcmp(&info_[p], untouched_, sizeof(QZ_LPR_ProcessingInfo)), 0)
          << "record " << p;
    }
  }
  // Expects exactly four values, in the record's device order 0, 1, 2, -1. {1, 0, 0, 1} therefore
  // means that device kinds 0 and -1 are supported.
  void expectDevices(int32_t profile, std::vector<int32_t> supported) {
    SCOPED_TRACE("profile " + std::to_string(profile));
    const QZ_LPR_ProcessingInfo& r = info_[profile];
    EXPECT_EQ(r.profile, profile);
    const int32_t kinds[4] = {0, 1, 2, -1};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(r.procModeSupport[i].procMode, kinds[i]) << i;
      EXPECT_EQ(r.procModeSupport[i].supported, supported[i]) << i;
    }
  }
  std::vector<int32_t> speeds(int32_t profile) const {
    return listOf(info_[profile].speedTradeoffAvailable, 4);
  }

  // Ten records, because the profile number is the index and the highest profile is 9.
  QZ_LPR_ProcessingInfo info_[10];
  unsigned char untouched_[sizeof(QZ_LPR_ProcessingInfo)];
};

TEST_F(ProcessingInfoTest, ProcessorBackendWritesThreeRecords) {
  ASSERT_EQ(QZ_LPR_GetProcessingInfoPerBackendForCountry(handle(), 1, 0, info_), QZ_LPR_OK);
  expectOthersUntouched();
  // The processor backend runs on device kinds -1 and 0; India offers no profile 0.
  expectDevices(0, {0, 0, 0, 0});
  // The first and last entries stand for device kinds 0 and -1, the two that the processor backend
  // runs on.
  expectDevices(6, {1, 0, 0, 1});
  expectDevices(9, {1, 0, 0, 1});
  // With the processor backend all four speed indexes are available, even in record 0, where no
  // device is supported. No data directory is set up for this test, so the answer does not depend
  // on a detector file.
  for (const int32_t p : {0, 6, 9}) EXPECT_THAT(speeds(p), ElementsAreArray({1, 1, 1, 1})) << p;
}

// Speed availability for other back ends comes from the key names in the detector container, so
// the test writes a container whose values are mere fillers.
TEST_F(ProcessingInfoTest, SpeedTradeoffsFromTheDetectorContainerKeys) {
  const auto id7 = presentBackend(7);
  TempDir dir;
  useDataDir(dir.path());
  // India's detector is kind 4: "net1_7.qzd". Index 0 needs no suffix at level 0; index 1 is
  // found at level 0, index 3 at level 1, index 2 at neither.
  qz::Container container;
  container.add("st1_opt0", "x");
  // The speed and level parts are found inside a longer key, with text before and after them. This
  // key makes index 3 available through level 1.
  container.add("model_st3_opt1_fp16", "y");
  // The only key for index 2 is at level 2, which is not looked at, so index 2 stays unavailable.
  container.add("st2_opt2", "z");
  // The file name joins the country, 1, and the back-end kind, 7. It has to lie in the directory
  // set by useDataDir above.
  qz::saveNetContainer(container, dir.path() + "/net1_7.qzd");

  ASSERT_EQ(QZ_LPR_GetProcessingInfoPerBackendForCountry(handle(), 1, 7, info_), QZ_LPR_OK);
  expectOthersUntouched();
  expectDevices(6, {1, 0, 0, 1});
  // Index 0 counts without a key of its own, 1 comes from "st1_opt0", 2 has no key at level 0 or
  // 1, and 3 comes from the opt1 key.
  EXPECT_THAT(speeds(6), ElementsAreArray({1, 1, 0, 1}));
  EXPECT_THAT(speeds(9), ElementsAreArray({1, 1, 0, 1}));
  // Profile 0 matches no group: nothing loaded before it, so only index 0 counts.
  EXPECT_THAT(speeds(0), ElementsAreArray({1, 0, 0, 0}));
}

TEST_F(ProcessingInfoTest, MissingDetectorFileStopsWithRecordsWrittenSoFar) {
  const auto id7 = presentBackend(7);
  TempDir dir;
  useDataDir(dir.path());
  // The directory is empty, so the detector container cannot be read. Records are handled in the
  // order 0, 6, 9, and the call stops at the first one that needs the file.
  EXPECT_EQ(QZ_LPR_GetProcessingInfoPerBackendForCountry(handle(), 1, 7, info_),
            QZ_LPR_ERR_NOT_READY);
  // Profile 0 matches no rule group for India and needs no container, so its record is complete.
  expectDevices(0, {0, 0, 0, 0});
  EXPECT_THAT(speeds(0), ElementsAreArray({1, 0, 0, 0}));
  // The devices of record 6 are written before the container is opened. Its speeds are not
  // checked, since the call ended at that point.
  expectDevices(6, {1, 0, 0, 1});
  // Record 9 comes after the failure and keeps its fill. A caller that gets an error may thus hold
  // a partly written array.
  EXPECT_EQ(std::memcmp(&info_[9], untouched_, sizeof(QZ_LPR_ProcessingInfo)), 0);
}

TEST_F(ProcessingInfoTest, RefusedArguments) {
  struct Case {
    const char* name;
    int32_t country;
    int32_t backend;
  };
  // Kind 7 is refused here because this test registers no backend for it; the same arguments
  // succeed in the tests above that do.
  const Case cases[] = {
      {"country without rules", 59, 0}, {"negative country", -1, 0},
      {"backend kind absent", 1, 7},    {"backend kind without an id", 1, 20},
      {"negative backend kind", 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QZ_LPR_GetProcessingInfoPerBackendForCountry(handle(), c.country, c.backend, info_),
              QZ_LPR_ERR_INVALID_ARG);
    // Record 0 is the first to be written, so its intact fill shows that the arguments are refused
    // before any output.
    EXPECT_EQ(std::memcmp(&info_[0], untouched_, sizeof(QZ_LPR_ProcessingInfo)), 0);
  }
  EXPECT_EQ(QZ_LPR_GetProcessingInfoPerBackendForCountry(handle(), 1, 0, nullptr),
            QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_GetProcessingInfoPerBackendForCountry(nullptr, 1, 0, info_),
            QZ_LPR_ERR_INVALID_ARG);
}

// ---- Advanced features, fine-tune, ranks ----------------------------------------------------

TEST_F(QueriesTest, SupportedAdvancedFeatures) {
  struct Case {
    const char* name;
    int32_t country;
    // A capacity that is too small is an error here: country 20 has three features, and capacity 2
    // is refused. The profile and back-end lists shorten their answer in that situation.
    uint32_t maxCount;
    int32_t subMode;
    int32_t status;
    // Features are numbered 0 for country of origin, 1 for state and 2 for plate type. An empty
    // list with success, as for India, means that rules exist but offer none of them.
    std::vector<int32_t> features;
  };
  const Case cases[] = {
      {"UAE: all three", 20, 3, 0, QZ_LPR_OK, {0, 1, 2}},
      {"USA: country and state", 2, 3, 0, QZ_LPR_OK, {0, 1}},
      {"Europe: country of origin", 3, 3, 0, QZ_LPR_OK, {0}},
      {"Taiwan: plate type", 6, 3, 0, QZ_LPR_OK, {2}},
      {"India: none", 1, 3, 0, QZ_LPR_OK, {}},
      {"more features than the capacity", 20, 2, 0, QZ_LPR_ERR_INVALID_ARG, {}},
      {"country without rules", 59, 3, 0, QZ_LPR_ERR_INVALID_ARG, {}},
      {"Hong Kong has no processor rules", 53, 3, 0, QZ_LPR_ERR_INVALID_ARG, {}},
      {"nor has Macau", 54, 3, 0, QZ_LPR_ERR_INVALID_ARG, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t list[3] = {-9, -9, -9};
    uint32_t count = 99;
    EXPECT_EQ(QZ_LPR_GetSupportedAdvFeaturesForCountry(handle(), c.country, 0, c.maxCount,
                                                       c.subMode, list, &count),
              c.status);
    if (c.status == QZ_LPR_OK) {
      EXPECT_THAT(listOf(list, count), ElementsAreArray(c.features));
    }
  }
}

TEST_F(QueriesTest, SupportedAdvancedFeaturesReadTheLiveBlock) {
  int32_t list[3];
  uint32_t count = 0;
  // The same call succeeds with the untouched live block, so the two refusals below can be put
  // down to the changed field alone.
  ASSERT_EQ(QZ_LPR_GetSupportedAdvFeaturesForCountry(handle(), 20, 0, 3, 0, list, &count),
            QZ_LPR_OK);
  // The processor backend's rules know optimisation level 0 only.
  live().performance.OptLevel = 1;
  EXPECT_EQ(QZ_LPR_GetSupportedAdvFeaturesForCountry(handle(), 20, 0, 3, 0, list, &count),
            QZ_LPR_ERR_INVALID_ARG);
  // Put back before the next change, otherwise the second refusal could still be caused by the
  // level.
  live().performance.OptLevel = 0;
  // Nor does it run on device kind 2.
  live().performance.ProcMode = 2;
  EXPECT_EQ(QZ_LPR_GetSupportedAdvFeaturesForCountry(handle(), 20, 0, 3, 0, list, &count),
            QZ_LPR_ERR_INVALID_ARG);
}

// The answer comes from the country and back-end kind alone: the data directory holds no box
// fine-tune network.
TEST_F(QueriesTest, FinetuneAvailability) {
  TempDir empty;
  useDataDir(empty.path());
  struct Case {
    int32_t country;
    int32_t backend;
    int32_t available;
  };
  // Each row returns success; a combination without fine-tuning is reported as 0 in the output and
  // not as an error. This holds for back-end kinds outside the range too, such as 20 and -1.
  const Case cases[] = {
      {59, 0, 0},   {0, 3, 0}, {0, 19, 1}, {5, 0, 1},  {5, 1, 1},
      {58, 12, 1},  {5, 8, 0}, {5, 20, 0}, {5, -1, 0}, {-5, 0, 1},
      {1000, 7, 1}, {0, 0, 1}, {1, 0, 1},  {2, 0, 1},  {3, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.country) + "/" + std::to_string(c.backend));
    int32_t available = -1;
    EXPECT_EQ(
        QZ_LPR_IsFinetuneAvailablePerBackendForCountry(handle(), c.country, c.backend, &available),
        QZ_LPR_OK);
    EXPECT_EQ(available, c.available);
  }
  // Starts at -1, which is no valid answer, so the last check shows that a refused call does not
  // write.
  int32_t available = -1;
  EXPECT_EQ(QZ_LPR_IsFinetuneAvailablePerBackendForCountry(nullptr, 0, 0, &available),
            QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_IsFinetuneAvailablePerBackendForCountry(handle(), 0, 0, nullptr),
            QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(available, -1);
}

TEST_F(QueriesTest, MaxRankForAdvancedFeature) {
  struct Case {
    const char* name;
    int32_t liveCountry;  // the engine's configured country and sub-mode
    int32_t liveSubMode;
    int32_t country;
    int32_t subMode;
    int32_t feature;
    int32_t status;
    // The rank is the class count capped at 5: 14 and 53 classes give 5, 4 classes give 4 and 1
    // class gives 1. A feature that is read from the plate text has no classifier ranking and
    // gives 0 with success.
    int32_t rank;
  };
  // The live country and sub-mode matter for some rows. Country 14 with sub-mode 1 finds no
  // country-of-origin count while the engine is unconfigured, but gets 5 from Europe once the live
  // block holds 14 and 1.
  const Case cases[] = {
      {"Taiwan type is read from the text", 0, 0, 6, 0, 2, QZ_LPR_OK, 0},
      {"China state is read from the text", 0, 0, 5, 0, 1, QZ_LPR_OK, 0},
      {"Hong Kong state in sub-mode 3", 0, 0, 53, 3, 1, QZ_LPR_OK, 0},
      {"Europe country of origin: 14 classes capped", 0, 0, 3, 0, 0, QZ_LPR_OK, 5},
      {"Europe asks with sub-mode 0", 0, 0, 3, 5, 0, QZ_LPR_OK, 5},
      {"USA country of origin: 1 class", 0, 0, 2, 0, 0, QZ_LPR_OK, 1},
      {"USA state: 53 classes capped", 0, 0, 2, 0, 1, QZ_LPR_OK, 5},
      {"India supports no feature", 0, 0, 1, 0, 0, QZ_LPR_ERR_NOT_FOUND, -1},
      {"Qatar supports no state", 0, 0, 32, 0, 1, QZ_LPR_ERR_NOT_FOUND, -1},
      {"Gulf mode asks for Middle East", 32, 3, 32, 0, 1, QZ_LPR_OK, 5},
      {"Gulf mode of Kuwait", 52, 1, 36, 0, 0, QZ_LPR_OK, 5},
      {"Germany country of origin alone", 0, 0, 14, 0, 0, QZ_LPR_ERR_NOT_FOUND, -1},
      {"European mode: country of origin from Europe", 14, 1, 14, 1, 0, QZ_LPR_OK, 5},
      {"outside the European mode Germany has no count", 0, 0, 14, 1, 0, QZ_LPR_ERR_NOT_FOUND, -1},
      {"Germany state in the European mode: 4 classes", 14, 1, 14, 1, 1, QZ_LPR_OK, 4},
      {"feature 3", 0, 0, 3, 0, 3, QZ_LPR_ERR_INVALID_ARG, -1},
      {"negative feature", 0, 0, 3, 0, -1, QZ_LPR_ERR_INVALID_ARG, -1},
      {"country 59", 0, 0, 59, 0, 0, QZ_LPR_ERR_INVALID_ARG, -1},
      {"Generic offers no country of origin", 0, 0, 0, 0, 0, QZ_LPR_ERR_NOT_FOUND, -1},
      {"nor a state", 0, 0, 0, 0, 1, QZ_LPR_ERR_NOT_FOUND, -1},
      {"nor a plate type", 0, 0, 0, 0, 2, QZ_LPR_ERR_NOT_FOUND, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written straight into the live block for each row, so a row never inherits the mode of the
    // one before.
    live().configuration.country = c.liveCountry;
    live().configuration.Reserved1 = c.liveSubMode;
    int32_t rank = -1;
    EXPECT_EQ(QZ_LPR_GetMaxRankForAdvFeature(handle(), c.country, 0, c.subMode, c.feature, &rank),
              c.status);
    EXPECT_EQ(rank, c.rank);
  }
  int32_t rank = -1;
  EXPECT_EQ(QZ_LPR_GetMaxRankForAdvFeature(nullptr, 3, 0, 0, 0, &rank), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_GetMaxRankForAdvFeature(handle(), 3, 0, 0, 0, nullptr), QZ_LPR_ERR_INVALID_ARG);
}

TEST_F(QueriesTest, RanksOfTextFeaturesNeedNoRules) {
  // With an empty rules database, only answers that do not need rules can succeed. The plate type
  // of country 6 is one of them, while country 3 has to look up its classes and fails.
  engine_->state->context->rulesDb = std::make_shared<QzCountryRulesDB>();  // no countries
  int32_t rank = -1;
  EXPECT_EQ(QZ_LPR_GetMaxRankForAdvFeature(handle(), 6, 0, 0, 2, &rank), QZ_LPR_OK);
  EXPECT_EQ(rank, 0);
  // Reset, because the successful call has just written 0 and the failing one must be seen to
  // write nothing.
  rank = -1;
  EXPECT_EQ(QZ_LPR_GetMaxRankForAdvFeature(handle(), 3, 0, 0, 0, &rank), QZ_LPR_ERR_NOT_FOUND);
  EXPECT_EQ(rank, -1);
}

// What each capability query answers for back-end kinds that are not present, which creation
// refuses: the profile, feature and rank queries answer from the country's rules as if the kind
// were present; the back-end list holds present kinds only, and the processing information
// refuses an absent kind.
TEST_F(QueriesTest, AbsentBackendKinds) {
  struct Row {
    const char* name;
    // Gives queries with different parameters one shape, so that a single loop can run them all
    // and compare a list.
    std::function<int32_t(int32_t* list, uint32_t* count)> query;
    int32_t status;
    std::vector<int32_t> list;
  };
  const auto profiles = [this](int32_t country, int32_t backend) {
    // The inner lambda copies country, backend and the captured this. It runs after the outer call
    // has returned, so capturing the parameters by reference would leave them dangling.
    return [=](int32_t* list, uint32_t* count) {
      return QZ_LPR_GetSupportedProfiles(handle(), country, backend, 3, list, count);
    };
  };
  const auto features = [this](int32_t country, int32_t backend) {
    return [=](int32_t* list, uint32_t* count) {
      return QZ_LPR_GetSupportedAdvFeaturesForCountry(handle(), country, backend, 3, 0, list,
                                                      count);
    };
  };
  // Fits the single rank into the list shape: the rank goes to the first entry, and the count is
  // set to 1 by the lambda, since the query itself has none.
  const auto rank = [this](int32_t country, int32_t backend, int32_t feature) {
    return [=](int32_t* list, uint32_t* count) {
      *count = 1;
      return QZ_LPR_GetMaxRankForAdvFeature(handle(), country, backend, 0, feature, list);
    };
  };
  const Row rows[] = {
      {"Europe's profiles on kind 1", profiles(3, 1), QZ_LPR_OK, {9}},
      {"Europe's profiles on kind 2", profiles(3, 2), QZ_LPR_OK, {6, 9}},
      {"Europe's profiles on kind 6", profiles(3, 6), QZ_LPR_OK, {6, 9}},
      {"Europe's profiles on kind 7", profiles(3, 7), QZ_LPR_OK, {6, 9}},
      {"Hong Kong's profiles on kind 2", profiles(53, 2), QZ_LPR_OK, {6, 9}},
      {"Europe's profiles on kind 19", profiles(3, 19), QZ_LPR_OK, {}},
      {"UAE features on kind 2", features(20, 2), QZ_LPR_OK, {0, 1, 2}},
      {"Hong Kong's features on kind 7", features(53, 7), QZ_LPR_OK, {}},
      {"UAE features on kind 3", features(20, 3), QZ_LPR_ERR_INVALID_ARG, {}},
      {"UAE plate-type ranks on kind 2", rank(20, 2, 2), QZ_LPR_OK, {5}},
      {"UAE plate-type ranks on kind 3", rank(20, 3, 2), QZ_LPR_ERR_NOT_FOUND, {-9}},
      {"Europe's back ends",
       [this](int32_t* list, uint32_t* count) {
         return QZ_LPR_GetSupportedBackendsForCountry(handle(), 3, 20, list, count);
       },
       QZ_LPR_OK,
       {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first entries hold -9, so a failing rank query shows up as the one-element list {-9}.
    int32_t list[20] = {-9, -9, -9};
    uint32_t count = 0;
    ASSERT_EQ(row.query(list, &count), row.status);
    // List queries that fail are checked for their status only. A failing rank query has one
    // expected entry and is compared as well, to show that its output stayed untouched.
    if (row.status == QZ_LPR_OK || row.list.size() == 1) {
      EXPECT_THAT(listOf(list, count), ElementsAreArray(row.list));
    }
  }
  // The same kinds that the profile query answers above are refused here, because this query needs
  // the backend to be present.
  for (const int32_t backend : {1, 2, 6, 7, 19}) {
    QZ_LPR_ProcessingInfo info[10] = {};
    EXPECT_EQ(QZ_LPR_GetProcessingInfoPerBackendForCountry(handle(), 3, backend, info),
              QZ_LPR_ERR_INVALID_ARG)
        << "kind " << backend;
  }
}

// ---- Available countries ----------------------------------------------------------------------

TEST_F(QueriesTest, AvailableCountriesFromModelFiles) {
  // The directory mixes names that count with near misses. The expected lists are in ascending
  // country order, not in the order of creation: 7 is touched after 14 but listed before it.
  TempDir dir;
  useDataDir(dir.path());
  dir.touch("net0_0.qzr");         // Generic: no suffix
  dir.touch("net5_8_0.qzr");       // kind 8 runs on the processor backend
  dir.touch("net14_0_0_adv.qzr");  // the advanced variant counts too
  dir.touch("net20_7_0.qzr");      // kind 7: only while backend 7 is present
  dir.touch("net33_0.qzr");        // not a recognition model name of country 33
  dir.touch("net1_0_1.qzr");       // nor of country 1
  dir.touch("net2_0_0.qzd");       // a detector
  dir.touch("net59_0_0.qzr");      // no such country
  dir.touch("net7_0_0.qzr");       // the profile 6 OCR rectifier counts
  dir.touch("net10_0_0_p7.qzr");   // the profile 7 one does not

  int32_t list[59];
  uint32_t count = 99;
  ASSERT_EQ(QZ_LPR_GetAvailableCountries(handle(), 59, list, &count), QZ_LPR_OK);
  EXPECT_THAT(listOf(list, count), ElementsAreArray({0, 5, 7, 14}));
  {
    const auto id7 = presentBackend(7);
    ASSERT_EQ(QZ_LPR_GetAvailableCountries(handle(), 59, list, &count), QZ_LPR_OK);
    // Country 20 appears while backend 7 is registered, with the same files in the directory. The
    // guard ends with this block, so the checks below see four countries again.
    EXPECT_THAT(listOf(list, count), ElementsAreArray({0, 5, 7, 14, 20}));
  }
  // A full list with one more country to add: -2, the entries written stay.
  std::memset(list, 0, sizeof(list));
  EXPECT_EQ(QZ_LPR_GetAvailableCountries(handle(), 1, list, &count), QZ_LPR_ERR_INVALID_ARG);
  // The count reports the entries really written and not the number of matches.
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(list[0], 0);
  // The list was zeroed before the call, so a 0 here means that nothing was written past the
  // capacity of 1.
  EXPECT_EQ(list[1], 0);
  // Exactly full is no error.
  EXPECT_EQ(QZ_LPR_GetAvailableCountries(handle(), 4, list, &count), QZ_LPR_OK);
  EXPECT_EQ(count, 4u);
}

TEST_F(QueriesTest, AvailableCountriesEmptyCases) {
  TempDir dir;
  useDataDir(dir.path());
  int32_t list[59];
  uint32_t count = 99;
  EXPECT_EQ(QZ_LPR_GetAvailableCountries(handle(), 59, list, &count), QZ_LPR_OK);
  // An empty directory is a valid answer with no countries, not an error.
  EXPECT_EQ(count, 0u);

  // Without any present backend nothing is listed, whatever the directory holds.
  dir.touch("net0_0.qzr");
  // Removes the processor backend from the process-wide manager. It has to be restored inside this
  // test, because the fixture's TearDown only releases the engine; the checks up to the reset are
  // non-fatal, so the reset is reached even if one fails.
  qz::BackendManager::getInstance().removeBackend(0);
  count = 99;
  EXPECT_EQ(QZ_LPR_GetAvailableCountries(handle(), 59, list, &count), QZ_LPR_OK);
  EXPECT_EQ(count, 0u);
  qz::BackendManager::getInstance().resetBackends();
  EXPECT_EQ(QZ_LPR_GetAvailableCountries(handle(), 59, list, &count), QZ_LPR_OK);
  // The file was there all along; once the processor backend is back, the same call lists its
  // country.
  EXPECT_EQ(count, 1u);

  // A capacity of 0 is refused even though the answer could be empty in other circumstances; it is
  // not a way to ask for the count.
  EXPECT_EQ(QZ_LPR_GetAvailableCountries(handle(), 0, list, &count), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_GetAvailableCountries(handle(), 59, nullptr, &count), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_GetAvailableCountries(handle(), 59, list, nullptr), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_GetAvailableCountries(nullptr, 59, list, &count), QZ_LPR_ERR_INVALID_ARG);
}

}  // namespace
