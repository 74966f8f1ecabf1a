// qzlpr_trial: tries one model in a process of its own before the engine imports it.
//
//   qzlpr_trial <address-space margin, MiB> <processor seconds of a step> <parent's pid>
//               <processor seconds of a forward> <processor seconds of the start> <stack bytes>
//
// Standard input is the request (qzTrialProtocol.h), standard output the report; a request of
// another protocol version than the helper's ends it before its "R" line (kExitOtherVersion), one
// that does not parse likewise (kExitBadRequest). It first leaves
// a real-time scheduling policy it inherited for SCHED_OTHER (its nice value is kept), asks to be
// killed when its parent ends, and exits at once when it cannot ask or when its parent is already
// another process than the one that started it (which may have gone before the request took
// effect), so that no helper outlives its application. The limits come next, soft ones within the
// hard limits it inherited: no core file, the stack, the processor seconds of its start, and an
// address space of what the process maps at start plus the margin (not in sanitizer builds, whose
// shadow memory cannot live under such a limit; there the parent's watch of the peak memory
// decides), or the hard limit it inherited where that is lower (its report then says so). At each
// step it sets its processor limit anew to the step's budget and a little more, so the kernel ends
// a step that overruns where the parent cannot read its processor time. Every descriptor above the
// three standard ones is closed. Then OpenCV imports the
// model, and at each step of the request computes the layer shapes and runs one forward on
// deterministic, non-constant inputs spanning the values the engine feeds each input (its range's
// two ends included), on one thread (the parent judges a forward by the processor time it takes);
// at the largest batch the results are compared with those of single images. At the cheapest
// single-image shape, three more forwards feed constant images: the range's lowest value, its
// highest and its middle. On a network that has not run a forward yet, a failure of the layer
// shapes at a shape the engine feeds is no finding: the forward runs first, and the shapes are
// asked after it. A failure of a step is reported and ends the trial; a crash (or the processor
// limit of a step) is reported by a signal handler, which then ends the process by the signal.
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/trial/qzTrialHelperProcess.h"
#include "platform/trial/qzTrialProtocol.h"

#ifdef QZ_TRIAL_SANITIZED
// The helper's environment holds no sanitizer options (at most the application's library path).
// A crash is to end the process by a signal, as in the plain build (the parent names it), leaks of
// OpenCV at exit are none of the trial's business, and a small quarantine keeps the measured peak
// near the plain build's.
// (Exported: the sanitizer runtime looks them up by name.)
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:abort_on_error=1:"
         "quarantine_size_mb=16";
}
extern "C" __attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
  return "halt_on_error=1:abort_on_error=1";
}
#endif

namespace {

using qz::trial::limitProcessorTime;
using qz::trial::Outcome;
using qz::trial::peakKb;
using qz::trial::processorSeconds;
using qz::trial::say;
using qz::trial::StepClock;

std::string micros(double seconds) { return std::to_string(static_cast<long long>(seconds * 1e6)); }

std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  if (s.size() > 400) s.resize(400);
  return s;
}

// The inputs of one step: image k of input j filled with trialInputValue(., first + k, range j),
// or, for `constant` 0 to kConstantImages - 1, every element constantInputValue(constant, range j).
std::vector<cv::Mat> inputsOf(const qz::trial::Request& request, const qz::trial::Step& step,
                              int batch, int first, int constant = -1) {
  std::vector<cv::Mat> mats;
  for (size_t j = 0; j < step.shapes.size(); ++j) {
    const std::vector<int32_t>& shape = step.shapes[j];
    const qz::trial::ValueRange range =
        j < request.ranges.size() ? request.ranges[j] : qz::trial::ValueRange();
    std::vector<int> dims(shape.begin(), shape.end());
    if (!dims.empty() && batch > 0) dims[0] = batch;
    cv::Mat m(static_cast<int>(dims.size()), dims.data(), CV_32F);
    if (constant >= 0) {
      m.setTo(qz::trial::constantInputValue(constant, range));
      mats.push_back(m);
      continue;
    }
    const size_t images = dims.empty() ? 1 : static_cast<size_t>(dims[0]);
    const size_t each = m.total() / std::max<size_t>(images, 1);
    float* p = m.ptr<float>();
    for (size_t k = 0; k < images; ++k)
      for (size_t i = 0; i < each; ++i)
        p[k * each + i] = qz::trial::trialInputValue(i, static_cast<size_t>(first) + k, range);
    mats.push_back(m);
  }
  return mats;
}

