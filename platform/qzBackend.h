// Network backends: the process-wide BackendManager, backend instances and the
// network interface INetBackend.
//
// Backend id 0 runs ONNX models on the processor (OpenCV's dnn module); it is the
// only backend present. Every other id is absent unless a test registers an
// instance under it (registerBackend / removeBackend, a seam for tests; the
// shared library does not export it).
//
// Thread safety: the manager's methods may be called from any thread. A network
// (INetBackend) is used by one thread at a time; distinct networks are independent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/qzTensor.h"

namespace qz {

using BackendId = int32_t;

// Option identifiers accepted by INetBackend::setOption. The processor backend
// accepts both and changes nothing: OpenCV's thread pool is process-wide.
enum NetOption : int32_t {
  kOptionPrecision = 1,
  kOptionThreads = 2,
};
// Query identifiers of INetBackend::query.
enum NetQuery : int32_t {
  kQueryInputCount = 1,
  kQueryOutputCount = 2,
  kQueryInputFormat = 3,  // 0: channel-first input, 1: channel-last input
};

// The most images of one run the engine's readers ask the backend to check: a longer batch runs
// in parts of at most this many.
inline constexpr int32_t kMaxNetBatch = 16;

// What a caller feeds a network's image input (its first bound input, when it has four axes),
// told before load: the model is checked, and its tensors budgeted, at each size listed (and at
// the declared one when the model declares every axis but the batch; a symbolic side is never
// counted as 1), with batches of 1 and maxBatch images; a run takes only those sizes, and a batch
// above maxBatch runs in parts (onnx/qzOnnxLayers.h).
struct NetInputSize {
  int32_t width = 0;
  int32_t height = 0;
};
// The values the caller writes into the image input after its preprocessing: the lowest and the
// highest, and whether they are whole numbers. The model trial feeds that range (its two ends,
// constant images and ramps between them), so that a model that fails only on what the engine feeds
// fails at creation.
struct NetInputValues {
  float lowest = 0.0f;
  float highest = 255.0f;
  bool integral = true;
};
struct NetInputFeed {
  std::vector<NetInputSize> sizes;  // the image sides fed; none: only the declared ones
  int32_t channels = 0;             // fed where the model leaves the channel axis symbolic (0: 1)
  int32_t maxBatch = 1;             // the most images of one run
  // The values fed when the model declares the image input of 32-bit floats; an input of any
  // other element type is fed the 8-bit pixels, 0..255.
  NetInputValues floatValues;
  // The caller feeds the image input alone, as every role of the engine does: a model with any
  // other input that is not also an initializer is refused at load, naming that input. false:
  // every bound input is fed (a model input that is not bound is refused the same way).
  bool imageOnly = true;
};

// One loaded network. Created by BackendInstance::createNetBackend; the owner
// deletes it through the virtual destructor. All failures throw qz::Exception
// (or an exception of the library underneath).
class INetBackend {
 public:
  virtual ~INetBackend();

  // Loads the model at `path`. `inputNames` / `outputNames` (either may be
  // empty: then every input / output in the model's order) select the tensors
  // bound by run. `variant` picks an entry of a model container (exact key, else
  // the key "", else qz::Exception). `extraPath` is a second search path: a
  // relative model path not found as given is looked up below it.
  virtual void load(const std::string& path, const std::vector<std::string>& inputNames,
                    const std::vector<std::string>& outputNames, const std::string& variant,
                    const std::string& extraPath) = 0;
  // Names of the loaded model's bound inputs / outputs, in binding order.
  virtual std::vector<std::string> getInputNames() const = 0;
  virtual std::vector<std::string> getOutputNames() const = 0;
  // Declared layout of input / output `index` (qz::Exception when out of range).
  virtual TensorLayout getInputLayout(size_t index) const = 0;
  virtual TensorLayout getOutputLayout(size_t index) const = 0;
  // Runs one batch: inputs[i] feeds input i (u8 or f32 data, any batch size);
  // outputs receives one tensor per output name in order (the vector is resized
  // when its length differs; each tensor is reshaped to the produced shape).
  virtual void run(const std::vector<Tensor>& inputs, std::vector<Tensor>& outputs) = 0;
  virtual void setOption(int32_t option, int32_t value) = 0;
  // Answers a NetQuery; -1 for an unknown query.
  virtual int32_t query(int32_t what) const = 0;
  // The sizes the caller will feed, for the next load (see NetInputFeed); a backend that needs no
  // such check ignores it. Before any call: the declared sizes, one image a run.
  virtual void setInputFeed(const NetInputFeed& feed);
};

// A backend able to create networks on its devices.
class BackendInstance {
 public:
  virtual ~BackendInstance();
  virtual BackendId id() const = 0;
  // A new network for the device, or null when the device type or id is not
  // served. Processor backend: device type -1 or 0 and device id 0 only.
  virtual std::unique_ptr<INetBackend> createNetBackend(DeviceType type, int32_t deviceId) = 0;
  std::unique_ptr<INetBackend> createNetBackend(int32_t type, int32_t deviceId) {
    return createNetBackend(static_cast<DeviceType>(type), deviceId);
  }
};

class BackendManager {
 public:
  static BackendManager& getInstance();

  bool hasBackend(BackendId id) const;
  // Throws qz::Exception(kStatusUnavailable, "This device isn't available.")
  // for an absent id.
  std::shared_ptr<BackendInstance> getBackend(BackendId id) const;

  // Test seam: make `id` present with the given instance (replacing any), or
  // absent. removeBackend(0) removes the processor backend until re-registered.
  void registerBackend(BackendId id, std::shared_ptr<BackendInstance> instance);
  void removeBackend(BackendId id);
  // Test seam: back to the initial state (only id 0, the processor backend).
  void resetBackends();

 private:
  BackendManager();
  mutable std::mutex mutex_;
  std::map<BackendId, std::shared_ptr<BackendInstance>> backends_;
};

}  // namespace qz
