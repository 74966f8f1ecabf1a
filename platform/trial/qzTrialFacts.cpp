// What the parent reads about its running helper: whether it has ended, its processor time, its
// peak memory and its state. Each is read in a way that cannot name another process:
// - the end: the pidfd; else waitid without reaping; else waitpid, which reaps (where seccomp
//   answers ENOSYS for the other two); a host that reaps its children itself ends it for us;
// - the processor time: the helper's CPU clock by its pid, taken only while the helper is still
//   an unreaped child of this process (its pid cannot name anyone else until it is reaped);
// - the memory and the state: the helper's /proc entry, which can name another process in a PID
//   namespace without its own /proc; the pidfd says which entry is the helper's there, and the
//   entry is held open only once it shows a child of this process started by this trial (an
//   entry held open keeps naming the same process).
// What cannot be read is said in `blind_`; the helper's own reports and limits stand in for it.
// And what it writes on its standard error, of which the start is kept.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/trial/qzTrialParent.h"

namespace qz {
namespace trialparent {

std::atomic<int64_t> exitWaits{0};

namespace {

// A small file read whole through `dir` (a /proc entry), "" when it cannot be read.
std::string readAt(int dir, const char* name) {
  const int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[4096];
  std::string text;
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// The fields of /proc/<pid>/stat the trial needs.
struct Stat {
  char state = 0;
  long ppid = -1;
  unsigned long long startTicks = 0;
};
bool parseStat(const std::string& text, Stat& stat) {
  // After the program's name (which may hold spaces and parentheses): state, ppid, then 17 more
  // fields up to the start time, in clock ticks since boot.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  return std::sscanf(text.c_str() + close + 1,
                     " %c %ld %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d "
                     "%llu",
                     &stat.state, &stat.ppid, &stat.startTicks) == 3;
}

// A number after `key` on a line of `text`, -1 when there is none.
long field(const std::string& text, const char* key) {
  const size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + std::strlen(key));
}

}  // namespace

unsigned long long bootTicks() {
  timespec t{};
  if (clock_gettime(CLOCK_BOOTTIME, &t) != 0) return 0;
  const auto hz = static_cast<unsigned long long>(sysconf(_SC_CLK_TCK));
  return static_cast<unsigned long long>(t.tv_sec) * hz +
         static_cast<unsigned long long>(t.tv_nsec) * hz / 1000000000ULL;
}

Trial::Trial(const std::string& helper, const trial::Request& request, uint64_t modelBytes)
    : helper_(helper),
      request_(request),
      peakBudgetKb_(static_cast<long>(trialPeakBytes(modelBytes) >> 10)),
      marginMiB_(trialAddressSpaceMarginBytes(modelBytes) >> 20),
      startSeconds_(trialStartSeconds(modelBytes)),
      stepSeconds_(trialStepSeconds(modelBytes)),
      forwardSeconds_(trialForwardSeconds(modelBytes)) {
  reports_.resize(1 + 2 * request.steps.size());
  std::lock_guard<std::mutex> lock(seams().mutex);
  if (seams().stepSeconds > 0) stepSeconds_ = seams().stepSeconds;
  if (seams().forwardSeconds > 0) forwardSeconds_ = seams().forwardSeconds;
  if (seams().stallSeconds > 0) stallSeconds_ = seams().stallSeconds;
  if (seams().peakBytes > 0) peakBudgetKb_ = static_cast<long>(seams().peakBytes >> 10);
  procEntry_ = seams().procEntry;
  withoutPidfdOrWaitid_ = seams().withoutPidfdOrWaitid;
}

Trial::Child Trial::child() {
  if (reaped_) return Child::kEnded;
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 ? Child::kEnded : Child::kRunning;
  }
  siginfo_t info{};
  int error = ENOSYS;
  if (!withoutPidfdOrWaitid_) {
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
      return info.si_pid == pid_ ? Child::kEnded : Child::kRunning;
    error = errno;
  }
  if (error != ECHILD) {
    // No waitid: waitpid tells without blocking, and reaps an ended helper (its status is kept).
    int status = 0;
    const pid_t reaped = waitpid(pid_, &status, WNOHANG);
    if (reaped == 0) return Child::kRunning;
    if (reaped == pid_) {
      reaped_ = true;
      status_ = status;
      return Child::kEnded;
    }
    error = errno;
  }
  // Not our child any more: the host reaps its children itself (or ignores SIGCHLD), so the
  // helper has ended, and its pid may already name another process.
  if (error == ECHILD) return Child::kEnded;
  return Child::kRunning;
}

