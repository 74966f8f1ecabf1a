/*
 * Copies the shared fields of a full plate record into a caller-provided short one; each text copy
 * is sized by the destination array, so the full record's arrays must be at least that long.
 */
#include "engine/qzResultRecords.h"

#include <cstring>

void toShortRecord(const QZ_LPR_LPInfoEx& full, QZ_LPR_LPInfo* out) {
  out->id = full.id;
  out->box = full.box;
  std::memcpy(out->text, full.text, sizeof(out->text));
  out->firstTime = full.firstTime;
  out->lastTime = full.lastTime;
  std::memcpy(out->location, full.location, sizeof(out->location));
  out->confidence = full.confidence;
  out->countryConfidence = full.countryConfidence;
  out->stateConfidence = full.stateConfidence;
  out->typeConfidence = full.typeConfidence;
  std::memcpy(out->country, full.country, sizeof(out->country));
  std::memcpy(out->state, full.state, sizeof(out->state));
  std::memcpy(out->type, full.type, sizeof(out->type));
  std::memcpy(out->extra, full.extra, sizeof(out->extra));
}
