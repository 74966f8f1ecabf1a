// Fuzz target of the engine.config reader (outside input: a file of the data directory).
//
// In a QZ_FUZZ build (Clang) it is a libFuzzer program, run by scripts/test-fuzz.sh:
//   build-asan/tests/engine/qz_engine_config_fuzz -max_total_time=60 CORPUS_DIR
// Otherwise it is the replay driver of qzFuzzReplay.h, whose fixed series is a run of
// mutations of a valid file.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "engine/qzEngineConfig.h"
#include "qzFuzzReplay.h"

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

QzFuzzReplayPlan qzFuzzReplayPlan() {
  // Mutations of a valid file: JSON punctuation and digits, truncation, arbitrary bytes and long
  // runs of digits.
  return {20000, 20261216,
          [](std::mt19937& rng) {
            static const std::string base =
                R"({"SpeedTradeoff":"1","NumCores":"-1","Country":"ME","Profile":"6",)"
                R"("ProcMode":"0","DeviceId":"0","Reserved1":"7","Backend":"14","OptLevel":"1",)"
                R"("FinetuneLPBBox":"1","Classify":["Country","State","Type"]})";
            static const char alphabet[] = "{}[]\",:-0123456789 \\u";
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
            return s;
          },
          "mutated engine.config files checked without fault"};
}
