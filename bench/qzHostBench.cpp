// The host program on a 1920 x 1080 MJPG video against an application that decodes the same video
// with videoio and calls the library directly on the decoded frames (luma plane, neutral second
// plane), both with the tiny grid detector and both run as a program of their own, so that each
// pays its start (library load, engine creation). Rates are frames per second of wall-clock time;
// decoding alone, and the direct calls inside this process, are timed for scale.
//
//   build/bench/qz_host_bench --benchmark_min_time=5
#include <benchmark/benchmark.h>
#include <sys/resource.h>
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

constexpr int kWidth = 1920, kHeight = 1080, kFrames = 150;

// A data directory with the grid detector and the video, written once per process.
const fs::path& benchFolder() {
  static const fs::path root = [] {
    const fs::path dir = fs::temp_directory_path() / ("qz_host_bench_" + std::to_string(getpid()));
    fs::create_directories(dir / "data");
    std::ofstream(dir / "data" / "net0_0.qzd", std::ios::binary) << qzdet::gridModelBytes();
    cv::VideoWriter writer((dir / "clip.avi").string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           25.0, cv::Size(kWidth, kHeight));
    // A road that darkens towards the bottom, with a little sensor noise, and a plate-sized
    // light block driving across.
    cv::Mat road(kHeight, kWidth, CV_8UC3), noise(kHeight, kWidth, CV_8UC3), frame;
    for (int y = 0; y < kHeight; ++y) road.row(y).setTo(cv::Scalar::all(120 - y / 12));
    cv::RNG rng(7);
    for (int i = 0; i < kFrames; ++i) {
      rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(8));
      cv::add(road, noise, frame);
      frame(cv::Rect(100 + 10 * i, 700, 260, 60)).setTo(cv::Scalar(150, 235, 245));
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

// Decodes the video and calls the library on every frame, as an application does; the frames
// processed, or -1 when the engine fails.
int64_t runDirect(const fs::path& root) {
  auto plates = std::make_unique<QZ_LPR_LPInfoExSet>();
  auto boxes = std::make_unique<QZ_LPR_LPDInfo>();
  std::vector<uint8_t> luma(static_cast<size_t>(kWidth) * kHeight);
  std::vector<uint8_t> plane2(static_cast<size_t>(kWidth / 2) * kHeight, 128);
  QZ_LPR_Engine* engine = nullptr;
  if (QZ_LPR_CreateEngine(&engine, (root / "data").string().c_str()) != QZ_LPR_OK) return -1;
  const QZ_LPR_VideoParams video{kWidth, kHeight, 2};
  QZ_LPR_SetVideoParameters(engine, &video);
  QZ_LPR_SetProcessingMode(engine, 1);
  cv::VideoCapture capture((root / "clip.avi").string());
  cv::Mat picture;
  int64_t frames = 0;
  for (; capture.read(picture); ++frames) {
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
    const int64_t ms = frames * 40;
    frame.time = QZ_LPR_TimeStamp{2026,
                                  5,
                                  0,
                                  11,
                                  12,
                                  static_cast<uint16_t>(ms / 60000),
                                  static_cast<uint16_t>(ms / 1000 % 60),
                                  static_cast<uint16_t>(ms % 1000)};
    if (QZ_LPR_ProcessFrameEx(engine, &frame, plates.get(), 0) != QZ_LPR_OK) {
      frames = -1;
      break;
    }
    QZ_LPR_GetLPDInfo(engine, boxes.get());
    benchmark::DoNotOptimize(boxes->count);
  }
  QZ_LPR_ReleaseEngine(&engine);
  return frames;
}

// The direct calls inside this process (the library loaded once).
void BM_DirectInProcess(benchmark::State& state) {
  const fs::path& root = benchFolder();
  int64_t frames = 0;
  for (auto _ : state) {
    const int64_t done = runDirect(root);
    if (done != kFrames) {
      state.SkipWithError("direct");
      return;
    }
    frames += done;
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// Processor time (user and system) of the finished child processes, in milliseconds.
double childrenCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Runs a shell command once per iteration; every run reads the whole video. Besides the rate,
// the processor time per frame of the program, which a busy machine does not distort.
void runCommand(benchmark::State& state, const std::string& command) {
  int64_t frames = 0;
  const double cpuBefore = childrenCpuMs();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError(command.c_str());
      return;
    }
    frames += kFrames;
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  if (frames > 0) state.counters["cpu_ms_per_frame"] = (childrenCpuMs() - cpuBefore) / frames;
}

std::string selfPath;  // this program, run again for the direct calls in a process of their own

void BM_DirectProgram(benchmark::State& state) {
  const fs::path& root = benchFolder();
  runCommand(state, "'" + selfPath + "' --direct '" + root.string() + "'");
}

void BM_HostProgram(benchmark::State& state) {
  const fs::path& root = benchFolder();
  runCommand(state, std::string("'") + QZ_HOST_PROGRAM + "' --data '" + (root / "data").string() +
                        "' '" + (root / "clip.avi").string() + "' > /dev/null 2>&1");
}

BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--direct") return runDirect(argv[2]) == kFrames ? 0 : 1;
  std::error_code ignored;
  selfPath = fs::read_symlink("/proc/self/exe", ignored).string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
