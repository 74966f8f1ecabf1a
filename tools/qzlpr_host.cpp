// Host program: prints the engine's version and its default parameter block as one JSON object.
// It uses nothing but the public C interface, the way an application does.
#include <cstdio>
#include <cstring>
#include <string>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "qz_lpr.h"

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// A NUL-terminated text of a fixed array; an unterminated array is written up to its end.
void fixedText(Writer& w, const char* text, size_t size) {
  const void* end = std::memchr(text, '\0', size);
  const size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - text) : size;
  w.String(text, static_cast<rapidjson::SizeType>(length));
}

void intMember(Writer& w, const char* name, int32_t value) {
  w.Key(name);
  w.Int(value);
}

void rectMember(Writer& w, const char* name, const QZ_LPR_Rect& r) {
  w.Key(name);
  w.StartObject();
  intMember(w, "x", r.x);
  intMember(w, "y", r.y);
  intMember(w, "width", r.width);
  intMember(w, "height", r.height);
  w.EndObject();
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
  w.Uint(p.ignoreRects.count);
  w.Key("rects");
  w.StartArray();
  for (uint32_t i = 0; i < p.ignoreRects.count && i < QZ_LPR_MAX_IGNORE_RECTS; ++i) {
    const QZ_LPR_RectF& r = p.ignoreRects.rects[i];
    w.StartObject();
    w.Key("x");
    w.Double(r.x);
    w.Key("y");
    w.Double(r.y);
    w.Key("width");
    w.Double(r.width);
    w.Key("height");
    w.Double(r.height);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();

  w.Key("location");
  w.StartArray();
  for (const auto& text : p.location.text) fixedText(w, text, sizeof(text));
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

  w.Key("dataDir");
  fixedText(w, p.dataDir, sizeof(p.dataDir));
  w.Key("extraPath");
  fixedText(w, p.extraPath, sizeof(p.extraPath));
  w.EndObject();
}

}  // namespace

int main() {
  char version[QZ_LPR_VERSION_SIZE];
  int32_t status = QZ_LPR_GetVersion(version);
  if (status != QZ_LPR_OK) {
    std::fprintf(stderr, "QZ_LPR_GetVersion failed with status %d\n", status);
    return 1;
  }
  static QZ_LPR_EngineParams params;
  status = QZ_LPR_GetDefaultParams(&params);
  // -11 only means the executable's directory is unusable; the block is written all the same.
  if (status != QZ_LPR_OK && status != QZ_LPR_ERR_INIT_FAILED) {
    std::fprintf(stderr, "QZ_LPR_GetDefaultParams failed with status %d\n", status);
    return 1;
  }

  rapidjson::StringBuffer out;
  Writer w(out);
  w.StartObject();
  w.Key("version");
  fixedText(w, version, sizeof(version));
  w.Key("defaultParamsStatus");
  w.Int(status);
  w.Key("defaultParams");
  writeParams(w, params);
  w.EndObject();
  std::printf("%s\n", out.GetString());
  return 0;
}
