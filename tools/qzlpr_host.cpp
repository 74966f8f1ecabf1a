// Host program: runs the engine over image files or raw luma frames and prints, for every frame,
// one JSON line with the plate records and the detector boxes. Without arguments it prints the
// engine's version and its default parameter block as one JSON object. It uses nothing but the
// public C interface, the way an application does.
//
//   qzlpr_host --data DIR [--country ID [--profile P]] [--mode 0|1] [--interval MS]
//              [--raw WIDTHxHEIGHT] FILE...
//
// FILE is a binary PGM image ("P5", 8-bit) or, with --raw, a file of 8-bit luma frames of the
// given size, one after the other. --data is the engine's data directory (model files and
// engine.config); with --country the engine is created for that country and profile (default
// 0) instead of reading engine.config. Frames are stamped --interval milliseconds apart
// (default 40) from the present local time; --mode 1 processes them as a video stream.
// Exit status: 0 when every frame was processed, 1 when a frame or the engine failed, 2 for a
// usage error.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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

// ---- Frames ---------------------------------------------------------------------------------

struct Image {
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> luma;  // width * height bytes
};

bool readFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The next header token of a PGM file, skipping white space and comments; false at the end.
bool pgmToken(const std::string& bytes, size_t& pos, std::string& token) {
  token.clear();
  while (pos < bytes.size()) {
    const char c = bytes[pos];
    if (c == '#') {
      while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++pos;
    } else {
      break;
    }
  }
  while (pos < bytes.size() && bytes[pos] > ' ' && token.size() < 16) token += bytes[pos++];
  return !token.empty();
}

bool parseSize(const std::string& text, int32_t& value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < 1 || v > QZ_LPR_MAX_FRAME_SIZE) {
    return false;
  }
  value = static_cast<int32_t>(v);
  return true;
}

// A binary 8-bit PGM image.
bool loadPgm(const std::string& path, Image& image, std::string& error) {
  std::string bytes;
  if (!readFile(path, bytes)) {
    error = "cannot read the file";
    return false;
  }
  size_t pos = 0;
  std::string magic, w, h, maxValue;
  if (!pgmToken(bytes, pos, magic) || magic != "P5" || !pgmToken(bytes, pos, w) ||
      !pgmToken(bytes, pos, h) || !pgmToken(bytes, pos, maxValue)) {
    error = "not a binary PGM image";
    return false;
  }
  int32_t maxV = 0;
  if (!parseSize(w, image.width) || !parseSize(h, image.height) || !parseSize(maxValue, maxV) ||
      maxV > 255) {
    error = "unsupported PGM size or depth";
    return false;
  }
  ++pos;  // the single white-space byte after the maximum value
  const size_t size = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  if (pos > bytes.size() || bytes.size() - pos < size) {
    error = "PGM pixel data cut short";
    return false;
  }
  image.luma.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                    bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
  image.name = path;
  return true;
}

// Every whole frame of a raw luma file.
bool loadRaw(const std::string& path, int32_t width, int32_t height, std::vector<Image>& frames,
             std::string& error) {
  std::string bytes;
  if (!readFile(path, bytes)) {
    error = "cannot read the file";
    return false;
  }
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (bytes.size() < size) {
    error = "shorter than one frame";
    return false;
  }
  for (size_t at = 0, i = 0; bytes.size() - at >= size; at += size, ++i) {
    Image image;
    image.name = path + "#" + std::to_string(i);
    image.width = width;
    image.height = height;
    image.luma.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    frames.push_back(std::move(image));
  }
  return true;
}

