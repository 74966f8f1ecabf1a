// Rules of countries 48 to 58 and Generic (0) (data, written in the notation of
// qzRuleSheet.h and transcribed by tools/transcribe/transcribe_rules.py from the country rule
// tables). Each builder lists its parameter sets, its template rows in the order
// they are added and its add calls; the order of rows is the order in which rule
// groups answer a configuration and in which the supported backends are reported.
//
// Netherlands, Switzerland, Sweden, Belgium, Portugal and Luxembourg add their
// whole table a second time for the European multi-country sub-mode 1, where they
// admit the country feature. Belgium, Portugal and Luxembourg hold exactly Sweden's
// rules, so the four builders share one sheet writer. Kuwait's rows 6 to 9 serve
// its own multi-country sub-mode 1 with copies of its sets that carry the Gulf
// classifier block; HongKong's second row serves the China-region sub-mode 3 with a
// country classifier. Macau belongs to the China-region mode too, but its own rules
// take sub-mode 0 only, so that mode configured with Macau finds no rule group.
// Generic is the country of profile 0 (glyph OCR) and nothing else.
#include "countries/qzCountryRulesDB.h"
#include "countries/qzRuleSheet.h"

namespace {

// Sweden's sets, rows and add calls, which Belgium, Portugal and Luxembourg repeat.
void writeSwedenSheet(QzRuleSheet& s) {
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
  s.row({7}, {0, 2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 7}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvNone);
  s.add(kSubMode1, kAdvCountry);
}

}  // namespace

// Netherlands (NLD)
void QzCountryRulesDB::addNetherlandsRules() {
  QzRuleSheet s(48, defaultParams);
  s.set('A')
      .detector(4, 2, 0.05f, 2.0f, 0.4f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 5.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f);
  s.set('B').detector(4, 2, 0.05f, 2.0f, 0.4f).ocr(1 | 4).slot(0, 0.1f, 5.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvNone);
  s.add(kSubMode1, kAdvCountry);
  storeRules(s.build());
}

// Switzerland (CHE)
void QzCountryRulesDB::addSwitzerlandRules() {
  QzRuleSheet s(49, defaultParams);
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
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvNone);
  s.add(kSubMode1, kAdvCountry);
  storeRules(s.build());
}

// Sweden (SWE)
void QzCountryRulesDB::addSwedenRules() {
  QzRuleSheet s(50, defaultParams);
  writeSwedenSheet(s);
  storeRules(s.build());
}

// Iraq (IRQ)
void QzCountryRulesDB::addIraqRules() {
  QzRuleSheet s(51, defaultParams);
  s.set('A')
      .detector(4, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f)
      .plateTypeClassifier(4)
      .slot(0, 0.15f, 0.0f, 10.0f, -100.0f);
  s.set('B')
      .detector(4, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 4)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .plateTypeClassifier(4)
      .slot(0, 0.15f, 0.0f, 10.0f, -100.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvStateType);
  storeRules(s.build());
}

// Kuwait (KWT)
void QzCountryRulesDB::addKuwaitRules() {
  QzRuleSheet s(52, defaultParams);
  s.set('A')
      .detector(4, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f)
      .plateTypeClassifier(4)
      .slot(0, 0.225f, 0.0f, 10.0f, -10.0f);
  s.set('B')
      .detector(4, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 4 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f)
      .plateTypeClassifier(4)
      .slot(0, 0.225f, 0.0f, 10.0f, -10.0f);
  s.set('C')
      .detector(4, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f)
      .plateTypeClassifier(4)
      .slot(0, 0.225f, 0.0f, 10.0f, -10.0f)
      .gulfClassifier(4)
      .slot(0, 0.15f, 0.0f, 3.0f, 0.0f);
  s.set('D')
      .detector(4, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 4 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f)
      .plateTypeClassifier(4)
      .slot(0, 0.225f, 0.0f, 10.0f, -10.0f)
      .gulfClassifier(4)
      .slot(0, 0.15f, 0.0f, 3.0f, 0.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({7}, {0, 2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 7}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'C');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'C');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'C');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'D');
  s.add(kSubMode0, kAdvType, rows(1, 5));
  s.add(kSubMode1, kAdvAll, rows(6, 9));
  storeRules(s.build());
}

// HongKong (HKG)
void QzCountryRulesDB::addHongKongRules() {
  QzRuleSheet s(53, defaultParams);
  s.set('A')
      .detector(16, 2, 0.035f, 3.0f, 0.1f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 7.0f, 20.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 20.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  s.set('B')
      .detector(16, 2, 0.035f, 3.0f, 0.1f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 7.0f, 20.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 20.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f)
      .countryClassifier(1)
      .slot(0, 0.15f, 3.0f, 5.0f, 0.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 7, 9}, {2, 7}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.add(kSubMode0, kAdvNone, rows(1, 1));
  s.add(kSubMode3, kAdvCountryState, rows(2, 2));
  storeRules(s.build());
}

// Macau (MAC)
void QzCountryRulesDB::addMacauRules() {
  QzRuleSheet s(54, defaultParams);
  s.set('A')
      .detector(16, 2, 0.035f, 3.0f, 0.1f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 7.0f, 20.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 20.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 7, 9}, {2, 7}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// Belgium (BEL)
void QzCountryRulesDB::addBelgiumRules() {
  QzRuleSheet s(55, defaultParams);
  writeSwedenSheet(s);
  storeRules(s.build());
}

// Portugal (PRT)
void QzCountryRulesDB::addPortugalRules() {
  QzRuleSheet s(56, defaultParams);
  writeSwedenSheet(s);
  storeRules(s.build());
}

// Luxembourg (LUX)
void QzCountryRulesDB::addLuxembourgRules() {
  QzRuleSheet s(57, defaultParams);
  writeSwedenSheet(s);
  storeRules(s.build());
}

// Hungary (HUN)
void QzCountryRulesDB::addHungaryRules() {
  QzRuleSheet s(58, defaultParams);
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
  s.row({7}, {0, 2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 7, 9}, {5}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 7}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// Generic (GEN)
void QzCountryRulesDB::addGenericRules() {
  QzRuleSheet s(0, defaultParams);
  // Set A holds the values of defaultParams: the detector is written out, no
  // block is set (OCR kind 1 comes with the defaults).
  s.set('A').detector(8, 2, 0.05f, 1.0f, 0.3f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({0}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({0}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({0}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}
