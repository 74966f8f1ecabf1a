// Rules of countries 35 to 47 (data, in the notation of qzRuleSheet.h).
// Not written yet: each builder below stores nothing, so its country has no
// rule groups and init leaves it out of byCountry until its rows land here.
#include "countries/qzCountryRulesDB.h"
#include "countries/qzRuleSheet.h"

void QzCountryRulesDB::addSaudiArabiaRules() {}    // 35
void QzCountryRulesDB::addEgyptRules() {}          // 36
void QzCountryRulesDB::addFinlandRules() {}        // 37
void QzCountryRulesDB::addUzbekistanRules() {}     // 38
void QzCountryRulesDB::addItalyRules() {}          // 39
void QzCountryRulesDB::addPakistanRules() {}       // 40
void QzCountryRulesDB::addMongoliaRules() {}       // 41
void QzCountryRulesDB::addSloveniaRules() {}       // 42
void QzCountryRulesDB::addCzechRepublicRules() {}  // 43
void QzCountryRulesDB::addMonacoRules() {}         // 44
void QzCountryRulesDB::addCostaRicaRules() {}      // 45
void QzCountryRulesDB::addAustriaRules() {}        // 46
void QzCountryRulesDB::addBangladeshRules() {}     // 47
