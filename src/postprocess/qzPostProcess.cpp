#include "postprocess/qzPostProcess.h"

bool postProcessByCountry(const QZ_LPR_EngineParams&, QZ_LPR_LPInfoEx&, const QzCountryRules&,
                          int32_t) {
  return true;
}
