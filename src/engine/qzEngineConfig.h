// The reader of engine.config, the optional JSON file of a data directory that overrides the
// configuration and performance blocks of an engine created with QZ_LPR_CreateEngine.
//
// The file is one JSON object whose used values are strings ("Classify": an array of strings).
// A member that is absent, not a string or empty counts as absent; keys match exactly. Numbers
// are read from the strings as decimal integers: leading blanks skipped, an optional sign and the
// leading digits taken, the rest ignored, no digits reading as 0; a number that does not fit in
// 32 bits is refused. The keys are checked in this order, each accepted value setting its
// presence bit:
//   "SpeedTradeoff"  0..3                          0x001
//   "NumCores"       -1 or more                    0x002
//   "Country"        a registry code ("GEN")       0x004
//   "Profile"        exactly "0", "6", "9", "7"     0x008
//   "ProcMode"       exactly "1", "0", "2", "-1"    0x010
//   "DeviceId"       0 or more                     0x020
//   "Reserved1"      0..3, 7 or 8                  0x040
//   "Backend"        exactly "0".."7", "10", "12", "14", "17", "18", "19"   0x080
//   "OptLevel"       0 or 1                        0x100
//   "FinetuneLPBBox" exactly "0" or "1"            0x200
//   "Classify"       items "Country", "State", "Type" set the three flags; 0x400 when non-empty
// The first refused value ends the check with -8.
#ifndef QZ_ENGINE_QZENGINECONFIG_H_
#define QZ_ENGINE_QZENGINECONFIG_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "qz_lpr.h"

// Files larger than this are refused before they are read.
constexpr size_t kQzMaxEngineConfigBytes = 1u << 20;

// Presence bits of the keys.
enum : uint32_t {
  kCfgSpeedTradeoff = 0x1,
  kCfgNumCores = 0x2,
  kCfgCountry = 0x4,
  kCfgProfile = 0x8,
  kCfgProcMode = 0x10,
  kCfgDeviceId = 0x20,
  kCfgReserved1 = 0x40,
  kCfgBackend = 0x80,
  kCfgOptLevel = 0x100,
  kCfgFinetune = 0x200,
  kCfgClassify = 0x400,
};

// Checks the JSON text and writes the accepted values into config and perf (fields of keys
// checked before a refused one stay written; callers discard both blocks on failure). presence
// is cleared first. 0; -2 when the text is not JSON (an empty text included); -8 when the root
// is not an object or a value is refused.
int32_t parseEngineConfigText(const char* text, size_t size, QZ_LPR_Configuration& config,
                              QZ_LPR_PerformanceParams& perf, uint32_t& presence);

// Reads the file at path and checks it as parseEngineConfigText does; -8 for a file larger than
// kQzMaxEngineConfigBytes or one that cannot be read whole. The caller has made sure the file
// exists.
int32_t parseEngineConfig(const std::string& path, QZ_LPR_Configuration& config,
                          QZ_LPR_PerformanceParams& perf, uint32_t& presence);

#endif  // QZ_ENGINE_QZENGINECONFIG_H_
