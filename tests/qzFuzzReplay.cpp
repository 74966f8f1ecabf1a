// The `main` of a fuzz target built without libFuzzer (see qzFuzzReplay.h).
#include "qzFuzzReplay.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

void runOne(const std::string& s) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--write-seeds") == 0) {
    // The first inputs of the plan's series, one file each, as a seed corpus for libFuzzer.
    const int count = argc > 3 ? std::atoi(argv[3]) : 64;
    const QzFuzzReplayPlan plan = qzFuzzReplayPlan();
    std::mt19937 rng(plan.seed);
    for (int i = 0; i < count; ++i) {
      const std::string path = std::string(argv[2]) + "/seed-" + std::to_string(i);
      const std::string input = plan.makeInput(rng);
      std::ofstream out(path, std::ios::binary);
      if (!out.write(input.data(), static_cast<std::streamsize>(input.size()))) {
        std::cerr << "cannot write " << path << "\n";
        return 1;
      }
    }
    return 0;
  }
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      if (!in) {
        // A missing file would otherwise be replayed as an empty input and pass unnoticed.
        std::cerr << "cannot read " << argv[i] << "\n";
        return 1;
      }
      std::stringstream ss;
      ss << in.rdbuf();
      runOne(ss.str());
    }
    return 0;
  }
  const QzFuzzReplayPlan plan = qzFuzzReplayPlan();
  std::mt19937 rng(plan.seed);
  for (int round = 0; round < plan.rounds; ++round) runOne(plan.makeInput(rng));
  std::cout << plan.rounds << " " << plan.summary << "\n";
  return 0;
}
