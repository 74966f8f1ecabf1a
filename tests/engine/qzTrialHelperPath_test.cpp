// Finding and starting the model trial's helper in real installations: the library replaced on
// disk while the application runs, no /proc, a helper of another user named by what was checked,
// and a helper the loader cannot start, which says why.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "onnx_builder.h"
#include "platform/qzException.h"
#include "platform/trial/qzModelTrial.h"
#include "qzTrialTestUtil.h"

namespace {

using qztrialtest::inChild;
using qztrialtest::squaredModel;
using qztrialtest::squaredRequest;
using testing::HasSubstr;

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

bool endedWell(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string describe(int status) {
  if (status == -1) return "did not end in time";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// What the trial of squaredModel(`size`) throws ("": nothing).
std::string trySquared(int64_t size) {
  try {
    qz::tryModel("model.onnx", squaredModel(size), squaredRequest());
    return "";
  } catch (const qz::Exception& e) {
    return e.message();
  }
}

// Puts the seams and the cache back however a test ends.
struct SeamsBack {
  ~SeamsBack() {
    qz::setTrialHelperForTests("");
    qz::setTrialWithoutProcForTests(false);
    qz::clearTrialCacheForTests();
  }
};

// The library replaced on disk while it is loaded, as a package upgrade renames a new file over
// it, or removed: the maps name its old path (marked deleted), and its installation is still
// found from that path. (Loaded by a relative path here, which the loader keeps: only the maps
// can tell.)
TEST(TrialHelper, ALibraryReplacedOnDiskIsFoundInItsInstallation) {
  std::ifstream in(QZ_TRIAL_LOADED_MODULE, std::ios::binary);
  std::ostringstream read;
  read << in.rdbuf();
  const std::string bytes = read.str();
  ASSERT_FALSE(bytes.empty());
  qztest::TempDir temporary;
  const std::string prefix = realPath(temporary.path());
  ASSERT_EQ(mkdir((prefix + "/lib").c_str(), 0755), 0);
  struct Row {
    const char* name;
    bool renamedOver;  // else removed
  };
  const Row rows[] = {{"a new file renamed over it", true}, {"removed", false}};
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A name of its own each: a name loaded before would give the object loaded then.
    const std::string name = "libqzlpr" + std::to_string(++n) + ".so";
    const std::string installed = prefix + "/lib/" + name;
    qztest::writeFile(installed, bytes);
    ASSERT_EQ(chdir((prefix + "/lib").c_str()), 0);
    void* handle = dlopen(("./" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_NE(handle, nullptr) << dlerror();
    if (row.renamedOver) {
      qztest::writeFile(installed + ".new", bytes);
      ASSERT_EQ(std::rename((installed + ".new").c_str(), installed.c_str()), 0);
    } else {
      ASSERT_EQ(unlink(installed.c_str()), 0);
    }
    const std::string object = qz::trialObjectFileAt(dlsym(handle, "qzTestLeaseOneCore"));
    EXPECT_EQ(object, installed);
    EXPECT_EQ(qz::trialHelperInInstallationOf(object), prefix + "/libexec/qzlpr/qzlpr_trial");
    dlclose(handle);
  }
}

// Where /proc cannot be read, the library's file is the loader's name for it when that is
// absolute (its links resolved), and none otherwise.
TEST(TrialHelper, WithoutProcTheLoadersAbsoluteNameIsTheLibrarysFile) {
  const std::string module = realPath(QZ_TRIAL_LOADED_MODULE);
  ASSERT_FALSE(module.empty());
  const std::string folder = module.substr(0, module.rfind('/'));
  qztest::TempDir links;
  ASSERT_EQ(symlink(module.c_str(), links.file("linked.so").c_str()), 0);
  struct Row {
    const char* name;
    std::string path;      // the path dlopen is given, from the module's folder
    std::string expected;  // "": none
  };
  const std::vector<Row> rows = {
      {"absolute path", module, module},
      {"absolute path through a link", links.file("linked.so"), module},
      {"relative path", "./" + module.substr(module.rfind('/') + 1), ""},
  };
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  const SeamsBack back;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    void* handle = dlopen(row.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_NE(handle, nullptr) << dlerror();
    qz::setTrialWithoutProcForTests(true);
    EXPECT_EQ(qz::trialObjectFileAt(dlsym(handle, "qzTestLeaseOneCore")), row.expected);
    qz::setTrialWithoutProcForTests(false);
    dlclose(handle);
  }
}

// The message names the owner that was checked: a link's target, not the link; and inside a user
// namespace, an owner not mapped there (shown as the overflow user) as such, not as user 65534.
TEST(TrialHelper, AHelperOfAnotherUserIsNamedByWhatWasChecked) {
  if (geteuid() != 0) GTEST_SKIP() << "files of another user cannot be made";
  const uid_t nobody = 65534;
  qztest::TempDir base;
  const std::string root = realPath(base.path());
  // A helper of user 65534 in a folder of root's, and a link of root's to it.
  ASSERT_EQ(mkdir((root + "/theirs").c_str(), 0755), 0);
  const std::string theirs = root + "/theirs/qzlpr_trial";
  std::ofstream(theirs) << "#!/bin/sh\n";
  ASSERT_EQ(chmod(theirs.c_str(), 0755), 0);
  ASSERT_EQ(chown(theirs.c_str(), nobody, static_cast<gid_t>(-1)), 0);
  const std::string link = root + "/qzlpr_trial";
  ASSERT_EQ(symlink(theirs.c_str(), link.c_str()), 0);
  EXPECT_EQ(qz::trialHelperUnsafeReason(link),
            "is not run: its target '" + theirs +
                "' belongs to user 65534, neither root nor the user this process runs as");
  // In a user namespace that maps root alone (as itself), user 65534 is not mapped.
  const std::string said = root + "/said";
  const int status = inChild([&] {
    if (unshare(CLONE_NEWUSER) != 0) return 77;
    {
      std::ofstream map("/proc/self/uid_map");
      map << "0 0 1\n";
      map.flush();
      if (!map) return 77;
    }
    std::ofstream(said) << qz::trialHelperUnsafeReason(theirs);
    return 0;
  });
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    std::printf("[  NOTE    ] no user namespace here\n");
    return;
  }
  ASSERT_TRUE(endedWell(status)) << describe(status);
  std::string reason;
  std::getline(std::ifstream(said), reason);
  EXPECT_EQ(reason,
            "is not run: it belongs to a user that is not mapped in this user namespace, neither "
            "root nor the user this process runs as");
}

// The helper with a library it needs under a name no folder holds (its NEEDED entry renamed): the
// loader's reason reaches the message; with that name on the application's library path
// (LD_LIBRARY_PATH), the helper finds it, and the model is sound.
TEST(TrialHelper, AHelperThatCannotLoadALibrarySaysWhy) {
  qztest::TempDir dir;
  qztest::TempDir scripts;
  const SeamsBack back;
  std::ifstream in(qz::trialHelperPath(), std::ios::binary);
  std::ostringstream read;
  read << in.rdbuf();
  std::string bytes = read.str();
  const size_t at = bytes.find("libopencv_dnn.so");
  ASSERT_NE(at, std::string::npos);
  const std::string needed = bytes.c_str() + at;  // up to its end
  std::string renamed = needed;
  renamed[renamed.find("dnn") + 2] = 'X';
  for (size_t p = 0; (p = bytes.find(needed + '\0', p)) != std::string::npos; p += needed.size())
    bytes.replace(p, needed.size(), renamed);
  const std::string helper = scripts.file("qzlpr_trial");
  qztest::writeFile(helper, bytes);
  ASSERT_EQ(chmod(helper.c_str(), 0755), 0);
  // The library itself, which this process has loaded, under the new name.
  void* loaded = dlopen(needed.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(loaded, nullptr) << dlerror();
  link_map* map = nullptr;
  ASSERT_EQ(dlinfo(loaded, RTLD_DI_LINKMAP, &map), 0);
  ASSERT_EQ(symlink(map->l_name, dir.file(renamed).c_str()), 0);
  dlclose(loaded);
  struct Row {
    const char* name;
    std::string libraryPath;  // "": none
    std::string said;         // a part of what the trial throws ("": it is sound)
  };
  const std::vector<Row> rows = {
      {"not found", "",
       "The model trial helper '" + helper +
           "' ended before it read the model (exit status 127: error while loading shared "
           "libraries: " +
           renamed + ": cannot open shared object file"},
      {"found on the application's library path", dir.path(), ""},
  };
  const char* saved = std::getenv("LD_LIBRARY_PATH");
  const std::string before = saved != nullptr ? saved : "";
  qz::setTrialHelperForTests(helper);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qz::clearTrialCacheForTests();
    if (row.libraryPath.empty())
      unsetenv("LD_LIBRARY_PATH");
    else
      setenv("LD_LIBRARY_PATH", row.libraryPath.c_str(), 1);
    const std::string said = trySquared(64);
    if (row.said.empty())
      EXPECT_EQ(said, "");
    else
      EXPECT_THAT(said, HasSubstr(row.said));
  }
  if (saved != nullptr)
    setenv("LD_LIBRARY_PATH", before.c_str(), 1);
  else
    unsetenv("LD_LIBRARY_PATH");
}

}  // namespace
