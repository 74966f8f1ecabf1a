// The `main` of a fuzz target built without libFuzzer (see qzFuzzReplay.h).
#include "qzFuzzReplay.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

void runOne(const std::string& s) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace

int main(int argc, char** argv) {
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
