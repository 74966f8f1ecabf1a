// The parent side of the model trial: finding and starting the helper, writing its request,
// watching its report, its exit, its memory, its processor time and its clock, and the verdict;
// one trial per model at a time, and a bounded number of helpers.
#include "platform/trial/qzModelTrial.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/qzException.h"

namespace qz {
namespace {

using trial::Outcome;
using Clock = std::chrono::steady_clock;

struct Seams {
  std::mutex mutex;
  std::string helper;
  double stepSeconds = 0;
  double forwardSeconds = 0;
  bool enabled = true;
};
Seams& seams() {
  static Seams s;
  return s;
}
std::atomic<int64_t> helpersStarted{0};

// ---- the verdict cache ----

// A 128-bit hash under a key drawn once per process: a file cannot be made to collide with a model
// tried before without knowing the key.
using Key = ModelKey;
uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}
Key hashOf(const std::string& head, const std::string& bytes) {
  static const std::pair<uint64_t, uint64_t> secret = [] {
    std::random_device device;
    const auto draw = [&] { return (uint64_t{device()} << 32) ^ device(); };
    return std::make_pair(draw(), draw());
  }();
  Key k{secret.first, secret.second};
  const auto feed = [&k](const std::string& s) {
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      k.a = (k.a ^ w) * 0x9e3779b97f4a7c15ULL;
      k.a = (k.a << 29) | (k.a >> 35);
      k.b = (k.b + w) * 0xbf58476d1ce4e5b9ULL;
      k.b ^= k.b >> 31;
    }
    uint64_t tail = s.size();
    for (; i < s.size(); ++i) tail = (tail << 8) ^ static_cast<uint8_t>(s[i]);
    k.a = mix(k.a ^ tail);
    k.b = mix(k.b + tail + k.a);
  };
  feed(head);
  feed(bytes);
  return k;
}
struct Cache {
  std::mutex mutex;
  std::vector<std::pair<Key, TrialVerdict>> sound;
  std::atomic<uint64_t> generation{0};
};
Cache& cache() {
  static Cache c;
  return c;
}

// What a trial found, shared with the creations that waited for it. The texts name no model
// file: each creation names its own.
struct Finding {
  enum Kind { kSound, kRefused, kUnavailable, kError } kind = kSound;
  TrialVerdict verdict;
  std::string text;          // the refusal's reason, or what keeps the helper from running
  std::exception_ptr error;  // kError: anything else that went wrong (no memory)
};

// The trials running now, by key; a creation that needs one of these verdicts waits for it.
struct Flights {
  std::mutex mutex;
  std::condition_variable landed;
  std::map<Key, std::shared_ptr<std::pair<bool, Finding>>> running;  // done, and what was found
};
Flights& flights() {
  static Flights f;
  return f;
}

// The places of the helpers that run at once (trialHelperBound()).
struct Slots {
  std::mutex mutex;
  std::condition_variable freed;
  int used = 0;
};
Slots& slots() {
  static Slots s;
  return s;
}
class SlotHold {
 public:
  SlotHold() {
    const int bound = trialHelperBound();
    std::unique_lock<std::mutex> lock(slots().mutex);
    slots().freed.wait(lock, [bound] { return slots().used < bound; });
    ++slots().used;
  }
  ~SlotHold() {
    std::lock_guard<std::mutex> lock(slots().mutex);
    --slots().used;
    slots().freed.notify_one();
  }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;
};

// ---- finding the helper ----

std::string folderOfThisObject() {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&folderOfThisObject), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0)
    return "";
  // The main program has an empty name in the link map: it is the running executable.
  std::string object = map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0'
                           ? map->l_name
                           : "/proc/self/exe";
  char resolved[PATH_MAX];
  if (realpath(object.c_str(), resolved) == nullptr) return "";
  std::string path = resolved;
  return path.substr(0, path.rfind('/'));
}

std::vector<std::string> helperCandidates() {
  const std::string folder = folderOfThisObject();
  if (folder.empty()) return {};
  return {folder + "/../libexec/qzlpr/qzlpr_trial", folder + "/../../libexec/qzlpr/qzlpr_trial"};
}

