// The model trial under what a host may do to it: stop its helper, hand it limits, a real-time
// policy or a seccomp policy, run where /proc names other processes, or where neither pidfd_open
// nor waitid exists. A sound model is refused only for what the model does; a helper kept from
// its trial by the host leaves the model unavailable, with the reason.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "onnx_builder.h"
#include "platform/qzException.h"
#include "platform/trial/qzModelTrial.h"
#include "qzTrialTestUtil.h"

namespace {

using qztrialtest::childrenOf;
using qztrialtest::ready;
using qztrialtest::squaredModel;
using qztrialtest::squaredRequest;
using testing::HasSubstr;

class TrialHostTest : public testing::Test {
 protected:
  void SetUp() override { qz::clearTrialCacheForTests(); }
  void TearDown() override {
    qz::setTrialHelperForTests("");
    qz::setTrialStallSecondsForTests(0);
    qz::setTrialPeakBytesForTests(0);
    qz::setTrialProcEntryForTests(0);
    qz::setTrialWithoutPidfdOrWaitidForTests(false);
  }
  // A stand-in helper, in a folder only this user can write.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = scripts.file(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  // What the trial of squaredModel(`size`) throws ("": nothing).
  static std::string trySquared(int64_t size) {
    try {
      qz::tryModel("model.onnx", squaredModel(size), squaredRequest());
      return "";
    } catch (const qz::Exception& e) {
      return e.message();
    }
  }

