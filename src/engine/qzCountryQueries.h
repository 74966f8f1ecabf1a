// The country and capability queries behind the exported QZ_LPR_Get... functions.
//
// The country queries read only the process-wide country registry and may run on any thread. The
// capability queries read one engine's rules database and live parameter block (and, for the
// model queries, its data directory through the platform layer); like every engine call they run
// on one thread at a time per engine. None of them changes the engine.
//
// Conventions shared by all of them:
// - A list query takes the capacity of the host's array (maxCount) and reports through *count the
//   number of entries it wrote; the entries are written in order from index 0.
// - A null pointer argument gives QZ_LPR_ERR_INVALID_ARG (-2) before anything is written.
// - A query that fails after writing part of its output leaves that part in place.
// - An engine without its state, parameter block or rules database gives QZ_LPR_ERR_NO_STATE (-4).
// - Nothing throws except allocation failure; the exports run these inside the exception barrier.
#ifndef QZ_ENGINE_QZCOUNTRYQUERIES_H_
#define QZ_ENGINE_QZCOUNTRYQUERIES_H_

#include <array>
#include <cstdint>

#include "qz_lpr.h"

class QzLPREngine;

// The profile ids the queries offer, in this order. Profile 7 is a valid configuration value but
// is never offered.
inline constexpr std::array<int32_t, 3> kProfileIds = {0, 6, 9};

// The answers of the three count queries.
inline constexpr int32_t kMaxSupportedProfiles = static_cast<int32_t>(kProfileIds.size());
inline constexpr int32_t kMaxSupportedBackends = 20;
inline constexpr int32_t kMaxSupportedAdvFeatures = 3;

// The size of the array QZ_LPR_GetProcessingInfoPerBackendForCountry writes into: one record per
// profile id 0..9, indexed by the id.
inline constexpr size_t kProcessingInfoRecords = 10;

// ---- Country queries (no engine) ----------------------------------------------------------------

// The id of the country whose code (byCode non-zero) or name (byCode 0) equals text exactly,
// case-sensitive. 0 with *country set; -2 for a null text or output; -10 when no row matches
// (*country untouched).
int32_t queryCountryId(const char* text, int32_t byCode, int32_t* country);

// Writes the country's code (at most 6 characters and its NUL) into code and its name (at most
// 17 characters and its NUL) into name, each when not null. -2 when both are null; -10 for an id
// without a registry row (nothing written).
int32_t queryCountryStrings(int32_t country, char* code, char* name);

// The default plate-length bounds of (country, sub-mode); the multi-country modes widen them over
// their members. -2 for a null output; -10 for an unknown country or, outside those modes, a
// sub-mode above 8 (compared as unsigned); -5 when a member country is unknown.
int32_t queryDefaultMinMaxChars(int32_t country, int32_t subMode, int32_t* minChars,
                                int32_t* maxChars);

// ---- Capability queries ---------------------------------------------------------------------

// The profiles of kProfileIds that the country supports with the backend kind under default
// settings (speed trade-off 0, optimisation level 0, any device, no fine-tune, no feature, sub-mode
// 0), in the order of kProfileIds; supported profiles beyond maxCount are left out without error.
// -2 for a null pointer, maxCount 0, a country above 58 or a backend above 19 (unsigned).
int32_t querySupportedProfiles(const QzLPREngine& engine, int32_t country, int32_t backend,
                               uint32_t maxCount, int32_t* profiles, uint32_t* count);

// The distinct backend kinds named by the country's rule groups that are present on this
// machine, in first-seen order, at most maxCount. -2 for a null pointer, maxCount 0 or a country
// without rules (every id outside 0..58 included).
int32_t querySupportedBackends(const QzLPREngine& engine, int32_t country, uint32_t maxCount,
                               int32_t* backends, uint32_t* count);

// Fills info[0], info[6] and info[9] (the ids of kProfileIds; info must hold
// kProcessingInfoRecords records, the others keep their bytes): for each device kind 0, 1, 2 and
// -1 whether some rule group of the country accepts it with the backend, and for each speed
// trade-off 0..3 whether the detector model file in the data directory holds a variant for it
// (always for backend 0). The speed trade-off, optimisation level, fine-tune flag and sub-mode
// are the defaults the country's rules carry.
// -2 for a null pointer, a country without rules or a backend kind that is not present; -5 when
// the detector model file cannot be loaded (records written before stay).
int32_t queryProcessingInfo(const QzLPREngine& engine, int32_t country, int32_t backend,
                            QZ_LPR_ProcessingInfo* info);

// The advanced features (0 country of origin, 1 state or region, 2 plate type), ascending, that
// some rule group of the country accepts with the backend, speed trade-off 0, the engine's live
// optimisation level, device kind and fine-tune flag, and the sub-mode. -2 for a null pointer, a
// country without rules, more features than maxCount, or settings no rule group accepts.
int32_t querySupportedAdvFeatures(const QzLPREngine& engine, int32_t country, int32_t backend,
                                  uint32_t maxCount, int32_t subMode, int32_t* features,
                                  uint32_t* count);

// 1 when the box fine-tune network can be used with the backend kind (0, 1, 2, 4, 5, 6, 7, 10,
// 12, 14, 17, 18, 19) and the country is not 59 (no country), else 0. No other check.
int32_t queryFinetuneAvailable(int32_t country, int32_t backend);

// The number of ranked candidates (0..5) that result records carry for the feature: 0 for
// features read from the plate text, else the feature classifier's class count capped at 5. The
// engine's live Gulf multi-country mode asks on behalf of country 28; the European multi-country
// mode's country of origin comes from country 3.
// -2 for a null pointer, a feature above 2 or a country above 58 (unsigned); -6 when the country
// does not support the feature with these settings or no class count is known. Also used by the
// frame step and the ranked-value query.
int32_t queryMaxRankForAdvFeature(const QzLPREngine& engine, int32_t country, int32_t backend,
                                  int32_t subMode, int32_t feature, int32_t* maxRank);

// The countries 0..58, ascending, that have a recognition model file in the engine's data
// directory for some present backend kind: "net0_<b>.qzr" for country 0, "net<c>_<b>_0.qzr" or
// "net<c>_<b>_0_adv.qzr" for the others. -2 for a null pointer, maxCount 0, or a further country
// found when the list is full (the maxCount entries written stay).
int32_t queryAvailableCountries(const QzLPREngine& engine, uint32_t maxCount, int32_t* countries,
                                uint32_t* count);

#endif  // QZ_ENGINE_QZCOUNTRYQUERIES_H_
