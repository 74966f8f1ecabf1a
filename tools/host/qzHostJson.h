// JSON output of the host program: the default parameter block, and one line per frame with the
// plate records and the detector boxes, or the reason the frame could not be processed.
#pragma once

#include <cstdint>
#include <string>

#include "qz_lpr.h"

namespace qzhost {

// Text as valid UTF-8: every byte sequence that is not well-formed UTF-8 (a file name in another
// encoding, an unterminated record text) becomes U+FFFD, so the JSON stays valid.
// Example: "caf\xE9.jpg" -> "caf\xEF\xBF\xBD.jpg".
std::string validUtf8(const char* text, size_t size);

// {"version":...,"defaultParamsStatus":...,"defaultParams":{...}}
std::string defaultsLine(const char* version, int32_t status, const QZ_LPR_EngineParams& params);

// A time stamp in ISO 8601 local time with milliseconds, "2024-05-01T12:30:45.250" (month is
// zero-based in the stamp, one-based in the text; dayOfWeek is not shown).
std::string isoTime(const QZ_LPR_TimeStamp& stamp);

// What one output line reports. status is the engine's status, absent (hasStatus false) when the
// frame never reached the engine; error is empty unless something failed; time is the stamp the
// frame was handed to the engine with, absent (hasTime false) for an input that was not read.
struct FrameReport {
  std::string name;
  bool hasStatus = false;
  int32_t status = QZ_LPR_OK;
  std::string error;
  const QZ_LPR_LPInfoExSet* plates = nullptr;  // null: no plates
  const QZ_LPR_LPDInfo* boxes = nullptr;       // null: no detector boxes
  bool hasTime = false;
  QZ_LPR_TimeStamp time{};
};

// {"frame":...,"time":...,"status":...,"error":...,"plates":[...],"detections":[...]} without a
// newline; each plate carries its record's "firstTime" and "lastTime".
std::string frameLine(const FrameReport& report);

}  // namespace qzhost
