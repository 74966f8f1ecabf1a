// The scriptable network backend for tests.
#include "platform/qzFakeNetBackend.h"

#include <algorithm>
#include <string>

#include "platform/qzException.h"

namespace qz {

// Reads go through the member because the parameter has been moved from. The script's names are
// copied here, so a network reports them before load is called.
FakeNetBackend::FakeNetBackend(std::shared_ptr<FakeNetScript> script) : script_(std::move(script)) {
  ++script_->liveNetworks;
  inputNames_ = script_->inputNames;
  outputNames_ = script_->outputNames;
}

// The shared script outlives the network as long as the test holds it, so the count and the log
// can still be read after destruction.
FakeNetBackend::~FakeNetBackend() {
  --script_->liveNetworks;
  script_->log.push_back("destroy");
}

void FakeNetBackend::load(const std::string& path, const std::vector<std::string>& inputNames,
                          const std::vector<std::string>& outputNames, const std::string& variant,
                          const std::string& extraPath) {
  // Logged before the failure check, so a load that throws still leaves its line.
  script_->log.push_back("load " + path + "|" + variant + "|" + extraPath);
  if (!script_->failLoad.empty()) throw Exception(kStatusBadModel, script_->failLoad);
  // Inputs and outputs are chosen separately: with echo on and just input names given, inputs take
  // the caller's names and outputs the script's.
  inputNames_ =
      script_->echoRequestedNames && !inputNames.empty() ? inputNames : script_->inputNames;
  outputNames_ =
      script_->echoRequestedNames && !outputNames.empty() ? outputNames : script_->outputNames;
}

std::vector<std::string> FakeNetBackend::getInputNames() const { return inputNames_; }
std::vector<std::string> FakeNetBackend::getOutputNames() const { return outputNames_; }

TensorLayout FakeNetBackend::getInputLayout(size_t index) const {
  // The bound is the number of layouts, not of names: two names with one layout still throw for
  // index 1.
  if (index >= script_->inputLayouts.size())
    throw Exception(kStatusBadArgument, "Input index out of range.");
  return script_->inputLayouts[index];
}

TensorLayout FakeNetBackend::getOutputLayout(size_t index) const {
  if (index >= script_->outputLayouts.size())
    throw Exception(kStatusBadArgument, "Output index out of range.");
  return script_->outputLayouts[index];
}

void FakeNetBackend::run(const std::vector<Tensor>& inputs, std::vector<Tensor>& outputs) {
  // An empty input list or an input without axes counts as batch 0, which also keeps dimSize(0)
  // from being asked of a missing axis.
  const size_t batch =
      !inputs.empty() && inputs[0].layout().size().axisCount() > 0 ? inputs[0].dimSize(0) : 0;
  script_->log.push_back("run " + std::to_string(inputs.size()) + " " + std::to_string(batch));
  script_->lastInputs.clear();
  for (const Tensor& t : inputs) script_->lastInputs.push_back(t.clone());
  // Thrown after the log line and the input copies, so a test can inspect what a failed run was
  // given.
  if (!script_->failRun.empty()) throw Exception(kStatusError, script_->failRun);
  // The callback has full charge of outputs: neither the resize nor the zero fill below happens
  // for it.
  if (script_->onRun) {
    script_->onRun(inputs, outputs);
    return;
  }
  outputs.resize(script_->outputLayouts.size());
  for (size_t i = 0; i < outputs.size(); ++i) {
    const TensorLayout& l = script_->outputLayouts[i];
    TensorSize size = l.size();
    // A scripted {1, 10} run with batch 4 gives {4, 10}; batch 0 keeps the scripted dimension.
    if (size.axisCount() > 0 && batch > 0) size[0] = batch;
    outputs[i].reuse(TensorLayout(l.dataType(), l.format(), size, l.channelOrder()));
    std::fill_n(outputs[i].data(), outputs[i].layout().byteSpan(), uint8_t{0});
  }
}

void FakeNetBackend::setOption(int32_t option, int32_t value) {
  script_->log.push_back("setOption " + std::to_string(option) + " " + std::to_string(value));
}

void FakeNetBackend::setInputFeed(const NetInputFeed& feed) { script_->feeds.push_back(feed); }

// Counts come from the current names, so they follow what load chose; an unknown query answers -1
// instead of throwing.
int32_t FakeNetBackend::query(int32_t what) const {
  switch (what) {
    case kQueryInputCount:
      return static_cast<int32_t>(inputNames_.size());
    case kQueryOutputCount:
      return static_cast<int32_t>(outputNames_.size());
    case kQueryInputFormat:
      return script_->inputFormat;
    default:
      return -1;
  }
}

FakeBackendInstance::FakeBackendInstance(BackendId id, std::shared_ptr<FakeNetScript> script)
    : id_(id), script_(std::move(script)) {}

std::unique_ptr<INetBackend> FakeBackendInstance::createNetBackend(DeviceType type,
                                                                   int32_t deviceId) {
  script_->log.push_back("create " + std::to_string(static_cast<int>(type)) + " " +
                         std::to_string(deviceId));
  if (script_->failCreate) return nullptr;
  // Networks made here share one script, so their log lines interleave in call order.
  return std::make_unique<FakeNetBackend>(script_);
}

ScopedBackend::ScopedBackend(BackendId id, std::shared_ptr<FakeNetScript> script) : id_(id) {
  BackendManager& m = BackendManager::getInstance();
  // Saved before registering, since afterwards the lookup would find the fake itself. Nested
  // scopes on one id must therefore end in reverse order.
  if (m.hasBackend(id)) previous_ = m.getBackend(id);
  m.registerBackend(id, std::make_shared<FakeBackendInstance>(id, std::move(script)));
}

ScopedBackend::~ScopedBackend() {
  BackendManager& m = BackendManager::getInstance();
  if (previous_)
    m.registerBackend(id_, previous_);
  else
    m.removeBackend(id_);
}

}  // namespace qz
