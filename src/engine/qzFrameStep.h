// The road of one frame from the host's call to the records the host receives, and the queries
// that read the last frame's results back.
//
// processFrameEx checks the frame, runs the frame step (interval rule, frame driver, tracker,
// country text rules, detection-only records), completes every record with the country codes,
// plate categories and defaults, and copies the set to the caller and to the engine's
// last-results buffer. The result queries only read that buffer. Like every engine call they run
// on the caller's thread, one thread per engine at a time.
#ifndef QZ_ENGINE_QZFRAMESTEP_H_
#define QZ_ENGINE_QZFRAMESTEP_H_

#include <cstdint>
#include <string>

#include "qz_lpr.h"

class QzLPREngine;

// The frame step: in mode 1 a frame from 1,000 ms before to less than minFrameIntervalMs after
// the last processed frame gives an empty set (status 0) and leaves the reference time; any other
// frame becomes the reference, runs the frame driver (its status is returned), the tracker
// (numbering in mode 0, confirmed tracks in mode 1) and the country text rules, and the records
// whose box width lies within the video width reach results. With sub-mode 2 and no record, the
// detector boxes within the plate-width bounds become detection-only records (id -1, confidence
// 30). Finally the location texts are copied in and empty country, state and type texts become
// "NA". results is written whole on 0. The text rules get profile record 0's rules (none when
// there is no profile). When the tracker or a text rule throws, the frame gives -1 for memory
// exhaustion and -5 for anything else, and results is left untouched.
int32_t processFrameStep(QzLPREngine& engine, const QZ_LPR_Frame& frame,
                         QZ_LPR_LPInfoExSet& results, int32_t mode);

// QZ_LPR_ProcessFrameEx after its null checks: frame checks (-2, -3, nothing written), the frame
// step (its status; results then hold what the step wrote and the last results are unchanged),
// record completion (Iraq, Kuwait and UAE codes in the extra field, and with legacyFormat the
// legacy text and type forms), "NA" for the features switched off, the maximum ranks (a failing
// rank query's status is returned with the records completed so far), and the copy of the whole
// set into the last-results buffer.
int32_t processFrameEx(QzLPREngine& engine, const QZ_LPR_Frame& frame, QZ_LPR_LPInfoExSet& results,
                       bool legacyFormat);

// The short-record exports: an invalid time stamp gives -2; otherwise processFrameEx into a set
// of its own. On 0 the count and the short form of each record are written; on failure results
// is untouched.
int32_t processFrameLegacy(QzLPREngine& engine, const QZ_LPR_Frame& frame,
                           QZ_LPR_LPInfoSet& results, bool legacyFormat);

// Completes one record of the frame (step 4 of processFrameEx): country codes in the extra field
// as a JSON object ({"Code":"12"}, {"Color":"RED","Code":"AB"}), the legacy forms, and the
// confidences some countries take from the plate confidence.
void completeRecord(const QzLPREngine& engine, QZ_LPR_LPInfoEx& record, bool legacyFormat);

// The country whose classifier's rank count bounds feature (0 country, 1 state, 2 type) of the
// engine's records: in the European multi-country sub-mode (a member country with sub-mode 1)
// the country of origin is ranked by country 3 and the state by the member country; otherwise,
// and always for the type, by the configured country (that of profile record 0's rules). The
// frame step and the ranked-value query both ask with this country.
int32_t advFeatureRankCountry(const QzLPREngine& engine, int32_t feature);

// A JSON string literal of text: quotes around it; '"', '\' and control characters escaped
// ("\"", "\\", "\n", "\u001f", ...); other ASCII bytes and whole UTF-8
// characters as they are.
// Bytes that do not form a whole, well-formed UTF-8 character (a cut or stray sequence, an
// overlong form, a surrogate, a value above U+10FFFF) are left out, so the literal is valid UTF-8
// whatever the text holds.
std::string jsonStringLiteral(const std::string& text);

// ---- Result queries ---------------------------------------------------------------------------
// All read the last-results buffer only and leave their output untouched on failure.

// The first record of the last result set whose id equals id, whole (0), or -6.
int32_t getLPInfoEx(const QzLPREngine& engine, int32_t id, QZ_LPR_LPInfoEx& info);

// As getLPInfoEx, written as the short record.
int32_t getLPInfo(const QzLPREngine& engine, int32_t id, QZ_LPR_LPInfo& info);

// The count and the first count items of the last detector list: exactly 4 + 20 * count bytes of
// info are written. 0.
int32_t getLPDInfo(const QzLPREngine& engine, QZ_LPR_LPDInfo& info);

// The first n ranked candidates of feature of plate id. -2 for n 0, a feature above 2 or n above
// the feature's maximum rank (asked for advFeatureRankCountry, the backend given and the sub-mode
// of profile record 0's rules); the rank query's failure status; -6 for an unknown id.
int32_t getRankNAdvFeatureValues(const QzLPREngine& engine, int32_t id, int32_t backend,
                                 int32_t feature, uint32_t n, QZ_LPR_AdvFeatureValue* values);

#endif  // QZ_ENGINE_QZFRAMESTEP_H_
