// The default parameter block of an engine.
#ifndef QZ_ENGINE_QZDEFAULTPARAMS_H_
#define QZ_ENGINE_QZDEFAULTPARAMS_H_

#include <cstdint>
#include <string>

#include "qz_lpr.h"

// Directory of the running executable, as the platform's path services give it; "." when they
// cannot tell.
std::string getExeDirectory();

// Writes every member of *params with the defaults: video 0 x 0 in pixel format 2; ROI off over
// {0, 0, 100, 100}; processing mode 1; common {0, 100, 5, 10}; no ignore rectangle; location
// text 0 "NA" and every other location byte 0; configuration all 0; performance
// {-1, 0, 0, 0, 0, 1, 0}; extraPath all 0; dataDir = exeDirectory with its terminator.
// Returns 0, or -11 when exeDirectory is empty or does not fit (4,096 bytes or more), in which
// case dataDir is all zero and everything else is still written. params must not be null.
int32_t fillDefaultParams(QZ_LPR_EngineParams* params, const std::string& exeDirectory);

// fillDefaultParams with the executable's directory; -2 (nothing written) for a null block.
int32_t getDefaultParams(QZ_LPR_EngineParams* params);

#endif  // QZ_ENGINE_QZDEFAULTPARAMS_H_
