// The parent side of the model trial: finding and starting the helper, writing its request,
// watching its report, its memory and its clock, and the verdict.
#include "platform/trial/qzModelTrial.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  std::atomic<uint64_t> generation{0};
  std::vector<std::pair<Key, TrialVerdict>> sound;
};
Cache& cache() {
  static Cache c;
  return c;
}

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

struct StepReport {
  bool begun = false, ended = false;
  Outcome outcome = Outcome::kOk;
  long peakKb = 0;
  double seconds = 0;
  std::string text;
};

class Trial {
 public:
  Trial(const std::string& path, const trial::Request& request, uint64_t modelBytes)
      : path_(path),
        request_(request),
        peakBudgetKb_(static_cast<long>(trialPeakBytes(modelBytes) >> 10)),
        marginMiB_(trialAddressSpaceMarginBytes(modelBytes) >> 20) {
    reports_.resize(1 + 2 * request.steps.size());
  }
  TrialVerdict run(const std::string& helper, const std::string& head, const std::string& bytes);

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
  [[noreturn]] void refuse(const std::string& reason) const {
    throw Exception(kStatusBadModel,
                    "Model file " + quoted(path_) + " is refused: " + reason + ".");
  }
  void start(const std::string& helper, const std::string& head, const std::string& bytes);
  void watch();
  void read();
  long helperPeakKb() const;
  void stop();
  TrialVerdict verdict(int status);

  std::string path_;
  const trial::Request& request_;
  long peakBudgetKb_;   // peak resident memory above the helper's baseline
  uint64_t marginMiB_;  // the helper's address space beyond what it maps at start
  pid_t pid_ = -1;
  int report_ = -1;
  std::string pending_;
  bool ready_ = false, done_ = false;
  long baselineKb_ = 0;
  size_t current_ = 0;  // the step begun last
  Clock::time_point since_;
  std::vector<StepReport> reports_;
  std::string killedFor_;  // why the parent stopped the helper
};

