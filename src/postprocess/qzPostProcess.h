// The per-country text rules as the frame step applies them to each result record.
#ifndef QZ_POSTPROCESS_QZPOSTPROCESS_H_
#define QZ_POSTPROCESS_QZPOSTPROCESS_H_

#include <cstdint>

#include "countries/qzCountryRulesDB.h"
#include "qz_lpr.h"

// Refines or drops one record after tracking; false drops it. rules are the engine's first
// country profile's rules; null keeps the record untouched.
//
// The rule is chosen by the record's country code in the Gulf multi-country modes (the
// configured country of params with the sub-mode of rules->settings): "SAU" the Saudi rule,
// "EGY" the Egyptian one, anything else none. Otherwise by rules->country: 1 India (only with a
// non-empty word list), 5 China, 6 Taiwan, 13 Great Britain, 14 Germany, 17 France, 33 Thailand,
// 35 Saudi Arabia, 36 Egypt, 39 Italy, 47 Bangladesh, 51 Iraq; any other country runs the China
// rule for a record whose country code is "CHN". Great Britain with subMode 3 then turns every
// 'I' into '1' and every 'O' and 'Q' into '0'; Italy writes "GDIF" for each euro sign.
//
// The rule works on copies of the record's strings. Only when it returns are the text and the
// strings the rule rewrites (state, type, country code) written back, NUL-terminated, zero
// after, cut to 159 or 127 bytes at the last whole character. When a rule throws (text or state
// not valid UTF-8, memory), the exception passes to the caller and the record is unchanged.
bool postProcessByCountry(const QZ_LPR_EngineParams& params, QZ_LPR_LPInfoEx& record,
                          const QzCountryRules* rules, int32_t subMode);

#endif  // QZ_POSTPROCESS_QZPOSTPROCESS_H_
