// The decisions behind applying a configuration, kept apart from the engine object so that they
// can be checked on their own: which OCR instances a multi-country mode needs and with which
// member configurations, and which advanced-feature classifiers a request builds.
//
// All functions are pure: they read their arguments and the constant tables only.
#ifndef QZ_ENGINE_QZCONFIGSTEP_H_
#define QZ_ENGINE_QZCONFIGSTEP_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qz_lpr.h"

// How a member configuration sets one classification flag.
enum class QzMemberFlag : int8_t {
  kClear,  // 0
  kSet,    // 1
  kAsSet,  // the applied configuration's flag
};

// Stands for the configured country in a member slot (the European mode reads the configured
// country as a member beside the Europe rule set).
constexpr int32_t kConfiguredCountry = -1;

// One OCR instance that is initialised from a member configuration.
struct QzMemberSlot {
  size_t record;    // profile record and OCR instance index
  int32_t country;  // member country, or kConfiguredCountry
  QzMemberFlag classifyCountry;
  QzMemberFlag classifyState;
  QzMemberFlag classifyType;
};

// The OCR instances of a configuration's mode. Record 0 is initialised first: from profile
// record 0 as it stands, or, when record0IsMember (the European mode), as the first member
// slot. The member slots follow in order of initialisation (not always in record order).
struct QzOcrLayout {
  size_t instances = 1;
  bool record0IsMember = false;
  std::vector<QzMemberSlot> members;
};

// The layout for (country, sub-mode). Example: Kuwait (52) with sub-mode 1 has six instances;
// after record 0 the members are initialised as records 1 (20), 3 (28), 2 (35), 4 (32), 5 (36),
// which are the slots by which the reading pipeline finds a plate's member country.
QzOcrLayout ocrLayout(int32_t country, int32_t subMode);

// The applied configuration with the member's country, sub-mode 0 and the member's flags;
// Profile, FinetuneLPBBox, Reserved2 and Reserved3 stay.
QZ_LPR_Configuration memberConfiguration(const QZ_LPR_Configuration& applied,
                                         const QzMemberSlot& slot);

// What the classifier choice knows of a configuration.
struct QzClassifierRequest {
  bool country = false;          // country-of-origin flag
  bool state = false;            // state or region flag
  bool textRegion = false;       // isTextStateCountry(country, sub-mode)
  bool modeCondition = false;    // sub-mode 1, 3 or 7 and the country offers the country feature
  uint32_t record0AdvKinds = 0;  // advanced classifier kinds of profile record 0 (bits 1, 2, 4)
  bool countryBlock = false;     // the matched rule group has a country classifier
  bool regionBlock = false;      // ... a region classifier
  bool combinedBlock = false;    // ... a combined country and region classifier
  // The European mode: the kinds of profile record 1 (the configured country beside the Europe
  // rule set of record 0); 0 in every other mode.
  uint32_t europeanMemberAdvKinds = 0;
};

// The classifier kinds to build, in order of creation, and 0; or -2 with no kind when a
// requested feature has no classifier. Examples: the country flag alone with only a combined
// block gives {4}; both flags with country and region blocks but no combined one give {1, 2};
// a multi-country mode whose record 0 offers kinds 2 and 4 gives {4, 1, 2}; in the European mode
// the region classifier (kind 2) of the member record is added too: Europe (kind 1) beside
// Germany (kind 2) gives {1, 2}.
struct QzClassifierChoice {
  int32_t status = 0;
  std::vector<int32_t> kinds;
};
QzClassifierChoice chooseClassifiers(const QzClassifierRequest& request);

#endif  // QZ_ENGINE_QZCONFIGSTEP_H_
