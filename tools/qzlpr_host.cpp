// Host program: prints the engine's version.
#include <cstdio>

#include "qz_lpr.h"

int main() {
  char version[16];
  if (QZ_LPR_GetVersion(version) != 0) return 1;
  std::printf("{\"version\":\"%s\"}\n", version);
  return 0;
}
