/*
 * Turns the command line into an Options value in one pass, then checks what depends on several
 * options together. A table says which options take a value and words the complaint about a bad
 * one; a chain of comparisons stores the values. The first error is kept while the scan goes on,
 * because a later request for help or the version still overrides it. Requirements between options
 * are tested only after the scan, so options may come in any order.
 */
#include "host/qzHostOptions.h"

#include <cerrno>
#include <cstdlib>

#include "host/qzHostFrame.h"
#include "qz_lpr.h"

namespace qzhost {

// The limits in this text are repeated in kValueOptions and in the parseInt calls of parseOptions,
// so a changed range has to be changed in all three. The 5,760 here is typed out, while the code
// compares with QZ_LPR_MAX_FRAME_SIZE.
const char kUsage[] =
    "usage: qzlpr_host --data DIR [options] [--] INPUT...\n"
    "       qzlpr_host   (prints the version and the default parameters)\n"
    "       qzlpr_host --version | --help   (anywhere an option may stand, not as the\n"
    "       value of an option: --data --version names the data directory '--version')\n"
    "INPUT: an image file (JPEG, PNG, BMP, TIFF, PGM, ...), a folder of images, a video file,\n"
    "       a stream URL, a pipe or FIFO holding one image (/dev/stdin, <(cat car.jpg)), or\n"
    "       '-' for raw frames on standard input (with --raw). A video is turned as its\n"
    "       container tells players to turn it (a phone's clip recorded turned).\n"
    "       Images are processed one by one (processing mode 0); the frames of a video, a\n"
    "       stream or raw input as a stream (mode 1: a plate is reported once the tracker\n"
    "       has confirmed it). A folder gives its files with an image extension (README.md,\n"
    "       \"The host program\"), sorted; videos in it are skipped. '--' ends the options:\n"
    "       every argument after it is an input.\n"
    "options:\n"
    "  --country ID [--profile P]  create the engine for country ID (0 to 58) instead of\n"
    "                              from engine.config, with profile P (0 to 9):\n"
    "                              P defaults to 0, which only country 0 accepts: any\n"
    "                              other country needs --profile 6, 7 or 9 (README.md,\n"
    "                              \"Data directory\", says which profiles each country\n"
    "                              accepts);\n"
    "                              --profile without --country is a usage error\n"
    "  --recursive                 read folders with their sub-folders, linked ones too;\n"
    "                              a folder already read (a link to a folder above, say)\n"
    "                              gets an error line and is not read again; the\n"
    "                              --annotate folder is skipped wherever it is met\n"
    "  --every N                   process every N-th frame of a video (1 to 1,000,000,\n"
    "                              default 1)\n"
    "  --start 'YYYY-MM-DD HH:MM:SS[.mmm]'  local time that starts the run's one clock ('T'\n"
    "                              may stand for the blank; default: now; from 1970-01-01\n"
    "                              00:00 UTC to 3000-12-31 23:59:59 UTC): the first image's,\n"
    "                              each video's and each raw input's start; a video or raw\n"
    "                              input that would start before the latest stamp handed\n"
    "                              to the engine so far starts at that stamp\n"
    "  --mode 0|1                  processing mode (default 0 for images, 1 for videos,\n"
    "                              streams and raw frames)\n"
    "  --pixel-format 1|2          pixel format of the frames (default: the engine's)\n"
    "  --interval MS               stamp spacing of images and raw frames in milliseconds\n"
    "                              (0 to 3,600,000, default 40)\n"
    "  --raw WIDTHxHEIGHT          inputs are files (or '-') of raw 8-bit luma frames of\n"
    "                              that size (each side 1 to 5,760)\n"
    "  --annotate DIR              write images (and video frames with plates) with the\n"
    "                              results drawn on them below DIR, by the input's path;\n"
    "                              a file the run reads (an input, a file of an input\n"
    "                              folder, standard input's file, a file of --data)\n"
    "                              is never written over: its frame gets an error\n"
    "                              naming both. Each picture goes to a new temporary\n"
    "                              file renamed onto its name: an entry there (a link\n"
    "                              too) is replaced, never written through; a link\n"
    "                              below DIR in the place of a folder is not followed;\n"
    "                              a failed write leaves no file. DIR is never read as\n"
    "                              input: a folder walk skips it\n"
    "Standard output carries one JSON line per frame, and one per input or file that could\n"
    "not be read (each file of a folder on its own), with an \"error\" member saying why.\n"
    "A JPEG or PNG file cut short, and a picture wider or higher than 5,760 pixels, are\n"
    "not read. A video that stops early gets an error line naming the frame where reading\n"
    "stopped: an AVI file is held to the frame count of its header (reading that ends more\n"
    "than 1 frame and more than 1% short of it); other containers, whose count may be an\n"
    "estimate, and streams are read to where the decoder stops.\n"
    "exit status: 0 every input read and every frame processed; 1 an input or a frame failed\n"
    "             (its line has an \"error\" member), the engine could not be created or\n"
    "             standard output could not be written; 2 a usage error.\n";

const char kTryHelp[] = "Try 'qzlpr_host --help' for more information.";

namespace {

// Accepts a decimal number only if it takes up the whole text and lies in lo to hi: "40" passes,
// "40ms" and "" do not. On failure value keeps what it held. Base 10 reads "010" as ten, not as
// octal.
bool parseInt(const std::string& text, long lo, long hi, int32_t& value) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would make a
  // good number fail.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The range is tested on the long, before the cast, so callers must give bounds that fit in
  // int32_t.
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < lo || v > hi) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// The options that take a value, with what the value must be, as a usage error says it.
struct ValueOption {
  const char* name;
  const char* expected;
};

// Each name here needs its branch in parseOptions. One listed only here would swallow the next
// argument and then be reported as unknown; one handled only there would get an empty value.
const ValueOption kValueOptions[] = {
    {"--data", "a folder"},
    {"--country", "a country id, 0 to 58"},
    {"--profile", "a profile, 0 to 9"},
    {"--mode", "0 or 1"},
    {"--pixel-format", "1 or 2"},
    {"--interval", "milliseconds, 0 to 3,600,000"},
    {"--every", "1 to 1,000,000"},
    {"--start",
     "a local time 'YYYY-MM-DD HH:MM:SS[.mmm]' or 'YYYY-MM-DDTHH:MM:SS[.mmm]' from 1970-01-01 "
     "00:00:00 UTC to 3000-12-31 23:59:59 UTC"},
    {"--annotate", "a folder"},
    {"--raw", "WIDTHxHEIGHT, each 1 to 5,760"},
};

// Only an exact match counts, so "--data=DIR" finds nothing and ends as an unknown option. Null
// also stands for options without a value and for inputs. The pointer leads into the static table
// and stays valid.
const ValueOption* valueOption(const std::string& arg) {
  for (const ValueOption& option : kValueOptions) {
    if (arg == option.name) return &option;
  }
  return nullptr;
}

}  // namespace

