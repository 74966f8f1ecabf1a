// Rules of countries 13 to 20, 26 and 28 (data, written in the notation of
// qzRuleSheet.h and transcribed by tools/transcribe/transcribe_rules.py from the country rule
// tables). Each builder lists its parameter sets, its template rows in the order
// they are added and its add calls; the order of rows is the order in which rule
// groups answer a configuration and in which the supported backends are reported.
// GreatBritain, Germany and France add their table a second time for the European
// multi-country sub-mode 1, with the country feature.
#include "countries/qzCountryRulesDB.h"
#include "countries/qzRuleSheet.h"

// GreatBritain (GBR)
void QzCountryRulesDB::addGreatBritainRules() {
  QzRuleSheet s(13, defaultParams);
  s.set('A')
      .detector(8, 2, 0.05f, 3.0f, 0.25f)
      .ocr(1 | 8 | 32)
      .slot(0, 0.15f, 7.0f, 17.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.15f, 7.0f, 17.0f, 3.0f)
      .slot(4, 0.15f, 7.0f, 15.0f, 3.0f);
  s.set('B')
      .detector(8, 2, 0.05f, 3.0f, 0.25f)
      .ocr(1 | 8)
      .slot(0, 0.15f, 7.0f, 17.0f, 3.0f)
      .slot(3, 0.15f, 7.0f, 17.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {12, 10}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubModes0And3, kAdvNone);
  s.add(kSubMode1, kAdvCountry);
  storeRules(s.build());
}

// Germany (DEU)
void QzCountryRulesDB::addGermanyRules() {
  QzRuleSheet s(14, defaultParams);
  s.set('A')
      .detector(4, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f)
      .regionClassifier(2)
      .slot(0, 0.15f, 3.0f, 5.0f, 0.0f);
  s.set('B')
      .detector(4, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 4)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .regionClassifier(2)
      .slot(0, 0.15f, 3.0f, 5.0f, 0.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {10}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvState);
  s.add(kSubMode1, kAdvCountryState);
  storeRules(s.build());
}

// Mexico (MEX)
void QzCountryRulesDB::addMexicoRules() {
  QzRuleSheet s(15, defaultParams);
  s.set('A')
      .detector(4, 2, 0.06f, 2.0f, 0.3f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.2f, 10.0f, 20.0f, 5.0f)
      .slot(1, 0.3f, 15.0f, 25.0f, 5.0f)
      .countryRegionClassifier(4)
      .slot(0, 0.3f, 3.0f, 5.0f, 0.0f);
  s.set('B')
      .detector(4, 2, 0.06f, 2.0f, 0.3f)
      .ocr(1 | 4)
      .slot(0, 0.2f, 10.0f, 20.0f, 5.0f)
      .countryRegionClassifier(4)
      .slot(0, 0.3f, 3.0f, 5.0f, 0.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvCountryState);
  storeRules(s.build());
}

// Vietnam (VNM)
void QzCountryRulesDB::addVietnamRules() {
  QzRuleSheet s(16, defaultParams);
  s.set('A')
      .detector(4, 2, 0.045f, 2.0f, 0.425f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 10.0f, 15.0f, 5.0f)
      .slot(1, 0.1f, 10.0f, 15.0f, 5.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  s.set('B')
      .detector(4, 2, 0.045f, 2.0f, 0.425f)
      .ocr(1 | 4 | 64)
      .slot(0, 0.1f, 10.0f, 15.0f, 5.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {5}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({7}, {0, 2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 7}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// France (FRA)
void QzCountryRulesDB::addFranceRules() {
  QzRuleSheet s(17, defaultParams);
  s.set('A')
      .detector(4, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  s.set('B')
      .detector(4, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 4 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({7}, {0, 2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 7}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvNone);
  s.add(kSubMode1, kAdvCountry);
  storeRules(s.build());
}

// MalaysiaSingapore (MALSIN)
void QzCountryRulesDB::addMalaysiaSingaporeRules() {
  QzRuleSheet s(18, defaultParams);
  s.set('A')
      .detector(4, 2, 0.1f, 2.0f, 0.4f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  s.set('B')
      .detector(4, 2, 0.1f, 2.0f, 0.4f)
      .ocr(1 | 4 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 7}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({7}, {0, 2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {5}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// Israel (ISR)
void QzCountryRulesDB::addIsraelRules() {
  QzRuleSheet s(19, defaultParams);
  s.set('A')
      .detector(8, 2, 0.05f, 3.0f, 0.35f)
      .ocr(1 | 8 | 32)
      .slot(0, 0.3f, 10.0f, 15.0f, 5.0f)
      .slot(1, 0.3f, 15.0f, 25.0f, 5.0f)
      .slot(3, 0.4f, 3.0f, 5.0f, 1.0f)
      .slot(4, 0.4f, 10.0f, 20.0f, 5.0f);
  s.set('B')
      .detector(8, 2, 0.05f, 3.0f, 0.35f)
      .ocr(1 | 8)
      .slot(0, 0.3f, 10.0f, 15.0f, 5.0f)
      .slot(3, 0.4f, 3.0f, 5.0f, 1.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// UAE (ARE)
void QzCountryRulesDB::addUAERules() {
  QzRuleSheet s(20, defaultParams);
  s.set('A')
      .detector(4, 2, 0.03f, 3.0f, 0.5f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 5.0f, 12.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 15.0f, 3.0f)
      .gulfClassifier(4)
      .slot(0, 0.15f, 0.0f, 5.0f, 0.0f);
  s.set('B')
      .detector(4, 2, 0.03f, 3.0f, 0.5f)
      .ocr(1 | 4)
      .slot(0, 0.1f, 5.0f, 12.0f, 3.0f)
      .gulfClassifier(4)
      .slot(0, 0.15f, 0.0f, 5.0f, 0.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {5}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubModes0And7, kAdvAll);
  storeRules(s.build());
}

// Dubai (DUB)
void QzCountryRulesDB::addDubaiRules() {
  QzRuleSheet s(26, defaultParams);
  s.set('A')
      .detector(8, 2, 0.1f, 3.0f, 0.3f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.3f, 10.0f, 12.0f, 5.0f)
      .slot(1, 0.3f, 12.0f, 20.0f, 5.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// MiddleEast (ME)
void QzCountryRulesDB::addMiddleEastRules() {
  QzRuleSheet s(28, defaultParams);
  s.set('A')
      .detector(4, 2, 0.03f, 2.0f, 0.3f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 6.0f, 12.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 20.0f, 5.0f)
      .gulfClassifier(4)
      .slot(0, 0.15f, 0.0f, 3.0f, 0.0f);
  s.set('B')
      .detector(4, 2, 0.03f, 2.0f, 0.3f)
      .ocr(1 | 4)
      .slot(0, 0.1f, 6.0f, 12.0f, 3.0f)
      .gulfClassifier(4)
      .slot(0, 0.15f, 0.0f, 3.0f, 0.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {5}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvAll);
  storeRules(s.build());
}
