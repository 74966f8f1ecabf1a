// Cost of running a network through the platform layer against a bare
// cv::dnn::Net::forward of the same model: a small grid-detector-like network
// on a 384 × 288 input, batch 1.
//
//   build/bench/qz_net_backend_bench --benchmark_min_time=2 --benchmark_repetitions=5
//
// OpenCV runs single-threaded here so that the figures do not depend on what
// else the machine is doing; the layer's cost does not depend on the threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <opencv2/dnn.hpp>
#include <random>
#include <string>
#include <vector>

#include "onnx_builder.h"
#include "platform/qzBackend.h"
#include "platform/trial/qzModelTrial.h"

namespace {

constexpr int kHeight = 288;
constexpr int kWidth = 384;

std::vector<float> randomValues(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

// data 1×3×288×384 -> three 3×3 stride-2 convolutions with Relu -> coverage
// (1×1×36×48) and bboxes (1×4×36×48) by 1×1 convolutions.
const std::string& modelBytes() {
  static const std::string bytes = [] {
    qztest::OnnxBuilder b;
    b.input("data", onnx::TensorProto::FLOAT, {1, 3, kHeight, kWidth});
    std::string x = "data";
    int channels = 3;
    const int widths[] = {16, 32, 32};
    for (int i = 0; i < 3; ++i) {
      const std::string w = "w" + std::to_string(i), bias = "b" + std::to_string(i);
      b.initializer(w, {widths[i], channels, 3, 3},
                    randomValues(size_t(widths[i]) * channels * 9, i));
      b.initializer(bias, {widths[i]}, randomValues(widths[i], 10 + i));
      auto* conv = b.node("Conv", {x, w, bias}, {"c" + std::to_string(i)});
      qztest::OnnxBuilder::attr(conv, "kernel_shape", std::vector<int64_t>{3, 3});
      qztest::OnnxBuilder::attr(conv, "strides", std::vector<int64_t>{2, 2});
      qztest::OnnxBuilder::attr(conv, "pads", std::vector<int64_t>{1, 1, 1, 1});
      x = "r" + std::to_string(i);
      b.node("Relu", {"c" + std::to_string(i)}, {x});
      channels = widths[i];
    }
    struct Head {
      const char* name;
      int out;
    };
    for (const Head& h : {Head{"coverage", 1}, Head{"bboxes", 4}}) {
      const std::string w = std::string("w_") + h.name, bias = std::string("b_") + h.name;
      b.initializer(w, {h.out, channels, 1, 1}, randomValues(size_t(h.out) * channels, 20 + h.out));
      b.initializer(bias, {h.out}, randomValues(h.out, 30 + h.out));
      auto* conv = b.node("Conv", {x, w, bias}, {h.name});
      qztest::OnnxBuilder::attr(conv, "kernel_shape", std::vector<int64_t>{1, 1});
      b.output(h.name);
    }
    return b.bytes();
  }();
  return bytes;
}

const std::vector<float>& inputValues() {
  static const std::vector<float> v = randomValues(size_t(3) * kHeight * kWidth, 99);
  return v;
}

// The model loaded through the platform layer (backend 0, CPU), its input filled.
class LayerNet {
 public:
  LayerNet() {
    static qztest::TempDir dir;
    const std::string path = dir.file("net0_0.qzd");
    qztest::writeFile(path, modelBytes());
    net_ = qz::BackendManager::getInstance().getBackend(0)->createNetBackend(0, 0);
    net_->load(path, {"data"}, {"coverage", "bboxes"}, "", "");
    qz::Tensor input(net_->getInputLayout(0));
    std::memcpy(input.data(), inputValues().data(), inputValues().size() * sizeof(float));
    inputs_ = {input};
  }
  void run() { net_->run(inputs_, outputs_); }
  const void* output() const { return outputs_[0].data(); }

 private:
  std::unique_ptr<qz::INetBackend> net_;
  std::vector<qz::Tensor> inputs_, outputs_;
};

// The same model on a bare cv::dnn::Net with OpenCV's own CPU backend.
class BareNet {
 public:
  BareNet() {
    const std::string& bytes = modelBytes();
    net_ = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
    net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    const int dims[] = {1, 3, kHeight, kWidth};
    blob_ = cv::Mat(4, dims, CV_32F, const_cast<float*>(inputValues().data()));
  }
  void run() {
    net_.setInput(blob_, "data");
    net_.forward(outs_, names_);
  }
  const void* output() const { return outs_[0].data; }

 private:
  cv::dnn::Net net_;
  cv::Mat blob_;
  const std::vector<cv::String> names_ = {"coverage", "bboxes"};
  std::vector<cv::Mat> outs_;
};

void BM_LayerRun(benchmark::State& state) {
  cv::setNumThreads(1);
  LayerNet net;
  for (auto _ : state) {
    net.run();
    benchmark::DoNotOptimize(net.output());
  }
}
BENCHMARK(BM_LayerRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareForward(benchmark::State& state) {
  cv::setNumThreads(1);
  BareNet net;
  for (auto _ : state) {
    net.run();
    benchmark::DoNotOptimize(net.output());
  }
}
BENCHMARK(BM_BareForward)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in one loop, alternating, timed separately: the two share the machine's
// state at every moment, which separate benchmarks on a busy machine do not.
// Counters: layer and bare milliseconds per run, and the layer's extra cost in
// percent of the bare run.
void BM_PairedLayerVsBare(benchmark::State& state) {
  cv::setNumThreads(1);
  LayerNet layer;
  BareNet bare;

  using Clock = std::chrono::steady_clock;
  Clock::duration layerTime{}, bareTime{};
  bool layerFirst = true;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const auto t0 = Clock::now();
      if (layerFirst == (k == 0)) {
        layer.run();
        layerTime += Clock::now() - t0;
      } else {
        bare.run();
        bareTime += Clock::now() - t0;
      }
    }
    layerFirst = !layerFirst;
  }
  const double n = static_cast<double>(state.iterations());
  const double layerMs = std::chrono::duration<double, std::milli>(layerTime).count() / n;
  const double bareMs = std::chrono::duration<double, std::milli>(bareTime).count() / n;
  state.counters["layer_ms"] = layerMs;
  state.counters["bare_ms"] = bareMs;
  state.counters["overhead_pct"] = 100.0 * (layerMs - bareMs) / bareMs;
}
BENCHMARK(BM_PairedLayerVsBare)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- creation cost by model size ----

// A detector-like model of about `megabytes` MB of weights: a small convolutional trunk on the
// 384 x 288 input, then a head of 1 x 1 convolutions (512 or 1024 channels) on the pooled features
// that holds the weights. OpenCV imports convolution weights alike whatever the map they run on,
// and the head keeps every forward short.
std::string sizedModelBytes(int megabytes) {
  const int channels = megabytes < 4 ? 512 : 1024;
  qztest::OnnxBuilder b;
  b.input("data", onnx::TensorProto::FLOAT, {1, 3, kHeight, kWidth});
  std::string x = "data";
  int in = 3;
  double weights = 0;
  const auto conv = [&](int out, int side, int stride) {
    const std::string w = "w" + std::to_string(out) + "_" + x;
    const size_t count = size_t(out) * in * side * side;
    b.initializer(w, {out, in, side, side}, randomValues(count, static_cast<uint32_t>(count)));
    auto* node = b.node("Conv", {x, w}, {"c_" + x});
    qztest::OnnxBuilder::attr(node, "kernel_shape", std::vector<int64_t>{side, side});
    qztest::OnnxBuilder::attr(node, "strides", std::vector<int64_t>{stride, stride});
    b.node("Relu", {"c_" + x}, {"r_" + x});
    x = "r_" + x;
    in = out;
    weights += 4.0 * static_cast<double>(count);
  };
  conv(16, 3, 2);
  conv(32, 3, 2);
  b.node("GlobalAveragePool", {x}, {"pooled"});
  x = "pooled";
  while (weights < megabytes * 1e6) conv(channels, 1, 1);
  b.output(x);
  return b.bytes();
}

// Creation of a network of 1, 20 or 100 MB of weights (the arg) through the platform layer
// against OpenCV alone. In one loop, alternating, so that all share the machine's state: OpenCV's
// bare readNetFromONNX of the same bytes (import_ms) and of the file (import_file_ms), the import
// of the bytes and one forward (import_forward_ms),
// and a creation of bytes checked and tried before (cached_ms, reading the model from its file,
// hashing, importing). A first creation (first_ms: the checks, the trial in its helper, the
// import) runs once every fourth iteration, with the trial's verdicts forgotten.
//
//   build/bench/qz_net_backend_bench --benchmark_filter=BM_CreateBySize
void BM_CreateBySize(benchmark::State& state) {
  const int megabytes = static_cast<int>(state.range(0));
  const std::string bytes = sizedModelBytes(megabytes);
  qztest::TempDir dir;
  const std::string path = dir.file("net0_0.qzd");
  qztest::writeFile(path, bytes);
  const int dims[] = {1, 3, kHeight, kWidth};
  const cv::Mat blob(4, dims, CV_32F, cv::Scalar(0.5f));
  const auto create = [&] {
    auto net = qz::BackendManager::getInstance().getBackend(0)->createNetBackend(0, 0);
    net->load(path, {}, {}, "", "");
  };
  using Clock = std::chrono::steady_clock;
  const auto timed = [](Clock::duration& sum, const auto& f) {
    const auto t0 = Clock::now();
    f();
    sum += Clock::now() - t0;
  };
  Clock::duration import{}, importFile{}, importForward{}, cached{}, first{};
  int firsts = 0;
  create();
  for (auto _ : state) {
    timed(import, [&] { cv::dnn::readNetFromONNX(bytes.data(), bytes.size()); });
    timed(cached, create);
    timed(importFile, [&] { cv::dnn::readNetFromONNX(path); });
    timed(importForward, [&] {
      cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
      net.setInput(blob);
      benchmark::DoNotOptimize(net.forward());
    });
    if (state.iterations() % 4 == 0) {
      qz::clearTrialCacheForTests();
      timed(first, create);
      ++firsts;
    }
  }
  const auto ms = [](Clock::duration d, double n) {
    return std::chrono::duration<double, std::milli>(d).count() / std::max(n, 1.0);
  };
  const double n = static_cast<double>(state.iterations());
  state.counters["model_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["import_ms"] = ms(import, n);
  state.counters["import_file_ms"] = ms(importFile, n);
  state.counters["import_forward_ms"] = ms(importForward, n);
  state.counters["cached_ms"] = ms(cached, n);
  state.counters["first_ms"] = ms(first, firsts);
  state.counters["cached_per_import"] = ms(cached, n) / ms(import, n);
  state.counters["cached_per_import_file"] = ms(cached, n) / ms(importFile, n);
}
BENCHMARK(BM_CreateBySize)
    ->Arg(1)
    ->Arg(20)
    ->Arg(100)
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
