// One run of the host program: creates the engine, decodes the inputs on a second thread (the
// next frames while the engine works on the present one), processes every
// frame and prints one JSON line per frame on standard output, flushed line by line.
#pragma once

#include "host/qzHostOptions.h"

namespace qzhost {

// The exit status: 0 when every input was read and every frame processed, 1 when something failed
// (each failure is reported in its JSON line; a failure to create the engine, or to write standard
// output, which ends the run, on standard error).
int runSession(const Options& options);

// Prints the version and the default parameter block as one JSON line; the exit status.
int printDefaults();

// Prints the library's version ("LPR_v2026.06.11") as one line; the exit status.
int printVersion();

// Prints the usage (kUsage); the exit status.
int printUsage();

}  // namespace qzhost