void Trial::start(const std::string& helper, const std::string& head, const std::string& bytes) {
  const int request = memfd_create("qzlpr-trial", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (request < 0)
    throw Exception(kStatusUnavailable, "The model trial helper " + quoted(helper) +
                                            " cannot be given its model: " + std::strerror(errno));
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
      pipe2(pipeFds, O_CLOEXEC) != 0) {
    const int error = errno;
    close(request);
    throw Exception(kStatusUnavailable, "The model trial helper " + quoted(helper) +
                                            " cannot be given its model: " + std::strerror(error));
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
  const std::string margin = std::to_string(marginMiB_);
  const std::string cpu = std::to_string(kTrialCpuSeconds);
  char* argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(margin.c_str()),
                  const_cast<char*>(cpu.c_str()), nullptr};
  char* envp[] = {nullptr};
  const int error = posix_spawn(&pid_, helper.c_str(), &actions, &attributes, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(request);
  close(pipeFds[1]);
  if (error != 0) {
    close(pipeFds[0]);
    pid_ = -1;
    throw Exception(kStatusUnavailable, "The model trial helper " + quoted(helper) +
                                            " cannot be started: " + std::strerror(error));
  }
  ++helpersStarted;
  report_ = pipeFds[0];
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

void Trial::read() {
  char buffer[4096];
  const ssize_t n = ::read(report_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    done_ = true;
    return;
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
}

void Trial::watch() {
  double stepSeconds = kTrialStepSeconds;
  {
    std::lock_guard<std::mutex> lock(seams().mutex);
    if (seams().stepSeconds > 0) stepSeconds = seams().stepSeconds;
  }
  while (!done_) {
    const bool forwarding = ready_ && isForward(current_) && !reports_[current_].ended;
    const double limit = forwarding ? kTrialForwardSeconds : stepSeconds;
    const double elapsed = std::chrono::duration<double>(Clock::now() - since_).count();
    if (elapsed > limit) {
      killedFor_ = forwarding ? "a forward takes more than " +
                                    std::to_string(static_cast<int>(kTrialForwardSeconds)) +
                                    " s at " + shapeText(request_.steps[(current_ - 1) / 2].shapes)
                   : !ready_ ? "its helper did not start within " +
                                   std::to_string(static_cast<int>(stepSeconds)) + " s"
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
    pollfd p{report_, POLLIN, 0};
    const int wait = static_cast<int>(std::min(20.0, (limit - elapsed) * 1000.0)) + 1;
    const int ready = poll(&p, 1, wait);
    if (ready > 0)
      read();
    else if (ready < 0 && errno != EINTR)
      done_ = true;
  }
}

// Ends the helper and everything in its process group, and reaps it; the exit status, or -1 when
// it is unknown (a host that ignores SIGCHLD reaps its children itself).
void Trial::stop() {
  siginfo_t info{};
  bool exited = false;
  if (killedFor_.empty()) {
    // The report ended: the helper is exiting; wait a little for it, without reaping it yet.
    for (int i = 0; i < 200 && !exited; ++i) {
      info.si_pid = 0;
      if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;
      exited = info.si_pid == pid_;
      if (!exited) usleep(10000);
    }
  }
  // While the helper is not reaped its process group cannot be reused: stop what is left of it.
  kill(-pid_, SIGKILL);
  close(report_);
}

TrialVerdict Trial::run(const std::string& helper, const std::string& head,
                        const std::string& bytes) {
  start(helper, head, bytes);
  watch();
  stop();
  int status = 0;
  pid_t reaped;
  while ((reaped = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  return verdict(reaped == pid_ ? status : -1);
}

TrialVerdict Trial::verdict(int status) {
  if (!killedFor_.empty()) refuse(killedFor_);
  size_t last = 0;
  for (size_t s = 0; s < reports_.size(); ++s)
    if (reports_[s].begun) last = s;
  const std::string where = ready_ ? " in " + stepName(last) : " before it read the model";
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
  if (!ready_) refuse("its trial helper ended before it read the model");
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
    if (isForward(s) && r.seconds > kTrialForwardSeconds) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f", r.seconds);
      refuse(std::string("a forward takes ") + text + " s at " +
             shapeText(request_.steps[(s - 1) / 2].shapes));
    }
  }
  return verdict;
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
  if (helper.empty()) helper = trialHelperPath();
  const char* fallback = std::getenv(kTrialFallbackVariable);
  const bool inProcess = fallback != nullptr && std::string(fallback) == "1";
  if (helper.empty()) {
    if (inProcess) return TrialVerdict{};
    std::string looked;
    for (const std::string& c : helperCandidates()) looked += (looked.empty() ? "" : ", ") + c;
    throw Exception(kStatusUnavailable,
                    "The model trial helper qzlpr_trial is not installed (looked for " +
                        (looked.empty() ? std::string("the library's own folder") : looked) +
                        "); model file " + quoted(path) + " is not loaded untried.");
  }
  Trial trial(path, request, bytes.size());
  TrialVerdict verdict;
  try {
    verdict = trial.run(helper, head, bytes);
    verdict.tried = true;
  } catch (const Exception& e) {
    if (e.status() != kStatusUnavailable) throw;
    if (inProcess) return TrialVerdict{};
    throw Exception(kStatusUnavailable,
                    e.message() + "; model file " + quoted(path) + " is not loaded untried.");
  }
  std::lock_guard<std::mutex> lock(cache().mutex);
  cache().sound.emplace_back(key, verdict);
  return verdict;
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

std::string trialHelperPath() {
  for (const std::string& c : helperCandidates())
    if (access(c.c_str(), X_OK) == 0) return c;
  return "";
}

void setTrialHelperForTests(const std::string& path) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().helper = path;
}
void setTrialStepSecondsForTests(double seconds) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().stepSeconds = seconds;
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