// The present local time plus offsetMs, as the engine's time stamp.
QZ_LPR_TimeStamp localTimeStamp(std::time_t start, int64_t offsetMs) {
  const std::time_t seconds = start + static_cast<std::time_t>(offsetMs / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  QZ_LPR_TimeStamp t{};
  t.year = static_cast<uint16_t>(local.tm_year + 1900);
  t.month = static_cast<uint16_t>(local.tm_mon);
  t.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  t.day = static_cast<uint16_t>(local.tm_mday);
  t.hour = static_cast<uint16_t>(local.tm_hour);
  t.minute = static_cast<uint16_t>(local.tm_min);
  t.second = static_cast<uint16_t>(local.tm_sec);
  t.milliseconds = static_cast<uint16_t>(offsetMs % 1000);
  return t;
}

// ---- Results --------------------------------------------------------------------------------

void writePlate(Writer& w, const QZ_LPR_LPInfoEx& r) {
  w.StartObject();
  intMember(w, "id", r.id);
  rectMember(w, "box", r.box);
  intMember(w, "detectorLabel", r.detectorLabel);
  w.Key("text");
  fixedText(w, r.text, sizeof(r.text));
  intMember(w, "confidence", r.confidence);
  w.Key("country");
  fixedText(w, r.country, sizeof(r.country));
  intMember(w, "countryConfidence", r.countryConfidence);
  w.Key("state");
  fixedText(w, r.state, sizeof(r.state));
  intMember(w, "stateConfidence", r.stateConfidence);
  w.Key("type");
  fixedText(w, r.type, sizeof(r.type));
  intMember(w, "typeConfidence", r.typeConfidence);
  w.Key("extra");
  fixedText(w, r.extra, sizeof(r.extra));
  w.Key("chars");
  w.StartArray();
  for (const QZ_LPR_CharInfo& c : r.chars) {
    if (c.utf8[0] == '\0') break;
    w.StartObject();
    w.Key("char");
    fixedText(w, c.utf8, sizeof(c.utf8));
    intMember(w, "confidence", c.confidence);
    rectMember(w, "box", c.box);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
}

void writeFrameLine(const std::string& name, int32_t status, const QZ_LPR_LPInfoExSet& plates,
                    const QZ_LPR_LPDInfo& boxes) {
  rapidjson::StringBuffer out;
  Writer w(out);
  w.StartObject();
  w.Key("frame");
  w.String(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
  intMember(w, "status", status);
  w.Key("plates");
  w.StartArray();
  for (int32_t i = 0; status == QZ_LPR_OK && i < plates.count && i < QZ_LPR_MAX_PLATES; ++i) {
    writePlate(w, plates.records[i]);
  }
  w.EndArray();
  w.Key("detections");
  w.StartArray();
  for (int32_t i = 0; i < boxes.count && i < QZ_LPR_MAX_DETECTIONS; ++i) {
    w.StartObject();
    rectMember(w, "box", boxes.items[i].box);
    intMember(w, "detectorLabel", boxes.items[i].detectorLabel);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  std::printf("%s\n", out.GetString());
}

// ---- Command line ---------------------------------------------------------------------------

struct Options {
  std::string dataDir;
  bool haveCountry = false;
  int32_t country = 0;
  int32_t profile = 0;
  int32_t mode = 0;
  int32_t intervalMs = 40;
  int32_t rawWidth = 0;  // 0: the files are PGM images
  int32_t rawHeight = 0;
  std::vector<std::string> files;
};

bool parseInt(const char* text, long lo, long hi, int32_t& value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--data" && hasValue) {
      o.dataDir = argv[++i];
    } else if (arg == "--country" && hasValue) {
      o.haveCountry = parseInt(argv[++i], 0, 58, o.country);
      if (!o.haveCountry) return false;
    } else if (arg == "--profile" && hasValue) {
      if (!parseInt(argv[++i], 0, 9, o.profile)) return false;
    } else if (arg == "--mode" && hasValue) {
      if (!parseInt(argv[++i], 0, 1, o.mode)) return false;
    } else if (arg == "--interval" && hasValue) {
      if (!parseInt(argv[++i], 0, 3600000, o.intervalMs)) return false;
    } else if (arg == "--raw" && hasValue) {
      const std::string size = argv[++i];
      const size_t x = size.find('x');
      if (x == std::string::npos || !parseSize(size.substr(0, x), o.rawWidth) ||
          !parseSize(size.substr(x + 1), o.rawHeight)) {
        return false;
      }
    } else if (!arg.empty() && arg[0] != '-') {
      o.files.push_back(arg);
    } else {
      return false;
    }
  }
  return !o.dataDir.empty() && !o.files.empty();
}

int printDefaults() {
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

// Creates the engine, runs every frame and prints its line; the exit status.
int runFrames(const Options& o) {
  QZ_LPR_Engine* engine = nullptr;
  int32_t status = QZ_LPR_OK;
  if (o.haveCountry) {
    QZ_LPR_Configuration configuration{};
    configuration.country = o.country;
    configuration.Profile = o.profile;
    const QZ_LPR_PerformanceParams performance{-1, 0, 0, 0, 0, 1, 0};
    status =
        QZ_LPR_CreateEngineExt(&engine, &configuration, &performance, o.dataDir.c_str(), nullptr);
  } else {
    status = QZ_LPR_CreateEngine(&engine, o.dataDir.c_str());
  }
  if (status != QZ_LPR_OK) {
    std::fprintf(stderr, "qzlpr_host: the engine could not be created (status %d)\n", status);
    return 1;
  }
  status = QZ_LPR_SetProcessingMode(engine, o.mode);
  if (status != QZ_LPR_OK) {
    std::fprintf(stderr, "qzlpr_host: processing mode refused (status %d)\n", status);
    QZ_LPR_ReleaseEngine(&engine);
    return 1;
  }

  auto plates = std::make_unique<QZ_LPR_LPInfoExSet>();
  auto boxes = std::make_unique<QZ_LPR_LPDInfo>();
  const std::time_t start = std::time(nullptr);
  int64_t frameIndex = 0;
  int32_t videoWidth = 0, videoHeight = 0;
  int exitStatus = 0;
  for (const std::string& file : o.files) {
    std::vector<Image> frames;
    std::string error;
    bool loaded = false;
    if (o.rawWidth > 0) {
      loaded = loadRaw(file, o.rawWidth, o.rawHeight, frames, error);
    } else {
      frames.emplace_back();
      loaded = loadPgm(file, frames.back(), error);
    }
    if (!loaded) {
      std::fprintf(stderr, "qzlpr_host: %s: %s\n", file.c_str(), error.c_str());
      exitStatus = 1;
      continue;
    }
    for (Image& image : frames) {
      if (image.width != videoWidth || image.height != videoHeight) {
        const QZ_LPR_VideoParams video{image.width, image.height, 2};
        status = QZ_LPR_SetVideoParameters(engine, &video);
        if (status != QZ_LPR_OK) {
          std::fprintf(stderr, "qzlpr_host: %s: video parameters refused (status %d)\n",
                       image.name.c_str(), status);
          exitStatus = 1;
          continue;
        }
        videoWidth = image.width;
        videoHeight = image.height;
      }
      // A neutral second plane: no colour.
      std::vector<uint8_t> plane2(image.luma.size(), 128);
      QZ_LPR_Frame frame{};
      frame.pixels = image.luma.data();
      frame.width = image.width;
      frame.height = image.height;
      frame.stride = image.width;
      frame.plane2 = plane2.data();
      frame.plane2Width = image.width;
      frame.plane2Height = image.height;
      frame.pixelFormat = 2;
      frame.time = localTimeStamp(start, frameIndex++ * o.intervalMs);
      std::memset(plates.get(), 0, sizeof(*plates));
      status = QZ_LPR_ProcessFrameEx(engine, &frame, plates.get(), 0);
      std::memset(boxes.get(), 0, sizeof(*boxes));
      if (status == QZ_LPR_OK) QZ_LPR_GetLPDInfo(engine, boxes.get());
      writeFrameLine(image.name, status, *plates, *boxes);
      if (status != QZ_LPR_OK) exitStatus = 1;
    }
  }
  QZ_LPR_ReleaseEngine(&engine);
  return exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return printDefaults();
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: qzlpr_host --data DIR [--country ID [--profile P]] [--mode 0|1]\n"
                 "                  [--interval MS] [--raw WIDTHxHEIGHT] FILE...\n"
                 "       qzlpr_host   (prints the version and the default parameters)\n");
    return 2;
  }
  return runFrames(options);
}