std::vector<cv::Mat> forward(cv::dnn::Net& net, const qz::trial::Request& request,
                             const std::vector<cv::Mat>& inputs) {
  for (size_t i = 0; i < inputs.size(); ++i) net.setInput(inputs[i], request.inputs[i]);
  std::vector<cv::Mat> outs;
  std::vector<cv::String> names(request.outputs.begin(), request.outputs.end());
  net.forward(outs, names);
  for (cv::Mat& o : outs) {
    if (o.depth() != CV_32F) o.convertTo(o, CV_32F);
    if (!o.isContinuous()) o = o.clone();
  }
  return outs;
}

// True when image `image` of the batched results `batched` (of `batch` images) matches the
// results `single` of that image alone within float tolerance.
bool sameImage(const std::vector<cv::Mat>& batched, const std::vector<cv::Mat>& single, int batch,
               int image) {
  if (batched.size() != single.size()) return false;
  for (size_t o = 0; o < batched.size(); ++o) {
    const cv::Mat& b = batched[o];
    const cv::Mat& s = single[o];
    if (b.dims < 1 || b.size[0] != batch || b.total() != s.total() * static_cast<size_t>(batch))
      return false;
    const float* pb = b.ptr<float>() + static_cast<size_t>(image) * s.total();
    const float* ps = s.ptr<float>();
    for (size_t i = 0; i < s.total(); ++i) {
      const float tolerance = 1e-3f * (1.0f + std::fabs(ps[i]));
      if (!(std::fabs(pb[i] - ps[i]) <= tolerance) && !(std::isnan(pb[i]) && std::isnan(ps[i])))
        return false;
    }
  }
  return true;
}

void end(size_t step, Outcome outcome, double seconds, const std::string& text) {
  say("E " + std::to_string(step) + " " + std::to_string(static_cast<int>(outcome)) + " " +
      std::to_string(peakKb()) + " " + micros(seconds) + " " + oneLine(text));
}

// Says that a step (or a further forward of one) begins, with the processor time so far, and
// limits its processor time to `budget` seconds from now.
void begin(size_t step, double budget) {
  qz::trial::setCrashStep(step);
  if (budget > 0) limitProcessorTime(budget);
  say("B " + std::to_string(step) + " " + micros(processorSeconds()));
}

// Runs one step within `budget` processor seconds; false when it failed. `body` sets the outcome
// and may set the seconds to report (else the step's own processor time).
template <typename F>
bool runStep(size_t step, double budget, F body) {
  begin(step, budget);
  const StepClock clock;
  Outcome outcome = Outcome::kOk;
  std::string text;
  double seconds = -1;
  try {
    outcome = body(seconds);
  } catch (const cv::Exception& e) {
    outcome = Outcome::kFailed;
    text = e.what();
  } catch (const std::bad_alloc&) {
    outcome = Outcome::kNoMemory;
  } catch (const std::exception& e) {
    outcome = Outcome::kFailed;
    text = e.what();
  }
  end(step, outcome, seconds >= 0 ? seconds : clock.seconds(), text);
  return outcome == Outcome::kOk;
}

}  // namespace