// error must come in empty: a text already in it would hide the errors found here and make the
// call fail. Inputs are appended to o.inputs in the order given, and for an option given twice the
// later value replaces the earlier one.
bool parseOptions(int argc, const char* const* argv, Options& o, std::string& error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Past "--" even "--help" is taken as an input. A "-" there is still subject to the check for
    // --raw at the end.
    if (optionsEnded) {
      o.inputs.push_back(arg);
      continue;
    }
    const ValueOption* option = valueOption(arg);
    const bool takesValue = option != nullptr;
    if (takesValue && i + 1 >= argc) {
      if (error.empty()) error = arg + " needs a value (" + option->expected + ")";
      // Nothing is skipped by leaving the loop, since this was the last argument; the checks below
      // still run, so an earlier --help is honoured.
      break;
    }
    // The value is consumed even after an earlier error; otherwise the scan would take it for an
    // input or an option of its own.
    const std::string value = takesValue ? argv[++i] : std::string();
    bool ok = true;
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      // The first of --help and --version wins: for "--version --help", version is already true,
      // so help stays false.
      o.help = !o.version;
    } else if (arg == "--version") {
      o.version = !o.help;
    } else if (arg == "--data") {
      // An empty value is not refused here; it is reported after the loop as if --data had not
      // been given.
      o.dataDir = value;
    } else if (arg == "--country") {
      // The flag records that the option was given, which the value cannot show: 0 is a valid
      // country.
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
      // An empty annotateDir means that no pictures are written, so an empty value would silently
      // switch the option off.
      ok = !value.empty();
    } else if (arg == "--recursive") {
      o.recursive = true;
    } else if (arg == "--raw") {
      const size_t x = value.find('x');
      // The text is split at the first lowercase 'x': "640x480" gives 640 and 480. "640X480" has
      // no separator, and "640x480x2" fails because "480x2" is not a whole number.
      ok = x != std::string::npos &&
           parseInt(value.substr(0, x), 1, QZ_LPR_MAX_FRAME_SIZE, o.rawWidth) &&
           parseInt(value.substr(x + 1), 1, QZ_LPR_MAX_FRAME_SIZE, o.rawHeight);
    } else if (arg == "-" || (!arg.empty() && arg[0] != '-')) {
      // A lone "-" counts as an input although it starts like an option.
      o.inputs.push_back(arg);
    } else if (error.empty()) {
      // An empty argument ends up here too, as it has no first character to test.
      error = "unknown option " + arg;
    }
    if (!ok && error.empty()) {
      // option is not null here: ok turns false only in branches of options listed in
      // kValueOptions. A new branch that can fail needs an entry there.
      error = "bad value for " + arg + ": '" + value + "' (" + option->expected + ")";
    }
  }
  // --help and --version need nothing else, and stand above every usage error.
  if (o.help || o.version) {
    // Dropping the error lets "--bogus --help" succeed, and returning here skips the requirement
    // for --data and an input.
    error.clear();
    return true;
  }
  // Errors of the scan come before the missing pieces below, so a mistyped "--dta" is named as
  // unknown instead of being answered with "--data is required".
  if (!error.empty()) return false;
  if (o.dataDir.empty()) {
    // An empty command line gets this error as well; the bare call that kUsage describes is not
    // told apart here.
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
  // This waits for the end of the scan because --raw may follow the "-". A width of 0 can stand
  // for "no --raw" since parseInt accepts nothing below 1 for it.
  for (const std::string& input : o.inputs) {
    if (input == "-" && o.rawWidth == 0) {
      error = "'-' reads raw frames and needs --raw WIDTHxHEIGHT";
      return false;
    }
  }
  return true;
}

}  // namespace qzhost
