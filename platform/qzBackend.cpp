// The backend manager.
#include "platform/qzBackend.h"

#include "platform/qzException.h"
#include "platform/qzOnnxBackend.h"

namespace qz {

INetBackend::~INetBackend() = default;

void INetBackend::setInputFeed(const NetInputFeed&) {}

BackendInstance::~BackendInstance() = default;

BackendManager& BackendManager::getInstance() {
  // Constructed on the first call, and C++ lets just one thread do it, so id 0 is registered
  // before a caller sees the manager.
  static BackendManager manager;
  return manager;
}

BackendManager::BackendManager() { backends_[0] = makeOnnxBackendInstance(); }

bool BackendManager::hasBackend(BackendId id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return backends_.count(id) != 0;
}

std::shared_ptr<BackendInstance> BackendManager::getBackend(BackendId id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = backends_.find(id);
  if (it == backends_.end()) throw Exception(kStatusUnavailable, "This device isn't available.");
  // The shared pointer is copied under the lock, so the caller's instance outlives a later
  // removeBackend or resetBackends.
  return it->second;
}

void BackendManager::registerBackend(BackendId id, std::shared_ptr<BackendInstance> instance) {
  if (!instance) throw Exception(kStatusBadArgument, "A backend instance must not be null.");
  std::lock_guard<std::mutex> lock(mutex_);
  backends_[id] = std::move(instance);
}

void BackendManager::removeBackend(BackendId id) {
  std::lock_guard<std::mutex> lock(mutex_);
  backends_.erase(id);
}

void BackendManager::resetBackends() {
  // Built before the lock is taken: if creation throws, the current backends stay as they were,
  // and other threads don't wait for it.
  auto onnx = makeOnnxBackendInstance();
  std::lock_guard<std::mutex> lock(mutex_);
  backends_.clear();
  backends_[0] = std::move(onnx);
}

}  // namespace qz
