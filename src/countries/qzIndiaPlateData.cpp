// India's plate formats and the words that are never Indian plate texts (data;
// transcribed once by script). L is a position of class kCharNonDigit, D of class
// kCharDigit.
#include <cstring>
#include <iterator>

#include "countries/qzCountryRulesDB.h"

namespace {

// The order fixes each pattern's slot in rules.plateFormats, as the numbers beside the rows show.
// Pattern 1 is the one with a letter in its fourth position. Any character other than D is stored
// as a non-digit, so a mistyped letter would pass unnoticed.
const char* const kIndiaFormatPatterns[] = {
    "LLDDLLDDDD",  // 0
    "LLDLLLDDDD",  // 1
    "LLDDLLDDD",   // 2
    "LLDDLDDDD",   // 3
    "LLDDLDDD",    // 4
};

// Every word is letters only, while each pattern above has digit positions. Length alone cannot
// separate the two: AUTODEALER has ten characters, as many as pattern 0. The words are in
// ascending order without repeats, and that order carries over into rules.nonPlateWords.
const char* const kIndiaNonPlateWords[] = {
    "ANAND",       "AUTO",      "AUTODEALER",   "AUTOMOTIVE", "AUTOSKOLA",     "BANGLADESH",
    "BERETTA",     "BINSAR",    "BOODSI",       "BOSCH",      "BRAKE",         "BUS",
    "BUZUK",       "CAR",       "CARMOS",       "CARRIER",    "CENTRAL",       "CHANDAN",
    "CHARISMA",    "CHEETAH",   "CITROEN",      "COMMON",     "COMMUNICATION", "CONTAINERS",
    "COURTESY",    "CRUISER",   "DAIHATSU",     "DATSUN",     "DEEP",          "DEPARTMENT",
    "DISTANCE",    "DRIVE",     "DUTY",         "EDITION",    "EICHER",        "ESCORT",
    "FACE",        "FIESTA",    "FIRE",         "FIRERESCUE", "FORCE",         "FORD",
    "FORGE",       "FORTUNE",   "FOTON",        "GALAXY",     "GOLD",          "GOLDPLUS",
    "GOOD",        "GOODS",     "GOODSCARRIER", "GOVT",       "GPSTRACKER",    "GRACE",
    "GREENWAVE",   "GURUJ",     "HANDLE",       "HARISHAUTO", "HIGER",         "HOCKEY",
    "HONDA",       "HYUNDAY",   "INDIA",        "ISUZU",      "JEEP",          "KEEPDANCING",
    "KIA",         "KIAMOTORS", "KOMPRESSOR",   "LAND",       "LIFEGUARD",     "LITE",
    "MAHARAJA",    "METRO",     "MICHIGAN",     "MITSUBISHI", "MOTOR",         "MOTORS",
    "MUMBAI",      "NISSAN",    "OFFDUTY",      "OFFROAD",    "OKLEYLAND",     "OLLIN",
    "PERFORMANCE", "PERMIT",    "PEUGEOT",      "PLUS",       "POINTER",       "POLICE",
    "PORTUGAL",    "POWER",     "PREMIER",      "PRESS",      "PUSHPAN",       "RACING",
    "RAHULMOTOR",  "RALAS",     "RENAULT",      "REPAIR",     "ROADKING",      "SALES",
    "SAMARA",      "SANAWAR",   "SANDIEGO",     "SCHOOLBUS",  "SIGNAL",        "SPEED",
    "SPORT",       "STARS",     "STYLE",        "SUBARU",     "TATA",          "TAXI",
    "THUNDER",     "TIME",      "TOURIST",      "TOYOTA",     "TRAVEL",        "TRAVVELINE",
    "TRIUMPH",     "TRUCK",     "TURBO",        "VECTRA",     "VEERA",         "VEHICLE",
    "WASTEWAR",    "WHEELS",    "XENON",
};

}  // namespace

// Writes the formats from slot 0 and replaces the word list, so a second call on the same rules
// gives the same result. Slots after the last pattern are left alone, which makes plateFormatCount
// the bound on the formats filled here.
void fillIndiaPlateData(QzCountryRules& rules) {
  uint64_t count = 0;
  for (const char* pattern : kIndiaFormatPatterns) {
    QzPlateFormat& format = rules.plateFormats[count++];
    // Resets the slot first, because the loop below writes only the first length classes and would
    // leave older ones behind a shorter pattern.
    format = QzPlateFormat();
    format.length = std::strlen(pattern);
    for (uint64_t i = 0; i < format.length; ++i) {
      // "LLDDLDDD" has length 8 and gets the non-digit class at indices 0, 1 and 4 and the digit
      // class at the other five.
      format.charClasses[i] = pattern[i] == 'D' ? kCharDigit : kCharNonDigit;
    }
  }
  rules.plateFormatCount = count;
  rules.nonPlateWords.assign(std::begin(kIndiaNonPlateWords), std::end(kIndiaNonPlateWords));
}
