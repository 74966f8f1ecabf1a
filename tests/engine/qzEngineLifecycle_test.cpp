// Creation and release of engines through the exports and the engine's own workers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/qzDefaultParams.h"
#include "engine/qzLPREngine.h"
#include "qzEngineTestUtil.h"
#include "qz_lpr.h"

namespace {

// A non-null handle that is only compared, not followed. It tells a call that sets the handle to
// null on failure from one that leaves it untouched, which a null start value could not do.
QZ_LPR_Engine* const kGarbage = reinterpret_cast<QZ_LPR_Engine*>(0x1);

// Compares the whole parameter block of a new engine with the exported defaults, the data
// directory being the one permitted difference.
TEST(EngineLifecycle, CreateWithoutConfigAppliesDefaultsAndDataDir) {
  QzTempDir dir;
  QZ_LPR_Engine* engine = nullptr;
  ASSERT_EQ(QZ_LPR_CreateEngine(&engine, dir.path().c_str()), QZ_LPR_OK);
  ASSERT_NE(engine, nullptr);

  QZ_LPR_EngineParams live;
  ASSERT_EQ(QZ_LPR_GetEngineParams(engine, &live), QZ_LPR_OK);
  QZ_LPR_EngineParams defaults;
  ASSERT_EQ(QZ_LPR_GetDefaultParams(&defaults), QZ_LPR_OK);
  // The engine stores the directory in its normalized form, not as the text was passed in.
  EXPECT_STREQ(live.dataDir, dir.normalized().c_str());
  // Everything else is the default block.
  std::memcpy(defaults.dataDir, live.dataDir, sizeof(defaults.dataDir));
  // The line above copies the entire directory array, so bytes behind its terminator cannot cause
  // a difference. The rest of the block must match byte for byte.
  EXPECT_EQ(std::memcmp(&live, &defaults, sizeof(live)), 0);
  EXPECT_EQ(QZ_LPR_ReleaseEngine(&engine), QZ_LPR_OK);
  // Release also clears the caller's handle, on which the repeated release further down depends.
  EXPECT_EQ(engine, nullptr);
}

// An empty directory text is the host's choice of the working directory: it stays empty, unlike
// a null text, which takes the executable's directory.
TEST(EngineLifecycle, CreateWithEmptyDirectoryKeepsItEmpty) {
  // The second export does not read engine.config and needs both records from the caller; these
  // hold the default values.
  QZ_LPR_Configuration config{};
  QZ_LPR_PerformanceParams perf{-1, 0, 0, 0, 0, 1, 0};
  const char* const names[] = {"plain", "ext"};
  for (const char* name : names) {
    QZ_LPR_Engine* engine = nullptr;
    // Runs the same check through both exports, since each takes the directory as its own
    // argument.
    const int32_t status = std::strcmp(name, "plain") == 0
                               ? QZ_LPR_CreateEngine(&engine, "")
                               : QZ_LPR_CreateEngineExt(&engine, &config, &perf, "", nullptr);
    ASSERT_EQ(status, QZ_LPR_OK) << name;
    QZ_LPR_EngineParams live;
    ASSERT_EQ(QZ_LPR_GetEngineParams(engine, &live), QZ_LPR_OK) << name;
    // No separator may be added here: "/" would turn the working directory into the root of the
    // file system.
    EXPECT_STREQ(live.dataDir, "") << name;
    QZ_LPR_ReleaseEngine(&engine);
  }
}

// A null directory is valid for this call and selects the executable's directory.
TEST(EngineLifecycle, CreateWithNullDirectoryUsesExecutableDirectory) {
  QZ_LPR_Engine* engine = nullptr;
  ASSERT_EQ(QZ_LPR_CreateEngine(&engine, nullptr), QZ_LPR_OK);
  QZ_LPR_EngineParams live;
  ASSERT_EQ(QZ_LPR_GetEngineParams(engine, &live), QZ_LPR_OK);
  std::string expected = getExeDirectory();
  // Builds the text the engine should hold: a separator is added only if the path does not already
  // end in one of either kind.
  if (expected.back() != '/' && expected.back() != '\\') expected += '/';
  EXPECT_EQ(std::string(live.dataDir), expected);
  QZ_LPR_ReleaseEngine(&engine);
}

// Failing create calls: the status, and the handle left as the row says.
TEST(EngineLifecycle, CreateFailuresLeaveNoEngine) {
  QzTempDir dir;
  // One character too many even before a separator is considered: 4,096 characters leave no room
  // for a terminator in 4,096 bytes.
  const std::string longDir(4096, 'd');
  const std::string dir4095 = "/" + std::string(4094, 'd');  // 4,096 once "/" is appended
  const std::string dir4095Slash = "/" + std::string(4093, 'd') + "/";  // fits as it is
  QZ_LPR_Configuration config{};
  QZ_LPR_PerformanceParams perf{-1, 0, 0, 0, 0, 1, 0};
  QZ_LPR_Configuration profile8{};
  profile8.Profile = 8;
  QZ_LPR_Configuration noRules{};
  // One above 58, the highest country code that the engine.config reader accepts.
  noRules.country = 59;
  QZ_LPR_Configuration negativeCountry{};
  negativeCountry.country = -1;
  QZ_LPR_PerformanceParams badDevice = perf;
  badDevice.DeviceId = -1;

  // The arguments of one create call. It holds pointers to locals of this test, so those must live
  // until the last call has been made; a null extra stands for no second directory.
  struct Args {
    const std::string* dir;
    const QZ_LPR_Configuration* config;
    const QZ_LPR_PerformanceParams* perf;
    const std::string* extra;
  };
  const Args longData{&longDir, &config, &perf, nullptr};
  const Args longNormalized{&dir4095, &config, &perf, nullptr};
  const Args badProfile{&dir.path(), &profile8, &perf, nullptr};
  const Args unknownCountry{&dir.path(), &noRules, &perf, nullptr};
  const Args belowTheIds{&dir.path(), &negativeCountry, &perf, nullptr};
  const Args negativeDevice{&dir.path(), &config, &badDevice, nullptr};
  const Args longExtra{&dir.path(), &config, &perf, &longDir};
  const Args extra4095{&dir.path(), &config, &perf, &dir4095};
  const Args fits4095{&dir4095Slash, &config, &perf, nullptr};

  // Uses only the directory; the records in Args have no effect on this call.
  const auto plain = [](QZ_LPR_Engine** e, const void* a) {
    return QZ_LPR_CreateEngine(e, static_cast<const Args*>(a)->dir->c_str());
  };
  // Passes the second directory as null when the row has none, so that those rows fail for the one
  // reason they name.
  const auto ext = [](QZ_LPR_Engine** e, const void* a) {
    const Args& args = *static_cast<const Args*>(a);
    return QZ_LPR_CreateEngineExt(e, args.config, args.perf, args.dir->c_str(),
                                  args.extra ? args.extra->c_str() : nullptr);
  };
  struct Case {
    const char* name;
    // Both lambdas capture nothing and so convert to this plain function type, which lets one
    // table drive two exports with different parameter lists. The arguments travel as an untyped
    // pointer that each lambda casts back to Args.
    int32_t (*call)(QZ_LPR_Engine**, const void*);
    const Args* args;
    int32_t status;
  };
  // The status depends on where the length limit is hit. A text of 4,096 characters is an invalid
  // argument as it arrives, while one of 4,095 passes that test and is refused as an unsupported
  // configuration once "/" makes it 4,096. The same split holds for the second directory.
  const Case cases[] = {
      {"data directory of 4,096 characters", plain, &longData, QZ_LPR_ERR_INVALID_ARG},
      {"data directory reaching 4,096 with its separator", plain, &longNormalized,
       QZ_LPR_ERR_UNSUPPORTED_CONFIG},
      {"ext: data directory of 4,096 characters", ext, &longData, QZ_LPR_ERR_INVALID_ARG},
      {"ext: profile 8", ext, &badProfile, QZ_LPR_ERR_INVALID_ARG},
      {"ext: country without rules", ext, &unknownCountry, QZ_LPR_ERR_UNSUPPORTED_CONFIG},
      {"ext: country -1", ext, &belowTheIds, QZ_LPR_ERR_UNSUPPORTED_CONFIG},
      {"ext: negative device id", ext, &negativeDevice, QZ_LPR_ERR_INVALID_ARG},
      {"ext: second directory of 4,096 characters", ext, &longExtra, QZ_LPR_ERR_INVALID_ARG},
      {"ext: second directory reaching 4,096 with its separator", ext, &extra4095,
       QZ_LPR_ERR_UNSUPPORTED_CONFIG},
  };
  for (const Case& c : cases) {
    // Set again for each case, so that the null found afterwards comes from that very call.
    QZ_LPR_Engine* engine = kGarbage;
    EXPECT_EQ(c.call(&engine, c.args), c.status) << c.name;
    EXPECT_EQ(engine, nullptr) << c.name;
  }
  // 4,095 characters that end in "/" fit as they are.
  for (int32_t (*call)(QZ_LPR_Engine**, const void*) : {+plain, +ext}) {
    // The unary plus in the loop header turns each lambda into a function pointer, because a
    // braced list needs one common element type. The path is "/", 4,093 letters and "/", 4,095
    // characters in all, which leaves one byte for the terminator.
    QZ_LPR_Engine* engine = nullptr;
    EXPECT_EQ(call(&engine, &fits4095), QZ_LPR_OK);
    QZ_LPR_ReleaseEngine(&engine);
  }
}

// Only back-end kind 0 is present. Creation refuses every other kind for country 0: -6 for the
// kinds its rules name, -2 for the others.
TEST(EngineLifecycle, BackendKindsOtherThan0AreRefused) {
  // The directory holds no engine.config, and the call used here takes its back-end kind from the
  // record alone.
  QzTempDir dir;
  const QZ_LPR_Configuration config{};
  for (int32_t backend = 1; backend <= 20; ++backend) {
    // Back-end is the second field of the record; the remaining values are the defaults, so the
    // kind is the only cause of a refusal.
    const QZ_LPR_PerformanceParams perf{-1, backend, 0, 0, 0, 1, 0};
    int32_t expected = QZ_LPR_ERR_INVALID_ARG;
    // This differs from the file reader: kind 19 is a valid value in engine.config, yet creation
    // refuses it with -2, while 2, 6 and 7 give -6.
    if (backend == 2 || backend == 6 || backend == 7) expected = QZ_LPR_ERR_NOT_FOUND;
    QZ_LPR_Engine* engine = kGarbage;
    EXPECT_EQ(QZ_LPR_CreateEngineExt(&engine, &config, &perf, dir.path().c_str(), nullptr),
              expected)
        << "back-end kind " << backend;
    EXPECT_EQ(engine, nullptr) << "back-end kind " << backend;
  }
}

// A null handle address or a null record is refused, whereas a null directory is not an error in
// itself.
TEST(EngineLifecycle, NullArgumentsCreateNothing) {
  QZ_LPR_Configuration config{};
  QZ_LPR_PerformanceParams perf{-1, 0, 0, 0, 0, 1, 0};
  QZ_LPR_Engine* engine = kGarbage;
  EXPECT_EQ(QZ_LPR_CreateEngine(nullptr, nullptr), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_CreateEngineExt(nullptr, &config, &perf, nullptr, nullptr),
            QZ_LPR_ERR_INVALID_ARG);
  // The handle address is valid in this call and the next, but a null record is refused before the
  // handle is written. The failures tested above get past this point and do set the handle to
  // null.
  EXPECT_EQ(QZ_LPR_CreateEngineExt(&engine, nullptr, &perf, nullptr, nullptr),
            QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_CreateEngineExt(&engine, &config, nullptr, nullptr, nullptr),
            QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(engine, kGarbage);  // refused before anything was created
}

// The same directory is used twice: the first creation must ignore its engine.config, the second
// must fail because of it.
TEST(EngineLifecycle, ExtIgnoresEngineConfigAndKeepsSecondDirectory) {
  QzTempDir dir;
  dir.write("engine.config", "{\"Profile\": \"8\"}");  // would be refused if read
  QZ_LPR_Configuration config{};
  QZ_LPR_PerformanceParams perf{-1, 0, 0, 0, 0, 1, 0};
  QzRecordingFactory factory;
  QzLPREngine* engine = nullptr;
  // The internal call takes the records by reference and accepts a factory, which records the
  // directories passed to it.
  ASSERT_EQ(createEngineExt(&engine, config, perf, dir.path().c_str(), "/models", &factory),
            QZ_LPR_OK);
  // The second directory gets its separator just as the data directory does, and the factory must
  // receive the same finished text.
  EXPECT_STREQ(engine->liveParams().extraPath, "/models/");
  EXPECT_EQ(factory.lastDataDir, dir.normalized());
  EXPECT_EQ(factory.lastExtraPath, "/models/");
  // This way of creating an engine also builds the detector, while createEngineImpl alone leaves
  // it null.
  ASSERT_NE(engine->reader.detectorHolder, nullptr);
  releaseEngineImpl(&engine);

  // Shows that the file really is one that creation refuses, without which the success above would
  // prove nothing.
  QZ_LPR_Engine* refused = kGarbage;
  EXPECT_EQ(QZ_LPR_CreateEngine(&refused, dir.path().c_str()), QZ_LPR_ERR_BAD_CONFIG);
  EXPECT_EQ(refused, nullptr);
}

// Records the state after createEngineImpl alone, before parameters have been applied: the rules,
// one profile and the tracker exist, but neither detector nor OCR.
TEST(EngineLifecycle, FreshEngineHoldsOneDefaultProfileAndNoComponents) {
  QzLPREngine* engine = nullptr;
  ASSERT_EQ(createEngineImpl(&engine), QZ_LPR_OK);
  const QzFrameContext& ctx = engine->context();
  ASSERT_EQ(ctx.profiles.size(), 1u);
  EXPECT_EQ(ctx.profiles[0].detectorKind, 8);
  EXPECT_EQ(ctx.profiles[0].ocrKind, 1);
  EXPECT_EQ(ctx.profiles[0].numCores, 1);
  // The country is taken from the default rules of the database, and the profile starts without
  // rule groups of its own.
  EXPECT_EQ(ctx.profiles[0].rules.country, ctx.rulesDb->defaultRules.country);
  EXPECT_TRUE(ctx.profiles[0].rules.ruleGroups.empty());
  EXPECT_EQ(engine->reader.detectorHolder, nullptr);
  EXPECT_TRUE(engine->reader.ocrs.empty());
  EXPECT_NE(engine->tracker, nullptr);
  EXPECT_FALSE(ctx.rulesDb->byCountry.empty());
  EXPECT_EQ(ctx.frameHeader, nullptr);
  EXPECT_FALSE(ctx.ignoreMask.ready);
  releaseEngineImpl(&engine);
}

TEST(EngineLifecycle, EnginesShareOneRulesDatabase) {
  QzLPREngine* first = nullptr;
  QzLPREngine* second = nullptr;
  ASSERT_EQ(createEngineImpl(&first), QZ_LPR_OK);
  ASSERT_EQ(createEngineImpl(&second), QZ_LPR_OK);
  // Compares addresses, not contents: both engines and sharedCountryRulesDB() must refer to one
  // object. A change made through one engine would therefore be seen by the others.
  EXPECT_EQ(first->context().rulesDb.get(), second->context().rulesDb.get());
  EXPECT_EQ(first->context().rulesDb.get(), sharedCountryRulesDB().get());
  // The first engine goes while the second is still in use; if release destroyed the shared
  // database, the check that follows would read freed memory.
  releaseEngineImpl(&first);
  // The database outlives the engines that used it.
  EXPECT_FALSE(second->context().rulesDb->byCountry.empty());
  releaseEngineImpl(&second);
}

// "Once" is per attempt: each of the two failed creations prints the message a single time. The
// second attempt must fail in the same way, so a failed load may not leave behind a database that
// later calls accept.
TEST(EngineLifecycle, RulesConflictPrintsOnceAndLeavesPointerUntouched) {
  QzRecordingFactory factory;
  factory.rulesConflictCountry = 17;
  for (int attempt = 0; attempt < 2; ++attempt) {
    QzLPREngine* engine = reinterpret_cast<QzLPREngine*>(0x1);
    // Capture has to be ended by GetCapturedStdout in the same pass, before the next one starts a
    // new capture.
    testing::internal::CaptureStdout();
    EXPECT_EQ(createEngineImpl(&engine, &factory), QZ_LPR_ERR_INIT_FAILED);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The complete output is compared, so a trailing line break or a repeated message would fail
    // as well.
    EXPECT_EQ(printed,
              "For a country with code 17 the following error occured Country was not added due "
              "to detected internal conflict of alternative options")
        << "attempt " << attempt;
    // Unlike the exports, which set the handle to null on such a failure, createEngineImpl writes
    // the pointer only on success.
    EXPECT_EQ(engine, reinterpret_cast<QzLPREngine*>(0x1)) << "attempt " << attempt;
  }
}

// A tracker that cannot be made has a status of its own, distinct from the one for a rules
// conflict.
TEST(EngineLifecycle, TrackerFailureGivesFailedStatus) {
  QzRecordingFactory factory;
  factory.failTracker = true;
  QzLPREngine* engine = nullptr;
  EXPECT_EQ(createEngineImpl(&engine, &factory), QZ_LPR_ERR_FAILED);
  EXPECT_EQ(engine, nullptr);
}

// Release accepts a null address, the address of a null handle, and a handle released before. The
// last works because the first release sets the handle to null; a copy of the old handle would
// have no such protection.
TEST(EngineLifecycle, ReleaseIsHarmlessOnNullAndTwice) {
  EXPECT_EQ(QZ_LPR_ReleaseEngine(nullptr), QZ_LPR_OK);
  QZ_LPR_Engine* none = nullptr;
  EXPECT_EQ(QZ_LPR_ReleaseEngine(&none), QZ_LPR_OK);
  QzTempDir dir;
  QZ_LPR_Engine* engine = nullptr;
  ASSERT_EQ(QZ_LPR_CreateEngine(&engine, dir.path().c_str()), QZ_LPR_OK);
  EXPECT_EQ(QZ_LPR_ReleaseEngine(&engine), QZ_LPR_OK);
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(QZ_LPR_ReleaseEngine(&engine), QZ_LPR_OK);
  EXPECT_EQ(releaseEngineImpl(nullptr), QZ_LPR_OK);
}

TEST(EngineLifecycle, VersionWritesExactlySixteenBytes) {
  char buffer[20];
  // Fills the buffer with a guard value. 0x7F is positive whether char is signed or not, so it
  // compares equal to the int constant below; 0xFF would read as -1 where char is signed.
  std::memset(buffer, 0x7F, sizeof(buffer));
  EXPECT_EQ(QZ_LPR_GetVersion(buffer), QZ_LPR_OK);
  EXPECT_EQ(std::string(buffer), "LPR_v2026.06.11");
  // The text has 15 characters, so the terminator at index 15 is the sixteenth and last byte
  // written. Bytes 16 to 19 must keep the guard value, and a caller needs room for 16.
  EXPECT_EQ(buffer[15], '\0');
  for (int i = 16; i < 20; ++i) EXPECT_EQ(buffer[i], 0x7F) << "byte " << i;
  EXPECT_EQ(QZ_LPR_GetVersion(nullptr), QZ_LPR_ERR_INVALID_ARG);
}

// A thousand engines created and released in turn; the sanitizer build checks that nothing
// leaks or is touched after release.
TEST(EngineLifecycle, ThousandCreateReleaseCycles) {
  // One directory without engine.config serves all cycles, so each engine is made from the same
  // defaults.
  QzTempDir dir;
  for (int i = 0; i < 1000; ++i) {
    QZ_LPR_Engine* engine = nullptr;
    // The fatal form of the check ends the test at the first bad cycle and names it, instead of
    // going on with an invalid handle.
    ASSERT_EQ(QZ_LPR_CreateEngine(&engine, dir.path().c_str()), QZ_LPR_OK) << "cycle " << i;
    ASSERT_EQ(QZ_LPR_ReleaseEngine(&engine), QZ_LPR_OK) << "cycle " << i;
    ASSERT_EQ(engine, nullptr) << "cycle " << i;
  }
}

}  // namespace
