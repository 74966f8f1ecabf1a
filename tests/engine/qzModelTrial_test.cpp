// The model trial: models that crash OpenCV, or take more memory or processor time than the
// budgets allow, are refused when the engine is created, by the trial in its helper process also
// where the layer check is switched off; a helper that is killed or hangs refuses the model and
// leaves no process behind; a helper that is missing or cannot run makes the model unavailable,
// unless the host asks for the in-process checks alone; a model whose largest batch fails runs one
// image at a time; a model tried once is not tried again in the process. The trial holds against
// a host that forks, a host that is killed, a busy processor and concurrent creations.
#include "platform/trial/qzModelTrial.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "detection/qzDamagedModels.h"
#include "detection/qzDetectorNet.h"
#include "detection/qzLPDCNN.h"
#include "onnx_builder.h"
#include "platform/qzBackend.h"
#include "platform/qzException.h"
#include "platform/qzOnnxBackend.h"
#include "platform/trial/qzTrialProtocol.h"
#include "qzHostFrameBuffer.h"
#include "qzTrialTestUtil.h"
#include "qz_lpr.h"
#include "reading/qzOcrOnnxModels.h"

namespace {

using qzdamaged::Dims;
using qztest::OnnxBuilder;
using qztrialtest::childrenOf;
using qztrialtest::ready;
using qztrialtest::squaredModel;
using qztrialtest::squaredRequest;
using testing::HasSubstr;

// "big": the input resized (nearest) to 2048 x 2048.
void resizedTo2048(OnnxBuilder& b) {
  b.initializer("roi", {0}, {});
  b.initializer("scales", {0}, {});
  b.initializerInt64("sizes", {4}, {1, 3, 2048, 2048});
  onnx::AttributeProto* mode =
      b.node("Resize", {"data", "roi", "scales", "sizes"}, {"big"})->add_attribute();
  mode->set_name("mode");
  mode->set_type(onnx::AttributeProto::STRING);
  mode->set_s("nearest");
}

// A convolution of the image whose offsets OpenCV computes in 32-bit integers: pads and strides of
// 2^30 overflow them.
void addFarConvolution(OnnxBuilder& b) {
  b.initializer("wd", {3, 3, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  auto* conv = b.node("Conv", {"data", "wd"}, {"far"});
  const int64_t big = int64_t{1} << 30;
  OnnxBuilder::attr(conv, "kernel_shape", Dims{1, 1});
  OnnxBuilder::attr(conv, "pads", Dims{big, big, big, big});
  OnnxBuilder::attr(conv, "strides", Dims{big, big});
}

// The tests' grid detector (384 x 288, as the damaged models' detectors) with `branch` before it:
// nodes that read "data" and give names nothing reads. OpenCV computes every layer before the
// last one asked for, so the branch runs in every forward.
std::string detectorWithBranch(const std::function<void(OnnxBuilder&)>& branch,
                               const Dims& input = {1, 3, 288, 384}) {
  OnnxBuilder b(13);
  b.input("data", onnx::TensorProto::FLOAT, input);
  branch(b);
  b.node("Identity", {"data"}, {"x"});
  qzdamaged::addGridHeads(b);
  return b.bytes();
}

std::vector<float> zeros(size_t n) { return std::vector<float>(n, 0.0f); }

struct Hostile {
  const char* name;
  std::function<std::string()> bytes;
  const char* reason;  // a part of the trial's refusal
  bool gigabytes;      // it takes the helper seconds to fill the memory budget
};

// The examples, each at about the smallest size that still crashes or exceeds a budget.
const std::vector<Hostile>& hostileModels() {
  static const std::vector<Hostile> models = {
      // A reduction behind a reshape to Shape of its input: OpenCV folds Shape at the declared
      // input, the check infers at the fed one, and the reduction read past its input. OpenCV's
      // layer shapes at the fed input fail first.
      {"reduce mean behind a reshape to a shape folded at the declared input",
       [] {
         return detectorWithBranch(
             [](OnnxBuilder& b) {
               b.initializer("wd", {3, 3, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
               OnnxBuilder::attr(b.node("Conv", {"data", "wd"}, {"c"}), "kernel_shape", Dims{1, 1});
               b.node("Shape", {"c"}, {"s"});
               b.node("Reshape", {"c", "s"}, {"r"});
               OnnxBuilder::attr(b.node("ReduceMean", {"r"}, {"m"}), "axes", Dims{2, 3});
             },
             {1, 3, 576, 768});
       },
       "OpenCV fails in its layer shapes at 1x3x288x384", false},
      // A product whose weights are a ConstantOfShape sized by Shape of the input, declared
      // 2^20 wide: OpenCV folds it at the declared width (2^20 x 300 floats, 1.26 GB), the check
      // saw it at the fed width.
      {"product by a constant sized at the declared width 2^20",
       [] {
         return detectorWithBranch(
             [](OnnxBuilder& b) {
               b.node("Shape", {"data"}, {"s"});
               b.initializerInt64("i3", {1}, {3});
               OnnxBuilder::attr(b.node("Gather", {"s", "i3"}, {"w"}), "axis", int64_t{0});
               b.initializerInt64("k", {1}, {300});
               OnnxBuilder::attr(b.node("Concat", {"w", "k"}, {"ws"}), "axis", int64_t{0});
               qzdamaged::setTensorValue(*b.node("ConstantOfShape", {"ws"}, {"folded"}), {1}, {0});
               b.node("MatMul", {"data", "folded"}, {"p"});
             },
             {1, 3, 16, int64_t{1} << 20});
       },
       "needs more than 1.1 GB in its import", true},
      // An 8-bit constant in a product: OpenCV keeps the 8-bit blob and reads it as floats, four
      // times its length, here of 3 x 2^22 channels.
      {"product by an 8-bit constant",
       [] {
         return detectorWithBranch([](OnnxBuilder& b) {
           const int64_t channels = int64_t{3} << 22;
           resizedTo2048(b);
           b.initializerInt64("wide_shape", {4}, {1, channels, 1, 1});
           b.node("Reshape", {"big", "wide_shape"}, {"wide"});
           onnx::NodeProto* constant = b.node("ConstantOfShape", {"wide_shape"}, {"c8"});
           onnx::AttributeProto* value = constant->add_attribute();
           value->set_name("value");
           value->set_type(onnx::AttributeProto::TENSOR);
           value->mutable_t()->set_data_type(onnx::TensorProto::INT8);
           value->mutable_t()->add_dims(1);
           value->mutable_t()->add_int32_data(1);
           b.node("Mul", {"wide", "c8"}, {"scaled"});
         });
       },
       "crashed (SIG", false},
      // Offsets of a convolution computed in 32-bit integers: pads and strides of 2^30.
      {"conv of pads and strides 2^30", [] { return detectorWithBranch(addFarConvolution); },
       "crashed (SIG", false},
      // A product of two computed 1 x 3 x 2048 x 2048 tensors, which OpenCV runs on one thread:
      // 2.6e10 multiply-adds, below the check's budget, and tens of seconds a frame (at 1024 x
      // 1024 it stays within the budget here).
      {"matmul of two computed 2048 x 2048 tensors",
       [] {
         return detectorWithBranch([](OnnxBuilder& b) {
           resizedTo2048(b);
           b.node("MatMul", {"big", "big"}, {"product"});
         });
       },
       "a forward takes more than 3 s of processor time at 1x3x288x384", false},
      // A transposed convolution of a 64 x 64 kernel and 48 outputs on a 36 x 48 map: a column
      // buffer of 48 x 4096 x 1728 floats (1.4 GB) that no budget of the check counts, filled
      // slowly: the forward's clock or the peak memory stops it, whichever comes first.
      {"conv transpose 64 x 64 on a 36 x 48 map",
       [] {
         return detectorWithBranch([](OnnxBuilder& b) {
           b.initializer("w8", {3, 3, 8, 8}, zeros(3 * 3 * 64));
           auto* down = b.node("Conv", {"data", "w8"}, {"map"});
           OnnxBuilder::attr(down, "kernel_shape", Dims{8, 8});
           OnnxBuilder::attr(down, "strides", Dims{8, 8});
           b.initializer("wt", {3, 48, 64, 64}, zeros(3 * 48 * 64 * 64));
           auto* up = b.node("ConvTranspose", {"map", "wt"}, {"up"});
           OnnxBuilder::attr(up, "kernel_shape", Dims{64, 64});
         });
       },
       "at 1x3x288x384", true},
      // One 16 MB weight read by 100 products: OpenCV keeps a transposed copy per node, 1.6 GB.
      {"one weight read by 100 products",
       [] {
         return detectorWithBranch([](OnnxBuilder& b) {
           b.node("GlobalAveragePool", {"data"}, {"mean"});
           OnnxBuilder::attr(b.node("Flatten", {"mean"}, {"row"}), "axis", int64_t{1});
           b.initializer("w0", {3, 2048}, zeros(3 * 2048));
           b.node("MatMul", {"row", "w0"}, {"m0"});
           b.initializer("shared", {2048, 2048}, zeros(2048 * 2048));
           for (int i = 0; i < 100; ++i)
             b.node("MatMul", {"m" + std::to_string(i), "shared"}, {"m" + std::to_string(i + 1)});
         });
       },
       "needs more than 1.1 GB in its import", true},
  };
  return models;
}

class ModelTrialTest : public testing::Test {
 protected:
  void SetUp() override {
    write(qzdamaged::kDetector, qzdet::gridModelBytes(384, 288, 1));
    write(qzdamaged::kRectifier, qzdamaged::soundRectifier());
    write(qzdamaged::kRecognizer, qzdamaged::soundRecognizer());
  }
  void TearDown() override {
    qz::setOnnxLayerRulesForTests(true);
    qz::setTrialHelperForTests("");
    qz::setTrialStepSecondsForTests(0);
    qz::setTrialForwardSecondsForTests(0);
    qz::setTrialStallSecondsForTests(0);
  }
  void write(qzdamaged::Slot slot, const std::string& bytes) {
    qztest::writeFile(dir.file(qzdamaged::fileOf(slot)), bytes);
  }
  // Creates an engine (profile 6) on the directory and releases it; the status, and in `said`
  // what the library wrote to standard error meanwhile.
  int32_t create(std::string& said) {
    QZ_LPR_Configuration config{};
    config.country = qzdamaged::kCountry;
    config.Profile = 6;
    QZ_LPR_PerformanceParams performance{-1, 0, 0, 0, 0, 1, 0};
    QZ_LPR_Engine* engine = nullptr;
    testing::internal::CaptureStderr();
    const int32_t status =
        QZ_LPR_CreateEngineExt(&engine, &config, &performance, dir.path().c_str(), "");
    said = testing::internal::GetCapturedStderr();
    if (status == 0) QZ_LPR_ReleaseEngine(&engine);
    return status;
  }
  // Creates an engine on the detector `model`: refused, by the trial, also when the layer check
  // does not refuse it first.
  void expectRefused(const Hostile& model) {
    SCOPED_TRACE(model.name);
    const int32_t refused = qzdamaged::refusedStatus(qzdamaged::kDetector);
    write(qzdamaged::kDetector, model.bytes());
    std::string said;
    EXPECT_EQ(create(said), refused);
    EXPECT_THAT(said, HasSubstr("net2_0.qzd'"));
    // The check came first (its refusals above the budgets are worded as the trial's): the
    // trial's reason is not there.
    if (said.find(model.reason) == std::string::npos) {
      qz::setOnnxLayerRulesForTests(false);
      EXPECT_EQ(create(said), refused);
      qz::setOnnxLayerRulesForTests(true);
    }
    EXPECT_THAT(said, HasSubstr("net2_0.qzd' is refused: "));
    EXPECT_THAT(said, HasSubstr(model.reason));
  }
  // A stand-in helper, in a folder only this user can write.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = scripts.file(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  qztest::TempDir dir;
  qztest::TempDir scripts;
};

TEST_F(ModelTrialTest, ModelsThatCrashOrTakeTooLongAreRefusedAlsoWithoutTheLayerCheck) {
  for (const Hostile& model : hostileModels())
    if (!model.gigabytes) expectRefused(model);
}

TEST_F(ModelTrialTest, ModelsThatTakeTooMuchMemoryAreRefusedAlsoWithoutTheLayerCheck) {
  for (const Hostile& model : hostileModels())
    if (model.gigabytes) expectRefused(model);
}

// True when `pid` ends within half a minute (a zombie whose parent is gone counts as ended: only
// its new parent can reap it). A process killed ends at once; the bound only keeps a fault from
// hanging the test.
bool gone(pid_t pid) {
  for (int i = 0; i < 3000; ++i) {
    if (kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string self, name, state;
    stat >> self >> name >> state;
    if (state == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A helper that crashes refuses the model; one killed by a signal the trial did not send, or that
// makes no progress, leaves the model unavailable (the host's doing, not the model's). Neither
// leaves a process behind.
TEST_F(ModelTrialTest, AHelperThatFailsOrIsStoppedLeavesNoProcess) {
  struct Row {
    const char* name;
    std::string body;  // the helper script; it writes the pid of what it leaves running
    bool refused;      // else unavailable
    const char* said;
    double stall = 0;  // the stall guard, seconds (0: the default, which a helper that ends by
                       // itself never meets)
  };
  const std::string pidFile = dir.file("pid");
  const std::vector<Row> rows = {
      {"crashed", "echo $$ > " + pidFile + "; " + ready() + "; kill -SEGV $$", true,
       "is refused: crashed (SIGSEGV) in its import"},
      {"killed", "echo $$ > " + pidFile + "; " + ready() + "; kill -KILL $$", false,
       "was killed (SIGKILL) in its import by a signal the trial did not send"},
      {"terminated", "echo $$ > " + pidFile + "; " + ready() + "; echo B 0 0; kill -TERM $$", false,
       "was killed (SIGTERM) in its import by a signal the trial did not send"},
      {"no progress before it starts", "sleep 30 & echo $! > " + pidFile + "; wait", false,
       "made no progress for 2 s before it read the model", 2},
      {"no progress in its import", "sleep 30 & echo $! > " + pidFile + "; " + ready() + "; wait",
       false, "made no progress for 2 s in its import", 2},
  };
  for (const Row& row : rows) {
    qz::clearTrialCacheForTests();
    qz::setTrialStallSecondsForTests(row.stall);
    SCOPED_TRACE(row.name);
    std::remove(pidFile.c_str());
    qz::setTrialHelperForTests(script(row.name, row.body));
    std::string said;
    EXPECT_EQ(create(said), qzdamaged::refusedStatus(qzdamaged::kDetector));
    EXPECT_THAT(said, HasSubstr(row.said));
    EXPECT_THAT(said,
                HasSubstr(row.refused ? "net2_0.qzd' is refused: " : "is not loaded untried"));
    pid_t left = 0;
    std::ifstream(pidFile) >> left;
    ASSERT_GT(left, 0);
    EXPECT_TRUE(gone(left)) << "process " << left << " is left";
  }
}

// The SIGCHLD disposition of a host that reaps its children itself, for the object's life.
class ReapingHost {
 public:
  explicit ReapingHost(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, &saved_);
  }
  ~ReapingHost() { sigaction(SIGCHLD, &saved_, nullptr); }
  ReapingHost(const ReapingHost&) = delete;
  ReapingHost& operator=(const ReapingHost&) = delete;
  // A handler that reaps every child that has ended.
  static void reapAll(int) {
    const int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
  }

 private:
  struct sigaction saved_ {};
};

// A host that reaps its children itself (SIGCHLD ignored, or a handler calling waitpid(-1)) leaves
// the trial no end status of its helper. A helper killed in its import (as the out-of-memory
// killer does) then leaves the model unavailable, not refused; a helper that crashes says so in its
// report, and the model is refused, the crash named.
TEST_F(ModelTrialTest, AHostThatReapsItsChildrenBlamesTheModelForACrashOnly) {
  struct Host {
    const char* name;
    void (*handler)(int);
  };
  const Host hosts[] = {{"SIGCHLD ignored", SIG_IGN}, {"waitpid(-1)", ReapingHost::reapAll}};
  const std::string killed = script("killed", ready() + "; echo B 0 0; kill -KILL $$");
  qz::setOnnxLayerRulesForTests(false);
  for (const Host& host : hosts) {
    SCOPED_TRACE(host.name);
    const ReapingHost reaping(host.handler);
    qz::clearTrialCacheForTests();
    qz::setTrialHelperForTests(killed);
    std::string said;
    EXPECT_EQ(create(said), qzdamaged::refusedStatus(qzdamaged::kDetector));
    EXPECT_THAT(said, HasSubstr("The model trial helper '" + killed +
                                "' ended in its import with no report of a crash and no end "
                                "status to read (the application reaps its child processes "
                                "itself); model file '"));
    EXPECT_THAT(said, HasSubstr("net2_0.qzd' is not loaded untried."));
    qz::setTrialHelperForTests("");
    write(qzdamaged::kDetector, detectorWithBranch(addFarConvolution));
    EXPECT_EQ(create(said), qzdamaged::refusedStatus(qzdamaged::kDetector));
    EXPECT_THAT(said, HasSubstr("net2_0.qzd' is refused: crashed (SIG"));
    EXPECT_THAT(said, HasSubstr(") in its forward at 1x3x288x384."));
    write(qzdamaged::kDetector, qzdet::gridModelBytes(384, 288, 1));
  }
}

TEST_F(ModelTrialTest, AHelperThatCannotRunMakesTheModelUnavailableAndTheHostMayLoadItUntried) {
  struct Row {
    const char* name;
    std::string body;  // the helper script ("": none)
    mode_t mode;
    std::string said;  // what the library says before "; model file '...' is not loaded untried."
  };
  const std::string absent = dir.file("absent");
  const auto helper = [this](const char* name) {
    return "The model trial helper '" + scripts.file(name) + "' ";
  };
  const std::string replaced =
      "is of another version than the library: the library was replaced on disk, and the "
      "application must be restarted";
  const std::vector<Row> rows = {
      {"missing", "", 0,
       "The model trial helper qzlpr_trial is not installed (looked for " + absent + ")"},
      {"not executable", "exit 0", 0644, helper("not executable") + "is not executable"},
      {"exits at once", "exit 0", 0755,
       helper("exits at once") + "ended before it read the model (exit status 0)"},
      {"killed by a policy", "kill -SYS $$", 0755,
       helper("killed by a policy") + "ended before it read the model (SIGSYS)"},
      {"killed", "kill -KILL $$", 0755,
       helper("killed") + "ended before it read the model (SIGKILL)"},
      // A helper of a later protocol version says so before it reads the model, one of an
      // earlier version takes a request of this one for a bad request or reports its own, and
      // one from before versions reports none.
      {"of a later version", "exit " + std::to_string(qz::trial::kExitOtherVersion), 0755,
       helper("of a later version") + replaced},
      {"from before versions", "exit " + std::to_string(qz::trial::kExitBadRequest), 0755,
       helper("from before versions") + replaced},
      {"reports another version",
       "echo R 0 " + std::to_string(qz::trial::kProtocolVersion - 1) + "; exit 0", 0755,
       helper("reports another version") + replaced},
      {"reports no version", "echo R 0; exit 0", 0755, helper("reports no version") + replaced},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = absent;
    if (!row.body.empty()) {
      path = script(row.name, row.body);
      chmod(path.c_str(), row.mode);
    }
    qz::setTrialHelperForTests(path);
    qz::clearTrialCacheForTests();
    std::string said;
    EXPECT_EQ(create(said), qzdamaged::refusedStatus(qzdamaged::kDetector));
    EXPECT_THAT(said, HasSubstr(row.said + "; model file '" +
                                dir.file(qzdamaged::fileOf(qzdamaged::kDetector)) +
                                "' is not loaded untried.\n"));
    setenv(qz::kTrialFallbackVariable, "1", 1);
    EXPECT_EQ(create(said), 0) << said;
    unsetenv(qz::kTrialFallbackVariable);
  }
}

TEST_F(ModelTrialTest, AHostKilledDuringTheTrialLeavesNoHelper) {
  const std::string model = dir.file("slow.onnx");
  qztest::writeFile(model, squaredModel(2048));
  const pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(QZ_TRIAL_HOST_STUB, QZ_TRIAL_HOST_STUB, model.c_str(), "product", nullptr);
    _exit(127);
  }
  // The host's helper, once it runs the forward (tens of seconds, far within its own limits).
  pid_t helper = 0;
  for (int i = 0; i < 1000 && helper == 0; ++i) {
    const std::vector<pid_t> children = childrenOf(host);
    if (!children.empty()) helper = children[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(host, SIGKILL);
  int status = 0;
  waitpid(host, &status, 0);
  ASSERT_GT(helper, 0) << "no helper started";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the host ended before it was killed";
  EXPECT_TRUE(gone(helper)) << "helper " << helper << " outlives its host";
  kill(helper, SIGKILL);
}

TEST_F(ModelTrialTest, AHostThatForksDuringTheTrialGetsItsVerdictAtOnce) {
  // Another thread forks all along without exec, as a pre-forking server does. A child that
  // inherited the write end of a pipe (the trial's report, while the helper starts) sends its pid
  // and keeps it for half a minute; the others end at once. Pipes of the test's own are not
  // counted. A trial whose report a child still holds when the trial has returned did not wait
  // for the report's end.
  int heldPipe[2];
  ASSERT_EQ(pipe2(heldPipe, O_CLOEXEC | O_NONBLOCK), 0);
  std::array<bool, 1024> ownPipe{};
  for (int fd = 3; fd < 1024; ++fd) {
    struct stat st {};
    ownPipe[fd] = fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
  }
  std::atomic<bool> forking{true};
  std::vector<pid_t> children;
  std::thread forker([&] {
    while (forking) {
      const pid_t child = fork();
      if (child == 0) {
        for (int fd = 3; fd < 1024; ++fd) {
          struct stat st {};
          if (!ownPipe[fd] && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) &&
              (fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) {
            const pid_t self = getpid();
            if (::write(heldPipe[1], &self, sizeof self) == sizeof self) sleep(30);
            break;
          }
        }
        _exit(0);
      }
      if (child > 0) children.push_back(child);
      children.erase(std::remove_if(children.begin(), children.end(),
                                    [](pid_t c) { return waitpid(c, nullptr, WNOHANG) == c; }),
                     children.end());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Trials until a child held the report of one of them (usually the first or the second); a
  // child forked during a trial may say so only after it.
  pid_t holder = 0;
  for (int attempt = 0; attempt < 200 && holder == 0; ++attempt) {
    qz::clearTrialCacheForTests();
    const int64_t started = qz::trialHelpersStarted();
    EXPECT_NO_THROW(qz::tryModel("model.onnx", squaredModel(64), squaredRequest()));
    EXPECT_EQ(qz::trialHelpersStarted(), started + 1);
    pollfd p{heldPipe[0], POLLIN, 0};
    if (poll(&p, 1, attempt == 199 ? 10000 : 0) == 1 &&
        read(heldPipe[0], &holder, sizeof holder) != sizeof holder)
      holder = 0;
  }
  // Still holding it (not ended, not a zombie): its trial returned without the report's end.
  std::string state;
  if (holder > 0) {
    std::ifstream stat("/proc/" + std::to_string(holder) + "/stat");
    std::string self, name;
    stat >> self >> name >> state;
  }
  forking = false;
  forker.join();
  for (const pid_t c : children) {
    kill(c, SIGKILL);
    waitpid(c, nullptr, 0);
  }
  close(heldPipe[0]);
  close(heldPipe[1]);
  ASSERT_GT(holder, 0) << "no child inherited a trial's report";
  EXPECT_TRUE(state == "S" || state == "R") << "the trial waited for the child " << holder
                                            << " that held its report (state " << state << ")";
}

// Confines the calling thread (and the helpers it starts) to one processor beside `busy` threads
// spinning on it, for the object's life.
class BusyProcessor {
 public:
  explicit BusyProcessor(int busy) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &saved_)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    for (int k = 0; k < busy; ++k)
      threads_.emplace_back([this, one] {
        sched_setaffinity(0, sizeof one, &one);
        while (spinning_) {
        }
      });
  }
  ~BusyProcessor() {
    spinning_ = false;
    for (std::thread& t : threads_) t.join();
    sched_setaffinity(0, sizeof saved_, &saved_);
  }

 private:
  cpu_set_t saved_;
  std::atomic<bool> spinning_{true};
  std::vector<std::thread> threads_;
};

// Every step is judged by the helper's processor time. While nine threads spin on its processor
// the helper gets a tenth of it: its start and import take longer on the wall clock than the
// import's lowered processor budget (0.5 s), its forward longer than the forward's (0.3 s; the
// sound model's forward takes about a fifth of it), and it makes progress all along, so the stall
// guard (lowered to 5 s) never gives it up. A model that takes more processor time than a step's
// budget is refused there, busy processor or not (an import budget of a microsecond, which any
// import exceeds).
TEST_F(ModelTrialTest, ABusyProcessorNeitherRefusesASoundModelNorPassesASlowOne) {
  struct Row {
    const char* name;
    int64_t size;         // of squaredModel()
    double stepSeconds;   // the import's and the layer shapes' budget
    const char* refused;  // a part of the refusal ("": sound)
  };
  const std::vector<Row> rows = {
      {"sound", 192, 0.5, ""},
      {"slow forward", 2048, 0.5,
       "is refused: a forward takes more than 0.3 s of processor time at 1x3x288x384."},
      {"slow import", 192, 1e-6, "is refused: it takes "},
  };
  qz::setTrialForwardSecondsForTests(0.3);
  qz::setTrialStallSecondsForTests(5);
  const BusyProcessor busy(9);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qz::clearTrialCacheForTests();
    qz::setTrialStepSecondsForTests(row.stepSeconds);
    try {
      qz::tryModel("model.onnx", squaredModel(row.size), squaredRequest());
      EXPECT_STREQ(row.refused, "");
    } catch (const qz::Exception& e) {
      EXPECT_EQ(e.status(), qz::kStatusBadModel) << e.message();
      EXPECT_THAT(e.message(), HasSubstr(*row.refused ? row.refused : "(sound)"));
      if (row.stepSeconds < 0.001)
        EXPECT_THAT(e.message(), HasSubstr(" s of processor time in its import."));
    }
  }
}

// A short step ends before the parent looks at the helper's processor time again, and once the
// helper has set its processor limit the kernel keeps the process's clock by scheduler ticks, on
// which a step between two ticks takes no time. Every step is judged by what it cost all the same:
// the helper reports each step's whole processor time (ten layer shapes steps of a tenth of a
// millisecond or so, five times over), and an import against a budget of a microsecond is refused
// in every trial (each trial a helper of its own).
TEST_F(ModelTrialTest, AStepThatEndsBeforeTheParentLooksIsJudgedByItsWholeCost) {
  qz::trial::Request shapesOnly = squaredRequest();
  shapesOnly.steps.assign(10, qz::trial::Step{false, false, {{1, 3, 288, 384}}});
  for (int k = 0; k < 5; ++k) {
    std::istringstream report(
        qztrialtest::helperReport(qz::trialHelperPath(), squaredModel(2), shapesOnly, 1e-6));
    std::string line;
    int ended = 0;
    while (std::getline(report, line)) {
      if (line[0] != 'E') continue;
      ++ended;
      std::istringstream fields(line.substr(1));
      long long step = -1, outcome = -1, peak = -1, micros = -1;
      fields >> step >> outcome >> peak >> micros;
      EXPECT_GE(micros, 1) << line;
    }
    EXPECT_EQ(ended, 11) << report.str();
  }
  qz::setTrialStepSecondsForTests(1e-6);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    qz::clearTrialCacheForTests();
    try {
      qz::tryModel("model.onnx", squaredModel(2), squaredRequest());
      ADD_FAILURE() << "accepted";
    } catch (const qz::Exception& e) {
      EXPECT_EQ(e.status(), qz::kStatusBadModel) << e.message();
      EXPECT_THAT(e.message(), HasSubstr(" s of processor time in its import.")) << e.message();
    }
  }
}

// Runs `trial` on `count` threads at once; what each thread's trial threw ("": nothing).
std::vector<std::string> atOnce(size_t count, const std::function<void(size_t)>& trial) {
  std::vector<std::string> said(count);
  std::atomic<size_t> ready{0};
  std::vector<std::thread> threads;
  for (size_t k = 0; k < count; ++k)
    threads.emplace_back([&, k] {
      ++ready;
      while (ready < count) {
      }
      try {
        trial(k);
      } catch (const qz::Exception& e) {
        said[k] = e.message();
      }
    });
  for (std::thread& t : threads) t.join();
  return said;
}

TEST_F(ModelTrialTest, ConcurrentCreationsOnOneModelShareOneTrial) {
  // Eight threads on one model start one helper, and all get its finding: the verdict of a sound
  // model, the refusal of one that crashes, the message of a helper that cannot run. The helper
  // waits at a gate until the seven other threads wait for its trial, so that none comes after
  // the trial has ended (refusals and unavailable helpers are not kept: it would start another).
  const std::string gate = dir.file("go");
  const std::string waitAtGate = "while [ ! -e " + gate + " ]; do sleep 0.01; done; ";
  struct Row {
    const char* name;
    std::string model;
    std::vector<std::string> outputs;
    std::string after;  // what the helper does once through the gate
    const char* said;   // a part of every thread's failure ("": none fails)
  };
  const std::string real = "exec '" + qz::trialHelperPath() + "' \"$@\"";
  const std::vector<Row> rows = {
      {"sound", squaredModel(64), {"product"}, real, ""},
      {"refused",
       detectorWithBranch(addFarConvolution),
       {"coverage", "bboxes"},
       real,
       "Model file 'model.onnx' is refused: "},
      {"unavailable",
       squaredModel(64),
       {"product"},
       "exit 0",
       "ended before it read the model (exit status 0); model file 'model.onnx' is not loaded"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(gate.c_str());
    qz::setTrialHelperForTests(script(row.name, waitAtGate + row.after));
    qz::clearTrialCacheForTests();
    qz::trial::Request request = squaredRequest();
    request.outputs = row.outputs;
    const int64_t started = qz::trialHelpersStarted();
    const int64_t waits = qz::trialSharedWaits();
    std::thread opener([&] {
      for (int i = 0; i < 60000 && qz::trialSharedWaits() < waits + 7; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::ofstream{gate};
    });
    const std::vector<std::string> said =
        atOnce(8, [&](size_t) { qz::tryModel("model.onnx", row.model, request); });
    opener.join();
    EXPECT_EQ(qz::trialSharedWaits(), waits + 7);
    EXPECT_EQ(qz::trialHelpersStarted(), started + 1);
    for (const std::string& s : said)
      if (*row.said == '\0')
        EXPECT_EQ(s, "");
      else
        EXPECT_THAT(s, HasSubstr(row.said));
  }
}

TEST_F(ModelTrialTest, AProcessRunsAtMostItsBoundOfHelpersAtOnce) {
  // Eight models at once; each stand-in helper writes how many helpers run while it does.
  const std::string running = dir.file("running");
  const std::string counts = dir.file("counts");
  mkdir(running.c_str(), 0755);
  qz::setTrialHelperForTests(script("counter", "touch " + running + "/$$; ls " + running +
                                                   " | wc -l >> " + counts + "; sleep 0.2; rm " +
                                                   running + "/$$"));
  atOnce(8, [](size_t k) {
    qz::tryModel("model.onnx", squaredModel(64 + static_cast<int64_t>(k)), squaredRequest());
  });
  std::ifstream in(counts);
  int most = 0, seen = 0;
  for (int n; in >> n; ++seen) most = std::max(most, n);
  EXPECT_EQ(seen, 8);
  EXPECT_GE(qz::trialHelperBound(), 1);
  EXPECT_LE(qz::trialHelperBound(), qz::kTrialMaxHelpers);
  EXPECT_LE(most, qz::trialHelperBound());
}

TEST_F(ModelTrialTest, AModelTriedOnceIsNotTriedAgain) {
  std::string said;
  ASSERT_EQ(create(said), 0) << said;
  const int64_t started = qz::trialHelpersStarted();
  ASSERT_EQ(create(said), 0) << said;
  EXPECT_EQ(qz::trialHelpersStarted(), started);
  // Other bytes are tried.
  write(qzdamaged::kDetector, qzdamaged::stagedDetector(qzdamaged::Stage::kDropout));
  ASSERT_EQ(create(said), 0) << said;
  EXPECT_EQ(qz::trialHelpersStarted(), started + 1);
}

// A recognizer whose product's bias is a (1, n) constant, which OpenCV cannot add onto a batch of
// more than one image, while single images run; its rows follow the crop.
std::string batchFailingRecognizer() {
  const std::vector<float> row = qztest::ocrTextRow(qzdamaged::kCountry, "AB123", 21);
  std::vector<float> weights(row.size() * 3, 0.0f);
  for (size_t k = 0; k < weights.size(); k += 7) weights[k] = 0.01f;
  onnx::ModelProto m =
      qzdamaged::parsed(qztest::pooledRowModel(64, 32, 1, 1, row, weights, "fc1_2"));
  qzdamaged::gemmAsMatMulAdd(m);
  onnx::TensorProto& b = qzdamaged::tensorOf(m, "b");
  const int64_t n = b.dims(0);
  b.clear_dims();
  b.add_dims(1);
  b.add_dims(n);
  return qzdamaged::serialized(m);
}

TEST_F(ModelTrialTest, AModelWhoseLargestBatchFailsRunsOneImageAtATime) {
  const std::string path = dir.file(qzdamaged::fileOf(qzdamaged::kRecognizer));
  qztest::writeFile(path, batchFailingRecognizer());
  qz::NetInputFeed feed;
  feed.sizes = {qz::NetInputSize{64, 32}};
  feed.channels = 3;
  feed.maxBatch = qz::kMaxNetBatch;
  const auto crops = [](size_t count) {
    qz::Tensor t(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                  qz::TensorSize({count, 3, 32, 64})));
    float* p = t.data<float>();
    for (size_t i = 0; i < count * 3 * 32 * 64; ++i) p[i] = static_cast<float>((i * 13) % 200);
    return t;
  };
  const auto load = [&] {
    auto net = qz::BackendManager::getInstance().getBackend(0)->createNetBackend(-1, 0);
    net->setInputFeed(feed);
    testing::internal::CaptureStderr();
    net->load(path, {"data"}, {"fc1_2"}, "", "");
    testing::internal::GetCapturedStderr();
    return net;
  };
  std::vector<qz::Tensor> batched, single;
  // Untried, OpenCV fails at the batch of three crops.
  qz::setTrialEnabledForTests(false);
  EXPECT_THROW(load()->run({crops(3)}, batched), qz::Exception);
  qz::setTrialEnabledForTests(true);
  auto net = load();
  net->run({crops(3)}, batched);
  ASSERT_EQ(batched.size(), 1u);
  const qz::Tensor all = crops(3);
  const size_t n = batched[0].layout().size()[1];
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    qz::Tensor one = crops(1);
    std::copy_n(all.data<float>() + k * 3 * 32 * 64, 3 * 32 * 64, one.data<float>());
    net->run({one}, single);
    for (size_t i = 0; i < n; ++i)
      EXPECT_NEAR(batched[0].data<float>()[k * n + i], single[0].data<float>()[i], 1e-4) << i;
  }
  // The engine reads the text with it.
  std::string said;
  EXPECT_EQ(create(said), 0) << said;
}

// A network flattened view-style (a Reshape to (1, -1)) before a product: the layer check refuses
// it at the largest batch, where the flattened row no longer fits the weights, and passes it one
// image at a time; it loads, and a batch runs as its images would one by one.
TEST_F(ModelTrialTest, AModelTheCheckRefusesOnlyAtTheLargestBatchRunsOneImageAtATime) {
  qztest::OnnxBuilder b;
  b.input("data", onnx::TensorProto::FLOAT, {1, 3, 8, 8});
  b.initializerInt64("flat", {2}, {1, -1});
  std::vector<float> weights(4 * 192);
  for (size_t k = 0; k < weights.size(); ++k) weights[k] = static_cast<float>(k % 11) * 0.01f;
  b.initializer("w", {4, 192}, weights);
  b.node("Reshape", {"data", "flat"}, {"row"});
  qztest::OnnxBuilder::attr(b.node("Gemm", {"row", "w"}, {"out"}), "transB", int64_t{1});
  b.output("out");
  const std::string path = b.save(dir.file("flat.qzr"));
  qz::NetInputFeed feed;
  feed.sizes = {qz::NetInputSize{8, 8}};
  feed.channels = 3;
  feed.maxBatch = qz::kMaxNetBatch;
  auto net = qz::BackendManager::getInstance().getBackend(0)->createNetBackend(-1, 0);
  net->setInputFeed(feed);
  ASSERT_NO_THROW(net->load(path, {"data"}, {"out"}, "", ""));
  qz::Tensor all(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                  qz::TensorSize({3, 3, 8, 8})));
  for (size_t i = 0; i < 3 * 192; ++i) all.data<float>()[i] = static_cast<float>((i * 7) % 50);
  std::vector<qz::Tensor> batched, single;
  net->run({all}, batched);
  ASSERT_EQ(batched.size(), 1u);
  ASSERT_EQ(batched[0].layout().size()[0], 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    qz::Tensor one(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                    qz::TensorSize({1, 3, 8, 8})));
    std::copy_n(all.data<float>() + k * 192, 192, one.data<float>());
    net->run({one}, single);
    for (size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(batched[0].data<float>()[k * 4 + i], single[0].data<float>()[i], 1e-4) << i;
  }
}

// A pooling whose indices a MaxUnpool reads, behind `log` (a logarithm of the input or of a
// function of it): where a window begins with or holds no number (the log of values at or below 0),
// the pooling leaves its index at -1, and OpenCV's MaxUnpool writes nine lines to std::cerr and
// throws.
void addUnpooledLog(OnnxBuilder& b, const std::string& log) {
  auto* pool = b.node("MaxPool", {log}, {"pooled", "where"});
  OnnxBuilder::attr(pool, "kernel_shape", Dims{2, 2});
  OnnxBuilder::attr(pool, "strides", Dims{2, 2});
  auto* unpool = b.node("MaxUnpool", {"pooled", "where"}, {"unpooled"});
  OnnxBuilder::attr(unpool, "kernel_shape", Dims{2, 2});
  OnnxBuilder::attr(unpool, "strides", Dims{2, 2});
}

// The log of the distance of `data` from grey 102, less 0.5, unpooled: a window of that grey holds
// the log of a negative number, which makes OpenCV's MaxUnpool fail; any other image runs.
void addGreyUnpoolBranch(OnnxBuilder& b) {
  b.initializer("grey", {1}, {102.0f});
  b.initializer("half", {1}, {0.5f});
  b.node("Sub", {"data", "grey"}, {"shifted"});
  b.node("Abs", {"shifted"}, {"distance"});
  b.node("Sub", {"distance", "half"}, {"margin"});
  b.node("Log", {"margin"}, {"log"});
  addUnpooledLog(b, "log");
}

// The float grid detector is fed pixel - 127: a Log -> MaxPool -> MaxUnpool branch fails on most
// frames (every window of values below 0), the same branch on the pixel (the input + 127) on black
// frames only. Both passed a trial that fed 0..250; the trial now feeds the detector's range, with
// ramps and constant images, and refuses them at creation. OpenCV's own lines (the helper's)
// never reach standard error: only the library's refusal does.
TEST_F(ModelTrialTest, ADetectorThatFailsOnThePixelsItIsFedIsRefusedAtCreation) {
  struct Row {
    const char* name;
    bool ofThePixel;  // the log of the input + 127, else of the input
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"log of the input", false, "is refused: OpenCV fails in its forward at 1x3x"},
      {"log of the pixel", true, "at 1x3x192x256: on an image of constant -127: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write(qzdamaged::kDetector, detectorWithBranch([&](OnnxBuilder& b) {
            if (row.ofThePixel) {
              b.initializer("black", {1}, {127.0f});
              b.node("Add", {"data", "black"}, {"pixel"});
            }
            b.node("Log", {row.ofThePixel ? "pixel" : "data"}, {"log"});
            addUnpooledLog(b, "log");
          }));
    std::string said;
    EXPECT_EQ(create(said), qzdamaged::refusedStatus(qzdamaged::kDetector));
    EXPECT_THAT(said, HasSubstr("net2_0.qzd' "));
    EXPECT_THAT(said, HasSubstr(row.reason));
    EXPECT_THAT(said, testing::Not(HasSubstr("maxval=")));
  }
}

// A model that fails only on a uniform grey the trial does not feed (102 after the detector's
// -127, a value its ramps step over: the log of |x - 102| - 0.5) passes the trial; fed that grey,
// its run fails with one line on standard error that names the model and OpenCV's reason, once
// however often it fails, and OpenCV's own lines stay away.
TEST_F(ModelTrialTest, ARunThatFailsSaysWhyOnceAndOpenCvPrintsNothing) {
  OnnxBuilder b;
  b.input("data", onnx::TensorProto::FLOAT, {1, 1, 8, 8});
  addGreyUnpoolBranch(b);
  b.output("unpooled");
  const std::string path = b.save(dir.file("grey.qzr"));
  qz::NetInputFeed feed;
  feed.sizes = {qz::NetInputSize{8, 8}};
  feed.floatValues = {-127.0f, 128.0f, true};
  auto net = qz::BackendManager::getInstance().getBackend(0)->createNetBackend(-1, 0);
  net->setInputFeed(feed);
  ASSERT_NO_THROW(net->load(path, {"data"}, {"unpooled"}, "", ""));
  const auto image = [](float value) {
    qz::Tensor t(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                  qz::TensorSize({1, 1, 8, 8})));
    std::fill_n(t.data<float>(), 64, value);
    return t;
  };
  std::vector<qz::Tensor> out;
  testing::internal::CaptureStderr();
  // Elsewhere it runs as OpenCV's MaxUnpool: each window's value back at its first element.
  net->run({image(20.0f)}, out);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].layout().elementCount(), 64u);
  for (size_t i = 0; i < 64; ++i)
    EXPECT_FLOAT_EQ(out[0].data<float>()[i],
                    (i / 8) % 2 == 0 && i % 2 == 0 ? std::log(81.5f) : 0.0f)
        << i;
  std::string message;
  for (int frame = 0; frame < 3; ++frame) {
    try {
      net->run({image(102.0f)}, out);
      ADD_FAILURE() << "the run on grey 102 did not fail";
    } catch (const qz::Exception& e) {
      message = e.message();
    }
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_THAT(message, HasSubstr("'" + path + "'"));
  EXPECT_THAT(message, HasSubstr("index outside its output plane"));
  EXPECT_EQ(said, message + "\n");
}

// The same branch behind the grid detector: the engine is created, and every frame of that grey
// (229, fed as 102) fails with status -5; the user reads why once, however many frames fail.
TEST_F(ModelTrialTest, FramesThatFailInTheDetectorNameTheModelAndTheReasonOnce) {
  write(qzdamaged::kDetector, detectorWithBranch(addGreyUnpoolBranch));
  QZ_LPR_Configuration config{};
  config.country = qzdamaged::kCountry;
  config.Profile = 6;
  QZ_LPR_PerformanceParams performance{-1, 0, 0, 0, 0, 1, 0};
  QZ_LPR_Engine* engine = nullptr;
  ASSERT_EQ(QZ_LPR_CreateEngineExt(&engine, &config, &performance, dir.path().c_str(), ""), 0);
  const QZ_LPR_VideoParams video{96, 72, 2};
  ASSERT_EQ(QZ_LPR_SetVideoParameters(engine, &video), 0);
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) {
    QzHostFrame host(96, 72, 96, 229);
    QZ_LPR_LPInfoExSet results{};
    EXPECT_EQ(QZ_LPR_ProcessFrameEx(engine, &host.frame, &results, 0), QZ_LPR_ERR_NOT_READY);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  QZ_LPR_ReleaseEngine(&engine);
  EXPECT_THAT(said,
              testing::MatchesRegex("Running model '[^\n]*net2_0.qzd' failed: [^\n]*"
                                    "MaxUnpool [^\n]* index outside its output plane[^\n]*\n"));
}

// Every input the trial makes spans the range it is given: both ends appear in a ramp image, every
// value lies within, whole-number ranges give whole numbers, images of a batch differ, and the
// constant images are the two ends and the middle.
TEST(TrialInputs, SpanTheRangeTheEngineFeeds) {
  struct Row {
    const char* role;
    qz::trial::ValueRange range;
    float middle;
  };
  const std::vector<Row> rows = {
      {"grid detector, floats: pixel - 127", {-127.0f, 128.0f, true}, 0.0f},
      {"8-bit input, or FCOS floats", {0.0f, 255.0f, true}, 127.0f},
      {"readers and YOLO floats: pixel / 255", {0.0f, 1.0f, false}, 0.5f},
      {"an input the engine does not fill", {}, 125.0f},
  };
  const size_t elements = 64 * 48;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.role);
    std::vector<float> first, second;
    for (size_t i = 0; i < elements; ++i) {
      first.push_back(qz::trial::trialInputValue(i, 0, row.range));
      second.push_back(qz::trial::trialInputValue(i, 1, row.range));
    }
    for (const std::vector<float>* image : {&first, &second}) {
      EXPECT_EQ(*std::min_element(image->begin(), image->end()), row.range.lowest);
      EXPECT_EQ(*std::max_element(image->begin(), image->end()), row.range.highest);
      if (row.range.integral)
        for (const float v : *image) ASSERT_EQ(v, std::round(v));
    }
    EXPECT_NE(first, second);
    std::set<float> distinct(first.begin(), first.end());
    EXPECT_GT(distinct.size(), 100u);
    EXPECT_EQ(qz::trial::constantInputValue(0, row.range), row.range.lowest);
    EXPECT_EQ(qz::trial::constantInputValue(1, row.range), row.range.highest);
    EXPECT_EQ(qz::trial::constantInputValue(2, row.range), row.middle);
  }
}

