// Model file names and the detector configuration.
//
// Every network lives in a file of the data directory named "net" + a decimal number
// + "_" + a second decimal number + an optional suffix + an extension naming the
// network family:
//   ".qzd"  plate detector                  ".qzcd" box fine-tune network
//   ".qzc"  country classifier              ".qzs"  region classifier
//   ".qzcs" country and region classifier   ".qzt"  plate-type recognizer
//   ".qztc" multi-feature recognizer        ".qzr"  OCR networks
// Numbers are written in base 10 with a leading "-" when negative. The names are
// bare: the loader joins them to the data directory. The first number is the
// country of the profile's rules and the second the backend kind of its settings
// (the box fine-tune network is named by a group tag of countries instead).
//
// All functions are pure and may run on any thread; none fails except by running
// out of memory. A type or kinds value outside the tables gives the empty detector
// name, a classifier name without extension, or a name without suffix: the loader
// then reports the missing file.
#ifndef QZ_COUNTRIES_QZMODELFILES_H_
#define QZ_COUNTRIES_QZMODELFILES_H_

#include <cstdint>
#include <string>

#include "countries/qzEngineSettings.h"
#include "countries/qzProcessingParams.h"

// The detector configuration, a plain value the detector copies what it keeps from.
struct QzLPDConfig {
  int32_t country = 0;
  uint32_t kinds = 0;  // the matched detector kinds bit set, unchanged (not one kind)
  int32_t minPlateHeight = 0;
  float coverageThreshold = 0.0f;
  float groupThreshold = 0.0f;
  float groupEps = 0.0f;
  int32_t procMode = -1;  // processing device kind -1..2
  int32_t backend = 0;    // engine backend kind
  int32_t deviceId = 0;
  int32_t optLevel = 0;
  int32_t speedTradeoff = 0;      // the detector's input-size index 0..3
  int32_t finetuneBBox = 0;       // 1: also load boxModelFile
  std::string detectorModelFile;  // empty unless kinds holds exactly one detector bit
  std::string boxModelFile;       // always formed, whether or not finetuneBBox is set
};

// Fills every field of `config` and returns it: country and device id from the
// arguments; kinds and the four tuning values from params.detector; procMode,
// backend, optLevel, speedTradeoff and finetuneBBox (1 for any set flag) from the
// settings; detectorModelFile = detectorModelFileName(country, backend,
// params.detector.kinds); boxModelFile = "net" + countryBoxTag(country) + "_" +
// backend + ".qzcd".
QzLPDConfig& makeLPDConfig(QzLPDConfig& config, const QzProcessingParams& params,
                           const QzEngineSettings& settings, int32_t country, int32_t deviceId);

// The tag of the country's group of box fine-tune networks: "BOX25", "BOX3",
// "BOX28", "BOX32" or "BOX30" (every id outside 2..58 included).
const char* countryBoxTag(int32_t country);

// "net<country>_<backend>.qzd" when kinds is exactly 4, 8, 16 or 32, else "".
std::string detectorModelFileName(int32_t country, int32_t backend, uint32_t kinds);

// "net<first>_<second>" + suffix + extension by type: 11, 12 "_0", "_1" + ".qzc";
// 13, 14 "_0", "_1" + ".qzs"; 15, 16 "_0", "_1" + ".qzcs"; any other type neither.
std::string classifierModelFileName(int32_t first, int32_t second, int32_t type);

// "net<first>_<second>" + "_0" (type 2) or "_1" (type 3) or nothing + ".qzt".
std::string textModelFileName(int32_t first, int32_t second, int32_t type);

// As textModelFileName with the extension ".qztc".
std::string textClassModelFileName(int32_t first, int32_t second, int32_t type);

// "net<first>_<second>" + suffix + ".qzr": types 2..5 "_0".."_3"; 6..9
// "_0_adv".."_3_adv"; 21..24 "_0_p7".."_3_p7"; any other type no suffix.
std::string ocrModelFileName(int32_t first, int32_t second, int32_t type);

#endif  // QZ_COUNTRIES_QZMODELFILES_H_
