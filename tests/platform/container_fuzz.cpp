// Fuzz target of the model-container parser (outside input: model files).
//
// In a QZ_FUZZ build (Clang) it is a libFuzzer program, run by scripts/test-fuzz.sh:
//   build-asan/tests/platform/qz_container_fuzz -max_total_time=60 CORPUS_DIR
// Otherwise it is the replay driver of qzFuzzReplay.h, whose fixed
// series is a run of mutations of a valid container.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "platform/qzContainer.h"
#include "platform/qzException.h"
#include "qzFuzzReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const qz::Container c = qz::parseNetContainer(bytes, "fuzz");
    // Whatever parses must re-encode to the same bytes when it was a container.
    if (bytes.compare(0, 4, "QZNC") == 0 && qz::serializeNetContainer(c) != bytes) __builtin_trap();
    for (const std::string& key : c.getKeys()) (void)c.select(key);
  } catch (const qz::Exception&) {
  }
  return 0;
}

QzFuzzReplayPlan qzFuzzReplayPlan() {
  // Mutations of a valid container: flipped bytes, truncation, inserted bytes and large lengths.
  return {20000, 12345,
          [](std::mt19937& rng) {
            static const std::string base = [] {
              qz::Container seed;
              seed.add("st0_opt1", std::string(40, 'a'));
              seed.add("", std::string(9, 'b'));
              return qz::serializeNetContainer(seed);
            }();
            std::string s = base;
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) {
              switch (rng() % 4) {
                case 0:
                  s[rng() % s.size()] = static_cast<char>(rng());
                  break;  // flip a byte
                case 1:
                  s.resize(rng() % (s.size() + 1));
                  break;  // truncate
                case 2:
                  s.insert(rng() % (s.size() + 1), 1, static_cast<char>(rng()));
                  break;
                case 3:
                  s[4 + rng() % 12] = static_cast<char>(0xFF);
                  break;  // large lengths
              }
              if (s.empty()) s = "Q";
            }
            return s;
          },
          "mutated containers parsed without fault"};
}
