// One trial of a model by its helper: starting the helper, sending its request, and watching its
// report, its exit, its memory, its processor time and its clock until it ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>

#include "platform/trial/qzTrialParent.h"

namespace qz {
namespace trialparent {

std::atomic<int64_t> helpersStarted{0};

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

namespace {

// Sends the request (`head`, the model's size, then its bytes) to the helper through `socket`,
// until the helper has taken it all, has gone, or `deadline` has passed (the helper then did not
// start in time, and the watch says so); then tells the helper that nothing more comes. A socket
// is no file: no file-size limit of the host applies. MSG_NOSIGNAL: a helper that ends first
// raises no SIGPIPE in the host. shutdown(), not close() alone: the helper sees the end also when
// a child the host forked meanwhile holds a copy of this end.
void sendRequest(int socket, const std::string& head, const std::string& bytes,
                 Clock::time_point deadline) {
  std::string size;
  trial::putU64(size, bytes.size());
  bool going = true;
  for (const std::string* part : {&head, static_cast<const std::string*>(&size), &bytes}) {
    size_t done = 0;
    while (going && done < part->size()) {
      const ssize_t n = send(socket, part->data() + done,
                             std::min<size_t>(part->size() - done, size_t{1} << 20), MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        pollfd p{socket, POLLOUT, 0};
        going = left > 0 && (poll(&p, 1, static_cast<int>(std::min(left, 1.0) * 1000) + 1) >= 0 ||
                             errno == EINTR);
      } else if (n < 0 && errno != EINTR) {
        going = false;  // the helper has gone; its exit says why
      }
    }
  }
  shutdown(socket, SHUT_WR);
}

// A sealed memory file holding the request (`head`, the model's size, then its bytes), read from
// its start; -1 when none can be made or the host's file-size limit is below the request's size
// (a memory file counts as a file: writing past the limit would raise SIGXFSZ, which ends the
// host by default).
int sealedRequest(const std::string& head, const std::string& bytes) {
  std::string size;
  trial::putU64(size, bytes.size());
  const uint64_t total = head.size() + size.size() + bytes.size();
  rlimit fileSize{};
  if (getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur != RLIM_INFINITY &&
      fileSize.rlim_cur < total)
    return -1;
  const int request = memfd_create("qzlpr-trial", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (request < 0) return -1;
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
  if (!written || fcntl(request, F_ADD_SEALS, seals) != 0 || lseek(request, 0, SEEK_SET) != 0) {
    close(request);
    return -1;
  }
  return request;
}

}  // namespace
}  // namespace trialparent

SealedModel::~SealedModel() {
  if (map_ != nullptr) munmap(map_, mapped_);
}
SealedModel::SealedModel(SealedModel&& other) noexcept { *this = std::move(other); }
SealedModel& SealedModel::operator=(SealedModel&& other) noexcept {
  if (this != &other) {
    if (map_ != nullptr) munmap(map_, mapped_);
    map_ = std::exchange(other.map_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    offset_ = std::exchange(other.offset_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}
void SealedModel::adopt(void* map, size_t mapped, size_t offset, size_t size) {
  *this = SealedModel();
  map_ = map;
  mapped_ = mapped;
  offset_ = offset;
  size_ = size;
}

namespace trialparent {

void Trial::start(const std::string& head, const std::string& bytes, std::string* release,
                  SealedModel* sealed) {
  struct stat st {};
  if (stat(helper_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      access(helper_.c_str(), X_OK) != 0 && errno == EACCES)
    unavailable("is not executable");
  // The helper's standard input: the sealed request, else a socket (`stream` our end of it).
  int input = sealedRequest(head, bytes);
  int stream = -1;
  if (input >= 0 && sealed != nullptr && release != nullptr) {
    // The engine imports from the same pages; the caller's copy goes before the helper starts.
    const size_t offset = head.size() + 8;
    const size_t total = offset + bytes.size();
    void* map = mmap(nullptr, total, PROT_READ, MAP_PRIVATE, input, 0);
    if (map != MAP_FAILED) {
      sealed->adopt(map, total, offset, total - offset);
      std::string().swap(*release);
    }
  }
  int pipeFds[2] = {-1, -1};
  int ends[2] = {-1, -1};
  if ((input < 0 && (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0 ||
                     fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0)) ||
      pipe2(pipeFds, O_CLOEXEC) != 0 || fcntl(pipeFds[0], F_SETFL, O_NONBLOCK) != 0) {
    const int error = errno;
    for (const int fd : {input, ends[0], ends[1], pipeFds[0], pipeFds[1]})
      if (fd >= 0) close(fd);
    unavailable(std::string("cannot be given its model: ") + std::strerror(error));
  }
  if (input < 0) {
    stream = ends[0];
    input = ends[1];
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  // Standard error is the report's read end, on which every write fails: what OpenCV or the
  // loader would print goes nowhere, and no device file (/dev/null) needs to exist.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 2);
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
  close(input);
  close(pipeFds[1]);
  if (error != 0) {
    if (stream >= 0) close(stream);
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
  if (stream >= 0) {
    sendRequest(stream, head, bytes,
                since_ + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(stepSeconds_)));
    close(stream);
  }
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

TrialVerdict Trial::run(const std::string& head, const std::string& bytes, std::string* release,
                        SealedModel* sealed) {
  start(head, bytes, release, sealed);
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

}  // namespace trialparent

int64_t trialHelpersStarted() { return trialparent::helpersStarted.load(); }

}  // namespace qz
