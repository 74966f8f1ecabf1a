// Rules of countries 48 to 58 and 0 (data, in the notation of qzRuleSheet.h).
// Not written yet: each builder below stores nothing, so its country has no
// rule groups and init leaves it out of byCountry until its rows land here.
#include "countries/qzCountryRulesDB.h"
#include "countries/qzRuleSheet.h"

void QzCountryRulesDB::addNetherlandsRules() {}  // 48
void QzCountryRulesDB::addSwitzerlandRules() {}  // 49
void QzCountryRulesDB::addSwedenRules() {}       // 50
void QzCountryRulesDB::addIraqRules() {}         // 51
void QzCountryRulesDB::addKuwaitRules() {}       // 52
void QzCountryRulesDB::addHongKongRules() {}     // 53
void QzCountryRulesDB::addMacauRules() {}        // 54
void QzCountryRulesDB::addBelgiumRules() {}      // 55
void QzCountryRulesDB::addPortugalRules() {}     // 56
void QzCountryRulesDB::addLuxembourgRules() {}   // 57
void QzCountryRulesDB::addHungaryRules() {}      // 58
void QzCountryRulesDB::addGenericRules() {}      // 0
