// The model trial under what a host may do or set: a fork while another thread's trial runs, a
// cancelled creating thread, a file-size limit below the model's size, no /dev/null; the helper
// found from the library's own file whatever the working folder, only inside its installation,
// and run only when no other user could have written it; and one copy of the model in the
// application while the helper imports it.
#include <dlfcn.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "detection/qzDamagedModels.h"
#include "detection/qzGridModel.h"
#include "platform/qzBackend.h"
#include "platform/qzException.h"
#include "platform/trial/qzModelTrial.h"
#include "qzTrialTestUtil.h"
#include "qz_lpr.h"

namespace {

using qztrialtest::inChild;
using qztrialtest::squaredModel;
using qztrialtest::squaredRequest;
using testing::HasSubstr;

// True when the status says the child ended by exit status 0.
bool endedWell(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string describe(int status) {
  if (status == -1) return "did not end in time";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// Waits until `count` more helpers than `before` have started (at most a minute).
bool helpersStartedSince(int64_t before, int64_t count) {
  for (int i = 0; i < 6000 && qz::trialHelpersStarted() < before + count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return qz::trialHelpersStarted() >= before + count;
}

// A thread forks while other threads' trials run: the child inherits the trial in flight and the
// helpers' places, and none of them is its own. Its trial of the same model, and of another
// while the parent's trials take every place, ends.
TEST(TrialHost, AChildForkedDuringOtherThreadsTrialsTriesModels) {
  struct Row {
    const char* name;
    int parentTrials;  // trials on other threads when the fork comes (0: as many as helpers run)
    bool sameModel;    // the child tries the model of the parent's first trial
  };
  const Row rows[] = {
      {"the same model as a trial in flight", 1, true},
      {"another model while every helper's place is taken", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qz::clearTrialCacheForTests();
    const int trials = row.parentTrials > 0 ? row.parentTrials : qz::trialHelperBound();
    const int64_t before = qz::trialHelpersStarted();
    std::vector<std::thread> threads;
    for (int k = 0; k < trials; ++k)
      threads.emplace_back([k] {
        try {
          qz::tryModel("slow.onnx", squaredModel(640 + k), squaredRequest());
        } catch (const qz::Exception&) {
        }
      });
    ASSERT_TRUE(helpersStartedSince(before, trials));
    const int status = inChild([&] {
      try {
        qz::tryModel("model.onnx", squaredModel(row.sameModel ? 640 : 64), squaredRequest());
      } catch (const qz::Exception&) {
      }
      return 0;
    });
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(endedWell(status)) << describe(status);
  }
}

// A child forked while another thread imports a network loads its own: the import's lock is
// not left taken in the child. The other thread imports the same checked model again and again
// (its verdict cached, each load is the import alone, under that lock), and the forks come while
// it does.
TEST(TrialHost, AChildForkedDuringAnotherThreadsImportLoadsModels) {
  qztest::TempDir dir;
  const std::string path = dir.file("recognizer.onnx");
  qztest::writeFile(path, qzdamaged::soundRecognizer());
  const auto load = [&path] {
    auto net = qz::BackendManager::getInstance().getBackend(0)->createNetBackend(-1, 0);
    qz::NetInputFeed feed;
    feed.sizes = {qz::NetInputSize{64, 32}};
    feed.channels = 3;
    feed.maxBatch = qz::kMaxNetBatch;
    feed.floatValues = {0.0f, 1.0f, false};
    net->setInputFeed(feed);
    net->load(path, {"data"}, {"fc1_2"}, "", "");
  };
  ASSERT_NO_THROW(load());
  std::atomic<bool> stop{false};
  std::atomic<int> imports{0};
  std::thread importing([&] {
    while (!stop) {
      load();
      ++imports;
    }
  });
  while (imports < 2) std::this_thread::yield();
  for (int fork = 0; fork < 10; ++fork) {
    SCOPED_TRACE(fork);
    const int status = inChild(
        [&] {
          load();
          return 0;
        },
        60);
    EXPECT_TRUE(endedWell(status)) << describe(status);
  }
  stop = true;
  importing.join();
}

// A creating thread cancelled during its trial: the creation ends, and the thread is cancelled
// at its next cancellation point, without taking the process with it.
TEST(TrialHost, ACancelledCreatingThreadEndsCleanly) {
  struct Row {
    const char* name;
    bool throughTheInterface;  // QZ_LPR_CreateEngineExt, else the trial alone
  };
  const Row rows[] = {{"a creation", true}, {"a trial", false}};
  qztest::TempDir dir;
  qztest::writeFile(dir.file(qzdamaged::fileOf(qzdamaged::kDetector)),
                    qzdet::gridModelBytes(384, 288, 1));
  qztest::writeFile(dir.file(qzdamaged::fileOf(qzdamaged::kRectifier)),
                    qzdamaged::soundRectifier());
  qztest::writeFile(dir.file(qzdamaged::fileOf(qzdamaged::kRecognizer)),
                    qzdamaged::soundRecognizer());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int status = inChild([&] {
      qz::clearTrialCacheForTests();
      const int64_t before = qz::trialHelpersStarted();
      static std::atomic<bool> created;
      created = false;
      struct Work {
        bool throughTheInterface;
        std::string dir;
      } work{row.throughTheInterface, dir.path()};
      pthread_t thread;
      const auto body = [](void* arg) -> void* {
        const Work& w = *static_cast<const Work*>(arg);
        if (w.throughTheInterface) {
          QZ_LPR_Configuration config{};
          config.country = qzdamaged::kCountry;
          config.Profile = 6;
          QZ_LPR_PerformanceParams performance{-1, 0, 0, 0, 0, 1, 0};
          QZ_LPR_Engine* engine = nullptr;
          if (QZ_LPR_CreateEngineExt(&engine, &config, &performance, w.dir.c_str(), "") == 0)
            QZ_LPR_ReleaseEngine(&engine);
        } else {
          try {
            qz::tryModel("model.onnx", squaredModel(512), squaredRequest());
          } catch (const qz::Exception&) {
          }
        }
        created = true;
        // Waits for the cancellation, which may come after the trial on a slow machine.
        for (;;) pause();
        return nullptr;
      };
      if (pthread_create(&thread, nullptr, body, &work) != 0) return 3;
      if (!helpersStartedSince(before, 1)) return 4;
      pthread_cancel(thread);
      void* result = nullptr;
      pthread_join(thread, &result);
      return result == PTHREAD_CANCELED && created ? 0 : 5;
    });
    EXPECT_TRUE(endedWell(status)) << describe(status);
  }
}

// The helper is given its model whatever the host's file-size limit: the limit below the model's
// size, with SIGXFSZ as the host left it or ignored.
TEST(TrialHost, AFileSizeLimitBelowTheModelsSizeLeavesItsVerdictSound) {
  const std::string model = squaredModel(64);
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ by default");
    const int status = inChild([&] {
      if (ignored) signal(SIGXFSZ, SIG_IGN);
      const rlimit small{model.size() / 2, model.size() / 2};
      if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 3;
      qz::clearTrialCacheForTests();
      std::string bytes = model;
      qz::SealedModel sealed;
      try {
        if (!qz::tryModel("model.onnx", bytes, squaredRequest(), sealed).tried) return 4;
      } catch (const qz::Exception& e) {
        std::fprintf(stderr, "%s\n", e.message().c_str());
        return 5;
      }
      // Not handed over in a file: the caller keeps its bytes.
      return sealed.empty() && bytes == model ? 0 : 6;
    });
    EXPECT_TRUE(endedWell(status)) << describe(status);
  }
}

// Without /dev (a mount namespace with an empty /dev over it), the helper still runs.
TEST(TrialHost, ATrialNeedsNoDevNull) {
  const int status = inChild([] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("none", "/dev", "tmpfs", 0, "mode=755") != 0)
      return 77;
    if (access("/dev/null", F_OK) == 0) return 3;
    qz::clearTrialCacheForTests();
    try {
      return qz::tryModel("model.onnx", squaredModel(64), squaredRequest()).tried ? 0 : 4;
    } catch (const qz::Exception& e) {
      std::fprintf(stderr, "%s\n", e.message().c_str());
      return 5;
    }
  });
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "no mount namespace here";
  EXPECT_TRUE(endedWell(status)) << describe(status);
}

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

// The library's own file is found by its absolute path however it was loaded: by a path relative
// to a working folder that has changed since, or through a link.
TEST(TrialHost, TheLibrarysFileIsFoundWhereverItWasLoadedFrom) {
  const std::string module = realPath(QZ_TRIAL_LOADED_MODULE);
  ASSERT_FALSE(module.empty());
  const std::string folder = module.substr(0, module.rfind('/'));
  const std::string name = module.substr(module.rfind('/') + 1);
  qztest::TempDir links;
  ASSERT_EQ(symlink(module.c_str(), links.file("linked.so").c_str()), 0);
  struct Row {
    const char* name;
    std::string from;  // the working folder while it is loaded
    std::string path;  // the path dlopen is given
  };
  const std::vector<Row> rows = {
      {"relative path", folder + "/..", folder.substr(folder.rfind('/') + 1) + "/" + name},
      {"link", links.path(), "./linked.so"},
  };
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(chdir(row.from.c_str()), 0);
    void* handle = dlopen(row.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_EQ(chdir("/"), 0);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_EQ(qz::trialObjectFileAt(dlsym(handle, "qzTestLeaseOneCore")), module);
    dlclose(handle);
  }
  ASSERT_EQ(chdir(saved), 0);
  // A program linking the library statically is its own object.
  EXPECT_EQ(qz::trialObjectFileAt(reinterpret_cast<const void*>(&realPath)),
            realPath("/proc/self/exe"));
}

// The helper of an installation lies in <prefix>/libexec/qzlpr/, for a library in the prefix's
// library folders (multiarch ones included) or a program in its bin/, and in a build tree's root;
// an object anywhere else lies in no installation, and nothing above it is looked at.
TEST(TrialHost, TheHelperIsLookedForOnlyInTheObjectsInstallation) {
  qztest::TempDir tree;
  ASSERT_EQ(mkdir(tree.file("build").c_str(), 0755), 0);
  std::ofstream(tree.file("build/CMakeCache.txt")) << "\n";
  const std::string built = tree.file("build/libexec/qzlpr/qzlpr_trial");
  struct Row {
    std::string object;
    std::string helper;  // "": none
  };
  const std::vector<Row> rows = {
      {"/usr/lib/libqzlpr.so", "/usr/libexec/qzlpr/qzlpr_trial"},
      {"/usr/lib/x86_64-linux-gnu/libqzlpr.so", "/usr/libexec/qzlpr/qzlpr_trial"},
      {"/opt/qz/lib64/libqzlpr.so", "/opt/qz/libexec/qzlpr/qzlpr_trial"},
      {"/opt/qz/lib32/x/libqzlpr.so", "/opt/qz/libexec/qzlpr/qzlpr_trial"},
      {"/opt/qz/bin/host", "/opt/qz/libexec/qzlpr/qzlpr_trial"},
      {"/lib/libqzlpr.so", "/libexec/qzlpr/qzlpr_trial"},
      {"/bundle/app/libqzlpr.so", ""},
      {"/bundle/app/plugins/libqzlpr.so", ""},
      {"/libqzlpr.so", ""},
      {tree.file("build/src/engine/libqzlpr.so"), built},
      {tree.file("build/tests/test"), built},
      {tree.file("build/a/b/c/test"), ""},
      {tree.file("elsewhere/x/test"), ""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(qz::trialHelperInInstallationOf(row.object), row.helper) << row.object;
}

// Puts the helper seam and the fallback variable back however a test ends.
struct SeamsBack {
  ~SeamsBack() {
    qz::setTrialHelperForTests("");
    unsetenv(qz::kTrialFallbackVariable);
  }
};

// A helper that a user other than root and this one could have written or replaced is not run:
// the model is unavailable, and the message names the path and what is wrong with it.
TEST(TrialHost, AHelperOthersCouldHaveWrittenDoesNotRun) {
  qztest::TempDir base;
  ASSERT_FALSE(base.path().empty());
  const std::string ran = base.file("ran");
  struct Row {
    const char* name;
    mode_t folderMode;
    mode_t helperMode;
    uid_t folderOwner;   // -1: this user
    std::string reason;  // "": it runs
  };
  const std::string folder = base.file("helpers");
  const uid_t nobody = 65534;
  std::vector<Row> rows = {
      {"safe", 0755, 0755, static_cast<uid_t>(-1), ""},
      {"helper writable by its group", 0755, 0775, static_cast<uid_t>(-1),
       "is not run: it can be written by other users than its owner (mode 0775)"},
      {"folder writable by all", 0777, 0755, static_cast<uid_t>(-1),
       "is not run: its folder '" + folder +
           "' can be written by other users than its owner "
           "(mode 0777)"},
      // Others may add to a sticky folder, but only its entries' owners may replace them.
      {"sticky folder writable by all", 01777, 0755, static_cast<uid_t>(-1), ""},
      {"sticky helper writable by all", 0755, 01777, static_cast<uid_t>(-1),
       "is not run: it can be written by other users than its owner (mode 1777)"},
  };
  if (geteuid() == 0)
    rows.push_back({"folder of another user", 0755, 0755, nobody,
                    "is not run: its folder '" + folder +
                        "' belongs to user 65534, neither root "
                        "nor the user this process runs as"});
  const SeamsBack back;
  setenv(qz::kTrialFallbackVariable, "0", 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(ran.c_str());
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string helper = folder + "/qzlpr_trial";
    std::ofstream(helper) << "#!/bin/sh\ntouch " << ran << "\n";
    ASSERT_EQ(chmod(helper.c_str(), row.helperMode), 0);
    ASSERT_EQ(chmod(folder.c_str(), row.folderMode), 0);
    if (row.folderOwner != static_cast<uid_t>(-1)) {
      ASSERT_EQ(chown(folder.c_str(), row.folderOwner, static_cast<gid_t>(-1)), 0);
    }
    EXPECT_EQ(qz::trialHelperUnsafeReason(helper), row.reason);
    qz::setTrialHelperForTests(helper);
    qz::clearTrialCacheForTests();
    try {
      qz::tryModel("model.onnx", squaredModel(64), squaredRequest());
      ADD_FAILURE() << "the stand-in's trial passed";
    } catch (const qz::Exception& e) {
      EXPECT_EQ(e.status(), qz::kStatusUnavailable);
      if (!row.reason.empty()) {
        EXPECT_THAT(e.message(), HasSubstr("The model trial helper '" + helper + "' " + row.reason +
                                           "; model file 'model.onnx' is not loaded untried."));
      }
    }
    EXPECT_EQ(access(ran.c_str(), F_OK) == 0, row.reason.empty()) << "whether the helper ran";
    std::remove(helper.c_str());
    ASSERT_EQ(rmdir(folder.c_str()), 0);
  }
  // The system's temporary folder can be written by all, but is sticky: a helper in a folder of
  // this user's below it runs.
  qztest::TempDir temporary;
  std::ofstream(temporary.file("qzlpr_trial")) << "#!/bin/sh\n";
  chmod(temporary.file("qzlpr_trial").c_str(), 0755);
  EXPECT_EQ(qz::trialHelperUnsafeReason(temporary.file("qzlpr_trial")), "");
}

// While the helper imports, the application holds the model once: in the sealed memory file the
// helper reads, from which the engine then imports. The caller's bytes are freed, the mapping
// holds them unchanged, and it maps the very file that is the helper's standard input.
TEST(TrialHost, TheEngineImportsFromTheFileTheHelperRead) {
  qztest::TempDir scripts;
  const std::string inode = scripts.file("inode");
  const std::string helper = scripts.file("qzlpr_trial");
  std::ofstream(helper) << "#!/bin/sh\nstat -L -c %i /proc/self/fd/0 > " << inode << "\n";
  chmod(helper.c_str(), 0755);
  const SeamsBack back;
  qz::setTrialHelperForTests(helper);
  qz::clearTrialCacheForTests();
  // The stand-in reads nothing: the model is unavailable, and passes untried.
  setenv(qz::kTrialFallbackVariable, "1", 1);
  const std::string model = squaredModel(64);
  std::string bytes = model;
  qz::SealedModel sealed;
  qz::tryModel("model.onnx", bytes, squaredRequest(), sealed);
  EXPECT_TRUE(bytes.empty());
  ASSERT_FALSE(sealed.empty());
  EXPECT_EQ(std::string(sealed.data(), sealed.size()), model);
  // The mapping's file, from this process's maps, against what the helper found as its input.
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<uintptr_t>(sealed.data());
  std::string line, mapped;
  while (mapped.empty() && std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, node;
    fields >> range >> perms >> offset >> device >> node;
    const uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    const uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    if (at >= start && at < end) mapped = node + " " + line.substr(line.find('/'));
  }
  std::string helperInput;
  std::getline(std::ifstream(inode), helperInput);
  EXPECT_THAT(mapped, HasSubstr("memfd:qzlpr-trial"));
  EXPECT_EQ(mapped.substr(0, mapped.find(' ')), helperInput);
}

}  // namespace
