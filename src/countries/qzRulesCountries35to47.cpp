// Rules of countries 35 to 47 (data, written in the notation of qzRuleSheet.h and
// transcribed by tools/transcribe/transcribe_rules.py from the country rule tables). Each
// builder lists its parameter sets, its template rows in the order they are added
// and its add calls; the order of rows is the order in which rule groups answer a
// configuration and in which the supported backends are reported.
//
// In every country the row of profile 6 on backend 6 at optimisation level 1 takes
// the set without the profile-9 OCR kind (16, or 32 beside 8). SaudiArabia adds its
// rows a second time for its own multi-country sub-mode 7, with the copies of its
// sets that carry the Gulf classifier block (rows 7 to 12). Finland, Italy,
// Slovenia, CzechRepublic, Monaco and Austria add their whole table a second time
// for the European multi-country sub-mode 1, where they admit the country feature;
// their sets carry no country classifier of their own (the European mode reads the
// country of origin with Europe's rules).
#include "countries/qzCountryRulesDB.h"
#include "countries/qzRuleSheet.h"

// SaudiArabia (SAU)
void QzCountryRulesDB::addSaudiArabiaRules() {
  QzRuleSheet s(35, defaultParams);
  s.set('A')
      .detector(4, 2, 0.03f, 2.0f, 0.3f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.15f, 7.0f, 12.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 20.0f, 3.0f)
      .plateTypeClassifier(4)
      .slot(0, 0.15f, 0.0f, 10.0f, -100.0f);
  s.set('B')
      .detector(4, 2, 0.03f, 2.0f, 0.3f)
      .ocr(1 | 4)
      .slot(0, 0.15f, 7.0f, 12.0f, 3.0f)
      .plateTypeClassifier(4)
      .slot(0, 0.15f, 0.0f, 10.0f, -100.0f);
  s.set('C')
      .detector(4, 2, 0.03f, 2.0f, 0.3f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.15f, 7.0f, 12.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 20.0f, 3.0f)
      .plateTypeClassifier(4)
      .slot(0, 0.15f, 0.0f, 10.0f, -100.0f)
      .gulfClassifier(4)
      .slot(0, 0.15f, 0.0f, 3.0f, 0.0f);
  s.set('D')
      .detector(4, 2, 0.03f, 2.0f, 0.3f)
      .ocr(1 | 4)
      .slot(0, 0.15f, 7.0f, 12.0f, 3.0f)
      .plateTypeClassifier(4)
      .slot(0, 0.15f, 0.0f, 10.0f, -100.0f)
      .gulfClassifier(4)
      .slot(0, 0.15f, 0.0f, 3.0f, 0.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {5}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'C');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'C');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'C');
  s.row({6, 9}, {5}, {0}, {0}, {0, 1}, kStandard, 'C');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'D');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'C');
  s.add(kSubMode0, kAdvType, rows(1, 6));
  s.add(kSubMode7, kAdvAll, rows(7, 12));
  storeRules(s.build());
}

