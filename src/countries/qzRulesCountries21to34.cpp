// Rules of countries 21 to 25, 27 and 29 to 34 (data, written in the notation of
// qzRuleSheet.h and transcribed by tools/transcribe/transcribe_rules.py from the country rule
// tables). Each builder lists its parameter sets, its template rows in the order
// they are added and its add calls; the order of rows is the order in which rule
// groups answer a configuration and in which the supported backends are reported.
// Spain and Poland add their table a second time for the European multi-country
// sub-mode 1; Qatar and Thailand add a second table (their sets with a Gulf or a
// country classifier) for their own multi-country sub-mode 3.
#include "countries/qzCountryRulesDB.h"
#include "countries/qzRuleSheet.h"

// Japan (JPN)
void QzCountryRulesDB::addJapanRules() {
  // The sheet is local and holds everything until build() at the end, so country number 21 and
  // each set, row and add call must be in it before storeRules receives the result.
  QzRuleSheet s(21, defaultParams);
  // The mask 1 | 4 | 64 is 69 and leaves out kind 16, so only slots 0 and 2 are given. Rows for
  // profile 9 must not name this set, because that profile needs kind 16.
  s.set('A')
      .detector(4, 2, 0.1f, 3.0f, 0.3f)
      .ocr(1 | 4 | 64)
      .slot(0, 0.15f, 7.0f, 12.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  // Adding kind 16 turns the mask into 85 and brings slot 1 with it; the detector and the slots
  // shared with 'A' keep equal values. A change to one of the shared numbers belongs in both sets.
  s.set('B')
      .detector(4, 2, 0.1f, 3.0f, 0.3f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.15f, 7.0f, 12.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 20.0f, 5.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'B');
  // These backends get speed 0 here. Backend 2 gains speed 3 from the next row, while 7 and 6 have
  // no speed but 0 in this table.
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  // Speed 3 stands apart from the first row, which gives backend 0 speeds 0 to 2. With both rows,
  // backend 0 covers speeds 0 to 3 for profiles 6 and 9, and backend 2 covers 0 and 3.
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'B');
  // Optimisation level 1 is listed for profile 7 alone, so profile 6 on backend 6 stays at level 0
  // through the {2, 7, 6} row. The device column names backend 6 with its own kinds -1, 0 and 2
  // instead of kStandard.
  s.row({7}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'A');
  // Profile 7 shares this row with 9 and therefore takes 'B', although its other rows in this
  // table take the smaller 'A'.
  s.row({6, 7, 9}, {10}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({7}, {0, 2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// Kazakhstan (KAZ)
void QzCountryRulesDB::addKazakhstanRules() {
  QzRuleSheet s(22, defaultParams);
  // Here the detector's first argument and the second OCR kind are both 8, where Japan has 4 for
  // both. The pairing holds throughout these tables, so the two values should change together.
  s.set('A')
      .detector(8, 2, 0.1f, 3.0f, 0.25f)
      .ocr(1 | 8)
      .slot(0, 0.25f, 10.0f, 15.0f, 5.0f)
      .slot(3, 0.3f, 10.0f, 15.0f, 5.0f);
  // Beside kind 8 the profile 9 kind is 32, not 16, giving the mask 41. It brings two slots, 1 and
  // 4, where 16 brings only slot 1.
  s.set('B')
      .detector(8, 2, 0.1f, 3.0f, 0.25f)
      .ocr(1 | 8 | 32)
      .slot(0, 0.25f, 10.0f, 15.0f, 5.0f)
      .slot(1, 0.25f, 10.0f, 25.0f, 5.0f)
      .slot(3, 0.3f, 10.0f, 15.0f, 5.0f)
      .slot(4, 0.3f, 10.0f, 15.0f, 5.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'B');
  // Profile 6 on backend 6 has two answers, told apart by optimisation level: level 0 matches the
  // {2, 7, 6} row and gets 'B', level 1 matches this one and gets 'A'.
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'A');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// Turkey (TUR)
void QzCountryRulesDB::addTurkeyRules() {
  QzRuleSheet s(23, defaultParams);
  s.set('A')
      .detector(4, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 4 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  s.set('B')
      .detector(4, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'B');
  // Unlike Japan, both profiles 6 and 7 have level 1 here. Neither needs kind 16, so 'A' is
  // enough; adding 9 to this row would leave that profile without its OCR kind.
  s.row({6, 7}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'A');
  s.row({6, 7, 9}, {10}, {0}, {0}, {0, 1}, kStandard, 'B');
  // Profile 7 on backend 6 appears here at level 0 and in the row for level 1 above, so the two
  // rows do not compete for one configuration.
  s.row({7}, {0, 2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  // Profile 7 is also admitted on backend 1, and as it shares the row with 9 it takes 'B'.
  s.row({9, 7}, {1}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// Belarus (BLR)
void QzCountryRulesDB::addBelarusRules() {
  QzRuleSheet s(24, defaultParams);
  s.set('A')
      .detector(8, 2, 0.05f, 3.0f, 0.35f)
      .ocr(1 | 8)
      .slot(0, 0.25f, 10.0f, 15.0f, 5.0f)
      .slot(3, 0.3f, 10.0f, 15.0f, 5.0f);
  // Slot 4 starts with 0.35 while slot 3 has 0.3, so the two slots of the kind 8 family are tuned
  // separately and one cannot be copied over the other.
  s.set('B')
      .detector(8, 2, 0.05f, 3.0f, 0.35f)
      .ocr(1 | 8 | 32)
      .slot(0, 0.25f, 10.0f, 15.0f, 5.0f)
      .slot(1, 0.25f, 10.0f, 15.0f, 5.0f)
      .slot(3, 0.3f, 10.0f, 15.0f, 5.0f)
      .slot(4, 0.35f, 10.0f, 15.0f, 5.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'B');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'A');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// NorthAmerica (NAM)
void QzCountryRulesDB::addNorthAmericaRules() {
  QzRuleSheet s(25, defaultParams);
  // A slot call belongs to the block opened just before it. The second slot 0 therefore sets the
  // classifier's values and leaves the OCR slot 0 above it alone; moving it ahead of
  // countryRegionClassifier would change its meaning.
  s.set('A')
      .detector(4, 2, 0.075f, 2.0f, 0.5f)
      .ocr(1 | 4)
      .slot(0, 0.1f, 5.0f, 10.0f, 3.0f)
      .countryRegionClassifier(4)
      .slot(0, 0.1f, 3.0f, 5.0f, 0.0f);
  s.set('B')
      .detector(4, 2, 0.075f, 2.0f, 0.5f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 5.0f, 10.0f, 3.0f)
      .slot(1, 0.15f, 5.0f, 10.0f, 3.0f)
      .countryRegionClassifier(4)
      .slot(0, 0.1f, 3.0f, 5.0f, 0.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'B');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'A');
  s.row({6, 9}, {3, 5}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'B');
  // The country and state feature is admitted in sub-mode 0 itself, which fits the country and
  // region classifier block carried by both sets.
  s.add(kSubMode0, kAdvCountryState);
  storeRules(s.build());
}

// Spain (ESP)
void QzCountryRulesDB::addSpainRules() {
  QzRuleSheet s(27, defaultParams);
  s.set('A')
      .detector(4, 2, 0.05f, 3.0f, 0.35f)
      .ocr(1 | 4 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  s.set('B')
      .detector(4, 2, 0.05f, 3.0f, 0.35f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'B');
  // Backend 12 has only this row, so it is limited to profiles 6 and 9 at speed 0 and level 0.
  s.row({6, 9}, {12}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({7}, {0, 2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 7}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'A');
  s.add(kSubMode0, kAdvNone);
  // Both add calls use the same rows, so an edit to a row changes sub-modes 0 and 1 alike. Only
  // the admitted feature differs, and the sets hold no country classifier block.
  s.add(kSubMode1, kAdvCountry);
  storeRules(s.build());
}

// Ukraine (UKR)
void QzCountryRulesDB::addUkraineRules() {
  QzRuleSheet s(29, defaultParams);
  s.set('A')
      .detector(8, 2, 0.045f, 2.0f, 0.45f)
      .ocr(1 | 8)
      .slot(0, 0.25f, 10.0f, 15.0f, 5.0f)
      .slot(3, 0.2f, 10.0f, 15.0f, 5.0f);
  // Mask 41 again calls for slots 0, 1, 3 and 4. Slots 3 and 4 begin with 0.2 and slots 0 and 1
  // with 0.25.
  s.set('B')
      .detector(8, 2, 0.045f, 2.0f, 0.45f)
      .ocr(1 | 8 | 32)
      .slot(0, 0.25f, 10.0f, 15.0f, 5.0f)
      .slot(1, 0.25f, 10.0f, 15.0f, 5.0f)
      .slot(3, 0.2f, 10.0f, 15.0f, 5.0f)
      .slot(4, 0.2f, 10.0f, 15.0f, 5.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'B');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'A');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// KUBR (KUBR)
void QzCountryRulesDB::addKUBRRules() {
  QzRuleSheet s(30, defaultParams);
  s.set('A')
      .detector(4, 2, 0.05f, 2.0f, 0.3f)
      .ocr(1 | 4 | 64)
      .slot(0, 0.1f, 5.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f)
      .countryClassifier(1)
      .slot(0, 0.15f, 3.0f, 5.0f, 0.0f);
  s.set('B')
      .detector(4, 2, 0.05f, 2.0f, 0.3f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 5.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f)
      .countryClassifier(1)
      .slot(0, 0.15f, 3.0f, 5.0f, 0.0f);
  // This set differs from 'B' only in the detector: 0.05 becomes 0.1 and 0.3 becomes 0.4. OCR
  // kinds, slots and classifier are equal, so edits to those must be made in both.
  s.set('C')
      .detector(4, 2, 0.1f, 2.0f, 0.4f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 5.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f)
      .countryClassifier(1)
      .slot(0, 0.15f, 3.0f, 5.0f, 0.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  // Speed 3 is the one case that takes 'C'. For profile 6 on backend 0, speed 2 matches the first
  // row and uses the 'B' detector values, while speed 3 uses those of 'C'.
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'C');
  s.row({6, 9}, {10, 4, 18}, {0}, {0}, {0, 1}, kStandard, 'B');
  // Backend 19 is listed for profile 7 only, and with 'B' rather than the 'A' that profile takes
  // on backends 0, 2, 7 and 6.
  s.row({7}, {19}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({7}, {0, 2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 7}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'A');
  s.add(kSubMode0, kAdvCountry);
  storeRules(s.build());
}

// Poland (POL)
void QzCountryRulesDB::addPolandRules() {
  QzRuleSheet s(31, defaultParams);
  s.set('A')
      .detector(8, 2, 0.03f, 3.0f, 0.35f)
      .ocr(1 | 8)
      .slot(0, 0.25f, 12.0f, 18.0f, 5.0f)
      .slot(3, 0.2f, 10.0f, 15.0f, 5.0f);
  s.set('B')
      .detector(8, 2, 0.03f, 3.0f, 0.35f)
      .ocr(1 | 8 | 32)
      .slot(0, 0.25f, 12.0f, 18.0f, 5.0f)
      .slot(1, 0.3f, 12.0f, 20.0f, 5.0f)
      .slot(3, 0.2f, 10.0f, 15.0f, 5.0f)
      .slot(4, 0.25f, 10.0f, 15.0f, 5.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'B');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'A');
  s.row({6, 9}, {10}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.add(kSubMode0, kAdvNone);
  // The sub-mode 1 copy comes from these same five rows, so a backend added above for sub-mode 0
  // is offered there as well.
  s.add(kSubMode1, kAdvCountry);
  storeRules(s.build());
}

// Qatar (QAT)
void QzCountryRulesDB::addQatarRules() {
  QzRuleSheet s(32, defaultParams);
  s.set('A')
      .detector(4, 2, 0.1f, 2.0f, 0.45f)
      .ocr(1 | 4)
      .slot(0, 0.1f, 7.0f, 15.0f, 5.0f)
      .plateTypeClassifier(4)
      .slot(0, 0.225f, 0.0f, 10.0f, -100.0f);
  s.set('B')
      .detector(4, 2, 0.1f, 2.0f, 0.45f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 7.0f, 15.0f, 5.0f)
      .slot(1, 0.1f, 5.0f, 15.0f, 3.0f)
      .plateTypeClassifier(4)
      .slot(0, 0.225f, 0.0f, 10.0f, -100.0f);
  // 'C' is 'A' plus the Gulf classifier block, and 'D' below is 'B' plus the same block. The
  // repeated detector, OCR and plate type values have to be kept in step by hand.
  s.set('C')
      .detector(4, 2, 0.1f, 2.0f, 0.45f)
      .ocr(1 | 4)
      .slot(0, 0.1f, 7.0f, 15.0f, 5.0f)
      .plateTypeClassifier(4)
      .slot(0, 0.225f, 0.0f, 10.0f, -100.0f)
      .gulfClassifier(4)
      .slot(0, 0.15f, 0.0f, 3.0f, 0.0f);
  s.set('D')
      .detector(4, 2, 0.1f, 2.0f, 0.45f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 7.0f, 15.0f, 5.0f)
      .slot(1, 0.1f, 5.0f, 15.0f, 3.0f)
      .plateTypeClassifier(4)
      .slot(0, 0.225f, 0.0f, 10.0f, -100.0f)
      .gulfClassifier(4)
      .slot(0, 0.15f, 0.0f, 3.0f, 0.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {5}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'B');
  // Rows after this call belong to the second table. They repeat the six above in the same order,
  // with 'D' for 'B' and 'C' for 'A', so a row added to one table needs its twin in the other.
  s.table();
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'D');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'D');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'D');
  s.row({6, 9}, {5}, {0}, {0}, {0, 1}, kStandard, 'D');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'C');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'D');
  s.add(kSubMode0, kAdvType);
  // tableRows(2) restricts sub-mode 3 to the rows after table(), whose sets have the Gulf block;
  // the first table's sets lack it.
  s.add(kSubMode3, kAdvAll, tableRows(2));
  storeRules(s.build());
}

// Thailand (THA)
void QzCountryRulesDB::addThailandRules() {
  QzRuleSheet s(33, defaultParams);
  s.set('A')
      .detector(4, 2, 0.1f, 3.0f, 0.2f)
      .ocr(1 | 4 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  s.set('B')
      .detector(4, 2, 0.1f, 3.0f, 0.2f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  // 'C' and 'D' extend 'A' and 'B' with a country classifier whose slot 0 follows its own block.
  // The OCR part stays the same, so masks 69 and 85 apply here too.
  s.set('C')
      .detector(4, 2, 0.1f, 3.0f, 0.2f)
      .ocr(1 | 4 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f)
      .countryClassifier(1)
      .slot(0, 0.15f, 3.0f, 5.0f, 0.0f);
  s.set('D')
      .detector(4, 2, 0.1f, 3.0f, 0.2f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f)
      .countryClassifier(1)
      .slot(0, 0.15f, 3.0f, 5.0f, 0.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 7}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'A');
  s.row({7}, {0, 2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {5}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'B');
  // The seven rows are repeated for the second table with 'C' and 'D' in place of 'A' and 'B';
  // profiles, backends, speeds and levels match one for one.
  s.table();
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'D');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'D');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'D');
  s.row({6, 7}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'C');
  s.row({7}, {0, 2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'C');
  s.row({6, 9}, {5}, {0}, {0}, {0, 1}, kStandard, 'D');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'D');
  s.add(kSubMode0, kAdvState);
  // The country feature joins the state feature only for table 2, where the sets carry the country
  // classifier. Sub-mode 0 admits the state alone.
  s.add(kSubMode3, kAdvCountryState, tableRows(2));
  storeRules(s.build());
}

// Indonesia (IDN)
void QzCountryRulesDB::addIndonesiaRules() {
  QzRuleSheet s(34, defaultParams);
  // With the mask 1 | 4, equal to 5, slot 0 is the only one needed. 'B' adds kind 16 and slot 1
  // with the same four values.
  s.set('A').detector(4, 2, 0.1f, 2.0f, 0.4f).ocr(1 | 4).slot(0, 0.2f, 10.0f, 15.0f, 5.0f);
  s.set('B')
      .detector(4, 2, 0.1f, 2.0f, 0.4f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.2f, 10.0f, 15.0f, 5.0f)
      .slot(1, 0.2f, 10.0f, 15.0f, 5.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'B');
  // This is the only row that takes 'A'. The others include profile 9 and so need kind 16 from
  // 'B'.
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'B');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}