// The first candidate that can run; else the first that is there (whose trial then says why it
// cannot run); empty when none is there.
std::string presentHelper(const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates)
    if (access(c.c_str(), X_OK) == 0) return c;
  for (const std::string& c : candidates) {
    struct stat st {};
    if (stat(c.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return c;
  }
  return "";
}

// ---- one trial ----

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string signalName(int sig) {
  static const std::pair<int, const char*> names[] = {
      {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"},
      {SIGILL, "SIGILL"},   {SIGKILL, "SIGKILL"}, {SIGXCPU, "SIGXCPU"}, {SIGTERM, "SIGTERM"},
      {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},   {SIGPIPE, "SIGPIPE"}};
  for (const auto& n : names)
    if (n.first == sig) return n.second;
  return "signal " + std::to_string(sig);
}

std::string shapeText(const std::vector<std::vector<int32_t>>& shapes) {
  std::string s;
  for (size_t k = 0; k < shapes.size(); ++k) {
    s += k ? " and " : "";
    for (size_t a = 0; a < shapes[k].size(); ++a)
      s += (a ? "x" : "") + std::to_string(shapes[k][a]);
  }
  return s;
}

std::string gigabytes(double kb) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", kb * 1024.0 / 1e9);
  return text;
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

struct StepReport {
  bool begun = false, ended = false;
  Outcome outcome = Outcome::kOk;
  long peakKb = 0;
  double seconds = 0;  // a forward's processor time, another step's wall clock
  std::string text;
};

// Thrown inside a trial: the model is refused for `reason`.
struct Refusal {
  std::string reason;
};
// Thrown inside a trial: the helper cannot run, and `text` says why.
struct Unavailable {
  std::string text;
};

class Trial {
 public:
  Trial(const std::string& helper, const trial::Request& request, uint64_t modelBytes)
      : helper_(helper),
        request_(request),
        peakBudgetKb_(static_cast<long>(trialPeakBytes(modelBytes) >> 10)),
        marginMiB_(trialAddressSpaceMarginBytes(modelBytes) >> 20) {
    reports_.resize(1 + 2 * request.steps.size());
    std::lock_guard<std::mutex> lock(seams().mutex);
    if (seams().stepSeconds > 0) stepSeconds_ = seams().stepSeconds;
    if (seams().forwardSeconds > 0) forwardSeconds_ = seams().forwardSeconds;
  }
  ~Trial();
  Trial(const Trial&) = delete;
  Trial& operator=(const Trial&) = delete;
  // The verdict of a sound model; throws Refusal or Unavailable.
  TrialVerdict run(const std::string& head, const std::string& bytes);

 private:
  std::string stepName(size_t step) const {
    if (step == 0) return "its import";
    const trial::Step& s = request_.steps[(step - 1) / 2];
    return std::string(step % 2 ? "its layer shapes" : "its forward") + " at " +
           shapeText(s.shapes);
  }
  bool isForward(size_t step) const { return step > 0 && step % 2 == 0; }
  bool isBatchStep(size_t step) const {
    return step > 0 && request_.steps[(step - 1) / 2].batchCheck;
  }
  [[noreturn]] void refuse(const std::string& reason) const { throw Refusal{reason}; }
  [[noreturn]] void unavailable(const std::string& cause) const {
    throw Unavailable{"The model trial helper " + quoted(helper_) + " " + cause};
  }
  void start(const std::string& head, const std::string& bytes);
  void watch();
  bool read();
  bool exited() const;
  long helperPeakKb() const;
  double helperCpuSeconds() const;
  void stop();
  TrialVerdict verdict(int status);

  std::string helper_;
  const trial::Request& request_;
  long peakBudgetKb_;   // peak resident memory above the helper's baseline
  uint64_t marginMiB_;  // the helper's address space beyond what it maps at start
  double stepSeconds_ = kTrialStepSeconds;
  double forwardSeconds_ = kTrialForwardSeconds;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int pidfd_ = -1;   // the helper's pidfd, -1 where the kernel has none
  int report_ = -1;  // the report pipe's read end, non-blocking
  std::string pending_;
  bool ready_ = false, done_ = false;
  long baselineKb_ = 0;
  size_t current_ = 0;     // the step begun last
  double cpuAtBegin_ = 0;  // the helper's processor seconds when the current step began
  Clock::time_point since_;
  std::vector<StepReport> reports_;
  std::string killedFor_;  // why the parent stopped the helper
};

Trial::~Trial() {
  // Only when the trial was left by an exception: nothing of the helper outlives it.
  if (pid_ > 0 && !reaped_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (report_ >= 0) close(report_);
  if (pidfd_ >= 0) close(pidfd_);
}

void Trial::start(const std::string& head, const std::string& bytes) {
  struct stat st {};
  if (stat(helper_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      access(helper_.c_str(), X_OK) != 0 && errno == EACCES)
    unavailable("is not executable");
  const int request = memfd_create("qzlpr-trial", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (request < 0) unavailable(std::string("cannot be given its model: ") + std::strerror(errno));
  std::string size;
  trial::putU64(size, bytes.size());
  bool written = true;
  for (const std::string* part : {&head, static_cast<const std::string*>(&size), &bytes}) {
    size_t done = 0;
    while (written && done < part->size()) {
      const ssize_t n = write(request, part->data() + done, part->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        written = false;
      else
        done += static_cast<size_t>(n);
    }
  }
  const int seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
  int pipeFds[2] = {-1, -1};
  if (!written || fcntl(request, F_ADD_SEALS, seals) != 0 || lseek(request, 0, SEEK_SET) != 0 ||
      pipe2(pipeFds, O_CLOEXEC) != 0 || fcntl(pipeFds[0], F_SETFL, O_NONBLOCK) != 0) {
    const int error = errno;
    close(request);
    if (pipeFds[0] >= 0) close(pipeFds[0]);
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    unavailable(std::string("cannot be given its model: ") + std::strerror(error));
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, request, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  // The helper checks that its parent is still this process once it has asked to die with it.
  const std::string margin = std::to_string(marginMiB_);
  const std::string cpu = std::to_string(kTrialCpuSeconds);
  const std::string parent = std::to_string(getpid());
  char* argv[] = {const_cast<char*>(helper_.c_str()), const_cast<char*>(margin.c_str()),
                  const_cast<char*>(cpu.c_str()), const_cast<char*>(parent.c_str()), nullptr};
  char* envp[] = {nullptr};
  const int error = posix_spawn(&pid_, helper_.c_str(), &actions, &attributes, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(request);
  close(pipeFds[1]);
  if (error != 0) {
    close(pipeFds[0]);
    pid_ = -1;
    unavailable(std::string("cannot be started: ") + std::strerror(error));
  }
  ++helpersStarted;
  report_ = pipeFds[0];
#ifdef SYS_pidfd_open
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
#endif
  since_ = Clock::now();
}

long Trial::helperPeakKb() const {
  char name[64];
  std::snprintf(name, sizeof name, "/proc/%d/status", static_cast<int>(pid_));
  FILE* f = std::fopen(name, "r");
  if (f == nullptr) return 0;
  long kb = 0;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
  std::fclose(f);
  return kb;
}

// The processor time of all the helper's threads so far (user and system), 0 when unknown.
double Trial::helperCpuSeconds() const {
  char name[64];
  std::snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid_));
  FILE* f = std::fopen(name, "r");
  if (f == nullptr) return 0;
  char line[1024];
  const size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  line[n] = '\0';
  // The fields after the program's name (which may hold spaces and parentheses): state, ppid,
  // pgrp, session, tty, tpgid, flags, four fault counts, then utime and stime in clock ticks.
  const char* rest = std::strrchr(line, ')');
  unsigned long long user = 0, system = 0;
  if (rest == nullptr ||
      std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                  &system) != 2)
    return 0;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Reads what the report pipe holds now; false when it holds nothing more (or has ended).
bool Trial::read() {
  char buffer[4096];
  const ssize_t n = ::read(report_, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return true;
  if (n < 0 && errno == EAGAIN) return false;
  if (n <= 0) {
    done_ = true;
    return false;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  size_t end;
  while ((end = pending_.find('\n')) != std::string::npos) {
    std::istringstream line(pending_.substr(0, end));
    pending_.erase(0, end + 1);
    char kind = 0;
    line >> kind;
    if (kind == 'R') {
      line >> baselineKb_;
      ready_ = true;
    } else if (kind == 'B' || kind == 'E') {
      size_t step = 0;
      line >> step;
      if (step >= reports_.size()) continue;
      StepReport& r = reports_[step];
      if (kind == 'B') {
        r.begun = true;
        current_ = step;
        cpuAtBegin_ = helperCpuSeconds();
      } else {
        int outcome = 0;
        long long micros = 0;
        line >> outcome >> r.peakKb >> micros;
        std::getline(line, r.text);
        if (!r.text.empty() && r.text[0] == ' ') r.text.erase(0, 1);
        r.outcome = static_cast<Outcome>(outcome);
        r.seconds = static_cast<double>(micros) / 1e6;
        r.ended = true;
      }
      since_ = Clock::now();
    }
  }
  return true;
}

// True once the helper has exited (a zombie not reaped yet included). Without a pidfd, waitid
// without reaping; where the host reaps its children itself, whether the process is still there.
bool Trial::exited() const {
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
    return info.si_pid == pid_;
  return errno == ECHILD && kill(pid_, 0) != 0 && errno == ESRCH;
}

void Trial::watch() {
  while (!done_) {
    const bool forwarding = ready_ && isForward(current_) && !reports_[current_].ended;
    if (forwarding && helperCpuSeconds() - cpuAtBegin_ > forwardSeconds_) {
      killedFor_ = "a forward takes more than " + secondsText(forwardSeconds_) +
                   " s of processor time at " +
                   shapeText(request_.steps[(current_ - 1) / 2].shapes);
      return;
    }
    const double limit = forwarding ? kTrialForwardWallSeconds : stepSeconds_;
    const double elapsed = std::chrono::duration<double>(Clock::now() - since_).count();
    if (elapsed > limit) {
      killedFor_ = !ready_ ? "its helper did not start within " +
                                 std::to_string(static_cast<int>(stepSeconds_)) + " s"
                           : "it hangs in " + stepName(current_);
      return;
    }
    if (ready_) {
      const long peak = helperPeakKb();
      if (peak - baselineKb_ > peakBudgetKb_) {
        killedFor_ = "needs more than " + gigabytes(static_cast<double>(peakBudgetKb_)) + " in " +
                     stepName(current_);
        return;
      }
    }
    // The report and the helper's end, whichever comes first; the pipe may never end while a
    // process the host forked holds a copy of its write end.
    pollfd p[2] = {{report_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
    const int wait = static_cast<int>(std::min(20.0, (limit - elapsed) * 1000.0)) + 1;
    const int ready = poll(p, pidfd_ >= 0 ? 2 : 1, wait);
    if (ready < 0 && errno != EINTR) {
      done_ = true;
    } else if (ready > 0 && p[0].revents != 0) {
      read();
    } else if (exited()) {
      // All the helper wrote is in the pipe now: read it without waiting for the pipe's end.
      while (read()) {
      }
      done_ = true;
    }
  }
}

// Ends the helper and everything in its process group.
void Trial::stop() {
  if (killedFor_.empty() && !exited()) {
    // The report ended: the helper is exiting; wait a little for it, without reaping it yet.
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      while (poll(&p, 1, 2000) < 0 && errno == EINTR) {
      }
    } else {
      for (int i = 0; i < 200 && !exited(); ++i) usleep(10000);
    }
  }
  // While the helper is not reaped its process group cannot be reused: stop what is left of it.
  kill(-pid_, SIGKILL);
}

TrialVerdict Trial::run(const std::string& head, const std::string& bytes) {
  start(head, bytes);
  watch();
  stop();
  int status = 0;
  pid_t reaped;
  while ((reaped = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  // The exit status, or -1 when it is unknown (a host that ignores SIGCHLD reaps its children).
  return verdict(reaped == pid_ ? status : -1);
}

TrialVerdict Trial::verdict(int status) {
  if (!killedFor_.empty()) refuse(killedFor_);
  if (!ready_) {
    // It never saw the model: the helper cannot run here (a policy that kills it, a stand-in).
    if (status == -1) unavailable("ended before it read the model");
    if (WIFSIGNALED(status))
      unavailable("ended before it read the model (" + signalName(WTERMSIG(status)) + ")");
    unavailable("ended before it read the model (exit status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
  }
  size_t last = 0;
  for (size_t s = 0; s < reports_.size(); ++s)
    if (reports_[s].begun) last = s;
  const std::string where = " in " + stepName(last);
  if (status != -1 && WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig == SIGXCPU)
      refuse("it takes more than " + std::to_string(kTrialCpuSeconds) + " s of processor time" +
             where);
    if (sig == SIGKILL) refuse("its trial was killed (SIGKILL)" + where);
    refuse("crashed (" + signalName(sig) + ")" + where);
  }
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) != 0)
    refuse("its trial ended with status " + std::to_string(WEXITSTATUS(status)) + where);
  TrialVerdict verdict;
  for (size_t s = 0; s < reports_.size(); ++s) {
    const StepReport& r = reports_[s];
    const bool needed = s == 0 || (s % 2 == 1) || request_.steps[(s - 1) / 2].forward;
    if (!r.ended) {
      // Only the forward of a largest batch whose shapes failed is left out on purpose; any
      // other step missing ends a trial that stopped short.
      const bool skipped = isForward(s) && isBatchStep(s) && reports_[s - 1].ended &&
                           reports_[s - 1].outcome != Outcome::kOk;
      if (needed && !skipped)
        refuse("its trial stopped " + std::string(r.begun ? "in " : "before ") + stepName(s));
      continue;
    }
    if (r.peakKb - baselineKb_ > peakBudgetKb_)
      refuse("needs " + gigabytes(static_cast<double>(r.peakKb - baselineKb_)) + " in " +
             stepName(s));
    if (r.outcome == Outcome::kNoMemory) refuse("runs out of memory in " + stepName(s));
    if (r.outcome != Outcome::kOk && isBatchStep(s)) {
      verdict.singleImages = true;
      continue;
    }
    if (r.outcome != Outcome::kOk)
      refuse("OpenCV fails in " + stepName(s) + (r.text.empty() ? "" : ": " + r.text));
    if (isForward(s) && r.seconds > forwardSeconds_) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f", r.seconds);
      refuse(std::string("a forward takes ") + text + " s of processor time at " +
             shapeText(request_.steps[(s - 1) / 2].shapes));
    }
  }
  return verdict;
}

// One trial of the model, by the helper found from `seamHelper` ("": the installed one).
Finding tryOnce(const std::string& seamHelper, const std::string& head, const std::string& bytes,
                const trial::Request& request) {
  Finding finding;
  try {
    const std::vector<std::string> candidates =
        seamHelper.empty() ? helperCandidates() : std::vector<std::string>{seamHelper};
    const std::string helper = presentHelper(candidates);
    if (helper.empty()) {
      std::string looked;
      for (const std::string& c : candidates) looked += (looked.empty() ? "" : ", ") + c;
      finding.kind = Finding::kUnavailable;
      finding.text = "The model trial helper qzlpr_trial is not installed (looked for " +
                     (looked.empty() ? std::string("the library's own folder") : looked) + ")";
      return finding;
    }
    const SlotHold slot;
    Trial trial(helper, request, bytes.size());
    finding.verdict = trial.run(head, bytes);
    finding.verdict.tried = true;
  } catch (const Refusal& r) {
    finding.kind = Finding::kRefused;
    finding.text = r.reason;
  } catch (const Unavailable& u) {
    finding.kind = Finding::kUnavailable;
    finding.text = u.text;
  } catch (...) {
    finding.kind = Finding::kError;
    finding.error = std::current_exception();
  }
  return finding;
}

// What the finding means for the creation that loads `path`.
TrialVerdict verdictFor(const std::string& path, const Finding& finding) {
  switch (finding.kind) {
    case Finding::kSound:
      return finding.verdict;
    case Finding::kRefused:
      throw Exception(kStatusBadModel,
                      "Model file " + quoted(path) + " is refused: " + finding.text + ".");
    case Finding::kUnavailable: {
      const char* fallback = std::getenv(kTrialFallbackVariable);
      if (fallback != nullptr && std::string(fallback) == "1") return TrialVerdict{};
      throw Exception(kStatusUnavailable,
                      finding.text + "; model file " + quoted(path) + " is not loaded untried.");
    }
    case Finding::kError:
      break;
  }
  std::rethrow_exception(finding.error);
}

}  // namespace

TrialVerdict tryModel(const std::string& path, const std::string& bytes,
                      const trial::Request& request) {
  std::string helper;
  {
    std::lock_guard<std::mutex> lock(seams().mutex);
    if (!seams().enabled) return TrialVerdict{};  // untried
    helper = seams().helper;
  }
  const std::string head = trial::encodeRequestHead(request);
  const Key key = hashOf(head, bytes);
  {
    std::lock_guard<std::mutex> lock(cache().mutex);
    for (const auto& entry : cache().sound)
      if (!(entry.first < key) && !(key < entry.first)) return entry.second;
  }
  // One trial per key at a time: the first creation runs it, the others wait for its finding.
  std::shared_ptr<std::pair<bool, Finding>> flight;
  {
    std::unique_lock<std::mutex> lock(flights().mutex);
    const auto it = flights().running.find(key);
    if (it != flights().running.end()) {
      flight = it->second;
      flights().landed.wait(lock, [&flight] { return flight->first; });
      return verdictFor(path, flight->second);
    }
    flight = std::make_shared<std::pair<bool, Finding>>();
    flights().running.emplace(key, flight);
  }
  Finding finding = tryOnce(helper, head, bytes, request);
  if (finding.kind == Finding::kSound) {
    std::lock_guard<std::mutex> lock(cache().mutex);
    cache().sound.emplace_back(key, finding.verdict);
  }
  {
    std::lock_guard<std::mutex> lock(flights().mutex);
    flight->second = finding;
    flight->first = true;
    flights().running.erase(key);
  }
  flights().landed.notify_all();
  return verdictFor(path, finding);
}

int trialHelperBound() {
  static const int bound = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    const long usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                    : sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<int>(std::clamp<long>(usable, 1, kTrialMaxHelpers));
  }();
  return bound;
}

ModelKey modelKeyOf(const std::string& head, const std::string& bytes) {
  return hashOf(head, bytes);
}

uint64_t trialPeakBytes(uint64_t modelBytes) {
  return kTrialPeakBytes + kTrialBytesPerModelByte * modelBytes;
}

uint64_t trialAddressSpaceMarginBytes(uint64_t modelBytes) {
  return kTrialAddressSpaceMarginBytes + kTrialBytesPerModelByte * modelBytes;
}

std::string trialHelperPath() { return presentHelper(helperCandidates()); }

void setTrialHelperForTests(const std::string& path) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().helper = path;
}
void setTrialStepSecondsForTests(double seconds) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().stepSeconds = seconds;
}
void setTrialForwardSecondsForTests(double seconds) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().forwardSeconds = seconds;
}
int64_t trialHelpersStarted() { return helpersStarted.load(); }
void setTrialEnabledForTests(bool enabled) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().enabled = enabled;
}
void clearTrialCacheForTests() {
  std::lock_guard<std::mutex> lock(cache().mutex);
  cache().sound.clear();
  ++cache().generation;
}

uint64_t trialCacheGeneration() { return cache().generation.load(); }

}  // namespace qz
