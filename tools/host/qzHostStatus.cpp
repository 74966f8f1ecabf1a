#include "host/qzHostStatus.h"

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
    {QZ_LPR_ERR_BAD_CONFIG, "an invalid value in engine.config"},
    {QZ_LPR_ERR_UNKNOWN_COUNTRY, "unknown country"},
    {QZ_LPR_ERR_INIT_FAILED, "initialisation failed"},
    {QZ_LPR_ERR_UNSUPPORTED_CONFIG, "settings the country does not support, or path too long"},
    {QZ_LPR_ERR_MODEL_FILE, "an OCR model file (or the glyph weights) cannot be read"},
    {QZ_LPR_ERR_MODEL_SETUP, "the network set-up failed"},
};

// The networks a computed status names by their model type: what each is and the file-name
// suffix and extension after "net<country>_<backend>".
struct NetworkType {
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

// The smallest and largest magnitude of a computed status: country 0..59, back-end kind 0..99.
constexpr int64_t kComputedBase = 50000000;
constexpr int64_t kComputedLast = kComputedBase + 10000 * 59 + 9999;

}  // namespace

std::string statusMeaning(int32_t status) {
  for (const NamedStatus& named : kNamedStatuses) {
    if (named.status == status) return named.meaning;
  }
  const int64_t magnitude = -static_cast<int64_t>(status);
  if (magnitude < kComputedBase || magnitude > kComputedLast) return "unknown status";
  const int64_t rest = magnitude - kComputedBase;
  const std::string country = std::to_string(rest / 10000);
  const std::string backend = std::to_string(rest % 10000 / 100);
  const int32_t type = static_cast<int32_t>(rest % 100);
  const std::string where = " of country " + country + ", back-end kind " + backend;
  if (type == 0) {
    return "plate detector net" + country + "_" + backend + ".qzd" + where +
           ", could not be set up";
  }
  if (type == 10) return "box fine-tune network (.qzcd)" + where + ", could not be set up";
  for (const NetworkType& network : kNetworkTypes) {
    if (network.type != type) continue;
    return std::string(network.what) + " net" + country + "_" + backend + network.file +
           " (model type " + std::to_string(type) + ")" + where +
           ", could not be created or loaded";
  }
  return "network of model type " + std::to_string(type) + where +
         ", could not be created or loaded";
}

std::string describeStatus(int32_t status) {
  return "status " + std::to_string(status) + ": " + statusMeaning(status);
}

}  // namespace qzhost
