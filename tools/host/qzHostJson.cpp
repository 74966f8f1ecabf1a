/*
 * Builds the program's JSON lines with a RapidJSON writer that appends to a string buffer. Both
 * line builders, for the defaults and for a frame, make their own buffer and writer and pass the
 * writer down through small helpers, so nothing is kept between calls. The writer streams: keys
 * appear in the order of the calls, and a key must be followed at once by its value. Text from
 * names, errors and fixed arrays is made valid UTF-8 before it reaches the writer.
 */
#include "host/qzHostJson.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstring>

namespace qzhost {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The length of the well-formed UTF-8 sequence at text[0..size), or 0 when there is none.
size_t utf8SequenceLength(const unsigned char* s, size_t size) {
  // The first byte is read unchecked, so size must be at least 1; the loop in validUtf8 sees to
  // that.
  const unsigned char c = s[0];
  if (c < 0x80) return 1;
  size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  // C0 and C1 could only begin overlong forms of ASCII, so they fall through to 0, as do stray
  // continuation bytes (80 to BF).
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    // A second byte below 90 would spell a code point under U+10000, which has a shorter form.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The size test comes first so that s[1] is not read past the end: E2 82 at the end of a text
  // needs 3 bytes, has 2, and gives 0.
  if (size < length || s[1] < lo || s[1] > hi) return 0;
  // Only the second byte has narrowed bounds; the later ones may take the full continuation range.
  for (size_t i = 2; i < length; ++i) {
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  }
  return length;
}

// The length is passed explicitly, so a NUL inside the text is escaped instead of ending it. The
// writer does not check the encoding by default: value must already be valid UTF-8.
void text(Writer& w, const std::string& value) {
  w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

// A NUL-terminated text of a fixed array; an unterminated array is written up to its end.
void fixedText(Writer& w, const char* value, size_t size) {
  // The search is bounded by the array's size, where strlen would run on past an unterminated one.
  const void* end = std::memchr(value, '\0', size);
  const size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - value) : size;
  text(w, validUtf8(value, length));
}

// size is that of the whole array, so callers apply sizeof to the array member itself, not to a
// pointer to it.
void textMember(Writer& w, const char* name, const char* value, size_t size) {
  w.Key(name);
  fixedText(w, value, size);
}

void intMember(Writer& w, const char* name, int32_t value) {
  w.Key(name);
  w.Int(value);
}

// This pair of overloads lets rectObject serve both kinds of rectangle: the type of the fields
// picks the JSON number.
void number(Writer& w, int32_t value) { w.Int(value); }
// Widening to double keeps the value but shows more digits than a float holds: 0.1f is written as
// about 0.100000001.
void number(Writer& w, float value) { w.Double(value); }

// {"x":...,"y":...,"width":...,"height":...} of a rectangle of whole numbers or of fractions.
template <typename Rect>
void rectObject(Writer& w, const Rect& r) {
  w.StartObject();
  w.Key("x");
  number(w, r.x);
  w.Key("y");
  number(w, r.y);
  w.Key("width");
  number(w, r.width);
  w.Key("height");
  number(w, r.height);
  w.EndObject();
}

void rectMember(Writer& w, const char* name, const QZ_LPR_Rect& r) {
  w.Key(name);
  rectObject(w, r);
}

void timeMember(Writer& w, const char* name, const QZ_LPR_TimeStamp& stamp) {
  w.Key(name);
  text(w, isoTime(stamp));
}

void writeParams(Writer& w, const QZ_LPR_EngineParams& p) {
  w.StartObject();
  w.Key("video");
  w.StartObject();
  intMember(w, "width", p.video.width);
  intMember(w, "height", p.video.height);
  intMember(w, "pixelFormat", p.video.pixelFormat);
  w.EndObject();

  w.Key("roi");
  w.StartObject();
  intMember(w, "enabled", p.roi.enabled);
  rectMember(w, "rect", p.roi.rect);
  w.EndObject();

  intMember(w, "processingMode", p.processingMode);

  w.Key("common");
  w.StartObject();
  intMember(w, "minPlateWidth", p.common.minPlateWidth);
  intMember(w, "maxPlateWidth", p.common.maxPlateWidth);
  intMember(w, "minChars", p.common.minChars);
  intMember(w, "maxChars", p.common.maxChars);
  w.EndObject();

  w.Key("ignoreRects");
  w.StartObject();
  w.Key("count");
  // The count is written as stored, while the array below stops at QZ_LPR_MAX_IGNORE_RECTS, so a
  // larger count stays visible in the output.
  w.Uint(p.ignoreRects.count);
  w.Key("rects");
  w.StartArray();
  for (uint32_t i = 0; i < p.ignoreRects.count && i < QZ_LPR_MAX_IGNORE_RECTS; ++i) {
    rectObject(w, p.ignoreRects.rects[i]);
  }
  w.EndArray();
  w.EndObject();

  w.Key("location");
  w.StartArray();
  // The reference keeps each row's array type; with a plain auto it would decay to a pointer and
  // sizeof would give the pointer's size. Empty rows are written as "".
  for (const auto& location : p.location.text) fixedText(w, location, sizeof(location));
  w.EndArray();

  const QZ_LPR_Configuration& c = p.configuration;
  w.Key("configuration");
  w.StartObject();
  intMember(w, "country", c.country);
  intMember(w, "Reserved1", c.Reserved1);
  intMember(w, "Reserved2", c.Reserved2);
  intMember(w, "Profile", c.Profile);
  intMember(w, "Reserved3", c.Reserved3);
  intMember(w, "classifyCountry", c.classifyCountry);
  intMember(w, "classifyState", c.classifyState);
  intMember(w, "classifyType", c.classifyType);
  intMember(w, "FinetuneLPBBox", c.FinetuneLPBBox);
  w.EndObject();

  const QZ_LPR_PerformanceParams& f = p.performance;
  w.Key("performance");
  w.StartObject();
  intMember(w, "ProcMode", f.ProcMode);
  intMember(w, "Backend", f.Backend);
  intMember(w, "DeviceId", f.DeviceId);
  intMember(w, "OptLevel", f.OptLevel);
  intMember(w, "SpeedTradeoff", f.SpeedTradeoff);
  intMember(w, "NumCores", f.NumCores);
  intMember(w, "minFrameIntervalMs", f.minFrameIntervalMs);
  w.EndObject();

  textMember(w, "dataDir", p.dataDir, sizeof(p.dataDir));
  textMember(w, "extraPath", p.extraPath, sizeof(p.extraPath));
  w.EndObject();
}

void writePlate(Writer& w, const QZ_LPR_LPInfoEx& r) {
  w.StartObject();
  intMember(w, "id", r.id);
  rectMember(w, "box", r.box);
  intMember(w, "detectorLabel", r.detectorLabel);
  textMember(w, "text", r.text, sizeof(r.text));
  intMember(w, "confidence", r.confidence);
  textMember(w, "country", r.country, sizeof(r.country));
  intMember(w, "countryConfidence", r.countryConfidence);
  textMember(w, "state", r.state, sizeof(r.state));
  intMember(w, "stateConfidence", r.stateConfidence);
  textMember(w, "type", r.type, sizeof(r.type));
  intMember(w, "typeConfidence", r.typeConfidence);
  textMember(w, "extra", r.extra, sizeof(r.extra));
  timeMember(w, "firstTime", r.firstTime);
  timeMember(w, "lastTime", r.lastTime);
  w.Key("chars");
  w.StartArray();
  // The list ends at the first entry without text, or at the array's end when every entry is
  // filled.
  for (const QZ_LPR_CharInfo& c : r.chars) {
    if (c.utf8[0] == '\0') break;
    w.StartObject();
    textMember(w, "char", c.utf8, sizeof(c.utf8));
    intMember(w, "confidence", c.confidence);
    rectMember(w, "box", c.box);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
}

}  // namespace

// After a bad byte the scan moves on by one byte only, so a valid character right behind it
// survives. Example: E2 82 41 gives two replacements and then "A", because 41 is no continuation
// byte for E2 and 82 cannot start a sequence.
std::string validUtf8(const char* value, size_t size) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(size);
  const auto* s = reinterpret_cast<const unsigned char*>(value);
  for (size_t i = 0; i < size;) {
    const size_t length = utf8SequenceLength(s + i, size - i);
    if (length == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(value + i, length);
      i += length;
    }
  }
  return out;
}