int main(int argc, char** argv) {
  qz::trial::leaveRealTime();
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) _exit(qz::trial::kExitNoDeathSignal);
  if (argc > 3 && static_cast<long>(getppid()) != std::atol(argv[3])) _exit(qz::trial::kExitOrphan);
  const double stepSeconds = argc > 2 ? std::atof(argv[2]) : 0;
  const double forwardSeconds = argc > 4 ? std::atof(argv[4]) : 0;
  const std::string hostAddressLimit =
      qz::trial::setLimits(argc > 1 ? std::atol(argv[1]) : 0, argc > 5 ? std::atof(argv[5]) : 0,
                argc > 6 ? std::atol(argv[6]) : 0);
  syscall(SYS_close_range, 3u, ~0u, 0u);
  const long baseline = peakKb();

  // The request: a memory file (mapped) or any stream (read whole; also a memory file that cannot
  // be mapped, so that only a request that does not parse gives kExitBadRequest).
  std::string streamed;
  const uint8_t* data = nullptr;
  size_t size = 0;
  struct stat st {};
  void* map = MAP_FAILED;
  if (fstat(0, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, 0, 0);
  if (map != MAP_FAILED) {
    data = static_cast<const uint8_t*>(map);
    size = static_cast<size_t>(st.st_size);
  } else {
    // Off the stack: main's frame is there before the helper raises a small stack limit.
    static char buffer[1 << 16];
    ssize_t n;
    while ((n = read(0, buffer, sizeof buffer)) > 0)
      streamed.append(buffer, static_cast<size_t>(n));
    data = reinterpret_cast<const uint8_t*>(streamed.data());
    size = streamed.size();
  }
  qz::trial::Request request;
  qz::trial::RequestReader reader(data, data + size);
  uint64_t modelSize = 0;
  if (!reader.read(request) || !reader.u64(modelSize) || modelSize != reader.left())
    return reader.version() != qz::trial::kProtocolVersion ? qz::trial::kExitOtherVersion
                                                           : qz::trial::kExitBadRequest;
  const char* model = reinterpret_cast<const char*>(reader.position());

  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  cv::setNumThreads(1);
  qz::trial::reportCrashes();
  say("R " + std::to_string(baseline) + " " + std::to_string(qz::trial::kProtocolVersion));
  if (!hostAddressLimit.empty()) say(hostAddressLimit);

  cv::dnn::Net net;
  if (!runStep(0, stepSeconds, [&](double&) {
        net = cv::dnn::readNetFromONNX(model, static_cast<size_t>(modelSize));
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return Outcome::kOk;
      }))
    _exit(0);

  // A failure ends the trial, except at the largest batch: the engine then feeds single images,
  // which other steps try.
  const int constants = qz::trial::constantStep(request);
  bool ran = false;  // a forward has run right on this network
  // The forward of step s (its own step, 2 + 2s), with the constant images and the comparison of
  // the largest batch with single images; false when it failed.
  const auto forwardStep = [&](size_t s) {
    const qz::trial::Step& step = request.steps[s];
    const bool ok = runStep(2 + 2 * s, forwardSeconds, [&](double& seconds) {
      const int batch = step.shapes[0].empty() ? 1 : step.shapes[0][0];
      const StepClock first;
      const std::vector<cv::Mat> batched = forward(net, request, inputsOf(request, step, -1, 0));
      seconds = first.seconds();
      // The constant images, each a forward of its own, at the cheapest single-image shape; the
      // step reports its slowest forward.
      if (static_cast<int>(s) == constants)
        for (int c = 0; c < qz::trial::kConstantImages; ++c) {
          begin(2 + 2 * s, forwardSeconds);
          const StepClock clock;
          try {
            forward(net, request, inputsOf(request, step, -1, 0, c));
          } catch (const cv::Exception& e) {
            // Named by the value of each input (one, the image, for the engine's networks).
            std::string values;
            for (const qz::trial::ValueRange& range : request.ranges) {
              char value[32];
              std::snprintf(value, sizeof value, "%g", qz::trial::constantInputValue(c, range));
              values += (values.empty() ? "" : ", ") + std::string(value);
            }
            throw std::runtime_error("on an image of constant " + values + ": " + e.what());
          }
          seconds = std::max(seconds, clock.seconds());
        }
      if (!step.batchCheck || batch < 2) return Outcome::kOk;
      for (const int image : {0, batch - 1}) {
        const std::vector<cv::Mat> single =
            forward(net, request, inputsOf(request, step, 1, image));
        if (!sameImage(batched, single, batch, image)) return Outcome::kDiffers;
      }
      return Outcome::kOk;
    });
    ran = ran || ok;
    return ok;
  };
  for (size_t s = 0; s < request.steps.size(); ++s) {
    const qz::trial::Step& step = request.steps[s];
    const auto layerShapes = [&] {
      std::vector<cv::dnn::MatShape> shapes;
      for (const std::vector<int32_t>& shape : step.shapes)
        shapes.emplace_back(shape.begin(), shape.end());
      std::vector<int> ids;
      std::vector<std::vector<cv::dnn::MatShape>> in, out;
      net.getLayersShapes(shapes, ids, in, out);
    };
    // On a network that has not run a forward yet, OpenCV can size a layer otherwise than its
    // first forward does (an upsampled branch of a symbolic-sized input at twice its size), and
    // then fails in the layer shapes where the forward runs right. There, at a shape the engine
    // feeds, a failure of the layer shapes is no finding: the forward runs first, as the engine's
    // first frame does, and the shapes are asked again after it. When that forward fails, its own
    // step reports it.
    int forwardRan = -1;  // the step's forward ran within its layer shapes: 1 right, 0 failed
    const bool shaped = runStep(1 + 2 * s, stepSeconds, [&](double&) {
      try {
        layerShapes();
        return Outcome::kOk;
      } catch (const cv::Exception&) {
        if (ran || !step.forward) throw;
      }
      forwardRan = forwardStep(s) ? 1 : 0;
      begin(1 + 2 * s, stepSeconds);
      if (forwardRan == 1) layerShapes();
      return Outcome::kOk;
    });
    if (!shaped && !step.batchCheck) _exit(0);
    if (!shaped || !step.forward) continue;
    const bool forwarded = forwardRan >= 0 ? forwardRan == 1 : forwardStep(s);
    if (!forwarded && !step.batchCheck) _exit(0);
  }
  _exit(0);
}
