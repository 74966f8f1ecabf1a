// What an engine status means, in words, for the host's messages.
#pragma once

#include <cstdint>
#include <string>

namespace qzhost {

// The meaning of a status of the C interface. The named statuses (-1 .. -15) give their short
// description; the computed set-up statuses are decoded into the piece that failed, its country
// and back-end kind, and for a network its model type and file:
//   -(50000000 + 10000 * country + 100 * backend)           the plate detector
//   -(50000010 + 10000 * country + 100 * backend)           its box fine-tune network
//   -(type + 100 * (500000 + 100 * country + backend))      the network of model type `type`
// Wherever the status tells which file was read, the meaning names it: the detector's
// "net<country>_<backend>.qzd", the box fine-tune network's "net<box tag>_<backend>.qzcd" (the
// tag of the country's group, "BOX25" for country 2), a network's file by its model type, and
// for -14 the glyph classifier weights "net0_0.qzr".
// Example: -50020611 -> "country classifier rectifier net2_6_0.qzc (model type 11) of country 2,
// back-end kind 6, could not be created or loaded". Anything else: "unknown status".
std::string statusMeaning(int32_t status);

// Why QZ_LPR_CreateEngine may have refused dataDir's engine.config with status, else "". For -2:
// "<dataDir>/engine.config is not JSON (<the parser's message> at byte <offset>)" when the file
// does not parse. For -8: "<path> is larger than 1 MiB (<size> bytes), the most the engine
// reads", "<path> cannot be read (<reason>)", "<path> is JSON but not an object", else (a value
// or settings refused) "the file is <path>".
std::string engineConfigProblem(const std::string& dataDir, int32_t status);

// Why dataDir cannot be the data directory, told before the engine looks for its first model
// file there: "--data 'x' names no folder (No such file or directory): it must name the folder of
// the model files and engine.config (README.md, \"Data directory\")", or "--data 'x' names a
// file, not a folder: ..."; else "" (other failures are the engine's to tell, a path too long
// among them).
std::string dataFolderProblem(const std::string& dataDir);

// "status N: <meaning>", as the host prints it next to a failure.
std::string describeStatus(int32_t status);

}  // namespace qzhost
