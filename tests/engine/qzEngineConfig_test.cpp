// The engine.config reader: one table of texts with the accepted values, presence bits and check
// order, and the file-level behaviour through the engine.
#include "engine/qzEngineConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/qzLPREngine.h"
#include "qzEngineTestUtil.h"
#include "qz_lpr.h"

namespace {

using Expect = std::function<void(QZ_LPR_Configuration&, QZ_LPR_PerformanceParams&)>;

// Supplies both the starting block and the expected block of each row. Country "GEN" is accepted
// with no change from these values, so the default country is the code that "GEN" maps to.
QZ_LPR_Configuration defaultConfig() { return QZ_LPR_Configuration{}; }
// The fields are set by position, so a reordered struct would silently change their meaning. The
// -1 is ProcMode (the row "device kind -1" expects no change) and the 1 is NumCores; the others
// start at 0.
QZ_LPR_PerformanceParams defaultPerf() { return QZ_LPR_PerformanceParams{-1, 0, 0, 0, 0, 1, 0}; }

// One text and the outcome the reader must give. Status and presence are compared for each row,
// the records only where the status is 0.
struct Row {
  const char* name;
  std::string json;
  // 0 for an accepted text, -2 when the text is not well-formed JSON, -8 when it parses but its
  // root or a value is refused.
  int32_t status;
  // Bits of the keys that were taken. A key whose value has the wrong JSON type, or is an empty
  // string, counts as absent and leaves its bit clear. On a refusal the bits of the keys already
  // accepted remain.
  uint32_t presence;
  Expect expect;  // changes from the defaults (checked only on success)
};

// For rows that leave both records at their defaults. Where a key is given its default value, as
// with "x" read as speed 0, only the presence bit shows that it was taken.
const Expect kNone = [](QZ_LPR_Configuration&, QZ_LPR_PerformanceParams&) {};

// Runs each text through parseEngineConfigText without an engine or a file, so neither the size
// limit nor the check of country against profile plays a part here.
TEST(EngineConfig, KeyTable) {
  // The keys differ in how strictly they read. SpeedTradeoff takes a leading number, so "2x" gives
  // 2, while Profile "06", Backend "010" and ProcMode " 1" are refused although their numbers are
  // in range. NumCores "4294967298" would become 2 if cut to 32 bits, so the range must be checked
  // before narrowing. Keys are checked in the reader's own order, not that of the text: in the
  // "refused country" row Profile comes first in the text, yet only the SpeedTradeoff bit is set.
  const Row rows[] = {
      {"empty object", "{}", 0, 0, kNone},
      {"unknown keys ignored", R"({"Foo":"1","speedtradeoff":"2"})", 0, 0, kNone},
      // SpeedTradeoff
      {"speed 2", R"({"SpeedTradeoff":"2"})", 0, kCfgSpeedTradeoff,
       [](auto&, auto& p) { p.SpeedTradeoff = 2; }},
      {"speed 2x reads 2", R"({"SpeedTradeoff":"2x"})", 0, kCfgSpeedTradeoff,
       [](auto&, auto& p) { p.SpeedTradeoff = 2; }},
      {"speed with leading blanks", R"({"SpeedTradeoff":"  3"})", 0, kCfgSpeedTradeoff,
       [](auto&, auto& p) { p.SpeedTradeoff = 3; }},
      {"speed x reads 0", R"({"SpeedTradeoff":"x"})", 0, kCfgSpeedTradeoff, kNone},
      {"speed as JSON number is absent", R"({"SpeedTradeoff":2})", 0, 0, kNone},
      {"speed empty string is absent", R"({"SpeedTradeoff":""})", 0, 0, kNone},
      {"speed 4", R"({"SpeedTradeoff":"4"})", -8, 0, kNone},
      {"speed -1", R"({"SpeedTradeoff":"-1"})", -8, 0, kNone},
      // NumCores
      {"cores -1", R"({"NumCores":"-1"})", 0, kCfgNumCores,
       [](auto&, auto& p) { p.NumCores = -1; }},
      {"cores int32 max", R"({"NumCores":"2147483647"})", 0, kCfgNumCores,
       [](auto&, auto& p) { p.NumCores = 2147483647; }},
      {"cores beyond 32 bits", R"({"NumCores":"4294967298"})", -8, 0, kNone},
      {"cores of many digits", R"({"NumCores":"99999999999999999999999"})", -8, 0, kNone},
      {"cores -2 before an invalid backend", R"({"NumCores":"-2","Backend":"8"})", -8, 0, kNone},
      // Country
      {"country GEN", R"({"Country":"GEN"})", 0, kCfgCountry, kNone},
      {"country ME", R"({"Country":"ME"})", 0, kCfgCountry, [](auto& c, auto&) { c.country = 28; }},
      {"country MALSIN", R"({"Country":"MALSIN"})", 0, kCfgCountry,
       [](auto& c, auto&) { c.country = 18; }},
      {"country in lower case", R"({"Country":"gen"})", -8, 0, kNone},
      {"country by name", R"({"Country":"Generic"})", -8, 0, kNone},
      {"country with a NUL inside", "{\"Country\":\"GEN\\u0000X\"}", -8, 0, kNone},
      // Profile
      {"profile 9", R"({"Profile":"9"})", 0, kCfgProfile, [](auto& c, auto&) { c.Profile = 9; }},
      {"profile 7", R"({"Profile":"7"})", 0, kCfgProfile, [](auto& c, auto&) { c.Profile = 7; }},
      {"profile 06", R"({"Profile":"06"})", -8, 0, kNone},
      {"profile 8", R"({"Profile":"8"})", -8, 0, kNone},
      // ProcMode
      {"device kind -1", R"({"ProcMode":"-1"})", 0, kCfgProcMode, kNone},
      {"device kind 2", R"({"ProcMode":"2"})", 0, kCfgProcMode,
       [](auto&, auto& p) { p.ProcMode = 2; }},
      {"device kind with a blank", R"({"ProcMode":" 1"})", -8, 0, kNone},
      {"device kind 3", R"({"ProcMode":"3"})", -8, 0, kNone},
      // DeviceId
      {"device id 5", R"({"DeviceId":"5"})", 0, kCfgDeviceId,
       [](auto&, auto& p) { p.DeviceId = 5; }},
      {"device id -1", R"({"DeviceId":"-1"})", -8, 0, kNone},
      // Reserved1
      {"sub-mode 8", R"({"Reserved1":"8"})", 0, kCfgReserved1,
       [](auto& c, auto&) { c.Reserved1 = 8; }},
      {"sub-mode 3", R"({"Reserved1":"3"})", 0, kCfgReserved1,
       [](auto& c, auto&) { c.Reserved1 = 3; }},
      {"sub-mode 5", R"({"Reserved1":"5"})", -8, 0, kNone},
      {"sub-mode 4", R"({"Reserved1":"4"})", -8, 0, kNone},
      // Backend
      {"backend 19", R"({"Backend":"19"})", 0, kCfgBackend, [](auto&, auto& p) { p.Backend = 19; }},
      {"backend 8", R"({"Backend":"8"})", -8, 0, kNone},
      {"backend 010", R"({"Backend":"010"})", -8, 0, kNone},
      // OptLevel
      {"level 1", R"({"OptLevel":"1"})", 0, kCfgOptLevel, [](auto&, auto& p) { p.OptLevel = 1; }},
      {"level 2", R"({"OptLevel":"2"})", -8, 0, kNone},
      // FinetuneLPBBox
      {"fine-tune 1", R"({"FinetuneLPBBox":"1"})", 0, kCfgFinetune,
       [](auto& c, auto&) { c.FinetuneLPBBox = 1; }},
      {"fine-tune 01", R"({"FinetuneLPBBox":"01"})", -8, 0, kNone},
      // Classify
      {"classify empty array", R"({"Classify":[]})", 0, 0, kNone},
      {"classify country and type", R"({"Classify":["Country","Type"]})", 0, kCfgClassify,
       [](auto& c, auto&) { c.classifyCountry = c.classifyType = 1; }},
      {"classify skips non-strings", R"({"Classify":["State",5,null]})", 0, kCfgClassify,
       [](auto& c, auto&) { c.classifyState = 1; }},
      {"classify not an array", R"({"Classify":"Country"})", 0, 0, kNone},
      {"classify unknown item", R"({"Classify":["country"]})", -8, 0, kNone},
      // Order of the checks: keys before the refused one are written, later ones not looked at.
      {"refused country after speed", R"({"Profile":"6","Country":"XX","SpeedTradeoff":"1"})", -8,
       kCfgSpeedTradeoff, kNone},
      {"every key", R"({"SpeedTradeoff":"1","NumCores":"2","Country":"ME","Profile":"6",
        "ProcMode":"0","DeviceId":"0","Reserved1":"7","Backend":"0","OptLevel":"0",
        "FinetuneLPBBox":"1","Classify":["Type"]})",
       0, 0x7FF,
       [](auto& c, auto& p) {
         // DeviceId, Backend and OptLevel are given as "0", which is their default, so they need
         // no assignment here. Their bits still count: eleven keys fill bits 0 to 10, which makes
         // 0x7FF.
         p.SpeedTradeoff = 1;
         p.NumCores = 2;
         c.country = 28;
         c.Profile = 6;
         p.ProcMode = 0;
         c.Reserved1 = 7;
         c.FinetuneLPBBox = 1;
         c.classifyType = 1;
       }},
      // Documents
      {"malformed", "{", -2, 0, kNone},
      {"empty file", "", -2, 0, kNone},
      {"array root", "[1]", -8, 0, kNone},
      {"string root", "\"GEN\"", -8, 0, kNone},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), -8, 0, kNone},
  };
  for (const Row& row : rows) {
    // Both records are rebuilt for each row, since a refused text may already have written some
    // fields.
    QZ_LPR_Configuration config = defaultConfig();
    QZ_LPR_PerformanceParams perf = defaultPerf();
    // The marker has bits outside 0x7FF, so the comparison below fails if the reader adds to the
    // old value, or returns early without setting it.
    uint32_t presence = 0xDEAD;
    EXPECT_EQ(parseEngineConfigText(row.json.data(), row.json.size(), config, perf, presence),
              row.status)
        << row.name;
    // Compared before the status test, because the bits left after a refusal are part of what the
    // table fixes.
    EXPECT_EQ(presence, row.presence) << row.name;
    if (row.status != 0) continue;
    // The expected records start from the defaults and take only the row's changes. The byte
    // comparison then also catches a write to a field that the row does not mention.
    QZ_LPR_Configuration wantConfig = defaultConfig();
    QZ_LPR_PerformanceParams wantPerf = defaultPerf();
    row.expect(wantConfig, wantPerf);
    EXPECT_EQ(std::memcmp(&config, &wantConfig, sizeof(config)), 0) << row.name;
    EXPECT_EQ(std::memcmp(&perf, &wantPerf, sizeof(perf)), 0) << row.name;
  }
}