// Egypt (EGY)
void QzCountryRulesDB::addEgyptRules() {
  QzRuleSheet s(36, defaultParams);
  s.set('A')
      .detector(4, 2, 0.1f, 3.0f, 0.4f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f);
  s.set('B').detector(4, 2, 0.1f, 3.0f, 0.4f).ocr(1 | 4).slot(0, 0.1f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {5}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// Finland (FIN)
void QzCountryRulesDB::addFinlandRules() {
  QzRuleSheet s(37, defaultParams);
  s.set('A')
      .detector(8, 2, 0.05f, 3.0f, 0.25f)
      .ocr(1 | 8 | 32)
      .slot(0, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.2f, 7.0f, 15.0f, 5.0f)
      .slot(4, 0.2f, 7.0f, 15.0f, 5.0f);
  s.set('B')
      .detector(8, 2, 0.05f, 3.0f, 0.25f)
      .ocr(1 | 8)
      .slot(0, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.2f, 7.0f, 15.0f, 5.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvNone);
  s.add(kSubMode1, kAdvCountry);
  storeRules(s.build());
}

// Uzbekistan (UZB)
void QzCountryRulesDB::addUzbekistanRules() {
  QzRuleSheet s(38, defaultParams);
  s.set('A')
      .detector(8, 2, 0.1f, 2.0f, 0.3f)
      .ocr(1 | 8 | 32)
      .slot(0, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(4, 0.15f, 7.0f, 15.0f, 3.0f);
  s.set('B')
      .detector(8, 2, 0.1f, 2.0f, 0.3f)
      .ocr(1 | 8)
      .slot(0, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.15f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// Italy (ITA)
void QzCountryRulesDB::addItalyRules() {
  QzRuleSheet s(39, defaultParams);
  s.set('A')
      .detector(8, 2, 0.1f, 2.0f, 0.35f)
      .ocr(1 | 8 | 32)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.15f, 7.0f, 15.0f, 5.0f)
      .slot(4, 0.15f, 7.0f, 15.0f, 5.0f);
  s.set('B')
      .detector(8, 2, 0.1f, 2.0f, 0.35f)
      .ocr(1 | 8)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.15f, 7.0f, 15.0f, 5.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {12}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvNone);
  s.add(kSubMode1, kAdvCountry);
  storeRules(s.build());
}

// Pakistan (PAK)
void QzCountryRulesDB::addPakistanRules() {
  QzRuleSheet s(40, defaultParams);
  s.set('A')
      .detector(8, 2, 0.1f, 2.0f, 0.45f)
      .ocr(1 | 8 | 32)
      .slot(0, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(4, 0.15f, 7.0f, 15.0f, 3.0f);
  s.set('B')
      .detector(8, 2, 0.1f, 2.0f, 0.45f)
      .ocr(1 | 8)
      .slot(0, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.15f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// Mongolia (MNG)
void QzCountryRulesDB::addMongoliaRules() {
  QzRuleSheet s(41, defaultParams);
  s.set('A')
      .detector(8, 2, 0.045f, 3.0f, 0.35f)
      .ocr(1 | 8 | 32)
      .slot(0, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(4, 0.15f, 7.0f, 15.0f, 3.0f);
  s.set('B')
      .detector(8, 2, 0.045f, 3.0f, 0.35f)
      .ocr(1 | 8)
      .slot(0, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.15f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// Slovenia (SVN)
void QzCountryRulesDB::addSloveniaRules() {
  QzRuleSheet s(42, defaultParams);
  s.set('A')
      .detector(8, 2, 0.05f, 3.0f, 0.25f)
      .ocr(1 | 8 | 32)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(4, 0.1f, 7.0f, 15.0f, 3.0f);
  s.set('B')
      .detector(8, 2, 0.05f, 3.0f, 0.25f)
      .ocr(1 | 8)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.1f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvNone);
  s.add(kSubMode1, kAdvCountry);
  storeRules(s.build());
}

// CzechRepublic (CZE)
void QzCountryRulesDB::addCzechRepublicRules() {
  QzRuleSheet s(43, defaultParams);
  s.set('A')
      .detector(8, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 8 | 32)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(4, 0.15f, 7.0f, 15.0f, 3.0f);
  s.set('B')
      .detector(8, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 8)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.15f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvNone);
  s.add(kSubMode1, kAdvCountry);
  storeRules(s.build());
}

// Monaco (MCO)
void QzCountryRulesDB::addMonacoRules() {
  QzRuleSheet s(44, defaultParams);
  s.set('A')
      .detector(4, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 5.0f, 12.0f, 3.0f);
  s.set('B').detector(4, 2, 0.05f, 3.0f, 0.3f).ocr(1 | 4).slot(0, 0.1f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvNone);
  s.add(kSubMode1, kAdvCountry);
  storeRules(s.build());
}

// CostaRica (CRI)
void QzCountryRulesDB::addCostaRicaRules() {
  QzRuleSheet s(45, defaultParams);
  s.set('A')
      .detector(4, 2, 0.035f, 3.0f, 0.15f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.15f, 5.0f, 15.0f, 3.0f);
  s.set('B').detector(4, 2, 0.035f, 3.0f, 0.15f).ocr(1 | 4).slot(0, 0.15f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// Austria (AUT)
void QzCountryRulesDB::addAustriaRules() {
  QzRuleSheet s(46, defaultParams);
  s.set('A')
      .detector(4, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f);
  s.set('B').detector(4, 2, 0.05f, 3.0f, 0.3f).ocr(1 | 4).slot(0, 0.1f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {10}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvNone);
  s.add(kSubMode1, kAdvCountry);
  storeRules(s.build());
}

// Bangladesh (BGD)
void QzCountryRulesDB::addBangladeshRules() {
  QzRuleSheet s(47, defaultParams);
  s.set('A')
      .detector(4, 2, 0.1f, 3.0f, 0.5f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 15.0f, 3.0f);
  s.set('B').detector(4, 2, 0.1f, 3.0f, 0.5f).ocr(1 | 4).slot(0, 0.15f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}
