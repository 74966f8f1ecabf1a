// What the trial's tests share: the helpers a process started, and a model whose forward takes
// as long as its size says.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "onnx_builder.h"
#include "platform/trial/qzTrialProtocol.h"

namespace qztest {

// The pids of the processes whose parent is `parent`.
inline std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> found;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      std::string state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (ppid == parent) found.push_back(pid);
    }
    closedir(proc);
  }
  return found;
}

// A model of input "data" (1 x 3 x 288 x 384) whose output "product" is the product of the input
// resized to n x n with itself: 3 n^3 multiply-adds, which OpenCV runs on one thread. The first
// forward of a fresh import takes about 0.06 s of processor time at n = 192 (most of it setting
// the network up), and tens of seconds at 2048.
inline std::string squaredModel(int64_t n) {
  qztest::OnnxBuilder b(13);
  b.input("data", onnx::TensorProto::FLOAT, {1, 3, 288, 384});
  b.initializer("roi", {0}, {});
  b.initializer("scales", {0}, {});
  b.initializerInt64("sizes", {4}, {1, 3, n, n});
  onnx::AttributeProto* mode =
      b.node("Resize", {"data", "roi", "scales", "sizes"}, {"big"})->add_attribute();
  mode->set_name("mode");
  mode->set_type(onnx::AttributeProto::STRING);
  mode->set_s("nearest");
  b.node("MatMul", {"big", "big"}, {"product"});
  b.output("product");
  return b.bytes();
}

// The trial's request for squaredModel(): one forward at its input.
inline qz::trial::Request squaredRequest() {
  qz::trial::Request request;
  request.inputs = {"data"};
  request.outputs = {"product"};
  request.steps = {qz::trial::Step{true, false, {{1, 3, 288, 384}}}};
  return request;
}

}  // namespace qztest
