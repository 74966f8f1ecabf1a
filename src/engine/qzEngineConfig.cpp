/*
 * Turns the engine.config JSON file of the data directory into the configuration and performance
 * groups of a parameter block. loadEngineConfig starts from the defaults, parseEngineConfig reads
 * the file within a size limit, parseEngineConfigText parses it, and checkMembers validates the
 * members and writes them over the defaults. The caller's block changes only after the country's
 * rules accept the combined settings, so a refused file leaves it as it was. A presence mask
 * records which members the file gave.
 */
#include "engine/qzEngineConfig.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "countries/qzCountryRegistry.h"
#include "engine/qzDefaultParams.h"
#include "engine/qzJsonStack.h"
#include "engine/qzLPREngine.h"

namespace {

// The exact texts accepted for "ProcMode", in the order they are tried.
const char* const kProcModeStrings[] = {"1", "0", "2", "-1"};
const char* const kBackendStrings[] = {"0", "1",  "2",  "3",  "4",  "5",  "6",
                                       "7", "10", "12", "14", "17", "18", "19"};

// checkMembers addresses these by position, v[0] to v[9], so a key added or moved here must be
// matched there.
constexpr const char* kStringKeys[] = {"SpeedTradeoff", "NumCores",      "Country",   "Profile",
                                       "ProcMode",      "DeviceId",      "Reserved1", "Backend",
                                       "OptLevel",      "FinetuneLPBBox"};

// The value of a string member, or "" when it is absent or not a string.
std::string getConfigString(const rapidjson::Value& object, const char* key) {
  const auto member = object.FindMember(key);
  // Since checkMembers takes an empty text as not given, a member written as a bare number, such
  // as "NumCores": 4, is passed over without an error; it has to be "4".
  if (member == object.MemberEnd() || !member->value.IsString()) return std::string();
  return std::string(member->value.GetString(), member->value.GetStringLength());
}

// The string items of the "Classify" array in order; empty when it is absent or not an array.
std::vector<std::string> getConfigStringArray(const rapidjson::Value& object) {
  std::vector<std::string> items;
  const auto member = object.FindMember("Classify");
  if (member == object.MemberEnd() || !member->value.IsArray()) return items;
  for (const auto& item : member->value.GetArray()) {
    // Items of other types are dropped silently: ["State", 5] gives just "State".
    if (item.IsString()) items.emplace_back(item.GetString(), item.GetStringLength());
  }
  return items;
}

// Reads a decimal integer the lenient way: blanks, sign, leading digits, rest ignored; no digits
// read as 0. False when the number does not fit in 32 bits.
bool readInteger(const std::string& text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // At most one sign is consumed; in "+-5" the second sign is no digit, so the result is 0. In the
  // same way "12ab" gives 12.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checked after every digit, so the 64-bit magnitude cannot overflow however long the text is.
    // The limit is one above the largest int32_t to let the digits of -2147483648 through.
    if (magnitude > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  // Here the sign is known: "-2147483648" passes, "2147483648" is refused. The output stays
  // untouched on failure.
  if (signedValue > std::numeric_limits<int32_t>::max() ||
      signedValue < std::numeric_limits<int32_t>::min()) {
    return false;
  }
  value = static_cast<int32_t>(signedValue);
  return true;
}

// The array length is deduced from the argument, so the lists above can grow without a separate
// count.
template <size_t N>
bool isOneOf(const std::string& text, const char* const (&choices)[N]) {
  for (const char* choice : choices) {
    if (text == choice) return true;
  }
  return false;
}

constexpr int32_t kBad = QZ_LPR_ERR_BAD_CONFIG;

// Members are written as they are checked, so a bad one leaves those before it already changed.
// The caller should pass working copies, as loadEngineConfig does.
int32_t checkMembers(const rapidjson::Value& root, QZ_LPR_Configuration& config,
                     QZ_LPR_PerformanceParams& perf, uint32_t& presence) {
  std::string v[sizeof(kStringKeys) / sizeof(kStringKeys[0])];
  for (size_t k = 0; k < sizeof(kStringKeys) / sizeof(kStringKeys[0]); ++k) {
    v[k] = getConfigString(root, kStringKeys[k]);
  }
  const std::vector<std::string> classify = getConfigStringArray(root);
  int32_t n = 0;

  if (!v[0].empty()) {  // SpeedTradeoff
    if (!readInteger(v[0], n) || n < 0 || n > 3) return kBad;
    perf.SpeedTradeoff = n;
    presence |= kCfgSpeedTradeoff;
  }
  if (!v[1].empty()) {  // NumCores
    if (!readInteger(v[1], n) || n < -1) return kBad;
    perf.NumCores = n;
    presence |= kCfgNumCores;
  }
  if (!v[2].empty()) {  // Country, by its registry code
    int32_t id = 0;
    if (findCountryId(v[2].c_str(), 1, &id) != QZ_LPR_OK) return kBad;
    // The lookup gets a C string that ends at the first NUL, so a valid code followed by a NUL and
    // more text would match without this comparison.
    if (std::strlen(v[2].c_str()) != v[2].size()) return kBad;  // a NUL inside the text
    config.country = id;
    presence |= kCfgCountry;
  }
  if (!v[3].empty()) {  // Profile
    if (v[3] != "0" && v[3] != "6" && v[3] != "9" && v[3] != "7") return kBad;
    // The four accepted texts are single digits, so the first character carries the whole value:
    // "9" gives 9.
    config.Profile = v[3][0] - '0';
    presence |= kCfgProfile;
  }
  if (!v[4].empty()) {  // ProcMode
    if (!isOneOf(v[4], kProcModeStrings)) return kBad;
    // The result can be ignored because the list has admitted only short, valid integers.
    readInteger(v[4], perf.ProcMode);
    presence |= kCfgProcMode;
  }
  if (!v[5].empty()) {  // DeviceId
    if (!readInteger(v[5], n) || n < 0) return kBad;
    perf.DeviceId = n;
    presence |= kCfgDeviceId;
  }
  if (!v[6].empty()) {  // Reserved1
    // The accepted values have a gap: 3 and 7 pass, 4 to 6 do not.
    if (!readInteger(v[6], n) || !((n >= 0 && n <= 3) || n == 7 || n == 8)) return kBad;
    config.Reserved1 = n;
    presence |= kCfgReserved1;
  }
  if (!v[7].empty()) {  // Backend
    if (!isOneOf(v[7], kBackendStrings)) return kBad;
    readInteger(v[7], perf.Backend);
    presence |= kCfgBackend;
  }
  if (!v[8].empty()) {  // OptLevel
    if (!readInteger(v[8], n) || (n != 0 && n != 1)) return kBad;
    perf.OptLevel = n;
    presence |= kCfgOptLevel;
  }
  if (!v[9].empty()) {  // FinetuneLPBBox
    if (v[9] != "0" && v[9] != "1") return kBad;
    config.FinetuneLPBBox = v[9][0] - '0';
    presence |= kCfgFinetune;
  }
  // An empty array counts as not given and sets no presence bit. The flags are only ever set here,
  // so features the list leaves out keep the values passed in.
  if (!classify.empty()) {
    for (const std::string& item : classify) {
      if (item == "Country")
        config.classifyCountry = 1;
      else if (item == "State")
        config.classifyState = 1;
      else if (item == "Type")
        config.classifyType = 1;
      else
        return kBad;
    }
    presence |= kCfgClassify;
  }
  return QZ_LPR_OK;
}

}  // namespace

int32_t parseEngineConfigText(const char* text, size_t size, QZ_LPR_Configuration& config,
                              QZ_LPR_PerformanceParams& perf, uint32_t& presence) {
  presence = 0;
  try {
    QzJsonDocument document;
    // Iterative parsing: a deeply nested file cannot exhaust the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text, size);
    // Broken JSON and well-formed JSON of the wrong shape give different codes: "{" ends here,
    // while "[]" reaches the next test and gives kBad.
    if (document.HasParseError()) return QZ_LPR_ERR_INVALID_ARG;
    if (!document.IsObject()) return kBad;
    return checkMembers(document, config, perf, presence);
  } catch (...) {
    return kBad;
  }
}

int32_t parseEngineConfig(const std::string& path, QZ_LPR_Configuration& config,
                          QZ_LPR_PerformanceParams& perf, uint32_t& presence) {
  presence = 0;
  try {
    // The pointer owns the handle, so every return below closes the file.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return kBad;
    struct stat info {};
    // Asks the open handle rather than the path, so type and size belong to the very file that is
    // read.
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return kBad;
    // The size is limited before it is used to allocate the buffer.
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > kQzMaxEngineConfigBytes) {
      return kBad;
    }
    std::vector<char> text(static_cast<size_t>(info.st_size));
    // A short read is refused, so a partly read file is never parsed.
    if (!text.empty() && std::fread(text.data(), 1, text.size(), file.get()) != text.size()) {
      return kBad;
    }
    return parseEngineConfigText(text.data(), text.size(), config, perf, presence);
  } catch (...) {
    return kBad;
  }
}

