// The verdicts of the model trial and their cache: what a trial's reports mean, one trial per
// model at a time, and a bounded number of helpers.
#include "platform/trial/qzModelTrial.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/qzException.h"
#include "platform/trial/qzTrialParent.h"

namespace qz {
namespace trialparent {

Seams& seams() {
  static Seams s;
  return s;
}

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
  std::snprintf(text, sizeof text, "%.3g", seconds);
  return text;
}

namespace {

// The signals of a fault of the process itself: a crash of OpenCV on the model. Any other
// signal the trial did not send came from the host (a limit the helper inherited, the
// out-of-memory killer, another process, a seccomp policy).
bool isCrash(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT ||
         sig == SIGTRAP;
}

// The hard stack limit this process hands its helper, when it is below what the trial needs.
std::string shortStack() {
  rlimit stack{};
  if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_max == RLIM_INFINITY ||
      stack.rlim_max >= kTrialStackBytes)
    return "";
  return std::to_string(stack.rlim_max >> 10) + " kB";
}

}  // namespace

TrialVerdict Trial::verdict(int status) {
  if (!killedFor_.empty()) {
    if (killedUnavailable_) unavailable(killedFor_);
    refuse(killedFor_);
  }
  if (!ready_) {
    // It never saw the model: the helper cannot run here (a policy that kills it, a stand-in).
    if (status == -1) unavailable("ended before it read the model");
    if (WIFSIGNALED(status))
      unavailable("ended before it read the model (" + signalName(WTERMSIG(status)) + ")");
    if (WIFEXITED(status) && WEXITSTATUS(status) == trial::kExitNoDeathSignal)
      unavailable(
          "cannot ask to be killed when its application ends (PR_SET_PDEATHSIG fails), "
          "and does not run without");
    unavailable("ended before it read the model (exit status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
  }
  size_t last = 0;
  for (size_t s = 0; s < reports_.size(); ++s)
    if (reports_[s].begun) last = s;
  const std::string where = " in " + stepName(last);
  if (status != -1 && WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    // The helper's own processor limit of the step (the host's hard limit ends it by SIGKILL).
    if (sig == SIGXCPU) refuse(overBudget(last));
    if (!isCrash(sig))
      unavailable("was killed (" + signalName(sig) + ")" + where +
                  " by a signal the trial did not send (a limit it inherited, the out-of-memory "
                  "killer, or another process)");
    const std::string stack = shortStack();
    if (!stack.empty())
      unavailable("crashed (" + signalName(sig) + ")" + where + " under the stack limit of " +
                  stack + " it inherited, below the trial's " +
                  std::to_string(kTrialStackBytes >> 10) + " kB");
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
    if (r.seconds > budgetOf(s)) {
      const std::string took = secondsText(r.seconds);
      if (isForward(s))
        refuse("a forward takes " + took + " s of processor time at " +
               shapeText(request_.steps[(s - 1) / 2].shapes));
      refuse("it takes " + took + " s of processor time in " + stepName(s));
    }
  }
  return verdict;
}

}  // namespace trialparent

namespace {

using namespace trialparent;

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
// Flights and Slots live on the heap so that a forked child can start from new ones (see
// resetInChild below).
Flights*& flightsNow() {
  static Flights* f = new Flights;
  return f;
}
Flights& flights() { return *flightsNow(); }

// The places of the helpers that run at once (trialHelperBound()).
struct Slots {
  std::mutex mutex;
  std::condition_variable freed;
  int used = 0;
};
Slots*& slotsNow() {
  static Slots* s = new Slots;
  return s;
}
Slots& slots() { return *slotsNow(); }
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

// A child forked while other threads try models has none of those threads: their trials, the
// creations waiting for them and the places of their helpers are not its own, and a lock one of
// them held would never be released. So fork() takes every lock of the trial's state first (none
// is held while another is taken, so any order is safe), the parent releases them after, and the
// child releases the seams and the cache (whose verdicts hold for it too) and starts from no
// trial in flight and no helper running. The old flights and slots are left as they are: the
// child has no thread that uses them.
void lockForFork() {
  seams().mutex.lock();
  cache().mutex.lock();
  flights().mutex.lock();
  slots().mutex.lock();
}
void unlockAfterFork() {
  slots().mutex.unlock();
  flights().mutex.unlock();
  cache().mutex.unlock();
  seams().mutex.unlock();
}
void resetInChild() {
  flightsNow() = new Flights;
  slotsNow() = new Slots;
  cache().mutex.unlock();
  seams().mutex.unlock();
}

// Keeps the calling thread from being cancelled for the object's life. A trial waits on
// condition variables (whose waits cannot be unwound), and the creations that wait for it would
// wait forever for a trial whose thread was cancelled; the cancellation acts at the thread's next
// cancellation point after the trial.
class NoCancellation {
 public:
  NoCancellation() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &before_); }
  ~NoCancellation() { pthread_setcancelstate(before_, nullptr); }
  NoCancellation(const NoCancellation&) = delete;
  NoCancellation& operator=(const NoCancellation&) = delete;

 private:
  int before_ = PTHREAD_CANCEL_ENABLE;
};

