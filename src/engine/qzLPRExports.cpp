// The exported C functions: a thin shim over the engine. Each export checks its arguments, calls
// one core function and returns its status, inside qzExportBarrier so that no exception leaves
// the library. An engine handle is the engine object's address: unwrap it with
// reinterpret_cast<QzLPREngine*>(handle).
#include <cstring>

#include "engine/qzDefaultParams.h"
#include "engine/qzExportBarrier.h"
#include "qz_lpr.h"

namespace {
constexpr char kVersion[QZ_LPR_VERSION_SIZE] = "LPR_v2026.06.11";
static_assert(sizeof(kVersion) == QZ_LPR_VERSION_SIZE, "version text and its NUL");
}  // namespace

int32_t QZ_LPR_GetDefaultParams(QZ_LPR_EngineParams* params) {
  if (params == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] { return getDefaultParams(params); });
}

int32_t QZ_LPR_GetVersion(char* version) {
  if (version == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  std::memcpy(version, kVersion, sizeof(kVersion));
  return QZ_LPR_OK;
}
