// Fuzz target of the model-container parser (outside input: model files).
//
// Built with Clang it is a libFuzzer program:
//   build/tests/platform/qz_container_fuzz -max_total_time=60
// With another compiler it is a driver that replays the files named on its
// command line or, without arguments, runs a fixed series of mutations of a
// valid container (the CTest test; run it in the sanitizer build).
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "platform/qzContainer.h"
#include "platform/qzException.h"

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
  qz::Container seed;
  seed.add("st0_opt1", std::string(40, 'a'));
  seed.add("", std::string(9, 'b'));
  const std::string base = qz::serializeNetContainer(seed);
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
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
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  std::cout << "20000 mutated containers parsed without fault\n";
  return 0;
}
#endif
