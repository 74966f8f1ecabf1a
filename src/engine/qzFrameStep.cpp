/*
 * Turns one host frame into finished plate records and answers later queries about them.
 * processFrameLegacy wraps processFrameEx, which checks the frame, has processFrameStep run the
 * driver, the tracker and the country text rules, then completes the records and finally copies
 * the set to lastResults. The getters read that stored set, so a frame skipped by the interval
 * rule empties it, while a failed frame leaves the earlier plates in place. The detector boxes are
 * stored sooner, by the frame driver, and can therefore belong to a later frame than the plates.
 */
#include "engine/qzFrameStep.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "countries/qzCountryRegistry.h"
#include "engine/qzConfigStep.h"
#include "engine/qzCountryQueries.h"
#include "engine/qzFrameDriver.h"
#include "common/qzFrameInput.h"
#include "engine/qzLPREngine.h"
#include "engine/qzResultRecords.h"
#include "common/qzUtilities.h"
#include "labels/qzLabelConverters.h"
#include "postprocess/qzPlateCodeHelpers.h"
#include "postprocess/qzPostProcess.h"

namespace {

// Stands in for a label that is empty or whose feature is switched off, and for a plate color
// without a converter.
constexpr char kNA[] = "NA";

bool isEuropeanSubMode(const QZ_LPR_Configuration& config) {
  return isEuropeanMultiMode(config.Reserved1, config.country);
}

// The country of profile record 0's rules: the country the engine was configured for.
int32_t configuredCountry(const QzLPREngine& engine) {
  const auto& profiles = engine.state->context->profiles;
  // With no profile record yet, the country of the live parameter block is used instead.
  return profiles.empty() ? engine.state->params->configuration.country
                          : profiles.front().rules.country;
}

// Bounds a stored count before it is used as a loop limit: -1 gives 0, and a count above
// QZ_LPR_MAX_PLATES gives QZ_LPR_MAX_PLATES.
int32_t recordCount(int32_t count) { return std::clamp(count, 0, QZ_LPR_MAX_PLATES); }

// field must have room for QZ_LPR_TEXT_SIZE bytes, since the pointer carries no size.
void setNAWhenEmpty(char* field) {
  if (field[0] == '\0') copyTextField(field, QZ_LPR_TEXT_SIZE, kNA);
}

// Detection-only records: the detector boxes within the plate-width bounds.
void addDetectionOnlyRecords(const QZ_LPR_EngineParams& params, const QZ_LPR_LPDInfo& boxes,
                             const QZ_LPR_Frame& frame, QZ_LPR_LPInfoExSet& results) {
  const uint32_t width = static_cast<uint32_t>(frame.width);
  // The bounds are percentages of the frame width, because the boxes are already in frame pixels.
  // The division rounds down: 5 percent of 1279 gives 63.
  const uint32_t minWidth = width * static_cast<uint32_t>(params.common.minPlateWidth) / 100u;
  const uint32_t maxWidth = width * static_cast<uint32_t>(params.common.maxPlateWidth) / 100u;
  const int32_t boxCount = std::clamp(boxes.count, 0, QZ_LPR_MAX_DETECTIONS);
  for (int32_t i = 0; i < boxCount && results.count < QZ_LPR_MAX_PLATES; ++i) {
    // A negative width turns into a value of at least 2^31, which is above any possible maxWidth
    // (at most 2^32 / 100), so the test below drops it.
    const uint32_t w = static_cast<uint32_t>(boxes.items[i].box.width);
    if (w < minWidth || w > maxWidth) continue;
    QZ_LPR_LPInfoEx& record = results.records[results.count++];
    std::memset(&record, 0, sizeof(record));
    // No tracker assigned an id here, so all records of this kind share -1, and a lookup of -1
    // finds the first of them.
    record.id = -1;
    record.box = boxes.items[i].box;
    record.confidence = 30;
    record.firstTime = frame.time;
    record.lastTime = frame.time;
  }
}

// Returns the first record of the last result set with the id, or null.
const QZ_LPR_LPInfoEx* findLastRecord(const QzLPREngine& engine, int32_t id) {
  // Ids need not be unique in the set; the earliest match wins.
  const QZ_LPR_LPInfoExSet& set = engine.state->lastResults->plates;
  const int32_t count = recordCount(set.count);
  for (int32_t i = 0; i < count; ++i) {
    if (set.records[i].id == id) return &set.records[i];
  }
  return nullptr;
}

// The length of the well-formed UTF-8 character at text[i] (a lead byte of 0x80 or above), or
// 0 when the bytes there are no whole character: a cut or stray sequence, an overlong form, a
// surrogate or a value above U+10FFFF.
size_t wellFormedLength(const std::string& text, size_t i) {
  const auto byte = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only start overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrowed second byte rules out overlong forms after E0 and F0, surrogates after ED
    // (U+D7FF is ED 9F BF) and values above U+10FFFF (F4 8F BF BF) after F4.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past the end of a text cut inside
  // a character.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Must hold before state is dereferenced. It does not cover the tracker or a filled profile list,
// which callers check where they need them.
bool hasResultState(const QzLPREngine& engine) {
  return engine.state && engine.state->params && engine.state->context && engine.state->lastResults;
}

}  // namespace

// Returns the text in quotes with quotes, backslashes and control characters escaped: a"b becomes
// "a\"b". Malformed UTF-8 bytes are dropped, so the result is well-formed.
std::string jsonStringLiteral(const std::string& text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char u = static_cast<unsigned char>(text[i]);
    if (u >= 0x80) {
      // A multi-byte character goes out whole or not at all.
      const size_t length = wellFormedLength(text, i);
      if (length > 0) out.append(text, i, length);
      // Only the one bad byte is skipped, so a stray lead byte does not swallow what follows: C3
      // 41 yields "A".
      i += length > 0 ? length : 1;
      continue;
    }
    ++i;
    if (u == '"' || u == '\\') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u < 0x20) {
      static const char* const kShort[] = {"b", "t", "n", nullptr, "f", "r"};  // 8 to 13
      const char* escape = u >= 8 && u <= 13 ? kShort[u - 8] : nullptr;
      if (escape != nullptr) {
        out += '\\';
        out += escape;
      } else {
        // Six characters and the terminator need seven bytes.
        char escaped[8];
        std::snprintf(escaped, sizeof(escaped), "\\u%04x", u);
        out += escaped;
      }
    } else {
      out += static_cast<char>(u);
    }
  }
  out += '"';
  return out;
}

