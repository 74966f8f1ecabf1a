// The timed loop of the detector benchmarks: detections of one frame through a facade whose
// networks run on the timed processor backend (qzTimedBackend.h), with counters for the network's
// share and the rest.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <opencv2/core.hpp>

#include "detection/qzLPD.h"
#include "platform/qzBackend.h"
#include "qzTimedBackend.h"

namespace qzbench {

// For its lifetime, backend kind 0 is the processor backend behind the timed wrapper, which
// adds the time of every network run to `runSeconds`; the backends are reset on both ends, also
// when a benchmark stops early.
class TimedProcessorBackend {
 public:
  explicit TimedProcessorBackend(double& runSeconds) {
    qz::BackendManager& manager = qz::BackendManager::getInstance();
    manager.resetBackends();
    manager.registerBackend(0, std::make_shared<TimedInstance>(manager.getBackend(0), &runSeconds));
  }
  ~TimedProcessorBackend() { qz::BackendManager::getInstance().resetBackends(); }
  TimedProcessorBackend(const TimedProcessorBackend&) = delete;
  TimedProcessorBackend& operator=(const TimedProcessorBackend&) = delete;
};

// Detects once to warm up, then once per iteration; `runSeconds` is the timed backend's counter.
// Counters: run_ms and outside_run_ms per detection, outside_run_share, boxes of the last one.
inline void timeDetections(benchmark::State& state, QzLPD::Impl& facade, const cv::Mat& frame,
                           double& runSeconds) {
  QzLPCandidateVec list;
  facade.detect(frame, list);
  runSeconds = 0.0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    facade.detect(frame, list);
    benchmark::DoNotOptimize(list.data());
  }
  const double total =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double n = static_cast<double>(state.iterations());
  state.counters["run_ms"] = 1000.0 * runSeconds / n;
  state.counters["outside_run_ms"] = 1000.0 * (total - runSeconds) / n;
  state.counters["outside_run_share"] = total > 0 ? (total - runSeconds) / total : 0.0;
  state.counters["boxes"] = static_cast<double>(list.size());
}

}  // namespace qzbench