  qztest::TempDir dir;
  qztest::TempDir scripts;
};

// The helper started by this process, once it runs the helper's program (not before its exec).
pid_t runningHelper() {
  for (int i = 0; i < 5000; ++i) {
    for (const pid_t child : childrenOf(getpid())) {
      std::string name;
      std::ifstream("/proc/" + std::to_string(child) + "/comm") >> name;
      if (name == "qzlpr_trial") return child;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

// A helper stopped by the host (SIGSTOP, as a debugger or job control does) is waited for while
// the stall guard lasts, and then given up as unavailable, never refused.
TEST_F(TrialHostTest, AStoppedHelperIsWaitedForOrUnavailableNeverRefused) {
  struct Row {
    const char* name;
    int64_t size;      // of squaredModel()
    double stall;      // the stall guard, seconds
    int stoppedMs;     // how long the helper is stopped (-1: for good)
    const char* said;  // a part of what the trial throws ("": it is sound)
  };
  // A model stopped for good runs seconds (its forward's budget): it cannot end before it is
  // stopped.
  const std::vector<Row> rows = {
      {"stopped a while", 512, 5, 300, ""},
      {"stopped for good", 2048, 0.5, -1, "was stopped for 0.5 s"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qz::clearTrialCacheForTests();
    qz::setTrialStallSecondsForTests(row.stall);
    std::string said = "(not run)";
    std::thread trial([&] { said = trySquared(row.size); });
    const pid_t helper = runningHelper();
    EXPECT_GT(helper, 0) << "no helper seen";
    if (helper > 0) kill(helper, SIGSTOP);
    if (helper > 0 && row.stoppedMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(row.stoppedMs));
      kill(helper, SIGCONT);
    }
    trial.join();
    if (*row.said == '\0') {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_THAT(said, HasSubstr(row.said));
      EXPECT_THAT(said, HasSubstr("; model file 'model.onnx' is not loaded untried."));
    }
  }
}

// A process holding 256 MB of touched memory until it is killed: a child of this process started
// before the trial, or a process that is not its child at all (a grandchild whose parent ended).
pid_t memoryHolder(bool ourChild) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const auto hold = [&] {
    const size_t bytes = size_t{256} << 20;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) std::memset(p, 1, bytes);
    const pid_t self = getpid();
    if (write(ready[1], &self, sizeof self) != sizeof self) _exit(1);
    for (;;) pause();
  };
  const pid_t child = fork();
  if (child == 0) {
    if (ourChild) hold();
    if (fork() == 0) hold();
    _exit(0);
  }
  pid_t holder = -1;
  if (child < 0 || read(ready[0], &holder, sizeof holder) != sizeof holder) holder = -1;
  if (!ourChild && child > 0) waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  return holder;
}

// /proc/<pid> may name another process than the helper (a PID namespace without its own /proc).
// Here the trial is made to look at a stranger's entry, 256 MB big against a peak budget lowered
// to 64 MB: the stranger is no child started by this trial, so its figures are not taken for the
// helper's, and the sound model passes on the helper's own reports.
TEST_F(TrialHostTest, AnotherProcessSeenAsTheHelperIsNotTakenForIt) {
  const std::vector<std::pair<const char*, bool>> strangers = {
      {"a process that is not our child", false},
      {"a child of ours started before the trial", true},
  };
  qz::setTrialPeakBytesForTests(uint64_t{64} << 20);
  for (const auto& stranger : strangers) {
    SCOPED_TRACE(stranger.first);
    const pid_t holder = memoryHolder(stranger.second);
    ASSERT_GT(holder, 0);
    qz::clearTrialCacheForTests();
    qz::setTrialProcEntryForTests(holder);
    EXPECT_EQ(trySquared(64), "");
    kill(holder, SIGKILL);
    if (stranger.second) waitpid(holder, nullptr, 0);
  }
}

// Without pidfd_open and waitid (both ENOSYS, as older seccomp allow-lists have it) the end of the
// helper is found at once by waitpid, which reaps it and keeps its status, not after the longest
// wait for its exit (2,000 short waits).
TEST_F(TrialHostTest, WithoutPidfdOrWaitidTheHelpersEndIsFoundAtOnce) {
  struct Row {
    const char* name;
    std::string helper;  // a stand-in ("": the real one)
    const char* said;    // a part of what the trial throws ("": it is sound)
  };
  const std::vector<Row> rows = {
      {"sound", "", ""},
      {"crashed", script("crashes", ready() + "; echo B 0 0; kill -SEGV $$"),
       "is refused: crashed (SIGSEGV) in its import"},
      {"ended with a status", script("fails", ready() + "; echo B 0 0; exit 3"),
       "is refused: its trial ended with status 3 in its import"},
  };
  qz::setTrialWithoutPidfdOrWaitidForTests(true);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qz::clearTrialCacheForTests();
    qz::setTrialHelperForTests(row.helper);
    const int64_t waits = qz::trialExitWaits();
    const std::string said = trySquared(64);
    if (*row.said == '\0')
      EXPECT_EQ(said, "");
    else
      EXPECT_THAT(said, HasSubstr(row.said));
    // Not the longest wait, which ends only when the helper's end is never found.
    EXPECT_LT(qz::trialExitWaits() - waits, 2000);
  }
}

// ---- hosts in a process of their own ----

// Where the test cannot set up the host (no privilege, no seccomp).
constexpr int kCannotSetUp = 77;

// A seccomp policy under which prctl(PR_SET_PDEATHSIG) fails with EPERM; false where there is none.
bool denyDeathSignal() {
#if defined(__x86_64__)
  const uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  const uint32_t arch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_prctl, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_PDEATHSIG, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A sanitizer's shadow memory cannot live under an address-space limit: there a host under one
// cannot be set up.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

bool limit(int resource, rlim_t soft, rlim_t hard) {
  if (resource == RLIMIT_AS && kSanitized) return false;
  const rlimit l{soft, hard};
  return setrlimit(resource, &l) == 0;
}

struct HostRun {
  int status = -1;  // the host's exit status, kCannotSetUp where it could not be set up
  std::string said;
};

// Runs `program` (the host stub) on `model` (its output "product") in a process that first applies
// `setUp`, with QZ_LPR_IN_PROCESS_CHECKS=1 in its environment where `untried`, and `name` its first
// argument ("": the program's path).
HostRun runHost(const std::string& model, const std::function<bool()>& setUp,
                const std::vector<std::string>& extra, bool untried,
                const std::string& program = QZ_TRIAL_HOST_STUB, const std::string& name = "") {
  int out[2];
  HostRun run;
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  std::vector<std::string> args = {name.empty() ? program : name, model, "product"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::string fallback = std::string(qz::kTrialFallbackVariable) + "=1";
  char* envp[] = {untried ? &fallback[0] : nullptr, nullptr};
  const pid_t host = fork();
  if (host == 0) {
    if (!setUp()) _exit(kCannotSetUp);
    dup2(out[1], 1);
    execve(program.c_str(), argv.data(), envp);
    _exit(127);
  }
  close(out[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.said.append(buffer, n);
  close(out[0]);
  int status = 0;
  if (host > 0 && waitpid(host, &status, 0) == host && WIFEXITED(status))
    run.status = WEXITSTATUS(status);
  return run;
}

// A model of input "data" (1 x 3 x 288 x 384) whose output "product" is the input resized (nearest)
// to 1 x 3 x 4096 x 4096, passed through Relu: a forward of a fraction of a second that maps about
// 400 MB, well within the trial's budgets.
std::string wideModel() {
  qztest::OnnxBuilder b(13);
  b.input("data", onnx::TensorProto::FLOAT, {1, 3, 288, 384});
  b.initializer("roi", {0}, {});
  b.initializer("scales", {0}, {});
  b.initializerInt64("sizes", {4}, {1, 3, 4096, 4096});
  onnx::AttributeProto* mode =
      b.node("Resize", {"data", "roi", "scales", "sizes"}, {"big"})->add_attribute();
  mode->set_name("mode");
  mode->set_type(onnx::AttributeProto::STRING);
  mode->set_s("nearest");
  b.node("Relu", {"big"}, {"product"});
  b.output("product");
  return b.bytes();
}

// What the host hands its helper (limits, scheduling) and a seccomp policy that makes
// PR_SET_PDEATHSIG fail: the helper starts clean and gives a sound verdict, or, where the host
// keeps it from its trial, the model is unavailable with the reason (and loads untried where the
// host asks for that).
TEST_F(TrialHostTest, TheHostsLimitsPolicyAndSchedulingNeverRefuseASoundModel) {
  struct Row {
    const char* name;
    std::function<bool()> setUp;
    int64_t size;  // of squaredModel()
    std::vector<std::string> extra;
    bool untried;            // QZ_LPR_IN_PROCESS_CHECKS=1
    const char* said;        // a part of what the host prints
    std::string model = "";  // the model's bytes ("": squaredModel(size))
  };
  const auto nothing = [] { return true; };
  const std::vector<Row> rows = {
      {"PR_SET_PDEATHSIG fails",
       denyDeathSignal,
       64,
       {},
       false,
       "cannot ask to be killed when its application ends (PR_SET_PDEATHSIG fails), and does not "
       "run without; model file '"},
      {"PR_SET_PDEATHSIG fails, the host loads models untried",
       denyDeathSignal,
       64,
       {},
       true,
       "sound, untried\n"},
      {"a soft stack limit of 48 kB",
       [] { return limit(RLIMIT_STACK, 48 << 10, RLIM_INFINITY); },
       64,
       {},
       false,
       "sound\n"},
      {"a soft processor limit of 1 s",
       [] { return limit(RLIMIT_CPU, 1, RLIM_INFINITY); },
       64,
       {},
       false,
       "sound\n"},
      {"a hard processor limit of 1 s, a forward of many seconds",
       [] { return limit(RLIMIT_CPU, 1, 1); },
       2048,
       {},
       false,
       "was killed (SIGKILL) in its forward at 1x3x288x384 by a signal the trial did not send"},
      {"SCHED_FIFO with a real-time limit of 20 ms", nothing, 64, {"realtime"}, false, "sound\n"},
      // The control of the next row, which sanitizer builds cannot set up; there the 400 MB
      // forward also takes longer than its budget of processor time.
      {"no address-space limit, a forward that maps 400 MB",
       [] { return !kSanitized; },
       0,
       {},
       false,
       "sound\n",
       wideModel()},
      {"a hard address-space limit of 256 MiB, a forward that maps 400 MB",
       [] { return limit(RLIMIT_AS, rlim_t{256} << 20, rlim_t{256} << 20); },
       0,
       {},
       false,
       "ran out of memory in its forward at 1x3x288x384 under the address-space limit of 256 MiB "
       "it inherited (the application's hard RLIMIT_AS), below the trial's ",
       wideModel()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string model = dir.file("model.onnx");
    qztest::writeFile(model, row.model.empty() ? squaredModel(row.size) : row.model);
    const HostRun run = runHost(model, row.setUp, row.extra, row.untried);
    if (run.status == kCannotSetUp) {
      std::printf("[  NOTE    ] %s: cannot be set up here\n", row.name);
      continue;
    }
    EXPECT_THAT(run.said, HasSubstr(row.said));
    EXPECT_THAT(run.said, testing::Not(HasSubstr("is refused")));
  }
}

// Without /proc, the host's own file is the loader's name for it (the program's first argument)
// where that is absolute; otherwise the message says that /proc is needed.
TEST_F(TrialHostTest, WithoutProcTheHelperIsFoundByTheProgramsAbsoluteName) {
  struct Row {
    const char* name;
    std::string argument;  // the program's first argument
    std::string said;
  };
  const std::vector<Row> rows = {
      {"started by its absolute path", QZ_TRIAL_HOST_STUB, "sound\n"},
      {"started by a relative path", "qz_trial_host_stub",
       "The model trial helper qzlpr_trial cannot be found: /proc is needed to find the library's "
       "own file (/proc/self/maps cannot be read, and the loader names it by the relative path "
       "'qz_trial_host_stub'); model file '"},
  };
  const std::string model = dir.file("model.onnx");
  qztest::writeFile(model, squaredModel(64));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HostRun run = runHost(
        model, [] { return true; }, {"noproc"}, false, QZ_TRIAL_HOST_STUB, row.argument);
    EXPECT_THAT(run.said, HasSubstr(row.said));
  }
}

// A setuid program ignores QZ_LPR_IN_PROCESS_CHECKS: its caller cannot have a model loaded untried
// with the program's rights. The host here is a setuid-root copy of the host stub outside any
// installation (so it finds no helper), run by user nobody (the kernel marks such a process
// AT_SECURE); run by root itself it is no privileged program, and the variable applies.
TEST_F(TrialHostTest, APrivilegedProgramIgnoresTheVariableThatSwitchesTheTrialOff) {
  const std::string model = dir.file("model.onnx");
  qztest::writeFile(model, squaredModel(64));
  const std::string host = scripts.file("host");
  {
    std::ifstream in(QZ_TRIAL_HOST_STUB, std::ios::binary);
    std::ofstream(host, std::ios::binary) << in.rdbuf();
  }
  chmod(scripts.path().c_str(), 0755);
  // Root only, and not on a file system mounted nosuid.
  struct statvfs fileSystem {};
  const bool setuidRoot = getuid() == 0 && statvfs(host.c_str(), &fileSystem) == 0 &&
                          (fileSystem.f_flag & ST_NOSUID) == 0 && chmod(host.c_str(), 04755) == 0;
  struct Row {
    const char* name;
    std::function<bool()> setUp;
    const char* said;
  };
  const std::vector<Row> rows = {
      {"run by root", [] { return true; }, "sound, untried\n"},
      {"setuid root, run by nobody",
       [setuidRoot] { return setuidRoot && setgid(65534) == 0 && setuid(65534) == 0; },
       "is not loaded untried."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HostRun run = runHost(model, row.setUp, {}, true, host);
    if (run.status == kCannotSetUp) {
      std::printf("[  NOTE    ] %s: cannot be set up here\n", row.name);
      continue;
    }
    EXPECT_THAT(run.said, HasSubstr(row.said));
  }
}

// A helper that crashes under a hard stack limit below what the trial needs, which it could not
// raise, may have crashed for the host's limit: the model is unavailable, not refused. Where the
// host's limit is only soft, the helper raised it, and a crash is the model's.
TEST_F(TrialHostTest, ACrashUnderAStackLimitTheHostSetIsNotBlamedOnTheModel) {
  struct Row {
    const char* name;
    rlim_t hard;
    const char* said;
  };
  const std::vector<Row> rows = {
      {"a hard limit of 1 MiB", rlim_t{1} << 20,
       "crashed (SIGSEGV) in its import under the stack limit of 1024 kB it inherited, below the "
       "trial's 8192 kB; model file 'model.onnx' is not loaded untried."},
      {"a soft limit of 1 MiB", RLIM_INFINITY,
       "Model file 'model.onnx' is refused: crashed (SIGSEGV) in its import."},
  };
  qz::setTrialHelperForTests(script("crashes", ready() + "; echo B 0 0; kill -SEGV $$"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // In a child process: the test process keeps its own limits.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string said =
          limit(RLIMIT_STACK, rlim_t{1} << 20, row.hard) ? trySquared(64) : "(no limit set)";
      if (write(out[1], said.data(), said.size()) < 0) _exit(1);
      _exit(0);
    }
    close(out[1]);
    std::string said;
    char buffer[1024];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) said.append(buffer, n);
    close(out[0]);
    waitpid(child, nullptr, 0);
    EXPECT_THAT(said, HasSubstr(row.said));
  }
}

}  // namespace
