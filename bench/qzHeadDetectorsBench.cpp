// The FCOS and YOLO-FastestV2 detectors on a 1920 x 1080 frame through the facade, with
// tiny ONNX head models on the processor backend: once with heads that find one plate,
// once with heads whose every location passes the score threshold (the heaviest
// decoding and suppression). The network's run is timed apart (a wrapper around the
// processor backend), so the counters show the share of a detection spent outside it:
// resizing, input conversion, decoding, suppression and candidate conversion.
//
//   build/bench/qz_head_detectors_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <memory>
#include <opencv2/imgproc.hpp>

#include "detection/qzLPD.h"
#include "onnx_builder.h"
#include "qzDetectionTiming.h"
#include "qzHeadModels.h"

namespace {

// Args: detector kind (16 or 32), every location passing (0 or 1).
void BM_DetectFullHdFrame(benchmark::State& state) {
  const int32_t kind = static_cast<int32_t>(state.range(0));
  const bool allPass = state.range(1) != 0;
  double runSeconds = 0.0;
  const qzbench::TimedProcessorBackend timed(runSeconds);

  qztest::TempDir dir;
  qztest::writeFile(dir.file("net0_0.qzd"),
                    kind == 16 ? qzdet::yoloModelBytes(allPass) : qzdet::fcosModelBytes(allPass));
  QzLPD::Impl facade(dir.path(), "");
  facade.configure(qzdet::headProfile(kind));

  cv::Mat frame(1080, 1920, CV_8UC1, cv::Scalar(0));
  cv::rectangle(frame, cv::Rect(840, 460, 240, 160), cv::Scalar(255), cv::FILLED);
  qzbench::timeDetections(state, facade, frame, runSeconds);
}
BENCHMARK(BM_DetectFullHdFrame)
    ->ArgNames({"kind", "allPass"})
    ->Args({32, 0})
    ->Args({32, 1})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