int32_t QzLPREngine::loadEngineConfig(const std::string& dataDir, QZ_LPR_EngineParams& block,
                                      uint32_t& mask) {
  auto defaults = std::make_unique<QZ_LPR_EngineParams>();
  const int32_t status = getDefaultParams(defaults.get());
  // The executable's directory matters even though only two groups are used here: if it does not
  // fit, the load fails with that status.
  if (status != QZ_LPR_OK) return status;
  QZ_LPR_Configuration config = defaults->configuration;
  QZ_LPR_PerformanceParams perf = defaults->performance;

  // Joined without a separator, so dataDir must end in "/": "/data/" gives "/data/engine.config".
  const std::string path = dataDir + "engine.config";
  // A file that cannot be opened for reading (absent, unreadable, or not a regular file) means
  // the defaults.
  struct stat info {};
  bool present = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  if (present) {
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    present = probe != nullptr;
    if (probe != nullptr) std::fclose(probe);
  }
  if (!present) {
    block.configuration = config;
    block.performance = perf;
    mask |= kGroupConfiguration | kGroupPerformance;
    return QZ_LPR_OK;
  }
  uint32_t presence = 0;
  const int32_t parsed = parseEngineConfig(path, config, perf, presence);
  if (parsed != QZ_LPR_OK) return parsed;
  // The check sees defaults and file values merged, so a file that names only a profile is tested
  // with the default country 0.
  const QzEngineSettings settings = buildEngineSettings(config, perf);
  if (!settings.isSupported(config.country, context().rulesDb->byCountry)) {
    return QZ_LPR_ERR_BAD_CONFIG;
  }
  block.configuration = config;
  block.performance = perf;
  mask |= kGroupConfiguration | kGroupPerformance;
  // Set when the file names OptLevel at all, even with the default value. Bits already in the mask
  // are kept.
  if (presence & kCfgOptLevel) mask |= kGroupSupportCheck;
  return QZ_LPR_OK;
}
