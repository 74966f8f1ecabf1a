/*
 * Decides whether one settings tuple falls inside a selector, and whether two selectors can accept
 * a common tuple. matches works on a single tuple and looks each value up, while intersect works
 * on two selectors and reduces each pair of lists through intersectSortedLists. The device maps
 * are only tested for a meeting point and never reduced. The selector functions keep no state
 * beyond the object's own fields, and their results are plain values.
 */
#include "countries/qzEngineSettings.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "countries/qzRuleConstants.h"

// procMode starts at -1, the low end of its range, and the other numbers at 0. advFeatures takes
// its length from kAdvNone, which matters because matches refuses a tuple whose flag count differs
// from the mask's.
QzEngineSettings::QzEngineSettings()
    : profile(0),
      backend(0),
      speedTradeoff(0),
      optLevel(0),
      procMode(-1),
      finetuneBBox(false),
      advFeatures(kAdvNone),
      reserved1(0) {}

QzSettingsSelector::QzSettingsSelector(std::vector<int32_t> profiles, std::vector<int32_t> backends,
                                       std::vector<int32_t> speedTradeoffs,
                                       std::vector<int32_t> optLevels,
                                       std::map<int32_t, std::vector<int32_t>> deviceKinds,
                                       std::vector<int32_t> finetuneValues,
                                       std::vector<bool> advFeatureMask,
                                       std::vector<int32_t> subModes)
    : profiles(std::move(profiles)),
      backends(std::move(backends)),
      speedTradeoffs(std::move(speedTradeoffs)),
      optLevels(std::move(optLevels)),
      deviceKinds(std::move(deviceKinds)),
      finetuneValues(std::move(finetuneValues)),
      advFeatureMask(std::move(advFeatureMask)),
      subModes(std::move(subModes)) {}

namespace {

bool contains(const std::vector<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

bool QzSettingsSelector::matches(const QzEngineSettings& s) const {
  const bool lists = contains(profiles, s.profile) && contains(backends, s.backend) &&
                     contains(speedTradeoffs, s.speedTradeoff) && contains(optLevels, s.optLevel) &&
                     contains(subModes, s.reserved1) &&
                     contains(finetuneValues, s.finetuneBBox ? 1 : 0);
  // The row is looked up by the tuple's own backend, so a backend listed in backends is still
  // refused when deviceKinds has no row for it.
  const auto row = deviceKinds.find(s.backend);
  const bool device = row != deviceKinds.end() && contains(row->second, s.procMode);
  // Unequal lengths stop the loop before its first pass, which keeps advFeatureMask[i] in range.
  bool features = advFeatureMask.size() == s.advFeatures.size();
  for (size_t i = 0; features && i < s.advFeatures.size(); ++i) {
    // A set mask flag permits a feature but does not demand it: mask {1,0,1} accepts {1,0,0} and
    // refuses {0,1,0}.
    if (s.advFeatures[i] && !advFeatureMask[i]) features = false;
  }
  return lists && device && features;
}

std::vector<int32_t> intersectSortedLists(std::vector<int32_t> a, std::vector<int32_t> b) {
  // std::set_intersection needs sorted ranges. The by-value parameters are sorted, so the caller's
  // lists keep their order. {3,1,1} with {1,2,1,1} gives {1,1}.
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::vector<int32_t> common;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
  return common;
}

bool QzSettingsSelector::intersect(const QzSettingsSelector& a, const QzSettingsSelector& b,
                                   QzSettingsSelector& out) {
  // The overlaps go into locals so that out stays as it was until every test has passed.
  std::vector<int32_t> profiles = intersectSortedLists(a.profiles, b.profiles);
  std::vector<int32_t> backends = intersectSortedLists(a.backends, b.backends);
  std::vector<int32_t> speeds = intersectSortedLists(a.speedTradeoffs, b.speedTradeoffs);
  std::vector<int32_t> opts = intersectSortedLists(a.optLevels, b.optLevels);
  std::vector<int32_t> finetunes = intersectSortedLists(a.finetuneValues, b.finetuneValues);
  std::vector<int32_t> subModes = intersectSortedLists(a.subModes, b.subModes);

  bool devicesOverlap = false;
  for (const auto& [backend, kinds] : a.deviceKinds) {  // ascending keys
    const auto other = b.deviceKinds.find(backend);
    if (other != b.deviceKinds.end() && !intersectSortedLists(kinds, other->second).empty()) {
      devicesOverlap = true;
      break;
    }
  }

  const bool overlap = a.advFeatureMask == b.advFeatureMask && !profiles.empty() &&
                       !backends.empty() && !speeds.empty() && !opts.empty() &&
                       !finetunes.empty() && !subModes.empty() && devicesOverlap;
  if (!overlap) return false;
  // The new selector is complete before it is assigned, so out may be the same object as a or b.
  out = QzSettingsSelector(std::move(profiles), std::move(backends), std::move(speeds),
                           std::move(opts), a.deviceKinds, std::move(finetunes), a.advFeatureMask,
                           std::move(subModes));
  return true;
}