// The range reaches the helper: the request carries it per input, and reads back as written.
TEST(TrialInputs, TheRequestCarriesEachInputsRange) {
  qz::trial::Request request;
  request.inputs = {"data", "extra"};
  request.ranges = {{-127.0f, 128.0f, true}, {0.0f, 1.0f, false}};
  request.outputs = {"out"};
  request.steps.push_back({true, false, {{1, 3, 8, 8}, {1, 4}}});
  const std::string head = qz::trial::encodeRequestHead(request);
  qz::trial::Request back;
  const auto* p = reinterpret_cast<const uint8_t*>(head.data());
  ASSERT_TRUE(qz::trial::RequestReader(p, p + head.size()).read(back));
  ASSERT_EQ(back.ranges.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back.ranges[i].lowest, request.ranges[i].lowest);
    EXPECT_EQ(back.ranges[i].highest, request.ranges[i].highest);
    EXPECT_EQ(back.ranges[i].integral, request.ranges[i].integral);
  }
  // Another range is another request: a verdict for one is not taken for the other.
  request.ranges[0].lowest = 0.0f;
  EXPECT_NE(qz::trial::encodeRequestHead(request), head);
}

// A sound detector with one weight of 200 MB, within the check's limits on weights and model
// bytes: the trial's memory budgets grow with the model, and admit it (a fixed 1 GiB refused it
// in OpenCV's import, whose product layer keeps one more copy of its weights).
TEST_F(ModelTrialTest, AModelWithinTheSizeLimitsIsAccepted) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a 200 MB model takes the sanitizer build minutes";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "a 200 MB model takes the sanitizer build minutes";
#endif
#endif
  // The mean of each channel, times a 3 x 16,666,667 weight (200 MB).
  const int64_t width = 16666667;
  onnx::TensorProto w;
  w.set_name("w");
  w.set_data_type(onnx::TensorProto::FLOAT);
  for (const int64_t d : {int64_t{3}, width}) w.add_dims(d);
  const size_t count = static_cast<size_t>(3 * width);
  std::string raw(count * sizeof(float), '\0');
  for (size_t k = 0; k < count; k += 997) {
    const float v = static_cast<float>(k % 13) * 1e-4f;
    std::memcpy(&raw[k * sizeof(float)], &v, sizeof v);
  }
  w.set_raw_data(std::move(raw));
  std::string bytes;
  {
    OnnxBuilder b;
    b.input("data", onnx::TensorProto::FLOAT, {1, 3, 288, 384});
    b.tensor(w);
    w.Clear();
    b.node("GlobalAveragePool", {"data"}, {"mean"});
    OnnxBuilder::attr(b.node("Flatten", {"mean"}, {"row"}), "axis", int64_t{1});
    b.node("MatMul", {"row", "w"}, {"map"});
    b.output("map");
    bytes = b.bytes();
  }
  ASSERT_GT(bytes.size(), size_t{200} * 1000 * 1000);
  const std::string path = dir.file("big.qzd");
  qztest::writeFile(path, bytes);
  std::string().swap(bytes);
  qz::clearTrialCacheForTests();
  const int64_t started = qz::trialHelpersStarted();
  auto net = qz::BackendManager::getInstance().getBackend(0)->createNetBackend(-1, 0);
  testing::internal::CaptureStderr();
  try {
    net->load(path, {}, {}, "", "");
  } catch (const qz::Exception& e) {
    ADD_FAILURE() << e.message();
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(qz::trialHelpersStarted(), started + 1);
}