// loadEngineConfig over a block filled with a marker: the mask it adds, and a block left
// untouched on every failure.
TEST(EngineConfig, FileRows) {
  // Valid JSON with an accepted profile, padded with blanks between the value and the closing
  // brace. The 15 other characters put it 15 bytes over the limit, so only its size can cause the
  // refusal.
  const std::string big = "{\"Profile\":\"0\"" + std::string(kQzMaxEngineConfigBytes, ' ') + "}";
  // The two pointers choose the set-up: neither gives an empty directory, both give a file with
  // that text, and a name without a text gives a subdirectory of that name.
  struct FileRow {
    const char* name;
    const char* file;  // null: no file
    const std::string* text;
    int32_t status;
    // Bits the call must add to the caller's mask; 0 on failure, where the mask has to stay as it
    // was.
    uint32_t addedMask;
  };
  // The rows keep pointers to these strings, so the strings must be named locals that outlive the
  // table.
  const std::string emptyObject = "{}";
  // "0" is the default level, so the records come out unchanged. The presence of the key alone
  // adds kGroupSupportCheck.
  const std::string optLevel = R"({"OptLevel":"0"})";
  const std::string unsupported = R"({"Profile":"6"})";  // the generic country reads profile 0
  const std::string malformed = "{\"Profile\":";
  const std::string refused = R"({"Backend":"8"})";
  const FileRow rows[] = {
      {"no file", nullptr, nullptr, 0, kGroupConfiguration | kGroupPerformance},
      {"empty object", "engine.config", &emptyObject, 0, kGroupConfiguration | kGroupPerformance},
      {"OptLevel asks for the support check", "engine.config", &optLevel, 0,
       kGroupConfiguration | kGroupPerformance | kGroupSupportCheck},
      {"combination the country does not support", "engine.config", &unsupported, -8, 0},
      {"malformed", "engine.config", &malformed, -2, 0},
      {"refused value", "engine.config", &refused, -8, 0},
      {"larger than 1 MiB", "engine.config", &big, -8, 0},
      {"a directory of that name", "engine.config/", nullptr, 0,
       kGroupConfiguration | kGroupPerformance},
  };
  // One engine serves all rows; the results are read from the block and mask passed in, not from
  // the engine's own parameters.
  QzLPREngine* engine = nullptr;
  ASSERT_EQ(createEngineImpl(&engine), QZ_LPR_OK);
  for (const FileRow& row : rows) {
    QzTempDir dir;
    if (row.file != nullptr && row.text != nullptr) dir.write(row.file, *row.text);
    if (row.file != nullptr && row.text == nullptr) {
      std::filesystem::create_directory(dir.path() + "/" + row.file);
    }
    QZ_LPR_EngineParams block;
    // A byte pattern that differs from the defaults, so that both a missing write and a stray one
    // show up in the comparisons below.
    std::memset(&block, 0x5A, sizeof(block));
    QZ_LPR_EngineParams before = block;
    // Starts with a bit the loader does not add itself, which shows that it extends the mask
    // instead of replacing it.
    uint32_t mask = kGroupDirectories;
    EXPECT_EQ(engine->loadEngineConfig(dir.normalized(), block, mask), row.status) << row.name;
    EXPECT_EQ(mask, kGroupDirectories | row.addedMask) << row.name;
    // A refusal must leave the whole block alone, even when the parser had already accepted some
    // keys; a caller can then go on using its old parameters.
    if (row.status != 0) {
      EXPECT_EQ(std::memcmp(&block, &before, sizeof(block)), 0) << row.name;
      continue;
    }
    // Each successful row ends in the default records. A missing file or a directory of that name
    // therefore still writes both records, over the marker bytes.
    const QZ_LPR_Configuration config = defaultConfig();
    const QZ_LPR_PerformanceParams perf = defaultPerf();
    EXPECT_EQ(std::memcmp(&block.configuration, &config, sizeof(config)), 0) << row.name;
    EXPECT_EQ(std::memcmp(&block.performance, &perf, sizeof(perf)), 0) << row.name;
    // Only the two records were written.
    EXPECT_EQ(std::memcmp(&block, &before, offsetof(QZ_LPR_EngineParams, configuration)), 0)
        << row.name;
  }
  releaseEngineImpl(&engine);
}

// Follows the values from the file through the exported create call to the parameters the engine
// reports.
TEST(EngineConfig, CreateEngineTakesTheFileValues) {
  QzTempDir dir;
  // Profile 6 is accepted here because the country is given too; with the default country the same
  // profile is refused. NumCores 3 differs from the default 1, so a file that was not read would
  // be noticed.
  dir.write("engine.config",
            R"({"Country":"ME","Profile":"6","Classify":["Country"],"NumCores":"3"})");
  QZ_LPR_Engine* engine = nullptr;
  ASSERT_EQ(QZ_LPR_CreateEngine(&engine, dir.path().c_str()), QZ_LPR_OK);
  QZ_LPR_EngineParams live;
  ASSERT_EQ(QZ_LPR_GetEngineParams(engine, &live), QZ_LPR_OK);
  EXPECT_EQ(live.configuration.country, 28);
  EXPECT_EQ(live.configuration.Profile, 6);
  EXPECT_EQ(live.configuration.classifyCountry, 1);
  // "State" is not in the list, so its flag keeps the default 0.
  EXPECT_EQ(live.configuration.classifyState, 0);
  EXPECT_EQ(live.performance.NumCores, 3);
  QZ_LPR_ReleaseEngine(&engine);
}

}  // namespace
