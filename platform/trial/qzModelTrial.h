// The trial of a model in a separate process before the engine imports it.
//
// The model check (qzOnnxCheck.h, qzOnnxLayers.h) predicts what OpenCV's importer and layers will
// do with a model, and a crafted model can still make them crash, read past their buffers, or take
// gigabytes or tens of seconds. So after the check passes, the helper program qzlpr_trial (a small
// executable installed with the library) imports the model with OpenCV and runs one forward at
// every shape the engine will feed, under limits of its own, and the backend imports the model
// only when the helper's report shows it sound and within the budgets below.
//
// The helper belongs to the installation of the object that holds this code (the shared library,
// or a program linking the platform layer statically). That object's file is named by the
// kernel's maps of this process (an absolute path whatever the working folder or the name the
// loader was given; where the file was removed or replaced since, as a package upgrade renames a
// new file over it, the path it had), or, where /proc cannot be read, by the loader's name for it
// when that is absolute (else no helper is found, and the message says that /proc is needed);
// its installation is:
//   <prefix>/lib/, lib32/, lib64/, libx32/ or bin/      -> <prefix>/libexec/qzlpr/qzlpr_trial
//   <prefix>/lib/<multiarch>/ (lib32/, lib64/, ...)      -> <prefix>/libexec/qzlpr/qzlpr_trial
//   one or two folders below a CMake build tree's root  -> <root>/libexec/qzlpr/qzlpr_trial
//     (the root holds CMakeCache.txt; the build tree's libraries and programs sit there)
// An object anywhere else (a library unpacked beside its program, say) lies in no installation,
// and no helper is looked for above it. The helper runs only when it and every folder above it up
// to / belong to root or to the user this process runs as, and none of them can be written by
// group or others, but for a sticky folder such as /tmp (there no other user can rename or remove
// an entry it does not own): only root or this user could have put it there. Otherwise the model
// is unavailable, and the message names the path and what is wrong with it (the link's target
// where the path given is a link; an owner not mapped in this user namespace as such). It runs by
// its path with every link resolved. A helper of another protocol version than the library's
// (qzTrialProtocol.h) is not used: the library was replaced on disk, and the message says that the
// application must be restarted.
// It is started with posix_spawn (never a fork of the host's threads) in a process group of its
// own, with an empty environment but for the application's library path (LD_LIBRARY_PATH, read
// with secure_getenv: not in a privileged program), default signal handling, standard error on a
// pipe the parent drains (where a helper ends before it reads its request, the first line there,
// the loader's reason when it cannot start the helper, reaches the message; no device file such
// as /dev/null is needed) and no descriptor of the host but its request and those pipes. Its
// RUNPATH names the installation's library folder ($ORIGIN/../../lib). The request (the shapes,
// then the model's bytes) is a sealed memory file (see SealedModel) that the engine then imports
// from, so the application holds one copy of the model while the helper imports it. Where the
// host's file-size limit (RLIMIT_FSIZE) is below the request's size, or no memory file can be made,
// the request goes through a socket instead, which no file-size limit touches (the application then
// keeps its own copy of the bytes). The parent watches the helper's exit through a pidfd (polling
// waitid where pidfd_open is missing, and waitpid without either; none needs SIGCHLD) beside the
// report, so a copy of the report pipe that a forked child of the host inherited never delays the
// verdict. The helper starts clean: a real-time policy of the host is reset to SCHED_OTHER (its
// nice value is kept), and it sets its own soft limits of processor time and stack to what the
// trial needs, within the hard limits it inherited.
//
// What the parent reads about the helper cannot name another process: its processor time by the
// helper's CPU clock while the pid is still its unreaped child, its memory through the /proc entry
// the pidfd names, checked to be its child started by this trial; otherwise from what the helper
// reports at each step, with its own limits as the backstop.
//
// The helper dies with its application: it asks for SIGKILL when its parent goes
// (PR_SET_PDEATHSIG), and exits at once when it cannot ask, or when its parent is no longer the
// process that started it; such a helper never saw the model, which is then unavailable.
// The kernel sends that signal when the *thread* that spawned the helper ends; the trial runs on
// the thread that creates the engine and waits there for the verdict, so that thread outlives the
// helper, and another thread of the host that ends meanwhile does not touch it.
//
// Fork and cancellation: a child forked at any moment, also while other threads try models,
// starts with no trial in flight and no helper running, and tries models of its own; the sound
// verdicts its parent had cached hold for it. A trial is not a cancellation point: a thread
// cancelled while it tries a model is cancelled at its next cancellation point after the trial.
//
// Thread safety: any thread may try a model at any time; the verdict cache is shared. Creations
// that need the same verdict (same bytes and request) while its trial runs wait for that trial
// and share its outcome, a refusal or an unavailable helper included; at most trialHelperBound()
// helpers run at once in a process, further trials wait for a free place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/trial/qzTrialProtocol.h"

