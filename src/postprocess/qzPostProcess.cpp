#include "postprocess/qzPostProcess.h"

#include <string>

#include "common/qzUtilities.h"
#include "countries/qzCountryRegistry.h"
#include "postprocess/qzArabicHarmonization.h"
#include "postprocess/qzCharacterRules.h"
#include "postprocess/qzPlausibilityRules.h"
#include "postprocess/qzTokenRules.h"

namespace {

// Owned copies of the four record strings a rule may rewrite, and which of them go back.
struct QzRecordTexts {
  std::string text, country, state, type;
  bool writeCountry = false, writeState = false, writeType = false;
};

// Every occurrence of from replaced by to, left to right, resuming after each replacement.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

bool applyChinaRule(QzRecordTexts& t) {
  t.writeState = true;
  return chinaProvinceRule(t.text, t.state);
}

bool applyGreatBritainRule(QzRecordTexts& t, int32_t subMode) {
  if (!fixAmbiguousByPattern(t.text)) return false;
  if (subMode == 3) {
    for (char& c : t.text) {
      if (c == 'I') c = '1';
      if (c == 'O' || c == 'Q') c = '0';
    }
  }
  return true;
}

// The rule of the rules' country; t holds the record's strings on entry.
bool applyCountryRule(const QzCountryRules& rules, QzRecordTexts& t, int32_t subMode) {
  switch (rules.country) {
    case 1:
      return rules.nonPlateWords.empty() || isPlausiblePlateText(t.text, rules);
    case 5:
      return applyChinaRule(t);
    case 6:
      t.writeType = true;
      return taiwanPlateTypeRule(t.text, t.type);
    case 13:
      return applyGreatBritainRule(t, subMode);
    case 14:
      t.writeState = true;
      return germanRegionRule(t.state);
    case 17:
      return resolveIOrOne(t.text);
    case 33:
      t.writeCountry = t.writeState = true;
      return thaiProvinceRule(t.text, t.country, t.state);
    case 35:
      return saudiTextRule(t.text);
    case 36:
      return egyptTextRule(t.text);
    case 39:
      // The Italian OCR's last class, the euro sign, is written out as "GDIF".
      t.text = replaceAll(t.text, codePointToUtf8(0x20AC), "GDIF");
      return true;
    case 47:
      t.writeCountry = t.writeState = true;
      return bangladeshRegionRule(t.text, t.country, t.state);
    case 51:
      t.writeState = true;
      return iraqTextRule(t.text, t.state);
    default:
      return t.country == "CHN" ? applyChinaRule(t) : true;
  }
}

}  // namespace

bool postProcessByCountry(const QZ_LPR_EngineParams& params, QZ_LPR_LPInfoEx& record,
                          const QzCountryRules* rules, int32_t subMode) {
  if (rules == nullptr) return true;
  QzRecordTexts t;
  t.text = fieldText(record.text, sizeof(record.text));
  t.country = fieldText(record.country, sizeof(record.country));
  t.state = fieldText(record.state, sizeof(record.state));
  t.type = fieldText(record.type, sizeof(record.type));

  bool keep = true;
  if (isGulfMultiMode(rules->settings.reserved1, params.configuration.country)) {
    if (t.country == "SAU") {
      keep = saudiTextRule(t.text);
    } else if (t.country == "EGY") {
      keep = egyptTextRule(t.text);
    }
  } else {
    keep = applyCountryRule(*rules, t, subMode);
  }

  // Nothing above has touched the record, so a rule that throws leaves it as it was.
  copyTextField(record.text, sizeof(record.text), t.text);
  if (t.writeCountry) copyTextField(record.country, sizeof(record.country), t.country);
  if (t.writeState) copyTextField(record.state, sizeof(record.state), t.state);
  if (t.writeType) copyTextField(record.type, sizeof(record.type), t.type);
  return keep;
}
