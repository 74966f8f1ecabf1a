// A host that tries one model and prints the verdict; the trial's tests start it and kill it while
// its trial runs.
//
//   qz_trial_host_stub <model file> <output name>
//
// The model is fed one 1 x 3 x 288 x 384 image as "data".
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/qzException.h"
#include "platform/trial/qzModelTrial.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  qz::trial::Request request;
  request.inputs = {"data"};
  request.outputs = {argv[2]};
  request.steps = {qz::trial::Step{true, false, {{1, 3, 288, 384}}}};
  try {
    qz::tryModel(argv[1], bytes.str(), request);
    std::puts("sound");
    return 0;
  } catch (const qz::Exception& e) {
    std::puts(e.message().c_str());
    return 1;
  }
}
