// Rules of countries 1 to 12 (data, written in the notation of qzRuleSheet.h and
// transcribed by tools/transcribe/transcribe_rules.py from the country rule tables). Each
// builder lists its parameter sets, its template rows in the order they are added
// and its add calls; the order of rows is the order in which rule groups answer a
// configuration and in which the supported backends are reported.
#include <utility>

#include "countries/qzCountryRulesDB.h"
#include "countries/qzRuleSheet.h"

// India (IND)
void QzCountryRulesDB::addIndiaRules() {
  QzRuleSheet s(1, defaultParams);
  s.set('A')
      .detector(4, 2, 0.05f, 2.0f, 0.3f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 15.0f, 3.0f);
  // Set B is set A without OCR kind 16 and without slot 1, which therefore keeps the value from
  // the defaults.
  s.set('B').detector(4, 2, 0.05f, 2.0f, 0.3f).ocr(1 | 4).slot(0, 0.1f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  // The written-out map is needed because the standard one gives backend 6 only -1 and 0; here
  // device kind 2 is allowed as well. Optimisation level 1 keeps this row apart from the next one,
  // which also lists backend 6 and profile 6 at speed 0.
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  // Backends 0 and 2 appear again, but only for speed 3. Row 1 stops at speed 2 and row 3 takes
  // speed 0 alone, so no configuration fits two rows, which build would reject as an overlap.
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {5}, {0}, {0}, {0, 1}, kStandard, 'A');
  // Only profile 9 gets backend 1, and the standard map then allows device kinds -1 and 2.
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvNone);
  QzCountryRules rules;
  // The plate data has to be filled in before build, because the record is moved into it and comes
  // back with the rule groups added. A plain build() would start from an empty record and lose the
  // data.
  fillIndiaPlateData(rules);  // formats and non-plate words
  storeRules(s.build(std::move(rules)));
}

// USA (USA)
void QzCountryRulesDB::addUSARules() {
  QzRuleSheet s(2, defaultParams);
  // The last slot call writes to the country-region block, since slot goes to the block opened
  // last. Placed before countryRegionClassifier it would replace the OCR scores 7, 15, 3 of slot 0
  // with 3, 5, 0.
  s.set('A')
      .detector(4, 2, 0.1f, 3.0f, 0.35f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 15.0f, 3.0f)
      .countryRegionClassifier(4)
      .slot(0, 0.15f, 3.0f, 5.0f, 0.0f);
  // Differs from set A only in OCR slot 1, with a wider margin (0.2 against 0.15) and higher
  // scores (15, 22, 10 against 7, 15, 3). Only the speed 3 row uses it.
  s.set('B')
      .detector(4, 2, 0.1f, 3.0f, 0.35f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.15f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.2f, 15.0f, 22.0f, 10.0f)
      .countryRegionClassifier(4)
      .slot(0, 0.15f, 3.0f, 5.0f, 0.0f);
  // Set A without OCR kind 16 and slot 1; the country-region block has to be written again because
  // each set starts from the defaults, not from the set before it.
  s.set('C')
      .detector(4, 2, 0.1f, 3.0f, 0.35f)
      .ocr(1 | 4)
      .slot(0, 0.15f, 7.0f, 15.0f, 3.0f)
      .countryRegionClassifier(4)
      .slot(0, 0.15f, 3.0f, 5.0f, 0.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  // One row can mix backends with different device kinds, because the map is keyed by backend: 5
  // allows -1, 0 and 1, while 10 and 12 allow -1 and 2.
  s.row({6, 9}, {5, 10, 12}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'B');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'C');
  s.row({6}, {14}, {0}, {0}, {0, 1}, kStandard, 'C');
  // Fine-tune is limited to 0 here. No other row of this table lists backend 3, so backend 3 with
  // fine-tune 1 matches nothing.
  s.row({9}, {3}, {0}, {0}, {0}, kStandard, 'A');
  s.row({6, 9}, {17}, {0}, {0}, {0, 1}, kStandard, 'A');
  // Both sub-modes go into one call, so the nine rows are added once with {0, 2} rather than once
  // per sub-mode.
  s.add(kSubModes0And2, kAdvCountryState);
  storeRules(s.build());
}

