/*
 * Builds the rules record of each country and the defaults that the builders read. init chooses a
 * backend, writes the default settings and parameters, then runs the builders in a fixed order.
 * addPlateTemplates and addRuleGroup turn templates into rule groups and refuse overlapping ones,
 * and storeRules files a record under the country it carries. sharedCountryRulesDB runs init on a
 * new database and hands out the const result.
 */
#include "countries/qzCountryRulesDB.h"

#include <utility>

#include "countries/qzBackendPresence.h"
#include "countries/qzRuleConstants.h"

void fillDefaultParams(QzProcessingParams& params) {
  // Assigning a fresh value first drops whatever the caller had in the blocks that are not set
  // below.
  params = QzProcessingParams();
  params.detector.kinds = 8;
  params.detector.minPlateHeight = 2;
  params.detector.coverageThreshold = 0.05f;
  params.detector.groupThreshold = 1.0f;
  params.detector.groupEps = 0.3f;
  params.ocr.kinds = 1;
  params.extraMap = {{-1, 0}};
}

int32_t chooseDefaultBackend(QzProcessingParams& params) {
  // Ids 8, 9, 11, 13, 15 and 16 are not asked about, so a machine with only those present ends
  // with kind 0. Kind 0 is also the answer when id 0 is present, so the result alone does not show
  // whether a backend was found.
  static const int32_t kBackendIdsByPreference[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 17, 18, 19};
  int32_t kind = 0;
  for (const int32_t id : kBackendIdsByPreference) {
    if (isBackendPresent(id)) {
      // The sibling library numbers the two GPU backends the other way round.
      kind = id == 1 ? 2 : id == 2 ? 1 : id;
      break;
    }
  }
  // The parameters do not depend on the backend found; they are reset even when none is present.
  fillDefaultParams(params);
  return kind;
}

bool addRuleGroup(QzCountryRules& rules, QzSettingsSelector& overlap,
                  const QzPlateTemplate& plateTemplate, std::vector<int32_t> subModes,
                  const std::vector<bool>& advFeatureMask) {
  QzRuleGroup group;
  // Each group made here holds exactly one selector. The sub-modes are moved into it, so the
  // parameter must not be read after this statement.
  group.selectors.emplace_back(plateTemplate.profiles, plateTemplate.backends,
                               plateTemplate.speedTradeoffs, plateTemplate.optLevels,
                               plateTemplate.deviceKinds, plateTemplate.finetuneValues,
                               advFeatureMask, std::move(subModes));
  group.params = plateTemplate.params;
  // The check has to run before the group is stored, or the group would be compared with itself.
  // Lookup takes the first accepting group in stored order, so a later overlapping group would be
  // hidden for the settings both accept.
  if (anySelectorOverlaps(rules.ruleGroups, group.selectors, overlap)) return false;
  rules.ruleGroups.push_back(std::move(group));
  return true;
}

bool addPlateTemplates(int32_t country, QzCountryRules& rules, QzSettingsSelector& overlap,
                       const std::vector<QzPlateTemplate>& templates, std::vector<int32_t> subModes,
                       const std::vector<bool>& advFeatureMask) {
  for (const QzPlateTemplate& t : templates) {
    // The sub-modes are copied for each call because addRuleGroup moves from its parameter. Moving
    // them here would leave the second template without a dependable list.
    if (!addRuleGroup(rules, overlap, t, subModes, advFeatureMask)) {
      // A refusal leaves by exception, so the function returns only true. The clash found stays in
      // `overlap` for whoever catches it.
      throw QzCountryException(country);
    }
  }
  // Reached only when every template was accepted. An empty template list also gets here and gives
  // a record with a country but no groups.
  rules.country = country;
  return true;
}

const std::vector<int32_t>& QzCountryRulesDB::builderOrder() {
  // The 28 listed ids, then 29 to 58, then 0 make 59 entries, each id once. As a throwing builder
  // ends the build, this order also decides which records exist by then.
  static const std::vector<int32_t> order = [] {
    std::vector<int32_t> ids = {1,  11, 2,  8,  6,  3,  4,  7,  9,  10, 12, 5,  13, 14,
                                15, 16, 17, 18, 19, 20, 26, 28, 21, 22, 23, 24, 25, 27};
    for (int32_t id = 29; id <= 58; ++id) ids.push_back(id);
    ids.push_back(0);
    return ids;
  }();
  return order;
}

void QzCountryRulesDB::storeRules(const QzCountryRules& rules) {
  // Keyed by the record's own country: a builder whose add calls never ran leaves it
  // at 59 (no country), which shows up as a key outside the registry instead of a
  // silently missing country.
  byCountry[rules.country] = rules;
}

