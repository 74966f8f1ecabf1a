// The model trial's verdict cache: one trial per model at a time, a bounded number of helpers,
// and the trial's state across a fork.
#include "platform/trial/qzModelTrial.h"

#include <pthread.h>
#include <sched.h>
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

#include "platform/os/qzNoCancellation.h"
#include "platform/qzException.h"
#include "platform/trial/qzTrialParent.h"

namespace qz {
namespace trialparent {

Seams& seams() {
  static Seams s;
  return s;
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
// The creations so far that waited for another creation's trial (a test seam).
std::atomic<int64_t>& sharedTrialWaits() {
  static std::atomic<int64_t> waits{0};
  return waits;
}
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
      finding.text = "The model trial helper qzlpr_trial " +
                     (looked.empty() ? noInstallationReason()
                                     : "is not installed (looked for " + looked + ")");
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

// The host asks to load models untried where the helper cannot run: the variable is "1". Read with
// secure_getenv, so that a setuid, setgid or file-capability program ignores it: its caller could
// otherwise switch the trial off in a process that runs with more rights than the caller's.
bool untriedAllowed() {
  const char* fallback = secure_getenv(kTrialFallbackVariable);
  return fallback != nullptr && std::string(fallback) == "1";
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
      if (untriedAllowed()) return TrialVerdict{};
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
  // A trial waits on condition variables (whose waits cannot be unwound), and the creations that
  // wait for it would wait forever for a trial whose thread was cancelled.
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
      ++sharedTrialWaits();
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

namespace {
// Sets one test seam under the seams' lock.
template <typename T, typename V>
void setSeam(T trialparent::Seams::*field, V value) {
  std::lock_guard<std::mutex> lock(trialparent::seams().mutex);
  trialparent::seams().*field = value;
}
}  // namespace

void setTrialHelperForTests(const std::string& path) { setSeam(&trialparent::Seams::helper, path); }
void setTrialStepSecondsForTests(double s) { setSeam(&trialparent::Seams::stepSeconds, s); }
void setTrialForwardSecondsForTests(double s) { setSeam(&trialparent::Seams::forwardSeconds, s); }
void setTrialStallSecondsForTests(double s) { setSeam(&trialparent::Seams::stallSeconds, s); }
void setTrialPeakBytesForTests(uint64_t bytes) { setSeam(&trialparent::Seams::peakBytes, bytes); }
void setTrialProcEntryForTests(int pid) { setSeam(&trialparent::Seams::procEntry, pid); }
void setTrialWithoutPidfdOrWaitidForTests(bool without) {
  setSeam(&trialparent::Seams::withoutPidfdOrWaitid, without);
}
void setTrialEnabledForTests(bool enabled) { setSeam(&trialparent::Seams::enabled, enabled); }
void setTrialWithoutProcForTests(bool without) {
  setSeam(&trialparent::Seams::withoutProc, without);
}
void clearTrialCacheForTests() {
  std::lock_guard<std::mutex> lock(cache().mutex);
  cache().sound.clear();
  ++cache().generation;
}

uint64_t trialCacheGeneration() { return cache().generation.load(); }

int64_t trialSharedWaits() { return sharedTrialWaits().load(); }

}  // namespace qz
