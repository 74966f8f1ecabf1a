/*
 * Runs callables through qzExportBarrier and compares the int32_t that comes back. A returned
 * value passes through unchanged, while a throw must end as a status instead of leaving the call.
 */
#include "engine/qzExportBarrier.h"

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

TEST(ExportBarrier, EveryEscapingExceptionBecomesAStatus) {
  struct Row {
    const char* name;
    // The throwing lambdas spell out their return type, since a body that only throws would deduce
    // void and not convert.
    std::function<int32_t()> body;
    int32_t status;
  };
  // Of the two QzException codes only the negative one survives; the positive 28 becomes
  // QZ_LPR_ERR_FAILED.
  const Row rows[] = {
      {"a plain status", [] { return int32_t{-12}; }, -12},
      {"engine exception with a computed set-up code",
       []() -> int32_t { throw QzException("detector", -50030100); }, -50030100},
      {"engine exception naming a country",
       []() -> int32_t { throw QzException("rules", 28); }, QZ_LPR_ERR_FAILED},
      {"OpenCV error",
       []() -> int32_t { CV_Error(cv::Error::StsBadArg, "bad"); }, QZ_LPR_ERR_FAILED},
      {"platform error",
       []() -> int32_t { throw qz::Exception(qz::kStatusNotFound, "missing"); },
       QZ_LPR_ERR_FAILED},
      {"out of memory", []() -> int32_t { throw std::bad_alloc(); }, QZ_LPR_ERR_FAILED},
      {"standard library error",
       []() -> int32_t { throw std::out_of_range("utf"); }, QZ_LPR_ERR_FAILED},
      {"anything else", []() -> int32_t { throw 7; }, QZ_LPR_ERR_FAILED},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(qzExportBarrier(row.body), row.status) << row.name;
  }
}

}  // namespace
