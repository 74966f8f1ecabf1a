// The per-country text rules as the frame step calls them.
//
// postProcessByCountry refines or rejects one result record after tracking: it may rewrite the
// record's text, country, state and type texts (each within its field) and returns false to drop
// the record. The per-country rules are not built yet: every record is kept unchanged.
#ifndef QZ_POSTPROCESS_QZPOSTPROCESS_H_
#define QZ_POSTPROCESS_QZPOSTPROCESS_H_

#include <cstdint>

#include "countries/qzCountryRulesDB.h"
#include "qz_lpr.h"

bool postProcessByCountry(const QZ_LPR_EngineParams& params, QZ_LPR_LPInfoEx& record,
                          const QzCountryRules& rules, int32_t subMode);

#endif  // QZ_POSTPROCESS_QZPOSTPROCESS_H_