// What the checks and the trial found is kept with the verdict: a second load of the same bytes,
// fed the same way, neither checks nor tries them again. Anything else is checked: another feed
// (here one the model is damaged at), other bytes, a verdict forgotten, a load the helper did not
// try.
TEST_F(ModelTrialTest, ALoadOfCheckedBytesSkipsTheChecksAndNothingElseDoes) {
  // A flatten to 192 values: sound at 8 x 8, damaged at 16 x 16.
  const auto flatten = [](float scale) {
    OnnxBuilder b;
    b.input("data", onnx::TensorProto::FLOAT, {1, 3, -1, -1});
    b.initializerInt64("flat", {2}, {1, 192});
    b.initializer("k", {1}, {scale});
    b.node("Reshape", {"data", "flat"}, {"row"});
    b.node("Mul", {"row", "k"}, {"out"});
    b.output("out");
    return b.bytes();
  };
  const std::string path = dir.file("flat.qzr");
  qztest::writeFile(path, flatten(2.0f));
  qz::NetInputFeed sound, damaged;
  sound.sizes = {qz::NetInputSize{8, 8}};
  sound.channels = 3;
  damaged = sound;
  damaged.sizes.push_back(qz::NetInputSize{16, 16});
  struct Step {
    const char* what;
    std::function<void()> before;
    const qz::NetInputFeed* feed;
    int checks, helpers;  // the checks and helpers the load runs
    bool loads;
  };
  const Step steps[] = {
      {"first load", [] { qz::clearTrialCacheForTests(); }, &sound, 1, 1, true},
      {"same bytes, same feed", [] {}, &sound, 0, 0, true},
      {"another feed", [] {}, &damaged, 1, 0, false},
      {"same feed again", [] {}, &sound, 0, 0, true},
      {"other bytes", [&] { qztest::writeFile(path, flatten(3.0f)); }, &sound, 1, 1, true},
      {"the verdicts forgotten", [] { qz::clearTrialCacheForTests(); }, &sound, 1, 1, true},
      {"untried",
       [&] {
         qz::setTrialEnabledForTests(false);
         qztest::writeFile(path, flatten(4.0f));
       },
       &sound, 1, 0, true},
      {"untried, again", [] {}, &sound, 1, 0, true},
      {"tried at last", [] { qz::setTrialEnabledForTests(true); }, &sound, 1, 1, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    const int64_t checks = qz::onnxModelChecksRun(), helpers = qz::trialHelpersStarted();
    auto net = qz::BackendManager::getInstance().getBackend(0)->createNetBackend(-1, 0);
    net->setInputFeed(*step.feed);
    testing::internal::CaptureStderr();
    bool loaded = true;
    try {
      net->load(path, {}, {}, "", "");
    } catch (const qz::Exception& e) {
      loaded = false;
      EXPECT_THAT(e.message(), HasSubstr("is damaged: at input 1x3x16x16"));
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, step.loads);
    EXPECT_EQ(qz::onnxModelChecksRun() - checks, step.checks);
    EXPECT_EQ(qz::trialHelpersStarted() - helpers, step.helpers);
    if (!loaded) continue;
    qz::Tensor in(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                   qz::TensorSize({1, 3, 8, 8})));
    std::fill_n(in.data<float>(), 192, 1.0f);
    std::vector<qz::Tensor> out;
    net->run({in}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_GT(out[0].data<float>()[191], 1.5f);
  }
  qz::setTrialEnabledForTests(true);
}

}  // namespace
