// The exported C functions.
#include <cstring>

#include "qz_lpr.h"

int32_t QZ_LPR_GetVersion(char* version) {
  if (version == nullptr) return -2;
  std::memcpy(version, "LPR_v2026.06.11", 16);
  return 0;
}
