// The processor backend (id 0): ONNX models run by OpenCV's dnn module.
// Internal to the platform layer; reach it through qz::BackendManager.
#pragma once

#include <memory>

#include "platform/qzBackend.h"

namespace qz {

// The backend instance registered under id 0.
std::shared_ptr<BackendInstance> makeOnnxBackendInstance();

}  // namespace qz
