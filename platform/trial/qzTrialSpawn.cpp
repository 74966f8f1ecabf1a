// One trial of a model by its helper: starting the helper, sending its request, and watching its
// report, its exit, its memory and its processor time until it ends (what it reads about the
// helper: qzTrialFacts.cpp).
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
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
  if (errors_ >= 0) close(errors_);
  if (pidfd_ >= 0) close(pidfd_);
  if (procDir_ >= 0) close(procDir_);
}

std::vector<std::string> Trial::arguments() const {
  const auto seconds = [](double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", s);
    return std::string(text);
  };
  // The helper checks that its parent is still this process once it has asked to die with it.
  return {helper_,
          std::to_string(marginMiB_),
          seconds(stepSeconds_),
          std::to_string(getpid()),
          seconds(forwardSeconds_),
          seconds(startSeconds_),
          std::to_string(kTrialStackBytes)};
}

namespace {

// A real-time policy of the spawning thread is not handed to the helper: it starts under
// SCHED_OTHER (leaving a real-time policy needs no privilege; the nice value stays). The spawn
// flag to add, 0 where the thread is not real-time.
short cleanScheduling(posix_spawnattr_t& attributes) {
  const int policy = sched_getscheduler(0);
  if (policy < 0) return 0;
  const int base = policy & ~SCHED_RESET_ON_FORK;
  if (base != SCHED_FIFO && base != SCHED_RR) return 0;
  sched_param none{};
  none.sched_priority = 0;
  posix_spawnattr_setschedpolicy(&attributes, SCHED_OTHER);
  posix_spawnattr_setschedparam(&attributes, &none);
  return POSIX_SPAWN_SETSCHEDULER;
}

// Sends the request (`head`, the model's size, then its bytes) to the helper through `socket`,
// until the helper has taken it all, has gone, or `deadline` has passed (the helper then did not
// start in time, and the watch says so); then tells the helper that nothing more comes. A socket
// is no file: no file-size limit of the host applies. MSG_NOSIGNAL: a helper that ends first
// raises no SIGPIPE in the host. shutdown(), not close() alone: the helper sees the end also when
// a child the host forked meanwhile holds a copy of this end. True when all was sent.
bool sendRequest(int socket, const std::string& head, const std::string& bytes,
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
  return going;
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
  // Standard error is a pipe the parent drains while the helper runs, keeping the start of what
  // it says (the loader's reason where it cannot start the helper); where the host has no
  // descriptors left for it, the report's read end, on which every write fails. Nothing is
  // printed, and no device file (/dev/null) needs to exist.
  int errorFds[2] = {-1, -1};
  if (pipe2(errorFds, O_CLOEXEC) != 0 || fcntl(errorFds[0], F_SETFL, O_NONBLOCK) != 0) {
    for (int& fd : errorFds)
      if (fd >= 0) close(std::exchange(fd, -1));
  }
  posix_spawn_file_actions_adddup2(&actions, errorFds[1] >= 0 ? errorFds[1] : pipeFds[0], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                            POSIX_SPAWN_SETPGROUP | cleanScheduling(attributes));
  const std::vector<std::string> arguments = this->arguments();
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // An empty environment, but for the application's library path where this process is not
  // privileged (secure_getenv gives nothing in a setuid, setgid or file-capability program): a
  // helper finds the libraries the application found there.
  const char* libraryPath = secure_getenv("LD_LIBRARY_PATH");
  std::string libraryEntry;
  if (libraryPath != nullptr && *libraryPath != '\0')
    libraryEntry = std::string("LD_LIBRARY_PATH=") + libraryPath;
  char* envp[] = {libraryEntry.empty() ? nullptr : &libraryEntry[0], nullptr};
  const int error = posix_spawn(&pid_, helper_.c_str(), &actions, &attributes, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(input);
  close(pipeFds[1]);
  if (errorFds[1] >= 0) close(errorFds[1]);
  if (error != 0) {
    if (stream >= 0) close(stream);
    close(pipeFds[0]);
    if (errorFds[0] >= 0) close(errorFds[0]);
    pid_ = -1;
    unavailable(std::string("cannot be started: ") + std::strerror(error));
  }
  ++helpersStarted;
  report_ = pipeFds[0];
  errors_ = errorFds[0];
#ifdef SYS_pidfd_open
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
#endif
  since_ = Clock::now();
  if (stream >= 0) {
    // A helper that has not taken its request after the stall guard has not started; the watch
    // then says so.
    requestWhole_ = sendRequest(stream, head, bytes,
                                since_ + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(stallSeconds_)));
    close(stream);
  }
}

void Trial::watch() {
  double lastCpu = -1;
  Clock::time_point advanced = Clock::now();
  while (!done_ && killedFor_.empty()) {
    drainErrors();
    // What the report holds comes first: a step that has ended is judged by its own time, and the
    // helper's processor time below counts from the step it is in.
    while (read()) {
    }
    if (!killedFor_.empty()) return;
    if (done_) break;
    const Facts f = facts();
    const Clock::time_point now = Clock::now();
    const double budget = ready_ ? budgetOf(current_) : startSeconds_;
    const bool running = !ready_ || !reports_[current_].ended;
    if (f.cpuSeconds >= 0) {
      if (f.cpuSeconds > lastCpu) {
        lastCpu = f.cpuSeconds;
        advanced = now;
      }
      if (running && f.cpuSeconds - cpuAtBegin_ > budget) {
        // A step (or the start) that ended since the report was read is judged by its own time
        // instead.
        const size_t step = current_;
        const bool started = ready_;
        while (read()) {
        }
        if (!killedFor_.empty()) return;
        if (ready_ != started || (ready_ && (current_ != step || reports_[step].ended))) continue;
        killedUnavailable_ = !ready_;  // it never saw the model
        killedFor_ = ready_
                         ? overBudget(current_)
                         : "did not start within " + secondsText(budget) + " s of processor time";
        return;
      }
    }
    // The wall guard: no progress at all, where the processor time can be read; else no report.
    const double guard =
        f.cpuSeconds >= 0 ? stallSeconds_ : stallSeconds_ + kTrialBlindWallFactor * budget;
    const double still =
        std::chrono::duration<double>(now - (f.cpuSeconds >= 0 ? advanced : since_)).count();
    if (still > guard) {
      const std::string where = ready_ ? " in " + stepName(current_) : " before it read the model";
      killedUnavailable_ = true;
      if (f.state == 'T' || f.state == 't')
        killedFor_ = "was stopped for " + secondsText(guard) + " s" + where;
      else if (f.cpuSeconds >= 0)
        killedFor_ = "made no progress for " + secondsText(guard) + " s" + where +
                     " (its processor time did not advance: frozen, or starved by the host)";
      else
        killedFor_ = "said nothing for " + secondsText(guard) + " s" + where + " (" + blind_ + ")";
      return;
    }
    if (ready_ && f.peakKb >= 0 && f.peakKb - baselineKb_ > peakBudgetKb_) {
      killedFor_ = "needs more than " + gigabytes(static_cast<double>(peakBudgetKb_)) + " in " +
                   stepName(current_);
      return;
    }
    // The report and the helper's end, whichever comes first; the pipe may never end while a
    // process the host forked holds a copy of its write end.
    pollfd p[2] = {{report_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
    const int ready = poll(p, pidfd_ >= 0 ? 2 : 1, 20);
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
    // The report ended: the helper is exiting; wait a little for it (without reaping it where
    // the kernel can tell without).
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      while (poll(&p, 1, 2000) < 0 && errno == EINTR) {
      }
    } else {
      for (int i = 0; i < 2000 && !exited(); ++i) {
        ++exitWaits;
        usleep(1000);
      }
    }
  }
  // While the helper is not reaped its process group cannot be reused: stop what is left of it.
  // (Where it was reaped already, without waitid, the group's id stays unused this soon after.)
  kill(-pid_, SIGKILL);
}

TrialVerdict Trial::run(const std::string& head, const std::string& bytes, std::string* release,
                        SealedModel* sealed) {
  spawnTicks_ = bootTicks();
  start(head, bytes, release, sealed);
  openFacts();
  watch();
  stop();
  if (!reaped_) {
    int status = 0;
    pid_t reaped;
    while ((reaped = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (reaped == pid_) status_ = status;
  }
  // The exit status, or -1 when it is unknown (a host that ignores SIGCHLD reaps its children).
  return verdict(status_);
}

}  // namespace trialparent

int64_t trialHelpersStarted() { return trialparent::helpersStarted.load(); }
int64_t trialExitWaits() { return trialparent::exitWaits.load(); }

}  // namespace qz
