// The host program on a 1920 x 1080 MJPG video against an application that decodes the same video
// and calls the library directly on the decoded frames (luma plane, neutral second plane), both
// with the tiny grid detector. Each iteration reads the whole video, engine creation included;
// the rates are frames per second of wall-clock time. Decoding alone is timed for scale.
//
//   build/bench/qz_host_bench --benchmark_min_time=5
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "qzGridModel.h"
#include "qz_lpr.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1920, kHeight = 1080, kFrames = 50;

// A data directory with the grid detector and the video, written once per process.
const fs::path& benchFolder() {
  static const fs::path root = [] {
    const fs::path dir = fs::temp_directory_path() / ("qz_host_bench_" + std::to_string(getpid()));
    fs::create_directories(dir / "data");
    std::ofstream(dir / "data" / "net0_0.qzd", std::ios::binary) << qzdet::gridModelBytes();
    cv::VideoWriter writer((dir / "clip.avi").string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           25.0, cv::Size(kWidth, kHeight));
    cv::Mat frame(kHeight, kWidth, CV_8UC3);
    cv::RNG rng(7);
    for (int i = 0; i < kFrames; ++i) {
      rng.fill(frame, cv::RNG::UNIFORM, cv::Scalar::all(20), cv::Scalar::all(90));  // a busy road
      frame(cv::Rect(200 + 20 * i, 700, 260, 60)).setTo(cv::Scalar(150, 235, 245));
      writer.write(frame);
    }
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(fs::temp_directory_path() / ("qz_host_bench_" + std::to_string(getpid())),
                     ignored);
    });
    return dir;
  }();
  return root;
}

void BM_DecodeOnly(benchmark::State& state) {
  const fs::path& root = benchFolder();
  int64_t frames = 0;
  for (auto _ : state) {
    cv::VideoCapture capture((root / "clip.avi").string());
    cv::Mat picture;
    while (capture.read(picture)) ++frames;
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_DirectLibrary(benchmark::State& state) {
  const fs::path& root = benchFolder();
  auto plates = std::make_unique<QZ_LPR_LPInfoExSet>();
  auto boxes = std::make_unique<QZ_LPR_LPDInfo>();
  std::vector<uint8_t> luma(static_cast<size_t>(kWidth) * kHeight);
  std::vector<uint8_t> plane2(static_cast<size_t>(kWidth / 2) * kHeight, 128);
  int64_t frames = 0;
  for (auto _ : state) {
    QZ_LPR_Engine* engine = nullptr;
    if (QZ_LPR_CreateEngine(&engine, (root / "data").string().c_str()) != QZ_LPR_OK) {
      state.SkipWithError("engine");
      return;
    }
    const QZ_LPR_VideoParams video{kWidth, kHeight, 2};
    QZ_LPR_SetVideoParameters(engine, &video);
    QZ_LPR_SetProcessingMode(engine, 1);
    cv::VideoCapture capture((root / "clip.avi").string());
    cv::Mat picture;
    for (int64_t i = 0; capture.read(picture); ++i) {
      cv::Mat grey(kHeight, kWidth, CV_8UC1, luma.data());
      cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
      QZ_LPR_Frame frame{};
      frame.pixels = luma.data();
      frame.width = kWidth;
      frame.height = kHeight;
      frame.stride = kWidth;
      frame.plane2 = plane2.data();
      frame.plane2Width = kWidth / 2;
      frame.plane2Height = kHeight;
      frame.pixelFormat = 2;
      frame.time = QZ_LPR_TimeStamp{
          2026, 5, 0, 11, 12, 0, static_cast<uint16_t>(i / 25), static_cast<uint16_t>(i % 25 * 40)};
      if (QZ_LPR_ProcessFrameEx(engine, &frame, plates.get(), 0) != QZ_LPR_OK) {
        state.SkipWithError("frame");
        break;
      }
      QZ_LPR_GetLPDInfo(engine, boxes.get());
      benchmark::DoNotOptimize(boxes->count);
      ++frames;
    }
    QZ_LPR_ReleaseEngine(&engine);
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_HostProgram(benchmark::State& state) {
  const fs::path& root = benchFolder();
  const std::string command = std::string("'") + QZ_HOST_PROGRAM + "' --data '" +
                              (root / "data").string() + "' '" + (root / "clip.avi").string() +
                              "' > /dev/null 2>&1";
  int64_t frames = 0;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("host");
      return;
    }
    frames += kFrames;
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