// One trial of the model, by the helper found from `seamHelper` ("": the installed one).
Finding tryOnce(const std::string& seamHelper, const std::string& head, const std::string& bytes,
                const trial::Request& request, std::string* release, SealedModel* sealed) {
  Finding finding;
  try {
    const std::vector<std::string> candidates =
        seamHelper.empty() ? helperCandidates() : std::vector<std::string>{seamHelper};
    const std::string helper = presentHelper(candidates);
    if (helper.empty()) {
      std::string looked;
      for (const std::string& c : candidates) looked += (looked.empty() ? "" : ", ") + c;
      finding.kind = Finding::kUnavailable;
      finding.text = "The model trial helper qzlpr_trial is not installed (" +
                     (looked.empty() ? noInstallationReason() : "looked for " + looked) + ")";
      return finding;
    }
    // Only a helper that no other user could have written runs, by its path with links resolved.
    std::string canonical;
    const std::string unsafe = unsafeHelperReason(helper, canonical);
    if (!unsafe.empty()) {
      finding.kind = Finding::kUnavailable;
      finding.text = "The model trial helper " + quoted(helper) + " " + unsafe;
      return finding;
    }
    const SlotHold slot;
    Trial trial(canonical, request, bytes.size());
    finding.verdict = trial.run(head, bytes, release, sealed);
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

// The trial of tryModel; `release` and `sealed` as Trial::run takes them.
TrialVerdict tryModelHandingOver(const std::string& path, const std::string& bytes,
                                 const trial::Request& request, std::string* release,
                                 SealedModel* sealed) {
  const NoCancellation noCancellation;
  static const int forkHandled = pthread_atfork(lockForFork, unlockAfterFork, resetInChild);
  (void)forkHandled;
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
  Finding finding = tryOnce(helper, head, bytes, request, release, sealed);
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

}  // namespace

TrialVerdict tryModel(const std::string& path, const std::string& bytes,
                      const trial::Request& request) {
  return tryModelHandingOver(path, bytes, request, nullptr, nullptr);
}

TrialVerdict tryModel(const std::string& path, std::string& bytes, const trial::Request& request,
                      SealedModel& sealed) {
  return tryModelHandingOver(path, bytes, request, &bytes, &sealed);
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

double trialStartSeconds(uint64_t modelBytes) {
  return kTrialStartSeconds + kTrialStartSecondsPerModelByte * static_cast<double>(modelBytes);
}

double trialStepSeconds(uint64_t modelBytes) {
  return kTrialStepSeconds + kTrialStepSecondsPerModelByte * static_cast<double>(modelBytes);
}

double trialForwardSeconds(uint64_t modelBytes) {
  return kTrialForwardSeconds + kTrialForwardSecondsPerModelByte * static_cast<double>(modelBytes);
}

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
void setTrialStallSecondsForTests(double seconds) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().stallSeconds = seconds;
}
void setTrialPeakBytesForTests(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().peakBytes = bytes;
}
void setTrialProcEntryForTests(int pid) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().procEntry = pid;
}
void setTrialWithoutPidfdOrWaitidForTests(bool without) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().withoutPidfdOrWaitid = without;
}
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
