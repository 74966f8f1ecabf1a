#include "host/qzHostOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "host/qzHostFrame.h"
#include "qz_lpr.h"

namespace qzhost {

const char kUsage[] =
    "usage: qzlpr_host --data DIR [options] INPUT...\n"
    "       qzlpr_host   (prints the version and the default parameters)\n"
    "       qzlpr_host --version | --help   (anywhere an option may stand, not as the\n"
    "       value of an option: --data --version names the data directory '--version')\n"
    "INPUT: an image file (JPEG, PNG, BMP, TIFF, PGM, ...), a folder of images, a video file,\n"
    "       a stream URL, or '-' for raw frames on standard input (with --raw).\n"
    "       Images are processed one by one (processing mode 0); the frames of a video, a\n"
    "       stream or raw input as a stream (mode 1: a plate is reported once the tracker\n"
    "       has confirmed it). A folder gives its files with an image extension (README.md,\n"
    "       \"The host program\"), sorted; videos in it are skipped.\n"
    "options:\n"
    "  --country ID [--profile P]  create the engine for a country instead of engine.config;\n"
    "                              P defaults to 0, which only country 0 accepts: any other\n"
    "                              country needs --profile 6, 7 or 9 (README.md, \"Data\n"
    "                              directory\", says which profiles each country accepts);\n"
    "                              --profile without --country is a usage error\n"
    "  --recursive                 read folders with their sub-folders\n"
    "  --every N                   process every N-th frame of a video (default 1)\n"
    "  --start 'YYYY-MM-DD HH:MM:SS[.mmm]'  local time that starts the run's one clock\n"
    "                              (default: now; from 1970-01-01 00:00 UTC to 3000-12-31\n"
    "                              23:59:59 UTC): the first image's, each video's and each\n"
    "                              raw input's start; a video or raw input that would start\n"
    "                              before the last frame handed over starts at its time\n"
    "  --mode 0|1                  processing mode (default 0 for images, 1 for videos,\n"
    "                              streams and raw frames)\n"
    "  --pixel-format 1|2          pixel format of the frames (default: the engine's)\n"
    "  --interval MS               stamp spacing of images and raw frames (default 40)\n"
    "  --raw WIDTHxHEIGHT          inputs are files (or '-') of raw 8-bit luma frames of\n"
    "                              that size\n"
    "  --annotate DIR              write images (and video frames with plates) with the\n"
    "                              results drawn on them below DIR, by the input's path\n"
    "Standard output carries one JSON line per frame, and one per input or file that could\n"
    "not be read (each file of a folder on its own), with an \"error\" member saying why.\n"
    "A video that stops early gets an error line naming the frame where reading stopped:\n"
    "an AVI file is held to the frame count of its header (reading that ends more than 1\n"
    "frame and more than 1% short of it); other containers, whose count may be an\n"
    "estimate, and streams are read to where the decoder stops.\n"
    "exit status: 0 every input read and every frame processed; 1 an input or a frame failed\n"
    "             (its line has an \"error\" member), the engine could not be created or\n"
    "             standard output could not be written; 2 a usage error.\n";

namespace {

bool parseInt(const std::string& text, long lo, long hi, int32_t& value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < lo || v > hi) return false;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

bool parseOptions(int argc, const char* const* argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    static const char* const kValueOptions[] = {
        "--data",     "--country", "--profile", "--mode",     "--pixel-format",
        "--interval", "--every",   "--start",   "--annotate", "--raw"};
    const bool takesValue = std::find(std::begin(kValueOptions), std::end(kValueOptions), arg) !=
                            std::end(kValueOptions);
    if (takesValue && i + 1 >= argc) {
      if (error.empty()) error = arg + " needs a value";
      break;
    }
    const std::string value = takesValue ? argv[++i] : std::string();
    bool ok = true;
    if (arg == "--help" || arg == "-h") {
      o.help = !o.version;
    } else if (arg == "--version") {
      o.version = !o.help;
    } else if (arg == "--data") {
      o.dataDir = value;
    } else if (arg == "--country") {
      ok = o.haveCountry = parseInt(value, 0, 58, o.country);
    } else if (arg == "--profile") {
      ok = o.haveProfile = parseInt(value, 0, 9, o.profile);
    } else if (arg == "--mode") {
      ok = parseInt(value, 0, 1, o.mode);
    } else if (arg == "--pixel-format") {
      ok = parseInt(value, 1, 2, o.pixelFormat);
    } else if (arg == "--interval") {
      ok = parseInt(value, 0, 3600000, o.intervalMs);
    } else if (arg == "--every") {
      ok = parseInt(value, 1, 1000000, o.every);
    } else if (arg == "--start") {
      ok = o.haveStart = parseLocalTime(value, o.startMs);
    } else if (arg == "--annotate") {
      o.annotateDir = value;
      ok = !value.empty();
    } else if (arg == "--recursive") {
      o.recursive = true;
    } else if (arg == "--raw") {
      const size_t x = value.find('x');
      ok = x != std::string::npos &&
           parseInt(value.substr(0, x), 1, QZ_LPR_MAX_FRAME_SIZE, o.rawWidth) &&
           parseInt(value.substr(x + 1), 1, QZ_LPR_MAX_FRAME_SIZE, o.rawHeight);
    } else if (arg == "-" || (!arg.empty() && arg[0] != '-')) {
      o.inputs.push_back(arg);
    } else if (error.empty()) {
      error = "unknown option " + arg;
    }
    if (!ok && error.empty()) error = "bad value for " + arg + ": " + value;
  }
  // --help and --version need nothing else, and stand above every usage error.
  if (o.help || o.version) {
    error.clear();
    return true;
  }
  if (!error.empty()) return false;
  if (o.dataDir.empty()) {
    error = "--data is required";
    return false;
  }
  if (o.inputs.empty()) {
    error = "no input given";
    return false;
  }
  // Without --country the engine takes its profile from engine.config, with the country it names.
  if (o.haveProfile && !o.haveCountry) {
    error = "--profile needs --country (without it, engine.config names the profile)";
    return false;
  }
  for (const std::string& input : o.inputs) {
    if (input == "-" && o.rawWidth == 0) {
      error = "'-' reads raw frames and needs --raw WIDTHxHEIGHT";
      return false;
    }
  }
  return true;
}

}  // namespace qzhost
