// What the model trial's tests share: the helpers a process started, a model whose forward takes
// as long as asked, its request, and a child process that runs a piece of a test under settings
// the test process must not take on.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "onnx_builder.h"
#include "platform/trial/qzTrialProtocol.h"

namespace qztrialtest {

// The shell command by which a stand-in helper says that it started, of this protocol's version.
inline std::string ready() { return "echo R 0 " + std::to_string(qz::trial::kProtocolVersion); }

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

// Runs `body` in a forked child and returns its wait status, or -1 when it has not ended within
// `seconds` (it is then killed). The child ends with body's result as its exit status.
inline int inChild(const std::function<int()>& body, double seconds = 120) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  if (child < 0) return -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

// Runs the installed helper `helper` on `model` fed `request`, with the processor budget of a step
// `stepSeconds` and this process as its parent, and returns its report (its standard output).
inline std::string helperReport(const std::string& helper, const std::string& model,
                                const qz::trial::Request& request, double stepSeconds) {
  std::string bytes = qz::trial::encodeRequestHead(request);
  qz::trial::putU64(bytes, model.size());
  bytes += model;
  char requestPath[] = "/tmp/qz-trial-request-XXXXXX";
  const int input = mkstemp(requestPath);
  int out[2];
  if (input < 0 || write(input, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      lseek(input, 0, SEEK_SET) != 0 || pipe(out) != 0)
    return "(cannot run the helper)";
  unlink(requestPath);
  const std::vector<std::string> args = {
      helper, "4096", std::to_string(stepSeconds), std::to_string(getpid()), "3", "10", "8388608"};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(input, 0);
    dup2(out[1], 1);
    char* envp[] = {nullptr};
    execve(helper.c_str(), argv.data(), envp);
    _exit(127);
  }
  close(input);
  close(out[1]);
  std::string report;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) report.append(buffer, n);
  close(out[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return report;
}

}  // namespace qztrialtest
