// Processing parameters of a rule group, plate templates, rule groups, the six
// template makers, the overlap test of new selectors, and the country exception.
#ifndef QZ_COUNTRIES_QZPROCESSINGPARAMS_H_
#define QZ_COUNTRIES_QZPROCESSINGPARAMS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "countries/qzEngineSettings.h"
#include "common/qzException.h"

// Detector block. kinds bits: 4 grid detector (one plate class), 8 grid detector
// (two plate classes), 16 YOLO-FastestV2, 32 FCOS. The grid detector reads all four
// tuning values; the other detectors read only minPlateHeight.
struct QzDetectorParams {
  uint32_t kinds = 0;
  int32_t minPlateHeight = 0;
  float coverageThreshold = 0.0f;  // a grid cell at or above this coverage yields a box
  float groupThreshold = 0.0f;     // rectangle grouping threshold, truncated to int
  float groupEps = 0.0f;           // rectangle grouping eps
};

// One network block: 25 32-bit words (kinds, value[6], triple[6][3]) that the
// reading components address by word. Per slot i: value[i] is the crop margin ratio,
// triple[i][level] the minimum result score at threshold level 0, 1 or 2.
// OCR slots: 0 bit 4 (profile 6), 1 bit 16 (profile 9), 2 bit 64 (profile 7) for the
// first plate class; 3 bit 8, 4 bit 32, 5 bit 128 for the second. OCR bit 1 is the
// glyph OCR of profile 0 and uses no slot. Classifier blocks use slot 0 only.
struct QzNetParams {
  uint32_t kinds = 0;
  float value[6] = {};
  float triple[6][3] = {};

  // The minimum score of `slot` at threshold level `level`. The level comes from
  // the host unchecked: one outside 0..2 reads level 0. A slot outside 0..5 has no
  // minimum score and gives 0. Every reader of `triple` goes through here.
  float minScore(int32_t slot, int32_t level) const {
    if (slot < 0 || slot >= 6) return 0.0f;
    return triple[slot][(level >= 0 && level <= 2) ? level : 0];
  }
};
static_assert(sizeof(QzNetParams) == 25 * 4, "QzNetParams is 25 32-bit words");
static_assert(offsetof(QzNetParams, value) == 1 * 4, "value starts at word 1");
static_assert(offsetof(QzNetParams, triple) == 7 * 4, "triple starts at word 7");

// The parameters a rule group provides. Default-constructed: all zero, empty map.
struct QzProcessingParams {
  QzDetectorParams detector;
  QzNetParams ocr;
  QzNetParams countryClassifier;        // kinds bit 1
  QzNetParams regionClassifier;         // kinds bit 2
  QzNetParams countryRegionClassifier;  // kinds bit 4
  QzNetParams plateTypeClassifier;      // kinds bit 4 (".qzt" models)
  QzNetParams gulfClassifier;           // kinds bit 4 (".qztc" models)
  std::map<int32_t, int32_t> extraMap;  // carried with the set, never looked up
};

// The pixel span [begin, end) of a crop widened by the margin ratio v on both sides,
// before clipping to the image: begin = trunc(pos - v*size), end = trunc(begin +
// (1 + 2v)*size). Computed in 32-bit float on purpose: the double result differs by
// one pixel on ordinary inputs (pos 100, size 80, v 0.1 gives 92 here, 91 in double).
struct QzSpan {
  int32_t begin;
  int32_t end;
};
QzSpan cropSpanWithMargin(int32_t pos, int32_t size, float v);

// A parameter set with the configurations it serves.
struct QzPlateTemplate {
  QzPlateTemplate(QzProcessingParams params, std::vector<int32_t> speedTradeoffs,
                  std::vector<int32_t> optLevels, std::vector<int32_t> backends,
                  std::vector<int32_t> profiles, std::vector<int32_t> finetuneValues,
                  std::map<int32_t, std::vector<int32_t>> deviceKinds);

  QzProcessingParams params;
  std::vector<int32_t> speedTradeoffs;
  std::vector<int32_t> optLevels;
  std::vector<int32_t> backends;
  std::vector<int32_t> profiles;
  std::vector<int32_t> finetuneValues;
  std::map<int32_t, std::vector<int32_t>> deviceKinds;  // backend kind -> procModes
};

// A rule group: the database builds each with exactly one selector.
struct QzRuleGroup {
  std::vector<QzSettingsSelector> selectors;
  QzProcessingParams params;
};

// The usual combinations. Each copies the parameter set.
// Backend 0, speed trade-offs 0..2, level 0, fine-tune any, standard device map.
QzPlateTemplate makeTemplateBackend0(const QzProcessingParams& params,
                                     std::vector<int32_t> profiles);
// Backend 1, speed 0, level 0, fine-tune any, standard device map.
QzPlateTemplate makeTemplateBackend1(const QzProcessingParams& params,
                                     std::vector<int32_t> profiles);
// Backend 6 at optimisation level 1, speed 0, fine-tune any, device map 6: -1, 0, 2.
QzPlateTemplate makeTemplateBackend6Opt1(const QzProcessingParams& params,
                                         std::vector<int32_t> profiles);
// Backends 2, 7, 6, speed 0, level 0, standard device map.
QzPlateTemplate makeTemplateBackends276(const QzProcessingParams& params,
                                        std::vector<int32_t> profiles,
                                        std::vector<int32_t> finetuneValues);
// Speed trade-off 3 on backends 0 and 2, level 0, standard device map.
QzPlateTemplate makeTemplateSpeed3(const QzProcessingParams& params, std::vector<int32_t> profiles,
                                   std::vector<int32_t> finetuneValues);
// Given backends, speed 0, level 0, standard device map.
QzPlateTemplate makeTemplate(const QzProcessingParams& params, std::vector<int32_t> backends,
                             std::vector<int32_t> finetuneValues, std::vector<int32_t> profiles);

// True when some new selector (in order) overlaps some selector of the existing
// groups (in insertion order); `overlap` then receives the first overlap found.
// False leaves `overlap` unchanged.
bool anySelectorOverlaps(const std::vector<QzRuleGroup>& groups,
                         const std::vector<QzSettingsSelector>& newSelectors,
                         QzSettingsSelector& overlap);

// A country's rule groups conflict; the code is the country id.
class QzCountryException : public QzException {
 public:
  explicit QzCountryException(int32_t country)
      : QzException(
            "Country was not added due to detected internal conflict of alternative "
            "options",
            country) {}
};

#endif  // QZ_COUNTRIES_QZPROCESSINGPARAMS_H_
