// A processor backend wrapper for benchmarks: every network it creates adds the duration of each
// run to a counter, so that a benchmark can tell the network's time from the engine's own.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/qzBackend.h"

namespace qzbench {

// Forwards to a real network and adds the duration of every run to `runSeconds`; with
// `firstInput`, keeps a copy of the first input tensor it is given (outside the timed part).
class TimedNet : public qz::INetBackend {
 public:
  TimedNet(std::unique_ptr<qz::INetBackend> inner, double* runSeconds,
           qz::Tensor* firstInput = nullptr)
      : inner_(std::move(inner)), runSeconds_(runSeconds), firstInput_(firstInput) {}
  void load(const std::string& path, const std::vector<std::string>& in,
            const std::vector<std::string>& out, const std::string& variant,
            const std::string& extraPath) override {
    inner_->load(path, in, out, variant, extraPath);
  }
  std::vector<std::string> getInputNames() const override { return inner_->getInputNames(); }
  std::vector<std::string> getOutputNames() const override { return inner_->getOutputNames(); }
  qz::TensorLayout getInputLayout(size_t i) const override { return inner_->getInputLayout(i); }
  qz::TensorLayout getOutputLayout(size_t i) const override { return inner_->getOutputLayout(i); }
  void run(const std::vector<qz::Tensor>& in, std::vector<qz::Tensor>& out) override {
    if (firstInput_ != nullptr && !firstInput_->initialized() && !in.empty())
      *firstInput_ = in[0].clone();
    const auto start = std::chrono::steady_clock::now();
    inner_->run(in, out);
    *runSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  void setOption(int32_t option, int32_t value) override { inner_->setOption(option, value); }
  int32_t query(int32_t what) const override { return inner_->query(what); }
  void setInputFeed(const qz::NetInputFeed& feed) override { inner_->setInputFeed(feed); }

 private:
  std::unique_ptr<qz::INetBackend> inner_;
  double* runSeconds_;
  qz::Tensor* firstInput_;
};

class TimedInstance : public qz::BackendInstance {
 public:
  TimedInstance(std::shared_ptr<qz::BackendInstance> inner, double* runSeconds,
                qz::Tensor* firstInput = nullptr)
      : inner_(std::move(inner)), runSeconds_(runSeconds), firstInput_(firstInput) {}
  qz::BackendId id() const override { return inner_->id(); }
  using qz::BackendInstance::createNetBackend;
  std::unique_ptr<qz::INetBackend> createNetBackend(qz::DeviceType type, int32_t device) override {
    auto net = inner_->createNetBackend(type, device);
    return net ? std::make_unique<TimedNet>(std::move(net), runSeconds_, firstInput_) : nullptr;
  }

 private:
  std::shared_ptr<qz::BackendInstance> inner_;
  double* runSeconds_;
  qz::Tensor* firstInput_;
};

}  // namespace qzbench