// Picks the country under which the maximum rank of a feature is looked up. In the European mode
// feature 0 uses the fixed code 3 and feature 1 the country of the configuration block; everything
// else uses the country of profile record 0. The caller must have checked the engine state.
int32_t advFeatureRankCountry(const QzLPREngine& engine, int32_t feature) {
  const QZ_LPR_Configuration& config = engine.state->params->configuration;
  const bool european = isEuropeanSubMode(config);
  switch (feature) {
    case 0:
      return european ? 3 : configuredCountry(engine);
    case 1:
      return european ? config.country : configuredCountry(engine);
    default:
      return configuredCountry(engine);
  }
}

// Fills the country-dependent parts of a record: the JSON in extra, the older text and type layout
// when legacyFormat is set, and confidences taken over from the plate. extra is built before the
// legacy step, so it reflects the labels as read and not the converted ones.
void completeRecord(const QzLPREngine& engine, QZ_LPR_LPInfoEx& record, bool legacyFormat) {
  const int32_t subMode = engine.state->params->configuration.Reserved1;
  const int32_t configured = configuredCountry(engine);
  int32_t c = configured;
  if (isGulfMultiMode(subMode, configured)) {
    // In this mode the plate's own country label selects the rules. Starting from kNoCountry keeps
    // the configured country from being applied to a label that is not recognized.
    c = kNoCountry;
    const std::string code = fieldText(record.country, sizeof(record.country));
    findCountryId(code.c_str(), 1, &c);
  }
  // Working copies, because the record's fields are overwritten below while the earlier values are
  // still needed.
  std::string type = fieldText(record.type, sizeof(record.type));
  const std::string state = fieldText(record.state, sizeof(record.state));
  std::string text = fieldText(record.text, sizeof(record.text));
  QzPlateCode split;

  if (c == 51 || c == 52) {
    split = splitKuwaitIraqCode(c, text, type, state);
    copyTextField(record.extra, sizeof(record.extra),
                  "{\"Code\":" + jsonStringLiteral(split.code) + "}");
  } else if (c == 20) {
    const auto colorRow = kPlateColorConverters.find(20);
    const std::string color =
        colorRow == kPlateColorConverters.end() ? std::string(kNA) : colorRow->second(type);
    std::string code;
    applyPlateCodeConverter(20, type, text, code);
    copyTextField(
        record.extra, sizeof(record.extra),
        "{\"Color\":" + jsonStringLiteral(color) + ",\"Code\":" + jsonStringLiteral(code) + "}");
  }

  if (legacyFormat) {
    // For 52 a separator goes in only at a positive split position.
    if (c == 52 && split.position > 0) {
      text = insertSeparator(text, split.position);
      copyTextField(record.text, sizeof(record.text), text);
    }
    const auto categoryRow = kPlateCategoryConverters.find(c);
    if (categoryRow != kPlateCategoryConverters.end()) type = categoryRow->second(type);
    copyTextField(record.type, sizeof(record.type), type);
    if (c == 33) {
      const size_t at = text.find(state);
      // Takes the first occurrence of the state label out of the text: "AB123" with state "AB"
      // becomes "123".
      if (at != std::string::npos) {
        text.erase(at, state.size());
        copyTextField(record.text, sizeof(record.text), text);
      }
    }
    if (c == 51) {
      // The characters are filtered and the digits converted first; the separator goes in last, so
      // that the filter does not see it.
      text = insertSeparator(arabicIndicDigitsToAscii(keepPlateChars(text)), split.position);
      copyTextField(record.text, sizeof(record.text), text);
    }
  }

  // For these countries the type or state takes the confidence of the whole plate. processFrameEx
  // sets it back to 0 afterwards when the feature is off.
  if (c == 6) record.typeConfidence = record.confidence;
  if (c == 5 || c == 33 || c == 51 || ((c == 53 || c == 54) && subMode == 3)) {
    record.stateConfidence = record.confidence;
  }
}

