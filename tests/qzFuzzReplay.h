// Replay driver shared by the fuzz targets when they are built without libFuzzer.
//
// Each fuzz target defines `LLVMFuzzerTestOneInput` and `qzFuzzReplayPlan`. In a build with
// QZ_FUZZ the target is a libFuzzer program. Otherwise tests/qzFuzzReplay.cpp supplies `main`: it
// replays the files named on the command line or, without arguments, runs the plan's fixed
// series of seeded inputs (the CTest test; run it in the sanitizer build). With
// `--write-seeds DIR [COUNT]` it writes the first COUNT (64) inputs of that series into DIR
// instead: the seed corpus of the libFuzzer program (the <target>_seeds program of a QZ_FUZZ
// build).
#ifndef QZ_TESTS_QZFUZZREPLAY_H_
#define QZ_TESTS_QZFUZZREPLAY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// A fixed series of inputs: `rounds` calls of `makeInput` on one generator seeded with `seed`.
// The driver ends by printing "<rounds> <summary>".
struct QzFuzzReplayPlan {
  int rounds = 0;
  uint32_t seed = 0;
  std::function<std::string(std::mt19937& rng)> makeInput;
  const char* summary = "";
};

// Defined by each fuzz target.
QzFuzzReplayPlan qzFuzzReplayPlan();

#endif  // QZ_TESTS_QZFUZZREPLAY_H_
