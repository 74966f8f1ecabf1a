// Rules of countries 13 to 20, 26 and 28 (data, in the notation of qzRuleSheet.h).
// Not written yet: each builder below stores nothing, so its country has no
// rule groups and init leaves it out of byCountry until its rows land here.
#include "countries/qzCountryRulesDB.h"
#include "countries/qzRuleSheet.h"

void QzCountryRulesDB::addGreatBritainRules() {}  // 13
void QzCountryRulesDB::addGermanyRules() {}  // 14
void QzCountryRulesDB::addMexicoRules() {}  // 15
void QzCountryRulesDB::addVietnamRules() {}  // 16
void QzCountryRulesDB::addFranceRules() {}  // 17
void QzCountryRulesDB::addMalaysiaSingaporeRules() {}  // 18
void QzCountryRulesDB::addIsraelRules() {}  // 19
void QzCountryRulesDB::addUAERules() {}  // 20
void QzCountryRulesDB::addDubaiRules() {}  // 26
void QzCountryRulesDB::addMiddleEastRules() {}  // 28
