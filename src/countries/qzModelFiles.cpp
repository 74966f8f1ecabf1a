/*
 * Builds model file names from number pairs and fills the detector configuration that carries two
 * of them. The name functions start from baseName, and where a type selects a variant they
 * subtract the first type of its range to get the index suffix. makeLPDConfig joins the rule
 * group's tuning values with the engine settings, then derives the detector and box file names
 * from the same country and backend. Nothing here opens a file or reports an error, and the tables
 * are constant.
 */
#include "countries/qzModelFiles.h"

#include <algorithm>
#include <initializer_list>

namespace {

// Countries that share a box fine-tune network; every other id uses "BOX30".
struct QzBoxTagGroup {
  const char* tag;
  // A view that owns no elements. The arrays behind it live as long as kBoxTagGroups because they
  // are written directly in that table's initializer; a list built elsewhere from a temporary
  // would dangle.
  std::initializer_list<int32_t> countries;
};

// No id appears in two groups, so the order of the rows does not affect the result. Ids such as 1,
// 5 and 30 are absent and take the default tag.
const QzBoxTagGroup kBoxTagGroups[] = {
    {"BOX25", {2, 6, 8, 9, 15, 21, 25}},
    {"BOX3", {3, 13, 14, 17, 27, 31, 37, 39, 42, 43, 44, 46, 48, 49, 50, 55, 56, 57, 58}},
    {"BOX28", {7, 10, 11, 12, 16, 20, 26, 28, 33, 35, 36, 40, 41, 45, 47, 51, 52}},
    {"BOX32", {32}},
};
constexpr const char* kDefaultBoxTag = "BOX30";

std::string baseName(int32_t first, int32_t second) {
  return "net" + std::to_string(first) + "_" + std::to_string(second);
}

// "_0".."_3" for index 0..3.
std::string indexSuffix(int32_t index) { return "_" + std::to_string(index); }

}  // namespace

const char* countryBoxTag(int32_t country) {
  for (const QzBoxTagGroup& group : kBoxTagGroups) {
    if (std::find(group.countries.begin(), group.countries.end(), country) !=
        group.countries.end()) {
      return group.tag;
    }
  }
  return kDefaultBoxTag;
}

std::string detectorModelFileName(int32_t country, int32_t backend, uint32_t kinds) {
  // Compares whole values instead of testing bits, so 12, which is 4 and 8 together, gives the
  // empty name.
  if (kinds != 4 && kinds != 8 && kinds != 16 && kinds != 32) return std::string();
  return baseName(country, backend) + ".qzd";
}

std::string classifierModelFileName(int32_t first, int32_t second, int32_t type) {
  std::string name = baseName(first, second);
  // Leaves before the arithmetic below, which holds only for types 11 to 16.
  if (type < 11 || type > 16) return name;
  // The types come in pairs, so the remainder picks the variant: 13 gives 2 % 2 = 0 and 16 gives 5
  // % 2 = 1.
  name += indexSuffix((type - 11) % 2);
  if (type <= 12) return name + ".qzc";
  if (type <= 14) return name + ".qzs";
  return name + ".qzcs";
}

std::string textModelFileName(int32_t first, int32_t second, int32_t type) {
  std::string name = baseName(first, second);
  if (type == 2 || type == 3) name += indexSuffix(type - 2);
  return name + ".qzt";
}

std::string textClassModelFileName(int32_t first, int32_t second, int32_t type) {
  std::string name = baseName(first, second);
  if (type == 2 || type == 3) name += indexSuffix(type - 2);
  return name + ".qztc";
}

// The ranges are disjoint and each is rebased to 0: type 4 ends in "_2.qzr", type 8 in
// "_2_adv.qzr" and type 23 in "_2_p7.qzr".
std::string ocrModelFileName(int32_t first, int32_t second, int32_t type) {
  std::string name = baseName(first, second);
  if (type >= 2 && type <= 5) {
    name += indexSuffix(type - 2);
  } else if (type >= 6 && type <= 9) {
    name += indexSuffix(type - 6) + "_adv";
  } else if (type >= 21 && type <= 24) {
    name += indexSuffix(type - 21) + "_p7";
  }
  return name + ".qzr";
}

QzLPDConfig& makeLPDConfig(QzLPDConfig& config, const QzProcessingParams& params,
                           const QzEngineSettings& settings, int32_t country, int32_t deviceId) {
  config.country = country;
  config.kinds = params.detector.kinds;
  config.minPlateHeight = params.detector.minPlateHeight;
  config.coverageThreshold = params.detector.coverageThreshold;
  config.groupThreshold = params.detector.groupThreshold;
  config.groupEps = params.detector.groupEps;
  config.procMode = settings.procMode;
  config.backend = settings.backend;
  config.deviceId = deviceId;
  config.optLevel = settings.optLevel;
  config.speedTradeoff = settings.speedTradeoff;
  config.finetuneBBox = settings.finetuneBBox ? 1 : 0;
  // The detector file follows the parameters' kinds as they stand: a set naming
  // several detectors has no single file and leaves the name empty.
  config.detectorModelFile =
      detectorModelFileName(country, settings.backend, params.detector.kinds);
  // The leading std::string makes the first + a concatenation; two plain character pointers could
  // not be added.
  config.boxModelFile = std::string("net") + countryBoxTag(country) + "_" +
                        std::to_string(settings.backend) + ".qzcd";
  return config;
}