// Runs the driver, the tracker and the text rules on the context's records and copies the
// survivors to results. mode 1 means a video stream and turns on the interval rule; a skipped
// frame returns success with an empty set.
int32_t processFrameStep(QzLPREngine& engine, const QZ_LPR_Frame& frame,
                         QZ_LPR_LPInfoExSet& results, int32_t mode) {
  if (!hasResultState(engine) || !engine.tracker) return QZ_LPR_ERR_NO_STATE;
  QzFrameContext& ctx = *engine.state->context;
  const QZ_LPR_EngineParams& params = *engine.state->params;
  const QZ_LPR_Configuration& config = params.configuration;

  // Interval rule: in a video stream, frames too close after the last processed one are skipped.
  const int64_t sinceLast = timeStampToMs(frame.time) - timeStampToMs(ctx.lastProcessedTime);
  // With an interval of 100 ms, a frame 40 ms later or 500 ms earlier is skipped, and one 100 ms
  // later is processed. A step back of more than a second is processed too, so a restarted clock
  // does not block the stream.
  if (mode == 1 && sinceLast >= -1000 && sinceLast < params.performance.minFrameIntervalMs) {
    std::memset(&results, 0, sizeof(results));
    return QZ_LPR_OK;
  }
  int32_t advFlags[3] = {config.classifyCountry, config.classifyState, config.classifyType};
  // The tracker gets all three features in this mode, whatever the configuration says;
  // processFrameEx later blanks those the host did not ask for.
  if (isGulfMultiMode(config.Reserved1, config.country))
    advFlags[0] = advFlags[1] = advFlags[2] = 1;
  // Set before the driver runs, so a frame the driver refuses also starts a new interval, while a
  // skipped frame does not.
  ctx.lastProcessedTime = frame.time;

  const int32_t status = runFrameDriver(engine, frame, ctx.results, ctx.scores);
  if (status != QZ_LPR_OK) return status;

  // The tracker and the text rules work on the context's records only; results is written once
  // both have finished, so a failure leaves it (and the last results) as they were.
  int32_t kept[QZ_LPR_MAX_PLATES];
  int32_t keptCount = 0;
  try {
    // The context's set is both input and output, so the tracker's records replace the driver's.
    engine.tracker->update(ctx.results, ctx.results, mode, frame, ctx.scores, engine.reader.ocrMode,
                           advFlags);
    const QzCountryRules* rules = ctx.profiles.empty() ? nullptr : &ctx.profiles.front().rules;
    const int32_t count = recordCount(ctx.results.count);
    for (int32_t i = 0; i < count; ++i) {
      QZ_LPR_LPInfoEx& record = ctx.results.records[i];
      if (record.box.width < 0 || record.box.width > params.video.width) continue;
      if (postProcessByCountry(params, record, rules, config.Reserved1)) kept[keptCount++] = i;
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported apart from other exceptions, which give
    // QZ_LPR_ERR_NOT_READY.
    return QZ_LPR_ERR_FAILED;
  } catch (...) {
    return QZ_LPR_ERR_NOT_READY;
  }

  std::memset(&results, 0, sizeof(results));
  for (int32_t k = 0; k < keptCount; ++k) {
    std::memcpy(&results.records[results.count++], &ctx.results.records[kept[k]],
                sizeof(QZ_LPR_LPInfoEx));
  }
  // Only when no reading survived: the boxes the driver has just stored for this frame become
  // records without text.
  if (results.count == 0 && config.Reserved1 == 2) {
    addDetectionOnlyRecords(params, engine.state->lastResults->detections, frame, results);
  }
  if (results.count == 0) return QZ_LPR_OK;

  for (int32_t i = 0; i < results.count; ++i) {
    QZ_LPR_LPInfoEx& record = results.records[i];
    if (params.location.text[0][0] != '\0') {
      // Copies as many bytes as the record's field holds, so the location texts of the parameter
      // block must keep the same layout.
      std::memcpy(record.location, params.location.text, sizeof(record.location));
    }
    setNAWhenEmpty(record.country);
    setNAWhenEmpty(record.state);
    setNAWhenEmpty(record.type);
  }
  return QZ_LPR_OK;
}

int32_t processFrameEx(QzLPREngine& engine, const QZ_LPR_Frame& frame, QZ_LPR_LPInfoExSet& results,
                       bool legacyFormat) {
  if (!hasResultState(engine)) return QZ_LPR_ERR_NO_STATE;
  const QZ_LPR_EngineParams& params = *engine.state->params;
  int32_t status = checkFrame(frame, params.video.pixelFormat);
  if (status != QZ_LPR_OK) return status;
  // Every processing mode other than 1 is passed on as 0, which leaves the interval rule off.
  status = processFrameStep(engine, frame, results, params.processingMode == 1 ? 1 : 0);
  if (status != QZ_LPR_OK) return status;

  const int32_t count = recordCount(results.count);
  // Has to run before the labels are blanked below: completeRecord reads the country, state and
  // type labels even when their features are off, and sets confidences which that loop must then
  // clear.
  for (int32_t i = 0; i < count; ++i) completeRecord(engine, results.records[i], legacyFormat);

  const QZ_LPR_Configuration& config = params.configuration;
  const bool featureOn[3] = {config.classifyCountry != 0, config.classifyState != 0,
                             config.classifyType != 0};
  for (int32_t i = 0; i < count; ++i) {
    QZ_LPR_LPInfoEx& r = results.records[i];
    char* texts[3] = {r.country, r.state, r.type};
    int32_t* confidences[3] = {&r.countryConfidence, &r.stateConfidence, &r.typeConfidence};
    for (int k = 0; k < 3; ++k) {
      if (featureOn[k] && texts[k][0] != '\0') continue;
      copyTextField(texts[k], QZ_LPR_TEXT_SIZE, kNA);
      *confidences[k] = 0;
    }
  }

  // Every record of the frame carries the same maximum ranks: ask once per feature.
  int32_t maxRank[3] = {0, 0, 0};
  for (int k = 0; k < 3 && count > 0; ++k) {
    if (!featureOn[k]) continue;
    status =
        queryMaxRankForAdvFeature(engine, advFeatureRankCountry(engine, k),
                                  params.performance.Backend, config.Reserved1, k, &maxRank[k]);
    // Leaves the stored plates of the earlier frame in place, although results has already been
    // filled.
    if (status != QZ_LPR_OK) return status;
  }
  for (int32_t i = 0; i < count; ++i) {
    results.records[i].countryMaxRank = maxRank[0];
    results.records[i].stateMaxRank = maxRank[1];
    results.records[i].typeMaxRank = maxRank[2];
  }

  // The last step, so the getters see only sets that were completed.
  std::memcpy(&engine.state->lastResults->plates, &results, sizeof(results));
  return QZ_LPR_OK;
}

int32_t processFrameLegacy(QzLPREngine& engine, const QZ_LPR_Frame& frame,
                           QZ_LPR_LPInfoSet& results, bool legacyFormat) {
  if (!isValidTimeStamp(frame.time)) return QZ_LPR_ERR_INVALID_ARG;
  // The full set lives on the heap rather than on the stack. results is written only after
  // success, and its records beyond count keep their old contents.
  auto full = std::make_unique<QZ_LPR_LPInfoExSet>();
  const int32_t status = processFrameEx(engine, frame, *full, legacyFormat);
  if (status != QZ_LPR_OK) return status;
  const int32_t count = recordCount(full->count);
  results.count = count;
  for (int32_t i = 0; i < count; ++i) toShortRecord(full->records[i], &results.records[i]);
  return QZ_LPR_OK;
}

int32_t getLPInfoEx(const QzLPREngine& engine, int32_t id, QZ_LPR_LPInfoEx& info) {
  if (!hasResultState(engine)) return QZ_LPR_ERR_NO_STATE;
  const QZ_LPR_LPInfoEx* record = findLastRecord(engine, id);
  if (record == nullptr) return QZ_LPR_ERR_NOT_FOUND;
  std::memcpy(&info, record, sizeof(info));
  return QZ_LPR_OK;
}

int32_t getLPInfo(const QzLPREngine& engine, int32_t id, QZ_LPR_LPInfo& info) {
  if (!hasResultState(engine)) return QZ_LPR_ERR_NO_STATE;
  const QZ_LPR_LPInfoEx* record = findLastRecord(engine, id);
  if (record == nullptr) return QZ_LPR_ERR_NOT_FOUND;
  toShortRecord(*record, &info);
  return QZ_LPR_OK;
}

int32_t getLPDInfo(const QzLPREngine& engine, QZ_LPR_LPDInfo& info) {
  if (!hasResultState(engine)) return QZ_LPR_ERR_NO_STATE;
  const QZ_LPR_LPDInfo& last = engine.state->lastResults->detections;
  // Only count items are copied; the rest of the caller's array is left as it was.
  const int32_t count = std::clamp(last.count, 0, QZ_LPR_MAX_DETECTIONS);
  info.count = count;
  std::memcpy(info.items, last.items, sizeof(QZ_LPR_LPDItem) * static_cast<size_t>(count));
  return QZ_LPR_OK;
}

int32_t getRankNAdvFeatureValues(const QzLPREngine& engine, int32_t id, int32_t backend,
                                 int32_t feature, uint32_t n, QZ_LPR_AdvFeatureValue* values) {
  // The cast folds both range ends into one test: a feature of -1 becomes 4294967295 and is
  // refused like 3.
  if (values == nullptr || n == 0 || static_cast<uint32_t>(feature) > 2u) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  if (!hasResultState(engine)) return QZ_LPR_ERR_NO_STATE;
  const auto& profiles = engine.state->context->profiles;
  // Taken from the settings of profile record 0 and not from the configuration block that
  // processFrameEx uses.
  const int32_t subMode = profiles.empty() ? 0 : profiles.front().rules.settings.reserved1;
  int32_t maxRank = 0;
  const int32_t status = queryMaxRankForAdvFeature(engine, advFeatureRankCountry(engine, feature),
                                                   backend, subMode, feature, &maxRank);
  if (status != QZ_LPR_OK) return status;
  // The clamp also keeps the copy below inside the candidate arrays; a maximum rank of 0 or less
  // refuses every n.
  if (n > static_cast<uint32_t>(std::clamp(maxRank, 0, QZ_LPR_MAX_RANKS))) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  const QZ_LPR_LPInfoEx* record = findLastRecord(engine, id);
  if (record == nullptr) return QZ_LPR_ERR_NOT_FOUND;
  const QZ_LPR_AdvFeatureCandidate* candidates[3] = {
      record->countryCandidates, record->stateCandidates, record->typeCandidates};
  for (uint32_t k = 0; k < n; ++k) {
    values[k].score = candidates[feature][k].score;
    std::memcpy(values[k].label, candidates[feature][k].label, sizeof(values[k].label));
  }
  return QZ_LPR_OK;
}
