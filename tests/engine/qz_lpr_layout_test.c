/* Compiled as C: the public header must build in a C translation unit, and every record must
 * have the size and member offsets that hosts rely on. The layout checks run at compile time;
 * main() then calls the engine-free functions through the shared library the way a C host does. */
#include <stddef.h>

#include "qz_lpr.h"

/* The assertion fails the build when a record's size differs, and the stringized type name goes
   into the message, as in "QZ_LPR_Rect size". sizeof counts padding at the end of a record, which
   the offset checks alone cannot show. */
#define QZ_CHECK_SIZE(type, size) _Static_assert(sizeof(type) == (size), #type " size")
/* Pins where one member starts. Together with the size check it catches two members swapped or one
   widened, even when the total stays the same. */
#define QZ_CHECK_OFFSET(type, member, offset) \
  _Static_assert(offsetof(type, member) == (offset), #type "." #member " offset")

QZ_CHECK_SIZE(QZ_LPR_Rect, 16);
QZ_CHECK_SIZE(QZ_LPR_RectF, 16);
/* Eight two-byte fields follow one another with no gap, 8 x 2 = 16 bytes. dayOfWeek stands between
   month and day, so code that fills the record by position must not skip it. */
QZ_CHECK_SIZE(QZ_LPR_TimeStamp, 16);
QZ_CHECK_OFFSET(QZ_LPR_TimeStamp, year, 0);
QZ_CHECK_OFFSET(QZ_LPR_TimeStamp, month, 2);
QZ_CHECK_OFFSET(QZ_LPR_TimeStamp, dayOfWeek, 4);
QZ_CHECK_OFFSET(QZ_LPR_TimeStamp, day, 6);
QZ_CHECK_OFFSET(QZ_LPR_TimeStamp, hour, 8);
QZ_CHECK_OFFSET(QZ_LPR_TimeStamp, minute, 10);
QZ_CHECK_OFFSET(QZ_LPR_TimeStamp, second, 12);
QZ_CHECK_OFFSET(QZ_LPR_TimeStamp, milliseconds, 14);

/* Parameter block. */
QZ_CHECK_SIZE(QZ_LPR_VideoParams, 12);
QZ_CHECK_OFFSET(QZ_LPR_VideoParams, height, 4);
QZ_CHECK_OFFSET(QZ_LPR_VideoParams, pixelFormat, 8);
/* A four-byte flag followed by the 16-byte rectangle: 4 + 16 = 20. */
QZ_CHECK_SIZE(QZ_LPR_ROI, 20);
QZ_CHECK_OFFSET(QZ_LPR_ROI, rect, 4);
QZ_CHECK_SIZE(QZ_LPR_CommonParams, 16);
QZ_CHECK_OFFSET(QZ_LPR_CommonParams, maxPlateWidth, 4);
QZ_CHECK_OFFSET(QZ_LPR_CommonParams, minChars, 8);
QZ_CHECK_OFFSET(QZ_LPR_CommonParams, maxChars, 12);
/* The rectangles come first and the count after them: 20 slots x 16 bytes = 320, plus 4 for the
   count. The result sets further down do the opposite and start their records at offset 4. */
QZ_CHECK_SIZE(QZ_LPR_IgnoreRects, 324);
QZ_CHECK_OFFSET(QZ_LPR_IgnoreRects, count, 320);
QZ_CHECK_SIZE(QZ_LPR_LocationParams, 512);
/* Nine four-byte fields, 9 x 4 = 36. The reserved ones are checked too, because removing one would
   shift every field after it. */
QZ_CHECK_SIZE(QZ_LPR_Configuration, 36);
QZ_CHECK_OFFSET(QZ_LPR_Configuration, country, 0);
QZ_CHECK_OFFSET(QZ_LPR_Configuration, Reserved1, 4);
QZ_CHECK_OFFSET(QZ_LPR_Configuration, Reserved2, 8);
QZ_CHECK_OFFSET(QZ_LPR_Configuration, Profile, 12);
QZ_CHECK_OFFSET(QZ_LPR_Configuration, Reserved3, 16);
QZ_CHECK_OFFSET(QZ_LPR_Configuration, classifyCountry, 20);
QZ_CHECK_OFFSET(QZ_LPR_Configuration, classifyState, 24);
QZ_CHECK_OFFSET(QZ_LPR_Configuration, classifyType, 28);
QZ_CHECK_OFFSET(QZ_LPR_Configuration, FinetuneLPBBox, 32);
QZ_CHECK_SIZE(QZ_LPR_PerformanceParams, 28);
QZ_CHECK_OFFSET(QZ_LPR_PerformanceParams, ProcMode, 0);
QZ_CHECK_OFFSET(QZ_LPR_PerformanceParams, Backend, 4);
QZ_CHECK_OFFSET(QZ_LPR_PerformanceParams, DeviceId, 8);
QZ_CHECK_OFFSET(QZ_LPR_PerformanceParams, OptLevel, 12);
QZ_CHECK_OFFSET(QZ_LPR_PerformanceParams, SpeedTradeoff, 16);
QZ_CHECK_OFFSET(QZ_LPR_PerformanceParams, NumCores, 20);
QZ_CHECK_OFFSET(QZ_LPR_PerformanceParams, minFrameIntervalMs, 24);
/* The blocks lie back to back, so each offset is the one before plus that block's size: 0 + 12 =
   12, + 20 = 32, + 4 = 36, + 16 = 52, + 324 = 376, + 512 = 888, + 36 = 924, + 28 = 952. Two paths
   of 4096 bytes follow, ending at 9144. Growing any nested block moves everything behind it. */
QZ_CHECK_SIZE(QZ_LPR_EngineParams, 9144);
QZ_CHECK_OFFSET(QZ_LPR_EngineParams, video, 0);
QZ_CHECK_OFFSET(QZ_LPR_EngineParams, roi, 12);
QZ_CHECK_OFFSET(QZ_LPR_EngineParams, processingMode, 32);
QZ_CHECK_OFFSET(QZ_LPR_EngineParams, common, 36);
QZ_CHECK_OFFSET(QZ_LPR_EngineParams, ignoreRects, 52);
QZ_CHECK_OFFSET(QZ_LPR_EngineParams, location, 376);
QZ_CHECK_OFFSET(QZ_LPR_EngineParams, configuration, 888);
QZ_CHECK_OFFSET(QZ_LPR_EngineParams, performance, 924);
QZ_CHECK_OFFSET(QZ_LPR_EngineParams, dataDir, 952);
QZ_CHECK_OFFSET(QZ_LPR_EngineParams, extraPath, 5048);

/* Frame. */
QZ_CHECK_SIZE(QZ_LPR_Frame, 88);
/* The pointers pixels (0 to 8) and plane2 (32 to 40) each have eight bytes, so the layout is that
   of a build with 64-bit pointers. The total of 88 is a multiple of 8 and the record needs no
   padding at its end. */
QZ_CHECK_OFFSET(QZ_LPR_Frame, pixels, 0);
QZ_CHECK_OFFSET(QZ_LPR_Frame, reserved0, 8);
QZ_CHECK_OFFSET(QZ_LPR_Frame, width, 12);
QZ_CHECK_OFFSET(QZ_LPR_Frame, height, 16);
QZ_CHECK_OFFSET(QZ_LPR_Frame, stride, 20);
QZ_CHECK_OFFSET(QZ_LPR_Frame, reserved1, 24);
QZ_CHECK_OFFSET(QZ_LPR_Frame, plane2, 32);
QZ_CHECK_OFFSET(QZ_LPR_Frame, reserved2, 40);
QZ_CHECK_OFFSET(QZ_LPR_Frame, plane2Height, 48);
QZ_CHECK_OFFSET(QZ_LPR_Frame, plane2Width, 52);
QZ_CHECK_OFFSET(QZ_LPR_Frame, reserved3, 56);
QZ_CHECK_OFFSET(QZ_LPR_Frame, pixelFormat, 64);
QZ_CHECK_OFFSET(QZ_LPR_Frame, time, 68);
QZ_CHECK_OFFSET(QZ_LPR_Frame, reserved4, 84);

/* Results. */
QZ_CHECK_SIZE(QZ_LPR_CharInfo, 24);
QZ_CHECK_OFFSET(QZ_LPR_CharInfo, box, 0);
QZ_CHECK_OFFSET(QZ_LPR_CharInfo, utf8, 16);
QZ_CHECK_OFFSET(QZ_LPR_CharInfo, confidence, 20);
QZ_CHECK_OFFSET(QZ_LPR_CharInfo, reserved, 21);
QZ_CHECK_SIZE(QZ_LPR_AdvFeatureCandidate, 136);
QZ_CHECK_OFFSET(QZ_LPR_AdvFeatureCandidate, score, 0);
QZ_CHECK_OFFSET(QZ_LPR_AdvFeatureCandidate, confidence, 4);
QZ_CHECK_OFFSET(QZ_LPR_AdvFeatureCandidate, label, 8);
/* The large arrays explain the jumps: text spans 160 bytes (24 to 184), chars spans 3840, which is
   160 records of 24, and each candidate list spans 680, which is 5 candidates of 136. The three
   ranks end the record at 7148. */
QZ_CHECK_SIZE(QZ_LPR_LPInfoEx, 7148);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, id, 0);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, box, 4);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, detectorLabel, 20);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, text, 24);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, chars, 184);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, firstTime, 4024);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, lastTime, 4040);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, location, 4056);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, confidence, 4568);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, countryConfidence, 4572);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, stateConfidence, 4576);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, typeConfidence, 4580);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, country, 4584);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, state, 4712);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, type, 4840);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, extra, 4968);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, countryCandidates, 5096);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, stateCandidates, 5776);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, typeCandidates, 6456);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, countryMaxRank, 7136);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, stateMaxRank, 7140);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoEx, typeMaxRank, 7144);
/* A four-byte count and then 32 records: 4 + 32 x 7148 = 228740. */
QZ_CHECK_SIZE(QZ_LPR_LPInfoExSet, 228740);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoExSet, records, 4);
/* The short record has no detectorLabel, character array or candidate lists, so text already
   starts at 20 and the later offsets differ from the long record's. Neither record can be read
   through a pointer to the other. */
