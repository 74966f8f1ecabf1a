// Country rules records and the per-engine rules database.
//
// QzCountryRulesDB::init runs one builder per country (a member named after the
// registry name: addIndiaRules, addUSARules, ...) in a fixed order. Builders are
// written in the rule-sheet notation of countries/qzRuleSheet.h and live in data
// files grouped by country ids (qzRulesCountries01to12.cpp and the files beside it).
#ifndef QZ_COUNTRIES_QZCOUNTRYRULESDB_H_
#define QZ_COUNTRIES_QZCOUNTRYRULESDB_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "countries/qzEngineSettings.h"
#include "countries/qzProcessingParams.h"

// Character classes of a plate format position.
enum : int32_t { kCharAny = 0, kCharNonDigit = 1, kCharDigit = 2 };

// One plate-syntax pattern: positions from `length` on are kCharAny (0).
struct QzPlateFormat {
  int32_t charClasses[160] = {};
  uint64_t length = 0;
};

// Everything known of one country. A new record: country 59 (no country), no
// formats, no words, default settings, device id 0, no rule groups.
struct QzCountryRules {
  int32_t country = 59;
  QzPlateFormat plateFormats[15] = {};
  uint64_t plateFormatCount = 0;
  std::vector<std::string> nonPlateWords;  // upper-case words that are never plates
  QzEngineSettings settings;               // filled only in resolved copies
  int32_t deviceId = 0;
  std::vector<QzRuleGroup> ruleGroups;  // insertion order decides the answer
};

// The rules database's map from country id to rules.
using QzRulesByCountry = std::map<int32_t, QzCountryRules>;

// Chooses the default backend kind from the backends that are present (asked anew
// on every call) and overwrites `params` with the default parameter set. Preference
// by backend id 0, 1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 17, 18, 19; id 1 is kind 2 and id 2
// is kind 1, every other id the same number; none present gives kind 0.
int32_t chooseDefaultBackend(QzProcessingParams& params);

// Fills `params` with the default parameter set: detector 8 / 2 / 0.05 / 1.0 / 0.3,
// OCR kinds 1, every other block zero, extraMap { -1 -> 0 }.
void fillDefaultParams(QzProcessingParams& params);

// Adds one rule group made from the template, the sub-modes and the mask, unless its
// selector overlaps an existing group of the record: then returns false, leaves the
// record unchanged and puts the overlap into `overlap`.
bool addRuleGroup(QzCountryRules& rules, QzSettingsSelector& overlap,
                  const QzPlateTemplate& plateTemplate, std::vector<int32_t> subModes,
                  const std::vector<bool>& advFeatureMask);

// Adds one group per template in order, then sets the record's country. Throws
// QzCountryException(country) at the first refused template; groups added before it
// stay in the record.
bool addPlateTemplates(int32_t country, QzCountryRules& rules, QzSettingsSelector& overlap,
                       const std::vector<QzPlateTemplate>& templates, std::vector<int32_t> subModes,
                       const std::vector<bool>& advFeatureMask);

// One per engine; built once by init, read-only afterwards. Not thread-safe while
// init runs.
class QzCountryRulesDB {
 public:
  // Clears byCountry, chooses the default backend and parameters, resets
  // defaultRules and runs every builder. A QzCountryException from a builder ends
  // the build and passes to the caller; the records stored so far stay.
  void init();

  std::map<int32_t, QzCountryRules> byCountry;
  QzCountryRules defaultRules;
  QzProcessingParams defaultParams;

  // The builder order of init, by country id.
  static const std::vector<int32_t>& builderOrder();

  // Runs the builder of one country (ids 0..58; others do nothing).
  void runBuilder(int32_t country);

  // Stores a copy of the record under its country id, replacing any earlier one.
  void storeRules(const QzCountryRules& rules);

  // One builder per country. Each reads defaultParams and stores its record.
  void addGenericRules();            // 0
  void addIndiaRules();              // 1
  void addUSARules();                // 2
  void addEuropeRules();             // 3
  void addRussiaRules();             // 4
  void addChinaRules();              // 5
  void addTaiwanRules();             // 6
  void addSouthAfricaRules();        // 7
  void addCanadaRules();             // 8
  void addAustraliaRules();          // 9
  void addSrilankaRules();           // 10
  void addSouthKoreaRules();         // 11
  void addBrazilRules();             // 12
  void addGreatBritainRules();       // 13
  void addGermanyRules();            // 14
  void addMexicoRules();             // 15
  void addVietnamRules();            // 16
  void addFranceRules();             // 17
  void addMalaysiaSingaporeRules();  // 18
  void addIsraelRules();             // 19
  void addUAERules();                // 20
  void addJapanRules();              // 21
  void addKazakhstanRules();         // 22
  void addTurkeyRules();             // 23
  void addBelarusRules();            // 24
  void addNorthAmericaRules();       // 25
  void addDubaiRules();              // 26
  void addSpainRules();              // 27
  void addMiddleEastRules();         // 28
  void addUkraineRules();            // 29
  void addKUBRRules();               // 30
  void addPolandRules();             // 31
  void addQatarRules();              // 32
  void addThailandRules();           // 33
  void addIndonesiaRules();          // 34
  void addSaudiArabiaRules();        // 35
  void addEgyptRules();              // 36
  void addFinlandRules();            // 37
  void addUzbekistanRules();         // 38
  void addItalyRules();              // 39
  void addPakistanRules();           // 40
  void addMongoliaRules();           // 41
  void addSloveniaRules();           // 42
  void addCzechRepublicRules();      // 43
  void addMonacoRules();             // 44
  void addCostaRicaRules();          // 45
  void addAustriaRules();            // 46
  void addBangladeshRules();         // 47
  void addNetherlandsRules();        // 48
  void addSwitzerlandRules();        // 49
  void addSwedenRules();             // 50
  void addIraqRules();               // 51
  void addKuwaitRules();             // 52
  void addHongKongRules();           // 53
  void addMacauRules();              // 54
  void addBelgiumRules();            // 55
  void addPortugalRules();           // 56
  void addLuxembourgRules();         // 57
  void addHungaryRules();            // 58
};

// The process's one rules database, built on first use (thread-safe) and shared by every engine:
// it never changes once built. A build that throws (QzCountryException) is retried by the next
// call.
std::shared_ptr<const QzCountryRulesDB> sharedCountryRulesDB();

// India's plate formats and non-plate words (data file qzIndiaPlateData.cpp).
void fillIndiaPlateData(QzCountryRules& rules);

#endif  // QZ_COUNTRIES_QZCOUNTRYRULESDB_H_
