/*
 * Computes widened crop spans, assembles plate templates and tests new selectors against existing
 * rule groups. The makers all go through the one QzPlateTemplate constructor and differ in the
 * constant lists they pass and in what they leave to the caller. anySelectorOverlaps leaves the
 * comparison itself to QzSettingsSelector::intersect and changes no group.
 */
#include "countries/qzProcessingParams.h"

#include <utility>

#include "countries/qzRuleConstants.h"

QzSpan cropSpanWithMargin(int32_t pos, int32_t size, float v) {
  const float fsize = static_cast<float>(size);
  // The cast drops the fraction toward zero, so -0.5 becomes 0. A crop near the edge can still
  // begin below 0, as pos 2, size 80 and v 0.1 give -6.
  const int32_t begin = static_cast<int32_t>(static_cast<float>(pos) - fsize * v);
  // Starts from the truncated begin, not from pos, so the order of these two lines matters. With
  // pos 100, size 80 and v 0.1, begin is 92 and end is 96 + 92 = 188.
  const int32_t end = static_cast<int32_t>(fsize * (2.0f * v + 1.0f) + static_cast<float>(begin));
  return {begin, end};
}

// Five parameters share one type, so swapped arguments still compile. The order also differs from
// QzSettingsSelector, which takes profiles first.
QzPlateTemplate::QzPlateTemplate(QzProcessingParams params, std::vector<int32_t> speedTradeoffs,
                                 std::vector<int32_t> optLevels, std::vector<int32_t> backends,
                                 std::vector<int32_t> profiles, std::vector<int32_t> finetuneValues,
                                 std::map<int32_t, std::vector<int32_t>> deviceKinds)
    : params(std::move(params)),
      speedTradeoffs(std::move(speedTradeoffs)),
      optLevels(std::move(optLevels)),
      backends(std::move(backends)),
      profiles(std::move(profiles)),
      finetuneValues(std::move(finetuneValues)),
      deviceKinds(std::move(deviceKinds)) {}

QzPlateTemplate makeTemplateBackend0(const QzProcessingParams& params,
                                     std::vector<int32_t> profiles) {
  return QzPlateTemplate(params, kSpeedTradeoffs0To2, kOptLevel0, kBackend0, std::move(profiles),
                         kFinetuneAny, kBackendDeviceKinds);
}

QzPlateTemplate makeTemplateBackend1(const QzProcessingParams& params,
                                     std::vector<int32_t> profiles) {
  return QzPlateTemplate(params, kSpeedTradeoff0, kOptLevel0, kBackend1, std::move(profiles),
                         kFinetuneAny, kBackendDeviceKinds);
}

// Backend 6 is also served by makeTemplateBackends276, but at level 0, so the two kinds of
// template share no tuple.
QzPlateTemplate makeTemplateBackend6Opt1(const QzProcessingParams& params,
                                         std::vector<int32_t> profiles) {
  return QzPlateTemplate(params, kSpeedTradeoff0, kOptLevel1, kBackend6, std::move(profiles),
                         kFinetuneAny, kBackend6DeviceKinds);
}

QzPlateTemplate makeTemplateBackends276(const QzProcessingParams& params,
                                        std::vector<int32_t> profiles,
                                        std::vector<int32_t> finetuneValues) {
  return QzPlateTemplate(params, kSpeedTradeoff0, kOptLevel0, kBackends2And7And6,
                         std::move(profiles), std::move(finetuneValues), kBackendDeviceKinds);
}

// Backend 0 appears in makeTemplateBackend0 as well; trade-off 3 lies outside the 0 to 2 used
// there.
QzPlateTemplate makeTemplateSpeed3(const QzProcessingParams& params, std::vector<int32_t> profiles,
                                   std::vector<int32_t> finetuneValues) {
  return QzPlateTemplate(params, kSpeedTradeoff3, kOptLevel0, kBackends0And2, std::move(profiles),
                         std::move(finetuneValues), kBackendDeviceKinds);
}

QzPlateTemplate makeTemplate(const QzProcessingParams& params, std::vector<int32_t> backends,
                             std::vector<int32_t> finetuneValues, std::vector<int32_t> profiles) {
  // Profiles come before fine-tune values here, the reverse of this maker's own parameter order.
  return QzPlateTemplate(params, kSpeedTradeoff0, kOptLevel0, std::move(backends),
                         std::move(profiles), std::move(finetuneValues), kBackendDeviceKinds);
}

bool anySelectorOverlaps(const std::vector<QzRuleGroup>& groups,
                         const std::vector<QzSettingsSelector>& newSelectors,
                         QzSettingsSelector& overlap) {
  // New selectors are compared with the existing groups only, not with one another. If either side
  // is empty the result is false.
  for (const QzSettingsSelector& n : newSelectors) {
    for (const QzRuleGroup& g : groups) {
      for (const QzSettingsSelector& s : g.selectors) {
        // The new selector is passed first, so the reported overlap carries its device map and
        // mask.
        if (QzSettingsSelector::intersect(n, s, overlap)) return true;
      }
    }
  }
  return false;
}
