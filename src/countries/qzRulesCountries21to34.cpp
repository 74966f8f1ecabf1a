// Rules of countries 21 to 25, 27 and 29 to 34 (data, in the notation of qzRuleSheet.h).
// Not written yet: each builder below stores nothing, so its country has no
// rule groups and init leaves it out of byCountry until its rows land here.
#include "countries/qzCountryRulesDB.h"
#include "countries/qzRuleSheet.h"

void QzCountryRulesDB::addJapanRules() {}  // 21
void QzCountryRulesDB::addKazakhstanRules() {}  // 22
void QzCountryRulesDB::addTurkeyRules() {}  // 23
void QzCountryRulesDB::addBelarusRules() {}  // 24
void QzCountryRulesDB::addNorthAmericaRules() {}  // 25
void QzCountryRulesDB::addSpainRules() {}  // 27
void QzCountryRulesDB::addUkraineRules() {}  // 29
void QzCountryRulesDB::addKUBRRules() {}  // 30
void QzCountryRulesDB::addPolandRules() {}  // 31
void QzCountryRulesDB::addQatarRules() {}  // 32
void QzCountryRulesDB::addThailandRules() {}  // 33
void QzCountryRulesDB::addIndonesiaRules() {}  // 34