QZ_CHECK_SIZE(QZ_LPR_LPInfo, 1252);
QZ_CHECK_OFFSET(QZ_LPR_LPInfo, id, 0);
QZ_CHECK_OFFSET(QZ_LPR_LPInfo, box, 4);
QZ_CHECK_OFFSET(QZ_LPR_LPInfo, text, 20);
QZ_CHECK_OFFSET(QZ_LPR_LPInfo, firstTime, 180);
QZ_CHECK_OFFSET(QZ_LPR_LPInfo, lastTime, 196);
QZ_CHECK_OFFSET(QZ_LPR_LPInfo, location, 212);
QZ_CHECK_OFFSET(QZ_LPR_LPInfo, confidence, 724);
QZ_CHECK_OFFSET(QZ_LPR_LPInfo, countryConfidence, 728);
QZ_CHECK_OFFSET(QZ_LPR_LPInfo, stateConfidence, 732);
QZ_CHECK_OFFSET(QZ_LPR_LPInfo, typeConfidence, 736);
QZ_CHECK_OFFSET(QZ_LPR_LPInfo, country, 740);
QZ_CHECK_OFFSET(QZ_LPR_LPInfo, state, 868);
QZ_CHECK_OFFSET(QZ_LPR_LPInfo, type, 996);
QZ_CHECK_OFFSET(QZ_LPR_LPInfo, extra, 1124);
/* Again 32 records after the count: 4 + 32 x 1252 = 40068. */
QZ_CHECK_SIZE(QZ_LPR_LPInfoSet, 40068);
QZ_CHECK_OFFSET(QZ_LPR_LPInfoSet, records, 4);
QZ_CHECK_SIZE(QZ_LPR_LPDItem, 20);
QZ_CHECK_OFFSET(QZ_LPR_LPDItem, detectorLabel, 16);
/* Room for 64 boxes, 4 + 64 x 20 = 1284, which is twice the number of records in a result set. */
QZ_CHECK_SIZE(QZ_LPR_LPDInfo, 1284);
QZ_CHECK_OFFSET(QZ_LPR_LPDInfo, items, 4);
QZ_CHECK_SIZE(QZ_LPR_AdvFeatureValue, 132);
QZ_CHECK_OFFSET(QZ_LPR_AdvFeatureValue, label, 4);