// Europe (EUR)
void QzCountryRulesDB::addEuropeRules() {
  QzRuleSheet s(3, defaultParams);
  // The OCR kinds combine to 85 (1 + 4 + 16 + 64), and three OCR slots are written. Slot 0 accepts
  // a first score of 5 where slots 1 and 2 ask for 7.
  s.set('A')
      .detector(4, 2, 0.05f, 2.0f, 0.3f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 5.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f)
      .countryClassifier(1)
      .slot(0, 0.1f, 3.0f, 5.0f, 0.0f);
  // Slot 1 is skipped along with kind 16, while kind 64 and slot 2 stay. The slot index is
  // explicit, so the gap does not shift slot 2.
  s.set('B')
      .detector(4, 2, 0.05f, 2.0f, 0.3f)
      .ocr(1 | 4 | 64)
      .slot(0, 0.1f, 5.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f)
      .countryClassifier(1)
      .slot(0, 0.1f, 3.0f, 5.0f, 0.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  // Profile 7 has its own row because it uses set B. The row covers speed 0 only, so profile 7 has
  // no match at speeds 1 to 3, unlike profiles 6 and 9 on backend 0.
  s.row({7}, {0, 2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'B');
  // Backend 6 with profile 7 is also in the row above, and with profile 6 in row 2; both of those
  // are at optimisation level 0, so this level 1 row overlaps neither.
  s.row({6, 7}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvCountry);
  storeRules(s.build());
}

// Russia (RUS)
void QzCountryRulesDB::addRussiaRules() {
  QzRuleSheet s(4, defaultParams);
  s.set('A')
      .detector(4, 2, 0.1f, 2.0f, 0.4f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 10.0f, 20.0f, 5.0f)
      .slot(1, 0.1f, 10.0f, 20.0f, 5.0f);
  // Keeps the detector values of set A; a change to the detector of one set has to be repeated in
  // the other, as nothing links them.
  s.set('B').detector(4, 2, 0.1f, 2.0f, 0.4f).ocr(1 | 4).slot(0, 0.1f, 10.0f, 20.0f, 5.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {5}, {0}, {0}, {0, 1}, kStandard, 'A');
  // Under the standard map backend 4 allows device kinds -1 and 2, whereas backend 5 in the row
  // above allows -1, 0 and 1. Swapping the two rows would change the order in which these backends
  // are reported.
  s.row({6, 9}, {4}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// China (CHN)
void QzCountryRulesDB::addChinaRules() {
  QzRuleSheet s(5, defaultParams);
  // Coverage threshold 0.035 and group epsilon 0.1 belong to this country; set B repeats them, so
  // both sets detect plates with the same settings.
  s.set('A')
      .detector(4, 2, 0.035f, 3.0f, 0.1f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.15f, 7.0f, 20.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 20.0f, 3.0f);
  s.set('B').detector(4, 2, 0.035f, 3.0f, 0.1f).ocr(1 | 4).slot(0, 0.15f, 7.0f, 20.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  // The mask turns on the state flag alone; country and plate type stay false for all five rows.
  s.add(kSubMode0, kAdvState);
  storeRules(s.build());
}

// Taiwan (TWN)
void QzCountryRulesDB::addTaiwanRules() {
  QzRuleSheet s(6, defaultParams);
  s.set('A')
      .detector(4, 2, 0.075f, 2.0f, 0.35f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 5.0f, 10.0f, 3.0f)
      .slot(1, 0.15f, 5.0f, 10.0f, 3.0f);
  s.set('B').detector(4, 2, 0.075f, 2.0f, 0.35f).ocr(1 | 4).slot(0, 0.1f, 5.0f, 10.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  // Backends 5 and 10 share the row but not the device kinds: 5 allows -1, 0 and 1, and 10 allows
  // -1 and 2.
  s.row({6, 9}, {5, 10}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvType);
  storeRules(s.build());
}

// SouthAfrica (ZAF)
void QzCountryRulesDB::addSouthAfricaRules() {
  QzRuleSheet s(7, defaultParams);
  // With kinds 1, 8 and 32 the slots written are 0, 1, 3 and 4; slots 2 and 5 keep the defaults.
  // Slot 0 has a margin of 0.05, the other three 0.2.
  s.set('A')
      .detector(8, 2, 0.03f, 2.0f, 0.2f)
      .ocr(1 | 8 | 32)
      .slot(0, 0.05f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.2f, 15.0f, 25.0f, 5.0f)
      .slot(3, 0.2f, 7.0f, 15.0f, 3.0f)
      .slot(4, 0.2f, 10.0f, 20.0f, 5.0f);
  // Dropping kind 32 goes with dropping two slots here, 1 and 4, leaving 0 and 3 with the values
  // of set A.
  s.set('B')
      .detector(8, 2, 0.03f, 2.0f, 0.2f)
      .ocr(1 | 8)
      .slot(0, 0.05f, 7.0f, 15.0f, 3.0f)
      .slot(3, 0.2f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// Canada (CAN)
void QzCountryRulesDB::addCanadaRules() {
  QzRuleSheet s(8, defaultParams);
  s.set('A')
      .detector(4, 2, 0.1f, 1.0f, 0.5f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.35f, 10.0f, 20.0f, 5.0f)
      .slot(1, 0.35f, 15.0f, 20.0f, 5.0f)
      .countryRegionClassifier(4)
      .slot(0, 0.3f, 3.0f, 5.0f, 0.0f);
  // Unlike the speed 3 set of the USA, this one changes the detector too: coverage 0.045, group
  // threshold 3 and epsilon 0.2 against 0.1, 1 and 0.5 in set A. OCR slot 1 also differs, with 0.4
  // (15, 25, 5).
  s.set('B')
      .detector(4, 2, 0.045f, 3.0f, 0.2f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.35f, 10.0f, 20.0f, 5.0f)
      .slot(1, 0.4f, 15.0f, 25.0f, 5.0f)
      .countryRegionClassifier(4)
      .slot(0, 0.3f, 3.0f, 5.0f, 0.0f);
  // Takes its detector values from set A, not from set B, and leaves out OCR kind 16 and slot 1.
  s.set('C')
      .detector(4, 2, 0.1f, 1.0f, 0.5f)
      .ocr(1 | 4)
      .slot(0, 0.35f, 10.0f, 20.0f, 5.0f)
      .countryRegionClassifier(4)
      .slot(0, 0.3f, 3.0f, 5.0f, 0.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'B');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'C');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  // The ranges count rows by position, so they must follow any change to the table. A row inserted
  // second would push backend 6 from row 4 to row 5, into the call without features, and backend 1
  // to row 6, which neither call adds.
  s.add(kSubMode0, kAdvCountryState, rows(1, 4));
  s.add(kSubMode0, kAdvNone, rows(5, 5));
  storeRules(s.build());
}

// Australia (AUS)
void QzCountryRulesDB::addAustraliaRules() {
  QzRuleSheet s(9, defaultParams);
  s.set('A')
      .detector(4, 2, 0.1f, 2.0f, 0.35f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.15f, 7.0f, 15.0f, 3.0f);
  s.set('B').detector(4, 2, 0.1f, 2.0f, 0.35f).ocr(1 | 4).slot(0, 0.1f, 7.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  // Sub-mode 2 is allowed beside 0, with all three feature flags false.
  s.add(kSubModes0And2, kAdvNone);
  storeRules(s.build());
}

// Srilanka (LKA)
void QzCountryRulesDB::addSrilankaRules() {
  QzRuleSheet s(10, defaultParams);
  s.set('A')
      .detector(4, 2, 0.05f, 3.0f, 0.3f)
      .ocr(1 | 4 | 16 | 64)
      .slot(0, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f)
      .slot(2, 0.1f, 7.0f, 15.0f, 3.0f);
  // Kind 16 and slot 1 are left out together; slot 2 keeps 0.1 (7, 15, 3) for kind set 1|4|64.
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
  // Profile 7 shares this row with 6 and 9 and so gets set A, with OCR kind 16 and slot 1,
  // although the other two rows for profile 7 use set B. Nothing overlaps, as backend 5 is in no
  // other row.
  s.row({6, 7, 9}, {5}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 7}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// SouthKorea (KOR)
void QzCountryRulesDB::addSouthKoreaRules() {
  QzRuleSheet s(11, defaultParams);
  // Slots 3 and 4 repeat the scores of slots 0 and 1, but the margin of slot 4 is 0.2 where slot 1
  // has 0.25.
  s.set('A')
      .detector(8, 2, 0.1f, 2.0f, 0.3f)
      .ocr(1 | 8 | 32)
      .slot(0, 0.2f, 5.0f, 15.0f, 1.0f)
      .slot(1, 0.25f, 5.0f, 20.0f, 3.0f)
      .slot(3, 0.2f, 5.0f, 15.0f, 1.0f)
      .slot(4, 0.2f, 5.0f, 20.0f, 3.0f);
  s.set('B')
      .detector(8, 2, 0.1f, 2.0f, 0.3f)
      .ocr(1 | 8)
      .slot(0, 0.2f, 5.0f, 15.0f, 1.0f)
      .slot(3, 0.2f, 5.0f, 15.0f, 1.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  // Only four rows are added: backend 1 has none, so a configuration asking for it finds no group
  // for this country.
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}

// Brazil (BRA)
void QzCountryRulesDB::addBrazilRules() {
  QzRuleSheet s(12, defaultParams);
  // The two OCR slots share the margin 0.1 and differ only in the first score, 5 for slot 0 and 7
  // for slot 1. Set B keeps slot 0 alone.
  s.set('A')
      .detector(4, 2, 0.075f, 2.0f, 0.5f)
      .ocr(1 | 4 | 16)
      .slot(0, 0.1f, 5.0f, 15.0f, 3.0f)
      .slot(1, 0.1f, 7.0f, 15.0f, 3.0f);
  s.set('B').detector(4, 2, 0.075f, 2.0f, 0.5f).ocr(1 | 4).slot(0, 0.1f, 5.0f, 15.0f, 3.0f);
  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set
  s.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  // As row 2, backend 6 at level 1 is reported ahead of the backends 2 and 7 that first appear in
  // row 3; moving the row changes that order.
  s.row({6}, {6}, {0}, {1}, {0, 1}, {{6, {-1, 0, 2}}}, 'B');
  s.row({6, 9}, {2, 7, 6}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.row({6, 9}, {0, 2}, {3}, {0}, {0, 1}, kStandard, 'A');
  s.row({9}, {1}, {0}, {0}, {0, 1}, kStandard, 'A');
  s.add(kSubMode0, kAdvNone);
  storeRules(s.build());
}
