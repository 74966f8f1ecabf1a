// What a trial's report and its helper's end mean: the verdict of a sound model, or a refusal
// naming the model's fault, or the helper unavailable for the host's reasons; and the texts the
// messages share.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/trial/qzTrialParent.h"

namespace qz {
namespace trialparent {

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
      uint32_t version = 0;
      line >> baselineKb_ >> version;
      ready_ = true;
      if (version != trial::kProtocolVersion) {
        killedUnavailable_ = true;
        killedFor_ = otherVersion();
      }
    } else if (kind == 'B' || kind == 'E') {
      size_t step = 0;
      line >> step;
      if (step >= reports_.size()) continue;
      StepReport& r = reports_[step];
      if (kind == 'B') {
        r.begun = true;
        current_ = step;
        // The helper's own figure; the live one where it says none.
        long long micros = -1;
        line >> micros;
        cpuAtBegin_ =
            micros >= 0 ? static_cast<double>(micros) / 1e6 : std::max(0.0, facts().cpuSeconds);
      } else {
        int outcome = 0;
        long long micros = 0;
        line >> outcome >> r.peakKb >> micros;
        std::getline(line, r.text);
        if (!r.text.empty() && r.text[0] == ' ') r.text.erase(0, 1);
        r.outcome = static_cast<Outcome>(outcome);
        r.seconds = static_cast<double>(micros) / 1e6;
        r.ended = true;
        // Each step is judged at its end by the time it took, also one that ended before the
        // watch looked at the helper's processor time (as the verdict would judge it: a step that
        // failed or needs too much memory is refused for that).
        if (killedFor_.empty() && r.outcome == Outcome::kOk &&
            r.peakKb - baselineKb_ <= peakBudgetKb_)
          killedFor_ = overBudgetAtEnd(step);
      }
      since_ = Clock::now();
    } else if (kind == 'A') {
      line >> hostAddressKb_ >> trialAddressKb_;
    } else if (kind == 'C') {
      line >> crashStep_ >> crashSignal_;
    }
  }
  return true;
}

std::string Trial::overBudget(size_t step) const {
  const std::string seconds = secondsText(budgetOf(step));
  if (isForward(step))
    return "a forward takes more than " + seconds + " s of processor time at " +
           shapeText(request_.steps[(step - 1) / 2].shapes);
  return "it takes more than " + seconds + " s of processor time in " + stepName(step);
}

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
    // A helper from before protocol versions rejects the request as one it cannot parse; a
    // later one says that it is of another version. The library sends a well-formed request of
    // its own version (unless the helper did not take all of it in time).
    if (WIFEXITED(status) && ((WEXITSTATUS(status) == trial::kExitBadRequest && requestWhole_) ||
                              WEXITSTATUS(status) == trial::kExitOtherVersion))
      unavailable(otherVersion());
    if (WIFEXITED(status) && WEXITSTATUS(status) == trial::kExitNoDeathSignal)
      unavailable(
          "cannot ask to be killed when its application ends (PR_SET_PDEATHSIG fails), "
          "and does not run without");
    // With the first line it wrote: the loader's reason where it could not start the helper
    // (status 127: a library it needs is not found).
    const std::string said = firstErrorLine();
    unavailable("ended before it read the model (exit status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                (said.empty() ? "" : ": " + said) + ")");
  }
  size_t last = 0;
  for (size_t s = 0; s < reports_.size(); ++s)
    if (reports_[s].begun) last = s;
  // The signal that ended it: the one it reported itself, else the one its exit status names
  // (where the host reaps its children, only the report tells).
  int sig = 0;
  if (crashSignal_ > 0 && crashStep_ < reports_.size()) {
    sig = crashSignal_;
    last = crashStep_;
  } else if (status != -1 && WIFSIGNALED(status)) {
    sig = WTERMSIG(status);
  }
  const std::string where = " in " + stepName(last);
  if (sig != 0) {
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
      const std::string at = std::string(r.begun ? "in " : "before ") + stepName(s);
      // Without its end status nothing shows that the model stopped it (the out-of-memory
      // killer, another process): a crash or a processor limit would have been reported.
      if (needed && !skipped && status == -1)
        unavailable("ended " + at +
                    " with no report of a crash and no end status to read (the application "
                    "reaps its child processes itself)");
      if (needed && !skipped) refuse("its trial stopped " + at);
      continue;
    }
    if (r.peakKb - baselineKb_ > peakBudgetKb_)
      refuse("needs " + gigabytes(static_cast<double>(r.peakKb - baselineKb_)) + " in " +
             stepName(s));
    // An allocation failed (OpenCV's own failure says "Insufficient memory"; one of the largest
    // batch only falls back to single images). Under a hard address-space limit of the host below
    // the trial's, that limit is what the helper hit, not the trial's budget.
    const bool outOfMemory = r.outcome == Outcome::kNoMemory ||
                             (r.outcome == Outcome::kFailed && !isBatchStep(s) &&
                              r.text.find("Insufficient memory") != std::string::npos);
    if (outOfMemory && hostAddressKb_ > 0)
      unavailable("ran out of memory in " + stepName(s) + " under the address-space limit of " +
                  std::to_string(hostAddressKb_ >> 10) +
                  " MiB it inherited (the application's hard RLIMIT_AS), below the trial's " +
                  std::to_string(trialAddressKb_ >> 10) + " MiB");
    if (r.outcome == Outcome::kNoMemory) refuse("runs out of memory in " + stepName(s));
    if (r.outcome != Outcome::kOk && isBatchStep(s)) {
      verdict.singleImages = true;
      continue;
    }
    if (r.outcome != Outcome::kOk)
      refuse("OpenCV fails in " + stepName(s) + (r.text.empty() ? "" : ": " + r.text));
    const std::string over = overBudgetAtEnd(s);
    if (!over.empty()) refuse(over);
  }
  return verdict;
}

std::string Trial::overBudgetAtEnd(size_t step) const {
  const StepReport& r = reports_[step];
  if (!(r.seconds > budgetOf(step))) return "";
  const std::string took = secondsText(r.seconds);
  if (isForward(step))
    return "a forward takes " + took + " s of processor time at " +
           shapeText(request_.steps[(step - 1) / 2].shapes);
  return "it takes " + took + " s of processor time in " + stepName(step);
}

}  // namespace trialparent
}  // namespace qz
