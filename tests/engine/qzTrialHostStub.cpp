// A host that tries one model and prints the verdict; the trial's tests start it and kill it while
// its trial runs, or start it under limits, a scheduling policy or a seccomp policy of their own.
//
//   qz_trial_host_stub <model file> <output name> [realtime | noproc]
//
// The model is fed one 1 x 3 x 288 x 384 image as "data". It prints "sound", "sound, untried"
// (the helper could not run and the host asked for the in-process checks alone), or the message of
// the failure. With "realtime" it tries the model under SCHED_FIFO with a real-time time limit of
// 20 ms (RLIMIT_RTTIME), which it keeps by sleeping while its helper works; it exits with 77 where
// it may not. With "noproc" it finds its own file as where /proc is absent.
#include <sched.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/qzException.h"
#include "platform/trial/qzModelTrial.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const bool realTime = argc == 4 && std::strcmp(argv[3], "realtime") == 0;
  if (argc == 4 && std::strcmp(argv[3], "noproc") == 0) qz::setTrialWithoutProcForTests(true);
  if (realTime) {
    sched_param priority{};
    priority.sched_priority = 1;
    const rlimit realTime{20000, 40000};
    if (sched_setscheduler(0, SCHED_FIFO, &priority) != 0 ||
        setrlimit(RLIMIT_RTTIME, &realTime) != 0)
      return 77;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  qz::trial::Request request;
  request.inputs = {"data"};
  request.outputs = {argv[2]};
  request.steps = {qz::trial::Step{true, false, {{1, 3, 288, 384}}}};
  // Only the trial runs real-time: what the process does at its exit (a sanitizer's leak check)
  // may hold the processor longer.
  const auto leaveRealTime = [realTime] {
    const sched_param none{};
    if (realTime) sched_setscheduler(0, SCHED_OTHER, &none);
  };
  try {
    const qz::TrialVerdict verdict = qz::tryModel(argv[1], bytes.str(), request);
    leaveRealTime();
    std::puts(verdict.tried ? "sound" : "sound, untried");
    return 0;
  } catch (const qz::Exception& e) {
    leaveRealTime();
    std::puts(e.message().c_str());
    return 1;
  }
}