void QzCountryRulesDB::init() {
  // Clearing first lets init run again without keeping records of an earlier run.
  byCountry.clear();
  QzProcessingParams params;
  const int32_t backend = chooseDefaultBackend(params);

  QzEngineSettings& s = defaultRules.settings;
  s.profile = 0;
  s.backend = backend;
  s.speedTradeoff = 0;
  s.optLevel = 0;
  s.finetuneBBox = false;
  s.advFeatures = kAdvNone;
  s.reserved1 = 0;  // procMode keeps its value (-1 in a new database)

  defaultParams = params;
  defaultRules.country = 0;
  defaultRules.deviceId = 0;
  defaultRules.plateFormatCount = 0;
  for (QzPlateFormat& f : defaultRules.plateFormats) f = QzPlateFormat();

  // This loop must stay last, because the builders read defaultParams, which is assigned above.
  for (const int32_t id : builderOrder()) runBuilder(id);
}

void QzCountryRulesDB::runBuilder(int32_t country) {
  using Builder = void (QzCountryRulesDB::*)();
  // Indexed by country id.
  static const std::vector<Builder> kBuilders = {
      &QzCountryRulesDB::addGenericRules,
      &QzCountryRulesDB::addIndiaRules,
      &QzCountryRulesDB::addUSARules,
      &QzCountryRulesDB::addEuropeRules,
      &QzCountryRulesDB::addRussiaRules,
      &QzCountryRulesDB::addChinaRules,
      &QzCountryRulesDB::addTaiwanRules,
      &QzCountryRulesDB::addSouthAfricaRules,
      &QzCountryRulesDB::addCanadaRules,
      &QzCountryRulesDB::addAustraliaRules,
      &QzCountryRulesDB::addSrilankaRules,
      &QzCountryRulesDB::addSouthKoreaRules,
      &QzCountryRulesDB::addBrazilRules,
      &QzCountryRulesDB::addGreatBritainRules,
      &QzCountryRulesDB::addGermanyRules,
      &QzCountryRulesDB::addMexicoRules,
      &QzCountryRulesDB::addVietnamRules,
      &QzCountryRulesDB::addFranceRules,
      &QzCountryRulesDB::addMalaysiaSingaporeRules,
      &QzCountryRulesDB::addIsraelRules,
      &QzCountryRulesDB::addUAERules,
      &QzCountryRulesDB::addJapanRules,
      &QzCountryRulesDB::addKazakhstanRules,
      &QzCountryRulesDB::addTurkeyRules,
      &QzCountryRulesDB::addBelarusRules,
      &QzCountryRulesDB::addNorthAmericaRules,
      &QzCountryRulesDB::addDubaiRules,
      &QzCountryRulesDB::addSpainRules,
      &QzCountryRulesDB::addMiddleEastRules,
      &QzCountryRulesDB::addUkraineRules,
      &QzCountryRulesDB::addKUBRRules,
      &QzCountryRulesDB::addPolandRules,
      &QzCountryRulesDB::addQatarRules,
      &QzCountryRulesDB::addThailandRules,
      &QzCountryRulesDB::addIndonesiaRules,
      &QzCountryRulesDB::addSaudiArabiaRules,
      &QzCountryRulesDB::addEgyptRules,
      &QzCountryRulesDB::addFinlandRules,
      &QzCountryRulesDB::addUzbekistanRules,
      &QzCountryRulesDB::addItalyRules,
      &QzCountryRulesDB::addPakistanRules,
      &QzCountryRulesDB::addMongoliaRules,
      &QzCountryRulesDB::addSloveniaRules,
      &QzCountryRulesDB::addCzechRepublicRules,
      &QzCountryRulesDB::addMonacoRules,
      &QzCountryRulesDB::addCostaRicaRules,
      &QzCountryRulesDB::addAustriaRules,
      &QzCountryRulesDB::addBangladeshRules,
      &QzCountryRulesDB::addNetherlandsRules,
      &QzCountryRulesDB::addSwitzerlandRules,
      &QzCountryRulesDB::addSwedenRules,
      &QzCountryRulesDB::addIraqRules,
      &QzCountryRulesDB::addKuwaitRules,
      &QzCountryRulesDB::addHongKongRules,
      &QzCountryRulesDB::addMacauRules,
      &QzCountryRulesDB::addBelgiumRules,
      &QzCountryRulesDB::addPortugalRules,
      &QzCountryRulesDB::addLuxembourgRules,
      &QzCountryRulesDB::addHungaryRules,
  };
  // The table position is the country id, so inserting or moving an entry would give other
  // countries the wrong builder. The limit 58 is the last index and must change together with the
  // table, since the indexing below is unchecked.
  if (country < 0 || country > 58) return;
  (this->*kBuilders[static_cast<size_t>(country)])();
}

std::shared_ptr<const QzCountryRulesDB> sharedCountryRulesDB() {
  static const std::shared_ptr<const QzCountryRulesDB> db = [] {
    // The database is writable only inside this lambda. If init throws, the partly filled object
    // is destroyed with `built`, so the next call starts from a new one.
    auto built = std::make_shared<QzCountryRulesDB>();
    built->init();
    return std::shared_ptr<const QzCountryRulesDB>(std::move(built));
  }();
  // The static keeps its own share, so the database stays alive after every engine has released
  // its pointer.
  return db;
}
