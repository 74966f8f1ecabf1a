// The notation in which the builders write a country's rules.
//
// A country's rules are a few parameter sets named by capital letters, one or more
// tables of templates (one row per template, in the order they are added) and the
// add calls that turn rows into rule groups. A builder writes them on a QzRuleSheet
// and stores the record the sheet builds; the sheet holds data only, the matching
// and overlap logic lives in qzEngineSettings / qzProcessingParams / the database.
//
// Parameter sets. set('A') starts a copy of the database's defaultParams; the calls
// after it give the resulting values of the set (fields not written stay as in the
// defaults, so write every value the set holds):
//   detector(kinds, minPlateHeight, coverageThreshold, groupThreshold, groupEps)
//       overwrites the five detector fields ("detector 4 / 2 / 0.05 / 2.0 / 0.3");
//   ocr(kinds), countryClassifier(kinds), regionClassifier(kinds),
//   countryRegionClassifier(kinds), plateTypeClassifier(kinds), gulfClassifier(kinds)
//       open that block and add the kind bits with a bitwise or ("ocr kinds 1|4|16");
//   slot(i, value, t0, t1, t2)
//       sets slot i of the block opened last: crop margin `value` and the three
//       minimum scores ("slot 1: 0.15 (7.0, 15.0, 3.0)").
//
// Template rows. row(profiles, backends, speedTradeoffs, optLevels, finetuneValues,
// deviceKinds, setLetter), with the columns in the order of the country tables.
// deviceKinds is kStandard (the standard backend -> device-kind map) or a map written
// out, e.g. {{6, {-1, 0, 2}}} for "6: -1, 0, 2". table() starts a second (third, ...)
// template table; rows go to the table opened last.
//
// Add calls. add(subModes, advFeatureMask) adds every row of the first table, in
// order, as one addPlateTemplates call; add(subModes, mask, rows(first, last)) only
// rows first..last (1-based) of the first table; add(subModes, mask, tableRows(2))
// every row of the second table. Each call adds its rows once more, after the
// groups of the calls before it. Sub-modes and masks are the lists of
// qzRuleConstants.h (kSubMode0, kSubModes0And2, kAdvNone, kAdvCountryState, ...).
//
// Worked example: a country with two sets and one add call. The table
//   | # | Profiles | Backends | Speed | Opt | Fine-tune | Device kinds | Set |
//   | 1 | 6, 9     | 0        | 0,1,2 | 0   | 0, 1      | standard     | A   |
//   | 2 | 6        | 6        | 0     | 1   | 0, 1      | 6: -1, 0, 2  | B   |
// added with sub-modes {0} and advanced features none, is written:
//
//   void QzCountryRulesDB::addIndiaRules() {
//     QzRuleSheet s(1, defaultParams);
//     s.set('A').detector(4, 2, 0.05f, 2.0f, 0.3f)
//         .ocr(1 | 4 | 16).slot(0, 0.1f, 7.0f, 15.0f, 3.0f).slot(1, 0.15f, 7.0f, 15.0f, 3.0f);
//     s.set('B').detector(4, 2, 0.05f, 2.0f, 0.3f).ocr(1 | 4).slot(0, 0.1f, 7.0f, 15.0f, 3.0f);
//     //    profiles  backends  speeds     opt  fine-tune  device kinds     set
//     s.row({6, 9},   {0},      {0, 1, 2}, {0}, {0, 1},    kStandard,       'A');
//     s.row({6},      {6},      {0},       {1}, {0, 1},    {{6, {-1, 0, 2}}}, 'B');
//     s.add(kSubMode0, kAdvNone);
//     storeRules(s.build());
//   }
//
// A country with a second table (sets C and D in place of A and B) adds
//   s.table(); s.row(... 'D'); ...; s.add(kSubMode0, kAdvType); s.add(kSubMode3,
//   kAdvAll, tableRows(2));
// and Canada's split is add(kSubMode0, kAdvCountryState, rows(1, 4)) then
// add(kSubMode0, kAdvNone, rows(5, 5)). build() throws QzCountryException with the
// country id when a row overlaps a group already added (same mask); a mistake in the
// notation itself (unknown letter, slot before a block, empty range) throws
// std::logic_error.
#ifndef QZ_COUNTRIES_QZRULESHEET_H_
#define QZ_COUNTRIES_QZRULESHEET_H_