void Trial::openFacts() {
  if (withoutPidfdOrWaitid_ && pidfd_ >= 0) {
    close(pidfd_);
    pidfd_ = -1;
  }
  // A pidfd opened after a host's reaper took the helper could name another process.
  siginfo_t info{};
  if (pidfd_ >= 0 &&
      waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 &&
      errno == ECHILD) {
    close(pidfd_);
    pidfd_ = -1;
  }
  cpuClock_ = clock_getcpuclockid(pid_, &clock_) == 0;
  if (!cpuClock_) blind_ = "its processor time cannot be read";

  // Our own pid and the helper's as the mounted /proc names them (another PID namespace's /proc
  // names other processes by our pids).
  char self[32] = {0};
  const ssize_t n = readlink("/proc/self", self, sizeof self - 1);
  const long procSelf = n > 0 ? std::atol(self) : -1;
  long entry = -1;
  if (pidfd_ >= 0) {
    const std::string fdinfo = "/proc/self/fdinfo/" + std::to_string(pidfd_);
    entry = field(readAt(AT_FDCWD, fdinfo.c_str()), "\nPid:");
  } else if (procSelf == static_cast<long>(getpid())) {
    entry = pid_;
  }
  if (procEntry_ != 0) entry = procEntry_;
  if (entry > 0 && procSelf > 0) {
    const std::string path = "/proc/" + std::to_string(entry);
    const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Stat stat;
    // A child of this process, started after this trial began, and still not ended: the helper.
    if (dir >= 0 && parseStat(readAt(dir, "stat"), stat) && stat.ppid == procSelf &&
        stat.startTicks >= spawnTicks_ && child() == Child::kRunning) {
      procDir_ = dir;
      return;
    }
    if (dir >= 0) close(dir);
  }
  blind_ += (blind_.empty() ? "" : ", ") + std::string("its memory cannot be read while it runs");
}

Facts Trial::facts() {
  Facts f;
  if (procDir_ >= 0) {
    f.peakKb = field(readAt(procDir_, "status"), "\nVmHWM:");
    Stat stat;
    if (parseStat(readAt(procDir_, "stat"), stat)) f.state = stat.state;
  }
  timespec t{};
  if (cpuClock_ && clock_gettime(clock_, &t) == 0 && child() == Child::kRunning)
    f.cpuSeconds = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  return f;
}

void Trial::drainErrors() {
  // At most a pipe's worth a call, so that a helper that writes without end does not hold the
  // watch; beyond what is kept, it is read and dropped.
  char buffer[4096];
  for (int i = 0; i < 16 && errors_ >= 0; ++i) {
    const ssize_t n = ::read(errors_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) {
      close(errors_);
      errors_ = -1;
      return;
    }
    const size_t kept = 1024;
    if (said_.size() < kept)
      said_.append(buffer, std::min(static_cast<size_t>(n), kept - said_.size()));
  }
}

std::string Trial::firstErrorLine() {
  drainErrors();
  std::string line = said_.substr(0, said_.find('\n'));
  // The loader starts with the program's name.
  const std::string program = helper_ + ": ";
  if (line.compare(0, program.size(), program) == 0) line.erase(0, program.size());
  if (line.size() > 400) line.resize(400);
  return line;
}

}  // namespace trialparent
}  // namespace qz
