// The processor backend (id 0): ONNX models run by OpenCV's dnn module.
// Internal to the platform layer; reach it through qz::BackendManager.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/qzBackend.h"

namespace qz {

// The backend instance registered under id 0.
std::shared_ptr<BackendInstance> makeOnnxBackendInstance();

// Test seam (not exported): switches the layer check (qzOnnxLayers.h) off, so that tests see the
// model trial refuse what the check would have refused first. The form check stays on.
void setOnnxLayerRulesForTests(bool on);
// Test seam (not exported): how many times a load parsed, checked and tried a model so far (a load
// of bytes checked and tried before with the same feed and names does none of it).
int64_t onnxModelChecksRun();

}  // namespace qz