#include <cstdint>
#include <map>
#include <vector>

#include "countries/qzCountryRulesDB.h"
#include "countries/qzProcessingParams.h"
#include "countries/qzRuleConstants.h"

// The standard device-kind map, as the tables name it.
inline const QzDeviceKindMap& kStandard = kBackendDeviceKinds;

// Which rows an add call takes: rows first..last (1-based) of table `table`
// (1-based); last 0 means through the table's end.
struct QzRowRange {
  int table = 1;
  int first = 1;
  int last = 0;
};
inline QzRowRange allRows() { return QzRowRange{}; }
inline QzRowRange rows(int first, int last) { return QzRowRange{1, first, last}; }
inline QzRowRange tableRows(int table) { return QzRowRange{table, 1, 0}; }

// One lettered parameter set being written.
class QzParamSetWriter {
 public:
  explicit QzParamSetWriter(const QzProcessingParams& defaults) : params_(defaults) {}
  QzParamSetWriter(const QzParamSetWriter&) = delete;
  QzParamSetWriter& operator=(const QzParamSetWriter&) = delete;

  QzParamSetWriter& detector(uint32_t kinds, int32_t minPlateHeight, float coverageThreshold,
                             float groupThreshold, float groupEps);
  QzParamSetWriter& ocr(uint32_t kinds) { return open(params_.ocr, kinds); }
  QzParamSetWriter& countryClassifier(uint32_t kinds) {
    return open(params_.countryClassifier, kinds);
  }
  QzParamSetWriter& regionClassifier(uint32_t kinds) {
    return open(params_.regionClassifier, kinds);
  }
  QzParamSetWriter& countryRegionClassifier(uint32_t kinds) {
    return open(params_.countryRegionClassifier, kinds);
  }
  QzParamSetWriter& plateTypeClassifier(uint32_t kinds) {
    return open(params_.plateTypeClassifier, kinds);
  }
  QzParamSetWriter& gulfClassifier(uint32_t kinds) { return open(params_.gulfClassifier, kinds); }
  QzParamSetWriter& slot(int i, float value, float t0, float t1, float t2);

  const QzProcessingParams& params() const { return params_; }

 private:
  QzParamSetWriter& open(QzNetParams& block, uint32_t kinds);

  QzProcessingParams params_;
  QzNetParams* block_ = nullptr;
};

class QzRuleSheet {
 public:
  QzRuleSheet(int32_t country, const QzProcessingParams& defaults);
  QzRuleSheet(const QzRuleSheet&) = delete;
  QzRuleSheet& operator=(const QzRuleSheet&) = delete;

  // Starts parameter set `letter` as a copy of the defaults (restarts it if named
  // again).
  QzParamSetWriter& set(char letter);

  // Opens the next template table; the first one is open from the start.
  void table();

  void row(QzValueList profiles, QzValueList backends, QzValueList speedTradeoffs,
           QzValueList optLevels, QzValueList finetuneValues, QzDeviceKindMap deviceKinds,
           char setLetter);

  void add(QzValueList subModes, QzFeatureMask advFeatureMask, QzRowRange range = allRows());

  // Runs the add calls in order into `rules` (a new record unless given) and returns
  // it with its country set.
  QzCountryRules build(QzCountryRules rules = QzCountryRules()) const;

  // The templates of one range, in row order (for tests and for build).
  std::vector<QzPlateTemplate> templates(const QzRowRange& range) const;

 private:
  struct Row {
    QzValueList profiles, backends, speedTradeoffs, optLevels, finetuneValues;
    QzDeviceKindMap deviceKinds;
    char setLetter;
  };
  struct AddCall {
    QzValueList subModes;
    QzFeatureMask mask;
    QzRowRange range;
  };

  int32_t country_;
  const QzProcessingParams& defaults_;
  std::map<char, QzParamSetWriter> sets_;
  std::vector<std::vector<Row>> tables_;
  std::vector<AddCall> adds_;
};

#endif  // QZ_COUNTRIES_QZRULESHEET_H_