std::string isoTime(const QZ_LPR_TimeStamp& t) {
  char out[64];
  // The braces make the compiler refuse a field that could not be held by unsigned without
  // narrowing, and 1u keeps the month's sum unsigned, as %u requires.
  std::snprintf(out, sizeof(out), "%04u-%02u-%02uT%02u:%02u:%02u.%03u", unsigned{t.year},
                t.month + 1u, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
                unsigned{t.second}, unsigned{t.milliseconds});
  return out;
}

std::string defaultsLine(const char* version, int32_t status, const QZ_LPR_EngineParams& params) {
  rapidjson::StringBuffer out;
  Writer w(out);
  w.StartObject();
  // version is searched for its NUL over at most QZ_LPR_VERSION_SIZE bytes, so it must end within
  // them or have that many readable.
  textMember(w, "version", version, QZ_LPR_VERSION_SIZE);
  intMember(w, "defaultParamsStatus", status);
  w.Key("defaultParams");
  writeParams(w, params);
  w.EndObject();
  return std::string(out.GetString(), out.GetSize());
}

// "time", "status" and "error" are left out when there is nothing to say, but "plates" and
// "detections" are always written, as empty arrays if need be, so a reader can loop over them
// without testing.
std::string frameLine(const FrameReport& report) {
  rapidjson::StringBuffer out;
  Writer w(out);
  w.StartObject();
  w.Key("frame");
  text(w, validUtf8(report.name.data(), report.name.size()));
  if (report.hasTime) timeMember(w, "time", report.time);
  if (report.hasStatus) intMember(w, "status", report.status);
  if (!report.error.empty()) {
    w.Key("error");
    text(w, validUtf8(report.error.data(), report.error.size()));
  }
  w.Key("plates");
  w.StartArray();
  if (report.plates != nullptr) {
    // The second bound keeps the index below QZ_LPR_MAX_PLATES even if count states more; the
    // detections below are limited the same way.
    for (int32_t i = 0; i < report.plates->count && i < QZ_LPR_MAX_PLATES; ++i) {
      writePlate(w, report.plates->records[i]);
    }
  }
  w.EndArray();
  w.Key("detections");
  w.StartArray();
  if (report.boxes != nullptr) {
    for (int32_t i = 0; i < report.boxes->count && i < QZ_LPR_MAX_DETECTIONS; ++i) {
      w.StartObject();
      rectMember(w, "box", report.boxes->items[i].box);
      intMember(w, "detectorLabel", report.boxes->items[i].detectorLabel);
      w.EndObject();
    }
  }
  w.EndArray();
  w.EndObject();
  return std::string(out.GetString(), out.GetSize());
}

}  // namespace qzhost
