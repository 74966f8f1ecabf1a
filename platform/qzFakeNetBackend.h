// A scriptable INetBackend for tests of the components that own networks.
//
// A FakeNetScript says what every network made from it reports (names, layouts,
// input format), what run writes (a callback; by default zero-filled outputs
// shaped like the output layouts with the batch of input 0), which calls fail,
// and keeps a log of the calls made, so a test can register a backend under any
// id and then check what the engine asked of it:
//
//   auto script = std::make_shared<qz::FakeNetScript>();
//   script->inputNames = {"data"};
//   script->inputLayouts = {qz::TensorLayout(qz::TensorDataType::kF32,
//                                            qz::TensorFormat::kNCHW, {1, 3, 32, 64})};
//   script->outputNames = {"fc1_2"};
//   script->outputLayouts = {qz::TensorLayout(qz::TensorDataType::kF32,
//                                             qz::TensorFormat::kNCHW, {1, 10})};
//   qz::ScopedBackend backend(6, script);   // id 6 present for this scope
//   ... run the component ...
//   EXPECT_THAT(script->log, testing::Contains("setOption 2 0"));
//
// Log lines: "create <type> <deviceId>", "setOption <id> <value>",
// "load <path>|<variant>|<extraPath>", "run <n inputs> <batch of input 0>",
// "destroy". The library itself never uses this file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qzBackend.h"

namespace qz {

struct FakeNetScript {
  std::vector<std::string> inputNames;
  std::vector<std::string> outputNames;
  std::vector<TensorLayout> inputLayouts;
  std::vector<TensorLayout> outputLayouts;
  int32_t inputFormat = 0;  // answer of query(kQueryInputFormat)
  // Fills the outputs; null: zero-filled outputs shaped like outputLayouts with
  // dimension 0 set to the batch of input 0.
  std::function<void(const std::vector<Tensor>& inputs, std::vector<Tensor>& outputs)> onRun;

  bool failCreate = false;  // createNetBackend returns null
  std::string failLoad;     // non-empty: load throws qz::Exception with this message
  std::string failRun;      // non-empty: run throws qz::Exception with this message
  // load keeps the caller's names when given, else reports the script's names.
  bool echoRequestedNames = false;

  std::vector<std::string> log;
  std::vector<NetInputFeed> feeds;  // every setInputFeed, in order
  std::vector<Tensor> lastInputs;   // deep copies of the inputs of the last run
  int liveNetworks = 0;            // networks created and not yet destroyed
};

class FakeNetBackend : public INetBackend {
 public:
  explicit FakeNetBackend(std::shared_ptr<FakeNetScript> script);
  ~FakeNetBackend() override;
  void load(const std::string& path, const std::vector<std::string>& inputNames,
            const std::vector<std::string>& outputNames, const std::string& variant,
            const std::string& extraPath) override;
  std::vector<std::string> getInputNames() const override;
  std::vector<std::string> getOutputNames() const override;
  TensorLayout getInputLayout(size_t index) const override;
  TensorLayout getOutputLayout(size_t index) const override;
  void run(const std::vector<Tensor>& inputs, std::vector<Tensor>& outputs) override;
  void setOption(int32_t option, int32_t value) override;
  int32_t query(int32_t what) const override;
  void setInputFeed(const NetInputFeed& feed) override;

 private:
  std::shared_ptr<FakeNetScript> script_;
  std::vector<std::string> inputNames_;
  std::vector<std::string> outputNames_;
};

class FakeBackendInstance : public BackendInstance {
 public:
  FakeBackendInstance(BackendId id, std::shared_ptr<FakeNetScript> script);
  BackendId id() const override { return id_; }
  using BackendInstance::createNetBackend;
  std::unique_ptr<INetBackend> createNetBackend(DeviceType type, int32_t deviceId) override;

 private:
  BackendId id_;
  std::shared_ptr<FakeNetScript> script_;
};

// Registers a FakeBackendInstance under `id` for the lifetime of the object and
// restores what was there before (absent, or the previous instance) afterwards.
class ScopedBackend {
 public:
  ScopedBackend(BackendId id, std::shared_ptr<FakeNetScript> script);
  ~ScopedBackend();
  ScopedBackend(const ScopedBackend&) = delete;
  ScopedBackend& operator=(const ScopedBackend&) = delete;

 private:
  BackendId id_;
  std::shared_ptr<BackendInstance> previous_;
};

}  // namespace qz
