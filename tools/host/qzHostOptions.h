// The host program's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qzhost {

struct Options {
  std::string dataDir;       // --data: model files and engine.config
  bool haveCountry = false;  // --country: create for that country, not from engine.config
  int32_t country = 0;
  int32_t profile = 0;  // --profile (with --country only); 0 serves country 0 only
  bool haveProfile = false;
  int32_t mode = -1;        // --mode; -1: 0 for stills, 1 for videos and raw frames
  int32_t pixelFormat = 0;  // --pixel-format; 0: the engine's configured format
  int32_t intervalMs = 40;  // --interval: spacing of the stamps of stills and raw frames
  bool haveStart = false;   // --start: time of the first frame; else the present time
  int64_t startMs = 0;
  int32_t every = 1;       // --every: process every N-th video frame
  bool recursive = false;  // --recursive: folders with their sub-folders
  int32_t rawWidth = 0;    // --raw WIDTHxHEIGHT; 0: files are pictures or videos
  int32_t rawHeight = 0;
  std::string annotateDir;  // --annotate
  std::vector<std::string> inputs;
  bool help = false;     // --help or -h: print the usage, nothing else
  bool version = false;  // --version: print the library's version, nothing else
};

// Reads argv into options; false (with a reason in error, the first one met) for a usage error.
// A bad or missing value's reason names what the option takes: "bad value for --interval:
// '86400000' (milliseconds, 0 to 3,600,000)". "--" ends the options: every argument after it
// is an input.
// --help, -h and --version set help or version (the first one met counts) wherever an option may
// stand (after an option that takes a value they are that value); the rest of the line is then
// not checked, and the result is true.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error);

extern const char kUsage[];
// The line after a usage error's reason.
extern const char kTryHelp[];

}  // namespace qzhost
