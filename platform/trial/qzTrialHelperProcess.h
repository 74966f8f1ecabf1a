// The trial helper's own process: its limits, its scheduling, its clocks and memory peak, its
// report's writer and the report of its own crash. Used by qzlpr_trial alone.
#pragma once

#include <cstddef>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QZ_TRIAL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QZ_TRIAL_SANITIZED 1
#endif
#endif

namespace qz {
namespace trial {

// The peak resident memory of this process image, kB.
long peakKb();

// The processor time of this process so far, in seconds, as the parent reads it.
double processorSeconds();

// Measures the processor time of a step from its construction. Once a processor limit is set the
// kernel keeps the process's clock by scheduler ticks, so a step that falls between two ticks
// reads as no time on it; the calling thread's own clock is exact, and OpenCV runs on this thread
// alone. A step's time is the larger of the two.
class StepClock {
 public:
  StepClock();
  double seconds() const;

 private:
  double process_, thread_;
};

// The processor limit for a step that may take `seconds` from now: whole seconds, at least a
// second beyond, so that the parent's own watch, which reads the time exactly, comes first.
void limitProcessorTime(double seconds);

// Sets the limits: no core file, the stack, the processor seconds of the start and the address
// space (what the process maps now plus `marginMiB`; none in sanitizer builds). Returns the
// report's "A" line where the hard address-space limit the helper inherited is below the address
// space the trial gives it (then that hard limit is its limit), "" otherwise.
std::string setLimits(long marginMiB, double startSeconds, long stackBytes);

// A real-time policy inherited from the host (which could hold a processor for a whole step, and
// whose RLIMIT_RTTIME would end the trial) gives way to SCHED_OTHER; the nice value stays.
void leaveRealTime();

// Writes one line of the report; a report that cannot be written ends the helper
// (kExitNoReport).
void say(const std::string& line);

// The signals of a crash of the process itself, and SIGXCPU, its processor limit of a step, are
// each the model's doing: from this call on, each is reported ("C <step> <signal>", the step last
// set with setCrashStep) and ends the process by the same signal, so the parent learns of it
// also where the host reaps its children and no exit status can be read.
void reportCrashes();
void setCrashStep(size_t step);

}  // namespace trial
}  // namespace qz
