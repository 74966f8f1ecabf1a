#include "platform/trial/qzTrialHelperProcess.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/trial/qzTrialProtocol.h"

namespace qz {
namespace trial {
namespace {

double secondsOf(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The soft limit of `resource` set to `wanted`, or to the hard limit where that is lower.
void setSoftLimit(int resource, rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) return;
  limit.rlim_cur =
      limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max ? limit.rlim_max : wanted;
  setrlimit(resource, &limit);
}

// The step in progress, for the crash handler.
volatile sig_atomic_t currentStep = 0;

// The signals of a crash of the process itself, and SIGXCPU, its processor limit of a step: each
// is the model's doing. The handler reports it ("C <step> <signal>") and ends the process by the
// same signal, so the parent learns of it also where the host reaps its children and no exit
// status can be read. Only async-signal-safe calls: the line is formatted by hand and written
// with write(2).
constexpr int kReportedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGXCPU};

char* putNumber(char* p, long v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

void reportSignal(int sig) {
  char line[64];
  char* p = line;
  *p++ = 'C';
  *p++ = ' ';
  p = putNumber(p, currentStep);
  *p++ = ' ';
  p = putNumber(p, sig);
  *p++ = '\n';
  ssize_t n;
  do {
    n = write(1, line, static_cast<size_t>(p - line));
  } while (n < 0 && errno == EINTR);
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

}  // namespace

// The peak resident memory of this process image. Not ru_maxrss: Linux carries the peak of the
// process before exec into it, and the helper is spawned from the host's process, whose peak has
// nothing to do with the model.
long peakKb() {
  long kb = -1;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr)
      if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
    std::fclose(f);
  }
  if (kb >= 0) return kb;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double processorSeconds() { return secondsOf(CLOCK_PROCESS_CPUTIME_ID); }

StepClock::StepClock()
    : process_(processorSeconds()), thread_(secondsOf(CLOCK_THREAD_CPUTIME_ID)) {}

double StepClock::seconds() const {
  return std::max(processorSeconds() - process_, secondsOf(CLOCK_THREAD_CPUTIME_ID) - thread_);
}

void limitProcessorTime(double seconds) {
  setSoftLimit(RLIMIT_CPU, static_cast<rlim_t>(std::ceil(processorSeconds() + seconds)) + 1);
}

std::string setLimits(long marginMiB, double startSeconds, long stackBytes) {
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (stackBytes > 0) setSoftLimit(RLIMIT_STACK, static_cast<rlim_t>(stackBytes));
  if (startSeconds > 0) limitProcessorTime(startSeconds);
#ifndef QZ_TRIAL_SANITIZED
  if (marginMiB > 0) {
    unsigned long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                         (static_cast<rlim_t>(marginMiB) << 20);
    rlimit inherited{};
    if (getrlimit(RLIMIT_AS, &inherited) == 0 && inherited.rlim_max != RLIM_INFINITY &&
        inherited.rlim_max < bytes) {
      setSoftLimit(RLIMIT_AS, inherited.rlim_max);
      return "A " + std::to_string(inherited.rlim_max >> 10) + " " + std::to_string(bytes >> 10);
    }
    const rlimit as{bytes, bytes};
    setrlimit(RLIMIT_AS, &as);
  }
#else
  (void)marginMiB;
#endif
  return "";
}

void leaveRealTime() {
  const int policy = sched_getscheduler(0);
  if (policy < 0) return;
  const int base = policy & ~SCHED_RESET_ON_FORK;
  if (base == SCHED_FIFO || base == SCHED_RR) {
    sched_param none{};
    none.sched_priority = 0;
    sched_setscheduler(0, SCHED_OTHER, &none);
  }
}

void say(const std::string& line) {
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(1, text.data() + done, text.size() - done);
    if (n <= 0) _exit(kExitNoReport);
    done += static_cast<size_t>(n);
  }
}

// The handlers run on a stack of their own, so that a stack overflow is reported too.
void reportCrashes() {
  static char stack[1 << 16];
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = sizeof stack;
  sigaltstack(&alternate, nullptr);
  struct sigaction action {};
  action.sa_handler = reportSignal;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int sig : kReportedSignals) sigaction(sig, &action, nullptr);
}

void setCrashStep(size_t step) { currentStep = static_cast<sig_atomic_t>(step); }

}  // namespace trial
}  // namespace qz
