/*
 * Collects a country's parameter sets, template rows and add calls as plain data, and turns them
 * into rule groups only when build runs. A row keeps just the letter of its set, which templates
 * looks up during build, so a set may be written after the rows that name it. Slot calls write
 * through a pointer to the block opened last, so their order matters, and the add calls are
 * replayed in the order they were made.
 */
#include "countries/qzRuleSheet.h"

#include <stdexcept>
#include <string>
#include <utility>

QzParamSetWriter& QzParamSetWriter::detector(uint32_t kinds, int32_t minPlateHeight,
                                             float coverageThreshold, float groupThreshold,
                                             float groupEps) {
  params_.detector.kinds = kinds;
  params_.detector.minPlateHeight = minPlateHeight;
  params_.detector.coverageThreshold = coverageThreshold;
  params_.detector.groupThreshold = groupThreshold;
  params_.detector.groupEps = groupEps;
  return *this;
}

// Opening a block twice keeps the earlier bits: 1|4 followed by 16 gives 21. The pointer refers
// into this writer's own params_, so a member-wise copy would write into the original.
QzParamSetWriter& QzParamSetWriter::open(QzNetParams& block, uint32_t kinds) {
  block.kinds |= kinds;
  block_ = &block;
  return *this;
}

QzParamSetWriter& QzParamSetWriter::slot(int i, float value, float t0, float t1, float t2) {
  if (block_ == nullptr) throw std::logic_error("rule sheet: slot before any block");
  if (i < 0 || i >= 6) throw std::logic_error("rule sheet: slot index out of range");
  block_->value[i] = value;
  block_->triple[i][0] = t0;
  block_->triple[i][1] = t1;
  block_->triple[i][2] = t2;
  return *this;
}

QzRuleSheet::QzRuleSheet(int32_t country, const QzProcessingParams& defaults)
    : country_(country), defaults_(defaults), tables_(1) {}

QzParamSetWriter& QzRuleSheet::set(char letter) {
  // emplace would keep an existing entry, so the old one is erased first. References from an
  // earlier set call for this letter then dangle; those to other letters stay valid.
  sets_.erase(letter);
  return sets_
      .emplace(std::piecewise_construct, std::forward_as_tuple(letter),
               std::forward_as_tuple(defaults_))
      .first->second;
}

void QzRuleSheet::table() { tables_.emplace_back(); }

void QzRuleSheet::row(QzValueList profiles, QzValueList backends, QzValueList speedTradeoffs,
                      QzValueList optLevels, QzValueList finetuneValues,
                      QzDeviceKindMap deviceKinds, char setLetter) {
  tables_.back().push_back(Row{std::move(profiles), std::move(backends), std::move(speedTradeoffs),
                               std::move(optLevels), std::move(finetuneValues),
                               std::move(deviceKinds), setLetter});
}

void QzRuleSheet::add(QzValueList subModes, QzFeatureMask advFeatureMask, QzRowRange range) {
  adds_.push_back(AddCall{std::move(subModes), std::move(advFeatureMask), range});
}

std::vector<QzPlateTemplate> QzRuleSheet::templates(const QzRowRange& range) const {
  if (range.table < 1 || range.table > static_cast<int>(tables_.size())) {
    throw std::logic_error("rule sheet: no table " + std::to_string(range.table));
  }
  const std::vector<Row>& rows = tables_[range.table - 1];
  // For an empty table a last of 0 stays 0, which is below first, so the check that follows
  // throws.
  const int last = range.last == 0 ? static_cast<int>(rows.size()) : range.last;
  if (range.first < 1 || last < range.first || last > static_cast<int>(rows.size())) {
    throw std::logic_error("rule sheet: bad row range");
  }
  std::vector<QzPlateTemplate> out;
  for (int i = range.first; i <= last; ++i) {
    const Row& r = rows[i - 1];
    const auto set = sets_.find(r.setLetter);
    if (set == sets_.end()) {
      throw std::logic_error(std::string("rule sheet: no parameter set ") + r.setLetter);
    }
    out.emplace_back(set->second.params(), r.speedTradeoffs, r.optLevels, r.backends, r.profiles,
                     r.finetuneValues, r.deviceKinds);
  }
  return out;
}

QzCountryRules QzRuleSheet::build(QzCountryRules rules) const {
  // One selector is handed to all the add calls in turn, not a fresh one for each.
  QzSettingsSelector overlap;
  for (const AddCall& call : adds_) {
    addPlateTemplates(country_, rules, overlap, templates(call.range), call.subModes, call.mask);
  }
  return rules;
}