namespace qz {

// Budgets of the trial. Measured figures are in platform/README.md ("Models tried in a separate
// process").
// The helper's peak resident memory above its own baseline at start, for a model of no bytes;
// each byte of the model adds kTrialBytesPerModelByte (trialPeakBytes below).
inline constexpr uint64_t kTrialPeakBytes = uint64_t{1} << 30;
// What the helper holds of a model of B bytes while OpenCV imports it, at most: the request it
// maps (B), and OpenCV's import, about three times the weights (its parse, its blobs and one more
// copy). The memory budgets grow by this much for each byte of the model, so that every model the
// size limits of the check admit (kMaxModelBytes, kMaxModelWeightBytes) fits them.
inline constexpr uint64_t kTrialBytesPerModelByte = 4;
// Progress is judged by the helper's processor time, step by step, not by the wall clock, so that
// a busy machine, a CPU quota or a low priority neither refuses a sound model nor lets a slow one
// pass. Each step's processor budget grows with the model's bytes, as the memory budget does; the
// helper also sets its own processor limit (RLIMIT_CPU, soft) to each step's budget plus a second
// or two, so the kernel ends a step that runs over it where the parent cannot read the helper's
// processor time.
// The start, until the helper has read its request (loading OpenCV, its limits, the request),
// plus kTrialStartSecondsPerModelByte for each byte of the model (trialStartSeconds below). A
// helper that does not start within it never saw the model: it is unavailable, not refused.
inline constexpr double kTrialStartSeconds = 10.0;
inline constexpr double kTrialStartSecondsPerModelByte = 1e-8;
// OpenCV's import, and the layer shapes at one shape, plus kTrialStepSecondsPerModelByte for each
// byte of the model (trialStepSeconds below): the import of a 200 MB model has been seen to take
// 11 to 20 s of processor time on a crowded processor; its per-byte share, 40 s, allows twice.
inline constexpr double kTrialStepSeconds = 30.0;
inline constexpr double kTrialStepSecondsPerModelByte = 2e-7;
// One forward at one fed shape, on one thread (the helper runs OpenCV single-threaded): the
// per-frame budget, plus kTrialForwardSecondsPerModelByte for each byte of the model (the first
// forward of a fresh import also sets up its layers, which reads every weight;
// trialForwardSeconds below).
inline constexpr double kTrialForwardSeconds = 3.0;
inline constexpr double kTrialForwardSecondsPerModelByte = 1e-8;
// The wall clock is only a guard against a helper that makes no progress: one whose processor
// time has not advanced for kTrialStallSeconds (frozen by the host, stopped, or blocked). Such a
// helper is unavailable, not refused: nothing shows that the model stopped it. A helper whose
// processor time advances, however slowly, is waited for. Where its processor time cannot be
// read, a step may take kTrialStallSeconds plus kTrialBlindWallFactor times its processor budget
// on the wall clock before the helper is given up as unavailable.
inline constexpr double kTrialStallSeconds = 60.0;
inline constexpr double kTrialBlindWallFactor = 10.0;
// The stack the helper gives itself (its soft RLIMIT_STACK, within the hard limit it inherited):
// the usual default of 8 MiB. Below it, a crash is put down to the host's limit, not the model.
inline constexpr uint64_t kTrialStackBytes = uint64_t{8} << 20;
// The address space the helper may map beyond what it maps at start (its own limit, a backstop
// behind the peak memory, not in sanitizer builds).
inline constexpr uint64_t kTrialAddressSpaceMarginBytes = uint64_t{4} << 30;
// The budgets of a model of `modelBytes` bytes: kTrialPeakBytes and kTrialAddressSpaceMarginBytes,
// each plus kTrialBytesPerModelByte times the model's bytes; the processor seconds of the start,
// of the import or the layer shapes at one shape, and of one forward, each plus its per-byte
// share.
uint64_t trialPeakBytes(uint64_t modelBytes);
uint64_t trialAddressSpaceMarginBytes(uint64_t modelBytes);
double trialStartSeconds(uint64_t modelBytes);
double trialStepSeconds(uint64_t modelBytes);
double trialForwardSeconds(uint64_t modelBytes);
// The environment variable by which a host asks to load models with the in-process checks alone
// when the helper cannot run ("1"); by default such a model is refused. It is read with
// secure_getenv: a setuid, setgid or file-capability program (AT_SECURE) ignores it, so its caller
// cannot switch the trial off.
inline constexpr const char* kTrialFallbackVariable = "QZ_LPR_IN_PROCESS_CHECKS";
// The most helpers a process runs at once; fewer when the process may use fewer processors.
inline constexpr int kTrialMaxHelpers = 4;

struct TrialVerdict {
  // The model failed, or gave other results, at the largest batch only: the engine feeds it one
  // image at a time.
  bool singleImages = false;
  // The helper tried the model (now or before, from the cache); false when it passed untried
  // (the trial switched off, or no helper and kTrialFallbackVariable set).
  bool tried = false;
};

// A 128-bit hash of `head` and `bytes` under a key drawn once per process (the verdict cache's
// key): a file cannot be made to collide with a model seen before without knowing the key.
struct ModelKey {
  uint64_t a = 0, b = 0;
  bool operator<(const ModelKey& o) const { return a != o.a ? a < o.a : b < o.b; }
};
ModelKey modelKeyOf(const std::string& head, const std::string& bytes);

// A model's bytes in a sealed memory file, mapped read-only: no one can change them any more. The
// trial gives its helper such a file where it can, and the engine imports from the same pages, so
// that the bytes tried are the bytes imported and the application holds one copy of the model.
class SealedModel {
 public:
  SealedModel() = default;
  ~SealedModel();
  SealedModel(SealedModel&& other) noexcept;
  SealedModel& operator=(SealedModel&& other) noexcept;
  SealedModel(const SealedModel&) = delete;
  SealedModel& operator=(const SealedModel&) = delete;
  bool empty() const { return map_ == nullptr; }
  const char* data() const { return static_cast<const char*>(map_) + offset_; }
  size_t size() const { return size_; }
  // Takes the mapping [map, map + mapped), of which the model is the `size` bytes at `offset`.
  void adopt(void* map, size_t mapped, size_t offset, size_t size);

