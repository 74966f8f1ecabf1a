/*
 * Puts engine failures into words: a status number becomes its meaning, and the data folder and
 * its engine.config are examined on disk for a likely cause. statusMeaning tries the table of
 * named statuses first, then takes a computed status apart by its decimal digits, with boxTag and
 * kNetworkTypes supplying the file names. The two folder checks return an empty string when they
 * have nothing to add, so a caller tests for that before appending the text. Nothing here calls
 * the engine or keeps state between calls.
 */
#include "host/qzHostStatus.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "qz_lpr.h"

namespace qzhost {
namespace {

struct NamedStatus {
  int32_t status;
  const char* meaning;
};

const NamedStatus kNamedStatuses[] = {
    {QZ_LPR_OK, "success"},
    {QZ_LPR_ERR_FAILED, "an allocation or an object creation failed"},
    {QZ_LPR_ERR_INVALID_ARG, "invalid argument"},
    {QZ_LPR_ERR_UNSUPPORTED, "unsupported frame size or pixel format, or back end absent"},
    {QZ_LPR_ERR_NO_STATE, "engine state, parameter block or component missing"},
    {QZ_LPR_ERR_NOT_READY, "not ready: frame context missing, no rule group fits, or model load"},
    {QZ_LPR_ERR_NOT_FOUND, "not found: no such plate, no rank known, or back end absent"},
    {QZ_LPR_ERR_BAD_CONFIG,
     "an invalid value in engine.config, or settings from it that the country's rules refuse"},
    {QZ_LPR_ERR_UNKNOWN_COUNTRY, "unknown country"},
    {QZ_LPR_ERR_INIT_FAILED, "initialisation failed"},
    {QZ_LPR_ERR_UNSUPPORTED_CONFIG, "settings the country does not support, or path too long"},
    {QZ_LPR_ERR_MODEL_FILE,
     "the glyph classifier weights net0_0.qzr are missing, unreadable or malformed"},
    {QZ_LPR_ERR_MODEL_SETUP, "the network set-up failed"},
};

// The networks a computed status names by their model type: what each is and the file-name
// suffix and extension after "net<country>_<backend>".
struct NetworkType {
  // The last two decimal digits of the status magnitude. Types 0 and 10 have no row, because
  // statusMeaning answers them before it searches this table.
  int32_t type;
  const char* what;
  const char* file;
};

const NetworkType kNetworkTypes[] = {
    {2, "OCR rectifier", "_0.qzr"},
    {3, "OCR recognizer", "_1.qzr"},
    {4, "OCR rectifier of two-line plates", "_2.qzr"},
    {5, "OCR recognizer of two-line plates", "_3.qzr"},
    {6, "OCR rectifier", "_0_adv.qzr"},
    {7, "OCR recognizer", "_1_adv.qzr"},
    {8, "OCR rectifier of two-line plates", "_2_adv.qzr"},
    {9, "OCR recognizer of two-line plates", "_3_adv.qzr"},
    {11, "country classifier rectifier", "_0.qzc"},
    {12, "country classifier", "_1.qzc"},
    {13, "region classifier rectifier", "_0.qzs"},
    {14, "region classifier", "_1.qzs"},
    {15, "country and region classifier rectifier", "_0.qzcs"},
    {16, "country and region classifier", "_1.qzcs"},
    {17, "plate-type recognizer rectifier", "_0.qzt"},
    {18, "plate-type recognizer", "_1.qzt"},
    {19, "multi-feature recognizer rectifier", "_0.qztc"},
    {20, "multi-feature recognizer", "_1.qztc"},
    {21, "OCR rectifier", "_0_p7.qzr"},
    {22, "OCR recognizer", "_1_p7.qzr"},
    {23, "OCR rectifier of two-line plates", "_2_p7.qzr"},
    {24, "OCR recognizer of two-line plates", "_3_p7.qzr"},
    {25, "OCR network", ".qzr"},
};

// The countries that share a box fine-tune network, by the tag in its file name
// "net<tag>_<backend>.qzcd"; every other country's tag is "BOX30".
struct BoxTagGroup {
  const char* tag;
  std::initializer_list<int32_t> countries;
};

const BoxTagGroup kBoxTagGroups[] = {
    {"BOX25", {2, 6, 8, 9, 15, 21, 25}},
    {"BOX3", {3, 13, 14, 17, 27, 31, 37, 39, 42, 43, 44, 46, 48, 49, 50, 55, 56, 57, 58}},
    {"BOX28", {7, 10, 11, 12, 16, 20, 26, 28, 33, 35, 36, 40, 41, 45, 47, 51, 52}},
    {"BOX32", {32}},
};

// A linear search in which the first match wins; no country stands in two groups, so the order of
// the groups does not matter.
const char* boxTag(int64_t country) {
  for (const BoxTagGroup& group : kBoxTagGroups) {
    for (const int32_t member : group.countries) {
      if (member == country) return group.tag;
    }
  }
  return "BOX30";
}

// The smallest and largest magnitude of a computed status: country 0..59, back-end kind 0..99.
constexpr int64_t kComputedBase = 50000000;
// Country 59 with the last four digits at 9999 gives 50599999; a larger magnitude would decode to
// country 60 or above.
constexpr int64_t kComputedLast = kComputedBase + 10000 * 59 + 9999;

}  // namespace

std::string statusMeaning(int32_t status) {
  for (const NamedStatus& named : kNamedStatuses) {
    if (named.status == status) return named.meaning;
  }
  // Widened before the negation, since negating the smallest int32_t would overflow. A positive
  // status turns negative here and so falls below kComputedBase.
  const int64_t magnitude = -static_cast<int64_t>(status);
  if (magnitude < kComputedBase || magnitude > kComputedLast) return "unknown status";
  // For -50320610 the rest is 320610: country 32, back-end kind 610 / 100 = 6 and type 10. That is
  // the box fine-tune network, and boxTag(32) makes its file netBOX32_6.qzcd.
  const int64_t rest = magnitude - kComputedBase;
  const int64_t countryId = rest / 10000;
  const std::string country = std::to_string(countryId);
  const std::string backend = std::to_string(rest % 10000 / 100);
  const int32_t type = static_cast<int32_t>(rest % 100);
  const std::string where = " of country " + country + ", back-end kind " + backend;
  if (type == 0) {
    return "plate detector net" + country + "_" + backend + ".qzd" + where +
           ", could not be set up";
  }
  if (type == 10) {
    return std::string("box fine-tune network net") + boxTag(countryId) + "_" + backend + ".qzcd" +
           where + ", could not be set up";
  }
  for (const NetworkType& network : kNetworkTypes) {
    if (network.type != type) continue;
    return std::string(network.what) + " net" + country + "_" + backend + network.file +
           " (model type " + std::to_string(type) + ")" + where +
           ", could not be created or loaded";
  }
  // A type without a row, such as 1 or 26, still gets its number, country and back-end kind, but
  // no file name.
  return "network of model type " + std::to_string(type) + where +
         ", could not be created or loaded";
}

// Repeats the steps of a load (find, size, open, read, parse) and stops at the first that fails.
// Whether that failure is reported depends on the status: a syntax error is told only when the
// status is not -8, and the other problems only when it is.
std::string engineConfigProblem(const std::string& dataDir, int32_t status) {
  std::string path = dataDir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += "engine.config";
  // As the engine, only a regular file counts (opening a pipe could wait for ever).
  struct stat info {};
  // stat follows links, so a link to a regular file is accepted. A missing file gives an empty
  // answer even for -8.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
  const bool refused = status == QZ_LPR_ERR_BAD_CONFIG;
  // The engine reads no larger file, and refuses it with -8.
  constexpr size_t kMaxBytes = size_t{1} << 20;
  if (static_cast<uint64_t>(info.st_size) > kMaxBytes) {
    return refused ? path + " is larger than 1 MiB (" + std::to_string(info.st_size) +
                         " bytes), the most the engine reads"
                   : std::string();
  }
  errno = 0;
  // The deleter closes the file on every return below; unique_ptr does not call it for a null
  // pointer, so a failed open needs no special care.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    const int cause = errno;
    return refused ? path + " cannot be read (" + std::strerror(cause) + ")" : std::string();
  }
  // One byte more than the limit, so that a file which grew after the stat call shows up as
  // text.size() > kMaxBytes instead of being cut off and parsed as if it were whole.
  std::string text(kMaxBytes + 1, '\0');
  text.resize(std::fread(&text[0], 1, text.size(), file.get()));
  if (std::ferror(file.get()) || text.size() > kMaxBytes) return std::string();
  rapidjson::Document document;
  // Iterative, as the engine reads it: deep nesting cannot exhaust the stack.
  document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (document.HasParseError()) {
    // A syntax error goes with -2, so under -8 it does not explain the refusal and nothing is
    // said.
    return refused
               ? std::string()
               : path + " is not JSON (" + rapidjson::GetParseError_En(document.GetParseError()) +
                     " at byte " + std::to_string(document.GetErrorOffset()) + ")";
  }
  // The text parsed, so for a status other than -8 the file gives no reason to report.
  if (!refused) return std::string();
  if (!document.IsObject()) return path + " is JSON but not an object";
  // The refused value is not known here, so only the path is given for the user to look at.
  return "the file is " + path;
}

std::string dataFolderProblem(const std::string& dataDir) {
  const std::string must =
      ": it must name the folder of the model files and engine.config (README.md, \"Data "
      "directory\")";
  struct stat info {};
  if (::stat(dataDir.c_str(), &info) != 0) {
    // Saved at once, because building the strings below may change errno.
    const int cause = errno;
    // Only a missing path, or one that runs through something that is not a folder, is reported.
    // Other causes, such as a denied permission or a name too long, return an empty string, which
    // lets runSession go on to create the engine.
    if (cause != ENOENT && cause != ENOTDIR) return std::string();
    return "--data '" + dataDir + "' names no folder (" + std::strerror(cause) + ")" + must;
  }
  if (S_ISDIR(info.st_mode)) return std::string();
  return "--data '" + dataDir + "' names a file, not a folder" + must;
}

std::string describeStatus(int32_t status) {
  return "status " + std::to_string(status) + ": " + statusMeaning(status);
}

}  // namespace qzhost
