// The parent side of the model trial, shared by its files: the test seams, the texts of its
// messages, finding the helper (qzTrialHelperPath.cpp), and one trial of a model by one helper
// (qzTrialSpawn.cpp: starting and watching it; qzTrialFacts.cpp: what is read about it;
// qzTrialVerdict.cpp: its report read, and its verdict; qzModelTrial.cpp: the cache of verdicts,
// one trial per model at a time and a bounded number of helpers). Internal to the platform layer;
// the contract and the budgets are in qzModelTrial.h.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/trial/qzModelTrial.h"

namespace qz {
namespace trialparent {

using trial::Outcome;
using Clock = std::chrono::steady_clock;

struct Seams {
  std::mutex mutex;
  std::string helper;
  double stepSeconds = 0;
  double forwardSeconds = 0;
  double stallSeconds = 0;
  uint64_t peakBytes = 0;
  int procEntry = 0;
  bool withoutPidfdOrWaitid = false;
  bool withoutProc = false;  // /proc/self/maps as where /proc is absent
  bool enabled = true;
};
Seams& seams();
extern std::atomic<int64_t> helpersStarted;
extern std::atomic<int64_t> exitWaits;

// ---- texts ----

std::string quoted(const std::string& s);
std::string signalName(int sig);
std::string shapeText(const std::vector<std::vector<int32_t>>& shapes);
std::string gigabytes(double kb);
std::string secondsText(double seconds);

// ---- finding the helper ----

// The absolute path of the file mapped at `address` in this process (the library or program that
// holds it), from the kernel's maps (where it was, when it has been removed or replaced since);
// where they cannot be read, the loader's name for it when that is absolute; "" otherwise.
std::string objectFileAt(const void* address);
// The helper of the installation that holds `objectFile` (qzModelTrial.h says which); "" when
// the object lies in no installation.
std::string helperInInstallationOf(const std::string& objectFile);
// Why `helper` may not run ("" when it may), and in `canonical` its path with every link resolved
// (the path to run): it and every folder above it must belong to root or to this process's user,
// and none may be writable by group or others (a sticky folder such as /tmp included).
std::string unsafeHelperReason(const std::string& helper, std::string& canonical);
// Why no helper is looked for, following "The model trial helper qzlpr_trial ": this object's
// file is unknown (without /proc: the loader names it by no absolute path), or lies in no
// installation.
std::string noInstallationReason();
// The places the helper is looked for, in order: the helper of this object's installation.
std::vector<std::string> helperCandidates();
// The first candidate that can run; else the first that is there (whose trial then says why it
// cannot run); empty when none is there.
std::string presentHelper(const std::vector<std::string>& candidates);

// ---- one trial ----

struct StepReport {
  bool begun = false, ended = false;
  Outcome outcome = Outcome::kOk;
  long peakKb = 0;
  double seconds = 0;  // the step's processor time (a forward step's: its slowest forward)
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

// The boot clock in clock ticks, as /proc states when a process started.
unsigned long long bootTicks();

// What the parent read about its helper just now; each figure only where it is sure to be the
// helper's.
struct Facts {
  double cpuSeconds = -1;  // processor time of all its threads, -1 unknown
  long peakKb = -1;        // peak resident memory (VmHWM), -1 unknown
  char state = 0;          // its state in /proc ('T': stopped), 0 unknown
};

class Trial {
 public:
  Trial(const std::string& helper, const trial::Request& request, uint64_t modelBytes);
  ~Trial();
  Trial(const Trial&) = delete;
  Trial& operator=(const Trial&) = delete;
  // The verdict of a sound model; throws Refusal or Unavailable.
  // Where the helper is given the model in a sealed memory file and `sealed` is given, the
  // string `release` (whose bytes are `bytes`) is emptied and `sealed` maps the model instead.
  TrialVerdict run(const std::string& head, const std::string& bytes, std::string* release,
                   SealedModel* sealed);

 private:
  enum class Child { kRunning, kEnded };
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
  // The processor budget of a step, and what is said of a step that takes more.
  double budgetOf(size_t step) const { return isForward(step) ? forwardSeconds_ : stepSeconds_; }
  std::string overBudget(size_t step) const;
  // The refusal of an ended step whose reported processor time exceeds its budget, "" otherwise.
  std::string overBudgetAtEnd(size_t step) const;
  [[noreturn]] void refuse(const std::string& reason) const { throw Refusal{reason}; }
  [[noreturn]] void unavailable(const std::string& cause) const {
    throw Unavailable{"The model trial helper " + quoted(helper_) + " " + cause};
  }
  // What is said of a helper of another protocol version than the library's.
  static std::string otherVersion() {
    return "is of another version than the library: the library was replaced on disk, and the "
           "application must be restarted";
  }
  std::vector<std::string> arguments() const;
  void start(const std::string& head, const std::string& bytes, std::string* release,
             SealedModel* sealed);
  void openFacts();
  Facts facts();
  void watch();
  bool read();
  // Reads what the helper wrote on its standard error so far, keeping its start; the first line
  // of it (without the program's name the loader puts first).
  void drainErrors();
  std::string firstErrorLine();
  Child child();
  bool exited() { return child() == Child::kEnded; }
  void stop();
  TrialVerdict verdict(int status);

  std::string helper_;
  const trial::Request& request_;
  long peakBudgetKb_;   // peak resident memory above the helper's baseline
  uint64_t marginMiB_;  // the helper's address space beyond what it maps at start
  double startSeconds_, stepSeconds_, forwardSeconds_;  // processor budgets
  double stallSeconds_ = kTrialStallSeconds;
  bool withoutPidfdOrWaitid_ = false;
  int procEntry_ = 0;  // the seam's /proc entry, 0 the helper's own
  pid_t pid_ = -1;
  bool requestWhole_ = true;  // the whole request reached the helper's input
  bool reaped_ = false;
  int status_ = -1;   // the exit status when reaped while watching, -1 unknown
  int pidfd_ = -1;    // the helper's pidfd, -1 where the kernel has none
  int report_ = -1;   // the report pipe's read end, non-blocking
  int errors_ = -1;   // the read end of the helper's standard error, non-blocking (-1: none)
  std::string said_;  // the start of what the helper wrote there
  std::string pending_;
  bool ready_ = false, done_ = false;
  long baselineKb_ = 0;
  size_t current_ = 0;     // the step begun last
  double cpuAtBegin_ = 0;  // the helper's processor seconds when the current step began
  Clock::time_point since_;
  std::vector<StepReport> reports_;
  // The hard address-space limit the helper inherited, where it is below what the trial gives the
  // helper ("A" line), and what the trial gives; 0 where the trial's own limit holds.
  long hostAddressKb_ = 0, trialAddressKb_ = 0;
  int crashSignal_ = 0;             // the signal the helper reported ending it ("C" line), 0 none
  size_t crashStep_ = 0;            // ... and the step it was in
  std::string killedFor_;           // why the parent stopped the helper
  bool killedUnavailable_ = false;  // ... and it is the host's doing, not the model's
  // What the parent can read about the helper (openFacts).
  unsigned long long spawnTicks_ = 0;  // the boot clock just before the spawn, in clock ticks
  bool cpuClock_ = false;
  clockid_t clock_ = 0;
  int procDir_ = -1;   // the helper's /proc entry, once checked to be the helper's
  std::string blind_;  // what cannot be read about the helper, and why ("" all can)
};

}  // namespace trialparent
}  // namespace qz