 private:
  void* map_ = nullptr;
  size_t mapped_ = 0, offset_ = 0, size_ = 0;
};

// Tries the model `bytes` (from the file `path`, named in messages) at the steps of `request`.
// Returns the verdict of a sound model; throws qz::Exception(kStatusBadModel) with "Model file
// '<path>' is refused: <reason>." for a model the trial refuses, and
// qz::Exception(kStatusUnavailable) naming the helper and the cause when the helper cannot run:
// it is not installed, is not executable, cannot be started, is of another protocol version than
// the library (the library was replaced on disk), ends before it has read the model,
// makes no progress (stopped or frozen by the host), is killed by a signal the trial did not send
// (a limit it inherited, the out-of-memory killer, another process), ends in a step with no report
// of a crash where its exit status cannot be read (a host that reaps its children: the helper
// reports its own crashes, so a crash is refused there too), runs out of memory under a hard
// address-space limit it inherited below what the trial gives it, or crashes under a stack
// limit it inherited below kTrialStackBytes (unless kTrialFallbackVariable is "1": then the model
// passes untried). A sound verdict is kept in the process, keyed by a hash of the bytes and the
// request, so that the same model fed the same way is tried once.
TrialVerdict tryModel(const std::string& path, const std::string& bytes,
                      const trial::Request& request);
// The same, for a caller that imports the model afterwards. When a trial runs and gives its helper
// the model in a sealed memory file, `bytes` is emptied (its memory freed before the helper
// starts) and `sealed` maps the model in that file; otherwise (a verdict from the cache, or a
// file-size limit of the host below the request's size, where the helper is sent the bytes
// through a socket instead) `bytes` is left as it is and `sealed` empty. The model is then
// `sealed` when that is not empty, else `bytes`.
TrialVerdict tryModel(const std::string& path, std::string& bytes, const trial::Request& request,
                      SealedModel& sealed);

// The number of helpers a process runs at once: the processors the process may use when the first
// trial starts, at least 1 and at most kTrialMaxHelpers.
int trialHelperBound();

// Test seams (not exported): the helper's path ("" finds it as above); smaller processor budgets
// of the import and layer shape steps and of a forward, a shorter stall guard and a smaller peak
// memory budget (each 0: the budgets above, by the model's bytes); the process whose /proc entry
// is read as the helper's (0: the helper's own; a test names another process there, whose
// figures the trial must not take for its helper's); the trial as where neither pidfd_open nor
// waitid exists (both answering ENOSYS); the library's own file found as where /proc is absent;
// the number of helpers started so far, of the short waits for a helper's end after its report
// ended where neither exists, and of the creations that waited for the trial another creation
// ran; the trial switched off, and the cache emptied.
void setTrialHelperForTests(const std::string& path);
void setTrialStepSecondsForTests(double seconds);
void setTrialForwardSecondsForTests(double seconds);
void setTrialStallSecondsForTests(double seconds);
void setTrialPeakBytesForTests(uint64_t bytes);
void setTrialProcEntryForTests(int pid);
void setTrialWithoutPidfdOrWaitidForTests(bool without);
void setTrialWithoutProcForTests(bool without);
int64_t trialExitWaits();
int64_t trialHelpersStarted();
int64_t trialSharedWaits();
void setTrialEnabledForTests(bool enabled);
void clearTrialCacheForTests();
// Grows by one each time the cache is emptied: what was found with a verdict is kept no longer
// than the verdict.
uint64_t trialCacheGeneration();
// The helper's path as found: the first candidate that can run, else the first that exists (whose
// trial then says why it cannot run); empty when none exists.
std::string trialHelperPath();
// The steps of finding and checking the helper, for tests: the absolute path of the file mapped
// at `address` ("" when the maps cannot tell); the helper of the installation that holds
// `objectFile` ("" when it lies in none); why `helper` may not run ("" when it may).
std::string trialObjectFileAt(const void* address);
std::string trialHelperInInstallationOf(const std::string& objectFile);
std::string trialHelperUnsafeReason(const std::string& helper);

}  // namespace qz
