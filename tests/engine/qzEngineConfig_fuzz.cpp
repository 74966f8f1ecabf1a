// Fuzz target of the engine.config reader (outside input: a file of the data directory).
//
// Built with Clang it is a libFuzzer program:
//   build/tests/engine/qz_engine_config_fuzz -max_total_time=60
// With another compiler it is a driver that replays the files named on its command line or,
// without arguments, runs a fixed series of mutations of a valid file (the CTest test; run it in
// the sanitizer build).
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "engine/qzEngineConfig.h"

namespace {

bool oneOf(int32_t v, std::initializer_list<int32_t> values) {
  for (const int32_t x : values) {
    if (v == x) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QZ_LPR_Configuration config{};
  QZ_LPR_PerformanceParams perf{-1, 0, 0, 0, 0, 1, 0};
  uint32_t presence = 0;
  const int32_t status =
      parseEngineConfigText(reinterpret_cast<const char*>(data), size, config, perf, presence);
  if (status != 0 && status != -2 && status != -8) __builtin_trap();
  if (presence & ~0x7FFu) __builtin_trap();
  if (status != 0) return 0;
  // Whatever is accepted lies within the documented ranges.
  const bool valid = perf.SpeedTradeoff >= 0 && perf.SpeedTradeoff <= 3 && perf.NumCores >= -1 &&
                     config.country >= 0 && config.country <= 58 &&
                     oneOf(config.Profile, {0, 6, 7, 9}) && perf.ProcMode >= -1 &&
                     perf.ProcMode <= 2 && perf.DeviceId >= 0 &&
                     oneOf(config.Reserved1, {0, 1, 2, 3, 7, 8}) &&
                     oneOf(perf.Backend, {0, 1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 17, 18, 19}) &&
                     (perf.OptLevel == 0 || perf.OptLevel == 1) &&
                     (config.FinetuneLPBBox == 0 || config.FinetuneLPBBox == 1) &&
                     (config.classifyCountry | config.classifyState | config.classifyType) <= 1 &&
                     perf.minFrameIntervalMs == 0 && config.Reserved2 == 0 && config.Reserved3 == 0;
  if (!valid) __builtin_trap();
  return 0;
}

#ifdef QZ_FUZZ_REPLAY_MAIN
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      const std::string s = ss.str();
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    return 0;
  }
  const std::string base =
      R"({"SpeedTradeoff":"1","NumCores":"-1","Country":"ME","Profile":"6","ProcMode":"0",)"
      R"("DeviceId":"0","Reserved1":"7","Backend":"14","OptLevel":"1","FinetuneLPBBox":"1",)"
      R"("Classify":["Country","State","Type"]})";
  const char alphabet[] = "{}[]\",:-0123456789 \\u";
  std::mt19937 rng(20261216);
  for (int round = 0; round < 20000; ++round) {
    std::string s = base;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !s.empty(); ++e) {
      switch (rng() % 4) {
        case 0:  // replace a byte by JSON punctuation or a digit
          s[rng() % s.size()] = alphabet[rng() % (sizeof(alphabet) - 1)];
          break;
        case 1:  // truncate
          s.resize(rng() % (s.size() + 1));
          break;
        case 2:  // insert an arbitrary byte
          s.insert(rng() % (s.size() + 1), 1, static_cast<char>(rng()));
          break;
        case 3:  // a long run of digits
          s.insert(rng() % (s.size() + 1), 1 + rng() % 24, '9');
          break;
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  std::cout << "20000 mutated engine.config files checked without fault\n";
  return 0;
}
#endif