/* Capabilities. */
QZ_CHECK_SIZE(QZ_LPR_ProcModeSupport, 8);
QZ_CHECK_OFFSET(QZ_LPR_ProcModeSupport, supported, 4);
QZ_CHECK_SIZE(QZ_LPR_ProcessingInfo, 52);
QZ_CHECK_OFFSET(QZ_LPR_ProcessingInfo, speedTradeoffAvailable, 32);
QZ_CHECK_OFFSET(QZ_LPR_ProcessingInfo, profile, 48);

/* The status codes hosts compare against. */
_Static_assert(QZ_LPR_OK == 0 && QZ_LPR_ERR_FAILED == -1 && QZ_LPR_ERR_INVALID_ARG == -2 &&
                   QZ_LPR_ERR_UNSUPPORTED == -3 && QZ_LPR_ERR_NO_STATE == -4 &&
                   QZ_LPR_ERR_NOT_READY == -5 && QZ_LPR_ERR_NOT_FOUND == -6 &&
                   QZ_LPR_ERR_BAD_CONFIG == -8 && QZ_LPR_ERR_UNKNOWN_COUNTRY == -10 &&
                   QZ_LPR_ERR_INIT_FAILED == -11 && QZ_LPR_ERR_UNSUPPORTED_CONFIG == -12 &&
                   QZ_LPR_ERR_MODEL_FILE == -14 && QZ_LPR_ERR_MODEL_SETUP == -15,
               "status codes");

/* Stops at the first mismatch and returns a different number for each, so the exit status alone
   tells which call went wrong. */
int main(void) {
  /* Static storage keeps the 9144 bytes off the stack and starts them at zero, so the non-zero
     values checked below can only come from QZ_LPR_GetDefaultParams. */
  static QZ_LPR_EngineParams params;
  char version[QZ_LPR_VERSION_SIZE];
  if (QZ_LPR_GetVersion(version) != QZ_LPR_OK || version[QZ_LPR_VERSION_SIZE - 1] != '\0') return 1;
  if (QZ_LPR_GetVersion(NULL) != QZ_LPR_ERR_INVALID_ARG) return 2;
  if (QZ_LPR_GetDefaultParams(NULL) != QZ_LPR_ERR_INVALID_ARG) return 3;
  if (QZ_LPR_GetDefaultParams(&params) != QZ_LPR_OK) return 4;
  if (params.video.pixelFormat != 2 || params.performance.NumCores != 1) return 5;
  return 0;
}
