// Helpers for tests that need a fake sysfs tree, unique names for shared objects, or
// child processes.
#ifndef QZ_TESTS_PLATFORM_OS_QZOSTESTUTIL_H_
#define QZ_TESTS_PLATFORM_OS_QZOSTESTUTIL_H_

#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/qzNamedMutex.h"
#include "platform/os/qzSharedMemory.h"

namespace qztest {

// A shared-object name no other test run uses: the pid and a per-process counter.
inline std::string uniqueName(const std::string& what) {
  static std::atomic<int> counter{0};
  return "qzlpr-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + what;
}

// Unlinks the named shared objects of a test when it ends, passed or not.
struct SharedNames {
  std::string mutex = uniqueName("mutex");
  std::string table = uniqueName("table");
  SharedNames() = default;
  SharedNames(const SharedNames&) = delete;
  SharedNames& operator=(const SharedNames&) = delete;
  ~SharedNames() {
    qz::os::NamedRecursiveMutex::remove(mutex);
    qz::os::SharedMemoryRegion::remove(table);
  }
};

// One logical CPU of a fake machine.
struct FakeCpu {
  int cpu;
  int package;
  int core;
};

// A temporary directory laid out like /sys for the topology reader.
class FakeSysfs {
 public:
  FakeSysfs() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qzlpr-sysfs-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~FakeSysfs() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  const std::string& root() const { return root_; }

  void write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path path = std::filesystem::path(root_) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  // Writes the online list and each CPU's package and core ids.
  void cpus(const std::string& online, const std::vector<FakeCpu>& cpus) const {
    if (!online.empty()) write("devices/system/cpu/online", online + "\n");
    for (const FakeCpu& c : cpus) {
      const std::string dir = "devices/system/cpu/cpu" + std::to_string(c.cpu) + "/topology/";
      write(dir + "physical_package_id", std::to_string(c.package) + "\n");
      write(dir + "core_id", std::to_string(c.core) + "\n");
    }
  }

 private:
  std::string root_;
};

// CPUs 0..n-1 of one package, CPU i on core coreOf(i).
inline std::vector<FakeCpu> packageCpus(int n, const std::function<int(int)>& coreOf) {
  std::vector<FakeCpu> cpus;
  for (int i = 0; i < n; ++i) cpus.push_back({i, 0, coreOf(i)});
  return cpus;
}

// Starts `body` in a child process that ends with its result as exit code (99 when it
// throws) and is killed by SIGALRM after `timeoutSeconds`, so that a child that hangs
// shows as a signal instead of hanging the test.
inline pid_t startChild(const std::function<int()>& body, unsigned timeoutSeconds = 20) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(timeoutSeconds);
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  return pid;
}

// Waits for a child; returns its exit code, or 1000 + signal number when a signal
// ended it, or -1 when it cannot be waited for.
inline int waitChild(pid_t pid) {
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return -1;
}

inline int runInChild(const std::function<int()>& body, unsigned timeoutSeconds = 20) {
  return waitChild(startChild(body, timeoutSeconds));
}

// The user that tests switch to when they need a second user: "nobody".
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// The exit code of a child that could not become kOtherUser (no root, or no right to
// change ids in this container); the test that started it skips.
constexpr int kCannotSwitchUser = 77;

// Makes the calling process (a forked child) kOtherUser for good: no supplementary
// groups, kOtherGroup, kOtherUser. False when the process may not change its ids.
inline bool becomeOtherUser() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kOtherGroup) == 0 && ::setuid(kOtherUser) == 0 &&
         ::geteuid() == kOtherUser;
}

// The path of a named shared object in the file system.
inline std::string sharedObjectPath(const std::string& name) { return "/dev/shm/" + name; }

// A pipe through which one process tells others that it reached a point.
class Signal {
 public:
  Signal() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Signal() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  // Each waiter consumes one notification: wake n waiters with notify(n).
  void notify(int n = 1) const {
    const char c = 1;
    for (int i = 0; i < n; ++i) (void)!::write(fds_[1], &c, 1);
  }
  // False when the writer went away without notifying.
  bool wait() const {
    ::close(fds_[1]);
    fds_[1] = -1;
    char c = 0;
    return ::read(fds_[0], &c, 1) == 1;
  }

 private:
  mutable int fds_[2];
};

}  // namespace qztest

#endif  // QZ_TESTS_PLATFORM_OS_QZOSTESTUTIL_H_
