// The exception barrier of every exported function: no exception may cross the C interface, so
// each export runs its body through qzExportBarrier, which turns whatever escapes into a status.
//
//   int32_t QZ_LPR_SetROI(QZ_LPR_Engine* engine, int32_t enabled, const QZ_LPR_Rect* rect) {
//     return qzExportBarrier([&] { ... return status; });
//   }
#ifndef QZ_ENGINE_QZEXPORTBARRIER_H_
#define QZ_ENGINE_QZEXPORTBARRIER_H_

#include <cstdint>
#include <exception>
#include <new>

#include <opencv2/core.hpp>

#include "common/qzException.h"
#include "platform/qzException.h"
#include "qz_lpr.h"

// Status for an engine exception: its code when that is a negative status (the computed set-up
// codes of detectors and network back ends travel this way), else QZ_LPR_ERR_FAILED.
inline int32_t qzStatusOf(const QzException& e) noexcept {
  return e.code < 0 ? e.code : QZ_LPR_ERR_FAILED;
}

// Runs body (returning an int32_t status) and returns its status; every exception becomes a
// status: an engine exception as qzStatusOf says, anything else (OpenCV, the platform layer,
// allocation failure, the standard library, unknown) QZ_LPR_ERR_FAILED.
template <typename Body>
int32_t qzExportBarrier(Body&& body) noexcept {
  try {
    return body();
  } catch (const QzException& e) {
    return qzStatusOf(e);
  } catch (const cv::Exception&) {
    return QZ_LPR_ERR_FAILED;
  } catch (const qz::Exception&) {
    return QZ_LPR_ERR_FAILED;
  } catch (const std::bad_alloc&) {
    return QZ_LPR_ERR_FAILED;
  } catch (const std::exception&) {
    return QZ_LPR_ERR_FAILED;
  } catch (...) {
    return QZ_LPR_ERR_FAILED;
  }
}

#endif  // QZ_ENGINE_QZEXPORTBARRIER_H_
