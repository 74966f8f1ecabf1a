/* Compiled as C: a host's whole session with one engine through the public header and the shared
 * library, on a data directory holding the tests' tiny grid detector (written by
 * qzlpr_make_sample). Default parameters, creation, the setters and their read-back, ignore
 * rectangles and the blanking they cause, frames and the queries of their results, argument
 * faults, and release. Usage: qz_lpr_lifecycle_test DATADIR. Exit status 0 when every check
 * passes; each failure prints the check that failed. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qz_lpr.h"

/* Counts failed checks over the whole run. A failure does not end its function, so one run reports
   as many as it can, and main() turns the count into the exit status. */
static int failures = 0;

/* The do/while (0) makes the macro a single statement that takes a semicolon, so it also works as
   the body of an if. The condition is evaluated once, and its source text is printed on failure. */
#define CHECK(cond)                                                           \
  do {                                                                        \
    if (!(cond)) {                                                            \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                             \
    }                                                                         \
  } while (0)

/* Stores the result first so that the call runs only once, which matters because the calls change
   the engine. The expected value is evaluated again for the message and must have no side effects. */
#define CHECK_STATUS(call, expected)                                                   \
  do {                                                                                 \
    const int32_t got_ = (call);                                                       \
    if (got_ != (expected)) {                                                          \
      fprintf(stderr, "%s:%d: %s returned %d, expected %d\n", __FILE__, __LINE__, #call, \
              (int)got_, (int)(expected));                                             \
      ++failures;                                                                      \
    }                                                                                  \
  } while (0)

/* Enum constants rather than const ints, because C requires constant expressions for the sizes of
   the static arrays below. */
enum { kWidth = 384, kHeight = 288, kPadding = 32 };

/* The bright plate-sized block the tiny detector finds: 96 x 32 pixels at (144, 184). */
enum { kBlockX = 144, kBlockY = 184, kBlockW = 96, kBlockH = 32 };

/* The luma plane, rows frameStride bytes apart; the bytes after each row's kWidth pixels are
 * padding that the engine must leave alone. */
static uint8_t luma[(kWidth + kPadding) * kHeight];
static uint8_t chroma[kWidth * kHeight];
/* Distance in bytes between luma rows, shared by fillFrame() and the two buffer checks. Set it
   before fillFrame() and keep it until that frame has been checked. It may not exceed kWidth +
   kPadding, or the last rows would run past the end of luma. */
static int frameStride = kWidth;

/* Redraws the picture and rebuilds the record from nothing. The engine blanks ignored areas in
   this very buffer, so a frame has to be refilled before it is used again. */
static void fillFrame(QZ_LPR_Frame* frame, uint16_t second) {
  int r, c;
  /* The padding value goes over the whole buffer first and the rows are painted over it. With a
     stride of 416, bytes 384 to 415 of each row keep 0x5A. */
  memset(luma, 0x5A, sizeof luma);
  for (r = 0; r < kHeight; ++r) memset(luma + r * frameStride, 30, kWidth);
  /* Paints rows 184 to 215 and columns 144 to 239 at 235 against a background of 30. */
  for (r = kBlockY; r < kBlockY + kBlockH; ++r)
    for (c = kBlockX; c < kBlockX + kBlockW; ++c) luma[r * frameStride + c] = 235;
  /* 128 is the neutral chroma value, so the picture is grey and only the luma carries the block. */
  memset(chroma, 128, sizeof chroma);
  /* Clears the reserved members as well as those not set below, such as the minute. */
  memset(frame, 0, sizeof *frame);
  frame->pixels = luma;
  /* Width and height have to equal those given to QZ_LPR_SetVideoParameters; checkFrames() shows
     that a different width is refused. */
  frame->width = kWidth;
  frame->height = kHeight;
  frame->stride = frameStride;
  frame->plane2 = chroma;
  frame->plane2Height = kHeight;
  frame->plane2Width = kWidth;
  frame->pixelFormat = 2;
  frame->time.year = 2026;
  frame->time.month = 5;
  frame->time.day = 11;
  frame->time.hour = 9;
  frame->time.second = second;
}

/* Returns 1 only when all 96 x 32 block pixels are 0. fillFrame() writes 30, 235 and 0x5A into
   luma but never 0, so zeros here must come from the engine. */
static int blockIsBlank(void) {
  int r, c;
  for (r = kBlockY; r < kBlockY + kBlockH; ++r)
    for (c = kBlockX; c < kBlockX + kBlockW; ++c)
      if (luma[r * frameStride + c] != 0) return 0;
  return 1;
}

/* 1 when every padding byte after the rows still holds the fill value. */
static int paddingIntact(void) {
  int r, c;
  /* With frameStride equal to kWidth the inner loop has nothing to visit and the result is 1, so
     the answer means something only for padded rows. */
  for (r = 0; r < kHeight; ++r)
    for (c = kWidth; c < frameStride; ++c)
      if (luma[r * frameStride + c] != 0x5A) return 0;
  return 1;
}

static void checkVersion(void) {
  /* Four bytes more than the call may write, filled with 'x' so that a write past the end shows. */
  char version[QZ_LPR_VERSION_SIZE + 4];
  memset(version, 'x', sizeof version);
  CHECK_STATUS(QZ_LPR_GetVersion(version), QZ_LPR_OK);
  /* The text has 15 characters, so comparing QZ_LPR_VERSION_SIZE bytes takes in the terminator
     too. */
  CHECK(memcmp(version, "LPR_v2026.06.11", QZ_LPR_VERSION_SIZE) == 0);
  CHECK(version[QZ_LPR_VERSION_SIZE] == 'x'); /* exactly 16 bytes written */
  CHECK_STATUS(QZ_LPR_GetVersion(NULL), QZ_LPR_ERR_INVALID_ARG);
}

/* Creation faults: each leaves the host's handle null. */
static void checkCreateFaults(const char* dataDir) {
  /* Holds a path of exactly QZ_LPR_PATH_SIZE characters, the shortest one that no longer fits a
     buffer of that size together with its terminator. */
  static char longDir[QZ_LPR_PATH_SIZE + 1];
  QZ_LPR_Configuration configuration;
  QZ_LPR_PerformanceParams performance;
  QZ_LPR_EngineParams defaults;
  /* Starts null and is checked after the refused calls, which shows that they stored no handle. */
  QZ_LPR_Engine* engine = NULL;

  CHECK_STATUS(QZ_LPR_CreateEngine(NULL, dataDir), QZ_LPR_ERR_INVALID_ARG);

  memset(longDir, 'a', QZ_LPR_PATH_SIZE);
  longDir[QZ_LPR_PATH_SIZE] = '\0';
  CHECK_STATUS(QZ_LPR_CreateEngine(&engine, longDir), QZ_LPR_ERR_INVALID_ARG);
  CHECK(engine == NULL);

  /* A directory without the detector model: the detector's computed status for country 0,
   * backend kind 0, model file missing. */
  CHECK_STATUS(QZ_LPR_CreateEngine(&engine, "/nonexistent-qzlpr-data"), -50000000);
  CHECK(engine == NULL);

  /* Valid defaults are the starting point, so that each case below spoils a single argument or
     field. */
  CHECK_STATUS(QZ_LPR_GetDefaultParams(&defaults), QZ_LPR_OK);
  configuration = defaults.configuration;
  performance = defaults.performance;
  /* The three required pointers are passed as null one at a time, with the others valid. */
  CHECK_STATUS(QZ_LPR_CreateEngineExt(NULL, &configuration, &performance, dataDir, NULL),
               QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_CreateEngineExt(&engine, NULL, &performance, dataDir, NULL),
               QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_CreateEngineExt(&engine, &configuration, NULL, dataDir, NULL),
               QZ_LPR_ERR_INVALID_ARG);
  configuration.Profile = 8;
  CHECK_STATUS(QZ_LPR_CreateEngineExt(&engine, &configuration, &performance, dataDir, NULL),
               QZ_LPR_ERR_INVALID_ARG);
  CHECK(engine == NULL);
  /* Profile is put back before DeviceId is spoiled; otherwise the next refusal could still be due
     to the profile. */
  configuration.Profile = defaults.configuration.Profile;
  performance.DeviceId = -1;
  CHECK_STATUS(QZ_LPR_CreateEngineExt(&engine, &configuration, &performance, dataDir, NULL),
               QZ_LPR_ERR_INVALID_ARG);
  CHECK(engine == NULL);

  /* The Ext form on the good directory, released at once. */
  performance = defaults.performance;
  /* Both blocks hold their defaults again, so this call has to succeed. It shows that the refusals
     above came from the spoiled values and not from the directory. */
  CHECK_STATUS(QZ_LPR_CreateEngineExt(&engine, &configuration, &performance, dataDir, ""),
               QZ_LPR_OK);
  CHECK(engine != NULL);
  CHECK_STATUS(QZ_LPR_ReleaseEngine(&engine), QZ_LPR_OK);
  CHECK(engine == NULL);
}

/* Each setter's argument faults, one row per case; none may change the live block. */
static void checkSetterFaults(QZ_LPR_Engine* engine) {
  /* Rows give width, height and pixel format. A zero or negative size is an invalid argument,
     while a size that is too large or a format other than 1 and 2 is unsupported. The first two
     rows differ only in the handle, which shows which check comes first. */
  struct VideoRow {
    int useEngine;
    QZ_LPR_VideoParams video;
    int32_t expected;
  } videoRows[] = {
      {0, {6000, 100, 1}, QZ_LPR_ERR_INVALID_ARG}, /* the handle is checked before the size */
      {1, {6000, 100, 1}, QZ_LPR_ERR_UNSUPPORTED},
      {1, {100, 5761, 2}, QZ_LPR_ERR_UNSUPPORTED},
      {1, {100, 100, 3}, QZ_LPR_ERR_UNSUPPORTED},
      {1, {100, 100, 0}, QZ_LPR_ERR_UNSUPPORTED},
      {1, {0, 100, 2}, QZ_LPR_ERR_INVALID_ARG},
      {1, {100, -1, 2}, QZ_LPR_ERR_INVALID_ARG},
  };
  /* Coordinates are percentages, and position plus extent may not pass 100: 51 + 50 and 60 + 41
     both give 101. In the last row 2147483600 + 100 exceeds the 32-bit maximum of 2147483647; a
     wrapped sum would be negative and look as if it were within 100. */
  struct RoiRow {
    QZ_LPR_Rect rect;
    int32_t expected;
  } roiRows[] = {
      {{-1, 0, 50, 50}, QZ_LPR_ERR_INVALID_ARG},  {{0, -1, 50, 50}, QZ_LPR_ERR_INVALID_ARG},
      {{0, 0, 0, 50}, QZ_LPR_ERR_INVALID_ARG},    {{0, 0, 50, 0}, QZ_LPR_ERR_INVALID_ARG},
      {{51, 0, 50, 50}, QZ_LPR_ERR_INVALID_ARG},  {{0, 60, 50, 41}, QZ_LPR_ERR_INVALID_ARG},
      {{2147483600, 0, 100, 50}, QZ_LPR_ERR_INVALID_ARG}, /* the sum must not wrap */
  };
  /* Each row breaks one limit: a negative first field, the first field above maxPlateWidth (60
     over 50), a maxPlateWidth over 100, minChars of 0, minChars above maxChars (11 over 10), and a
     maxChars of 160. */
  struct CommonRow {
    QZ_LPR_CommonParams common;
    int32_t expected;
  } commonRows[] = {
      {{-1, 50, 1, 10}, QZ_LPR_ERR_INVALID_ARG}, {{60, 50, 1, 10}, QZ_LPR_ERR_INVALID_ARG},
      {{0, 101, 1, 10}, QZ_LPR_ERR_INVALID_ARG}, {{0, 50, 0, 10}, QZ_LPR_ERR_INVALID_ARG},
      {{0, 50, 11, 10}, QZ_LPR_ERR_INVALID_ARG}, {{0, 50, 1, 160}, QZ_LPR_ERR_INVALID_ARG},
  };
  QZ_LPR_EngineParams before, after;
  QZ_LPR_Configuration configuration;
  QZ_LPR_PerformanceParams performance;
  QZ_LPR_LocationParams location;
  QZ_LPR_Rect rect = {0, 0, 100, 100};
  size_t i;

  /* Snapshot of the live block, compared byte for byte at the end after all the refused calls. */
  CHECK_STATUS(QZ_LPR_GetEngineParams(engine, &before), QZ_LPR_OK);
  /* The loops print the row index themselves, since CHECK_STATUS would report the same source line
     for every row. */
  for (i = 0; i < sizeof videoRows / sizeof videoRows[0]; ++i) {
    const int32_t got =
        QZ_LPR_SetVideoParameters(videoRows[i].useEngine ? engine : NULL, &videoRows[i].video);
    if (got != videoRows[i].expected) {
      fprintf(stderr, "video row %u: status %d, expected %d\n", (unsigned)i, (int)got,
              (int)videoRows[i].expected);
      ++failures;
    }
  }
  CHECK_STATUS(QZ_LPR_SetVideoParameters(engine, NULL), QZ_LPR_ERR_INVALID_ARG);
  for (i = 0; i < sizeof roiRows / sizeof roiRows[0]; ++i) {
    const int32_t got = QZ_LPR_SetROI(engine, 1, &roiRows[i].rect);
    if (got != roiRows[i].expected) {
      fprintf(stderr, "ROI row %u: status %d, expected %d\n", (unsigned)i, (int)got,
              (int)roiRows[i].expected);
      ++failures;
    }
  }
  CHECK_STATUS(QZ_LPR_SetROI(engine, 1, NULL), QZ_LPR_ERR_INVALID_ARG);
  /* The rectangle is a valid one, so the null handle is the only thing wrong. */
  CHECK_STATUS(QZ_LPR_SetROI(NULL, 1, &rect), QZ_LPR_ERR_INVALID_ARG);
  for (i = 0; i < sizeof commonRows / sizeof commonRows[0]; ++i) {
    const int32_t got = QZ_LPR_SetCommonParams(engine, &commonRows[i].common);
    if (got != commonRows[i].expected) {
      fprintf(stderr, "common row %u: status %d, expected %d\n", (unsigned)i, (int)got,
              (int)commonRows[i].expected);
      ++failures;
    }
  }
  CHECK_STATUS(QZ_LPR_SetCommonParams(engine, NULL), QZ_LPR_ERR_INVALID_ARG);
  /* -1 and 2 lie just outside the accepted modes 0 and 1. */
  CHECK_STATUS(QZ_LPR_SetProcessingMode(engine, -1), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_SetProcessingMode(engine, 2), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_SetProcessingMode(NULL, 0), QZ_LPR_ERR_INVALID_ARG);

  memset(&location, 0, sizeof location);
  CHECK_STATUS(QZ_LPR_SetLocationParams(NULL, &location), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_SetLocationParams(engine, NULL), QZ_LPR_ERR_INVALID_ARG);

  /* Copies of the live values, spoiled one field at a time and put back before the next case. */
  configuration = before.configuration;
  performance = before.performance;
  CHECK_STATUS(QZ_LPR_SetConfiguration(engine, NULL), QZ_LPR_ERR_INVALID_ARG);
  configuration.Profile = 8;
  CHECK_STATUS(QZ_LPR_SetConfiguration(engine, &configuration), QZ_LPR_ERR_INVALID_ARG);
  /* The combined setter must apply the same profile check as the single one; performance is still
     valid here. */
  CHECK_STATUS(QZ_LPR_SetConfAndPerfParams(engine, &configuration, &performance),
               QZ_LPR_ERR_INVALID_ARG);
  configuration.Profile = before.configuration.Profile;
  configuration.FinetuneLPBBox = -1;
  CHECK_STATUS(QZ_LPR_SetConfiguration(engine, &configuration), QZ_LPR_ERR_INVALID_ARG);
  /* The configuration is made valid again, so that DeviceId alone causes the refusals that follow. */
  configuration.FinetuneLPBBox = before.configuration.FinetuneLPBBox;
  performance.DeviceId = -1;
  CHECK_STATUS(QZ_LPR_SetPerformanceParams(engine, &performance), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_SetConfAndPerfParams(engine, &configuration, &performance),
               QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_SetPerformanceParams(engine, NULL), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_SetConfAndPerfParams(engine, NULL, &performance), QZ_LPR_ERR_INVALID_ARG);

  CHECK_STATUS(QZ_LPR_GetEngineParams(NULL, &after), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_GetEngineParams(engine, NULL), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_GetEngineParams(engine, &after), QZ_LPR_OK);
  /* Comparing raw bytes works because the members of the block follow one another without padding. */
  CHECK(memcmp(&before, &after, sizeof before) == 0);
}

/* The setters' values come back whole through the parameter block. */
static void checkSettersAndReadBack(QZ_LPR_Engine* engine, const char* dataDir) {
  const QZ_LPR_VideoParams video = {kWidth, kHeight, 2};
  /* Four different values, so that two swapped fields would show in the read-back. */
  const QZ_LPR_Rect roi = {10, 20, 30, 40};
  const QZ_LPR_CommonParams common = {0, 100, 1, 20};
  QZ_LPR_LocationParams location;
  QZ_LPR_EngineParams params;
  QZ_LPR_Configuration configuration;
  size_t dirLength = strlen(dataDir);

  memset(&location, 0, sizeof location);
  strcpy(location.text[0], "Gate 3");
  strcpy(location.text[3], "Lane \xC3\xA9"); /* UTF-8 passes as given */
  location.text[1][QZ_LPR_TEXT_SIZE - 1] = 'z'; /* stored as given, unterminated or not */

  CHECK_STATUS(QZ_LPR_SetVideoParameters(engine, &video), QZ_LPR_OK);
  CHECK_STATUS(QZ_LPR_SetLocationParams(engine, &location), QZ_LPR_OK);
  /* 7 is neither 0 nor 1: the read-back below expects 7, so the flag is kept as given and not
     reduced to a truth value. */
  CHECK_STATUS(QZ_LPR_SetROI(engine, 7, &roi), QZ_LPR_OK);
  CHECK_STATUS(QZ_LPR_SetCommonParams(engine, &common), QZ_LPR_OK);
  CHECK_STATUS(QZ_LPR_SetProcessingMode(engine, 1), QZ_LPR_OK);
  CHECK_STATUS(QZ_LPR_GetEngineParams(engine, &params), QZ_LPR_OK);
  configuration = params.configuration;
  /* Writes back what was just read, which the setters must accept: a block the engine hands out is
     valid input. */
  CHECK_STATUS(QZ_LPR_SetConfiguration(engine, &configuration), QZ_LPR_OK);
  CHECK_STATUS(QZ_LPR_SetPerformanceParams(engine, &params.performance), QZ_LPR_OK);
  CHECK_STATUS(QZ_LPR_SetConfAndPerfParams(engine, &configuration, &params.performance),
               QZ_LPR_OK);

  /* Overwrites the block read earlier, so that the values compared below can only come from the
     second read. */
  memset(&params, 0xAB, sizeof params);
  CHECK_STATUS(QZ_LPR_GetEngineParams(engine, &params), QZ_LPR_OK);
  CHECK(memcmp(&params.video, &video, sizeof video) == 0);
  CHECK(params.roi.enabled == 7);
  CHECK(memcmp(&params.roi.rect, &roi, sizeof roi) == 0);
  CHECK(memcmp(&params.common, &common, sizeof common) == 0);
  CHECK(params.processingMode == 1);
  /* Compares all the text slots including the bytes after each terminator, so the lone 'z' at the
     end of slot 1 must survive as well. */
  CHECK(memcmp(&params.location, &location, sizeof location) == 0);
  CHECK(params.configuration.country == 0);
  /* The data directory is kept with a trailing '/'. */
  CHECK(strncmp(params.dataDir, dataDir, dirLength) == 0);
  /* The prefix comparison above allows the stored path to be longer than dataDir by the added '/'.
     The length test stands first, so an empty dataDir fails the check before the index is
     computed. */
  CHECK(dirLength > 0 && params.dataDir[strlen(params.dataDir) - 1] == '/');

  /* Back to the whole frame in processing mode 0 for the frames below. */
  {
    const QZ_LPR_Rect whole = {0, 0, 100, 100};
    CHECK_STATUS(QZ_LPR_SetROI(engine, 0, &whole), QZ_LPR_OK);
    CHECK_STATUS(QZ_LPR_SetProcessingMode(engine, 0), QZ_LPR_OK);
  }
}

/* Goes through storing, refusing, drawing and resetting, and leaves the engine without rectangles,
   which the first frame of checkFrames() needs if its block is to be found. */
static void checkIgnoreRects(QZ_LPR_Engine* engine) {
  static uint8_t image[100 * 50];
  QZ_LPR_IgnoreRects rects, back;
  QZ_LPR_Frame picture;
  int x, y, wrong = 0;

  /* Every byte has to be defined, because the sets are compared with memcmp, unused slots
     included. */
  memset(&rects, 0, sizeof rects);
  rects.count = 1;
  rects.rects[0].x = 10.0f;
  rects.rects[0].y = 10.0f;
  rects.rects[0].width = 20.0f;
  rects.rects[0].height = 20.0f;
  rects.rects[5].x = 1.234567f; /* slots beyond count are kept as given */
  CHECK_STATUS(QZ_LPR_SetIgnoreRects(engine, &rects), QZ_LPR_OK);
  /* Filled with a pattern so that slots the call left unwritten would not match. */
  memset(&back, 0xCD, sizeof back);
  CHECK_STATUS(QZ_LPR_GetIgnoreRects(engine, &back), QZ_LPR_OK);
  CHECK(memcmp(&rects, &back, sizeof rects) == 0);

  /* Refused sets leave the stored rectangles as they were. */
  {
    QZ_LPR_IgnoreRects bad = rects;
    /* One more than the 20 slots the record has. */
    bad.count = 21;
    CHECK_STATUS(QZ_LPR_SetIgnoreRects(engine, &bad), QZ_LPR_ERR_INVALID_ARG);
    /* The count is valid again, and now the rectangle starts at 100 %, on the right edge, where
       nothing of the frame is left to cover. */
    bad.count = 1;
    bad.rects[0].x = 100.0f;
    CHECK_STATUS(QZ_LPR_SetIgnoreRects(engine, &bad), QZ_LPR_ERR_INVALID_ARG);
    /* x returns to a valid value, so the tiny width is the only reason for refusal. */
    bad.rects[0].x = 0.0f;
    bad.rects[0].width = 0.009f;
    CHECK_STATUS(QZ_LPR_SetIgnoreRects(engine, &bad), QZ_LPR_ERR_INVALID_ARG);
    /* A finite number far beyond the range of a 32-bit integer. The limit has to be tested on the
       float, because converting such a value to an integer first is undefined in C. */
    bad.rects[0].width = 1e30f;
    CHECK_STATUS(QZ_LPR_SetIgnoreRects(engine, &bad), QZ_LPR_ERR_INVALID_ARG);
    CHECK_STATUS(QZ_LPR_SetIgnoreRects(NULL, &rects), QZ_LPR_ERR_INVALID_ARG);
    CHECK_STATUS(QZ_LPR_SetIgnoreRects(engine, NULL), QZ_LPR_ERR_INVALID_ARG);
    CHECK_STATUS(QZ_LPR_GetIgnoreRects(engine, &back), QZ_LPR_OK);
    CHECK(memcmp(&rects, &back, sizeof rects) == 0);
  }

  /* The mask drawn into a 100 x 50 image of the host's. */
  memset(image, 7, sizeof image);
  /* The stride stays 0, and the call is still expected to succeed with rows 100 bytes apart, which
     is how the loop below reads them. */
  memset(&picture, 0, sizeof picture);
  picture.pixels = image;
  picture.width = 100;
  picture.height = 50;
  CHECK_STATUS(QZ_LPR_DrawIgnoreMask(engine, &picture, 255, 1), QZ_LPR_OK);
  for (y = 0; y < 50; ++y)
    for (x = 0; x < 100; ++x) {
      /* The percentages apply to each side: 10 % to 30 % of 100 columns gives x from 10 to 29, and
         of 50 rows gives y from 5 to 14. Pixels outside must be 0, not the earlier 7, so the call
         writes the whole image. */
      const int inside = x >= 10 && x < 30 && y >= 5 && y < 15;
      if (image[y * 100 + x] != (inside ? 255 : 0)) ++wrong;
    }
  /* Mismatches are counted and checked once, so a misplaced mask gives one message instead of
     thousands. */
  CHECK(wrong == 0);
  CHECK_STATUS(QZ_LPR_DrawIgnoreMask(NULL, &picture, 255, 1), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_DrawIgnoreMask(engine, NULL, 255, 1), QZ_LPR_ERR_INVALID_ARG);
  picture.pixels = NULL;
  CHECK_STATUS(QZ_LPR_DrawIgnoreMask(engine, &picture, 255, 1), QZ_LPR_ERR_INVALID_ARG);

  CHECK_STATUS(QZ_LPR_GetIgnoreRects(NULL, &back), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_GetIgnoreRects(engine, NULL), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_ResetIgnoreRects(NULL), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_ResetIgnoreRects(engine), QZ_LPR_OK);
  CHECK_STATUS(QZ_LPR_GetIgnoreRects(engine, &back), QZ_LPR_OK);
  {
    QZ_LPR_IgnoreRects zero;
    memset(&zero, 0, sizeof zero);
    /* The reset has to clear the whole record, including the value kept in slot 5, and not only
       the count. */
    CHECK(memcmp(&zero, &back, sizeof zero) == 0);
  }
}

/* Frames: the detector finds the bright block; an ignore rectangle over it blanks it in the
 * host's buffer and nothing is found; the result queries read the last frame. */
static void checkFrames(QZ_LPR_Engine* engine) {
  /* The two result sets take 228740 and 40068 bytes, so they are static rather than on the stack. */
  static QZ_LPR_LPInfoExSet results;
  static QZ_LPR_LPInfoSet shortResults;
  QZ_LPR_LPDInfo boxes;
  QZ_LPR_LPInfoEx record;
  QZ_LPR_LPInfo shortRecord;
  QZ_LPR_AdvFeatureValue value;
  QZ_LPR_Frame frame;
  QZ_LPR_IgnoreRects rects;

  /* Before any frame: no plate, no box. */
  CHECK_STATUS(QZ_LPR_GetLPInfoEx(engine, 0, &record), QZ_LPR_ERR_NOT_FOUND);
  /* A value the call must overwrite, so that the 0 checked next is known to come from the engine.
     Having no boxes is a success with count 0, while asking for a missing plate is an error. */
  boxes.count = 99;
  CHECK_STATUS(QZ_LPR_GetLPDInfo(engine, &boxes), QZ_LPR_OK);
  CHECK(boxes.count == 0);

  fillFrame(&frame, 1);
  CHECK_STATUS(QZ_LPR_ProcessFrameEx(engine, &frame, &results, 0), QZ_LPR_OK);
  /* Only the range of the plate count is checked. What must be found is the detector's box, read
     separately through QZ_LPR_GetLPDInfo. */
  CHECK(results.count >= 0 && results.count <= QZ_LPR_MAX_PLATES);
  CHECK_STATUS(QZ_LPR_GetLPDInfo(engine, &boxes), QZ_LPR_OK);
  CHECK(boxes.count >= 1);
  /* CHECK does not leave the function, so the count is tested again before items[0] is read. */
  if (boxes.count >= 1) {
    /* The box lies around the block's centre (192, 200). */
    const QZ_LPR_Rect* box = &boxes.items[0].box;
    CHECK(box->x < 192 && box->x + box->width > 192);
    CHECK(box->y < 200 && box->y + box->height > 200);
    CHECK(boxes.items[0].detectorLabel >= 1);
  }

  /* An ignore rectangle over the block: 30..70 % of the width, 60..80 % of the height. */
  memset(&rects, 0, sizeof rects);
  rects.count = 1;
  /* In pixels the rectangle covers 115.2 to 268.8 across and 172.8 to 230.4 down. The block at 144
     to 239 and 184 to 215 lies well inside, so the result does not depend on how the edges are
     rounded. */
  rects.rects[0].x = 30.0f;
  rects.rects[0].y = 60.0f;
  rects.rects[0].width = 40.0f;
  rects.rects[0].height = 20.0f;
  CHECK_STATUS(QZ_LPR_SetIgnoreRects(engine, &rects), QZ_LPR_OK);
  fillFrame(&frame, 2);
  /* Uses the entry point with the short result set, which must blank the frame just as the other
     one does. */
  CHECK_STATUS(QZ_LPR_ProcessFrame(engine, &frame, &shortResults), QZ_LPR_OK);
  CHECK(blockIsBlank());
  CHECK(luma[0] == 30); /* outside the rectangle nothing changes */
  CHECK_STATUS(QZ_LPR_GetLPDInfo(engine, &boxes), QZ_LPR_OK);
  /* The box list belongs to the latest frame: the box found in the first frame must be gone. */
  CHECK(boxes.count == 0);

  /* New video parameters keep the rectangles in force, and so does a common-group setter. */
  {
    const QZ_LPR_VideoParams video = {kWidth, kHeight, 2};
    const QZ_LPR_Rect whole = {0, 0, 100, 100};
    CHECK_STATUS(QZ_LPR_SetVideoParameters(engine, &video), QZ_LPR_OK);
    /* The previous call blanked the block in luma; without a refill blockIsBlank() would pass
       whatever this call did. */
    fillFrame(&frame, 3);
    CHECK_STATUS(QZ_LPR_ProcessFrame_Ext(engine, &frame, &shortResults), QZ_LPR_OK);
    CHECK(blockIsBlank());
    CHECK_STATUS(QZ_LPR_SetROI(engine, 0, &whole), QZ_LPR_OK);
    fillFrame(&frame, 4);
    CHECK_STATUS(QZ_LPR_ProcessFrameEx(engine, &frame, &results, 1), QZ_LPR_OK);
    CHECK(blockIsBlank());
  }

  /* Rows with padding after them: the rectangle is blanked row by row at the frame's stride,
   * the padding stays as it was, and the detector still finds the block once it is visible. */
  frameStride = kWidth + kPadding;
  /* Has to come after the stride change, because the pixel positions and the frame's stride both
     follow frameStride. The ignore rectangle from above is still in force, so the block is
     expected to be blanked. */
  fillFrame(&frame, 5);
  CHECK_STATUS(QZ_LPR_ProcessFrameEx(engine, &frame, &results, 0), QZ_LPR_OK);
  CHECK(blockIsBlank());
  CHECK(paddingIntact());
  CHECK_STATUS(QZ_LPR_ResetIgnoreRects(engine), QZ_LPR_OK);
  fillFrame(&frame, 6);
  CHECK_STATUS(QZ_LPR_ProcessFrameEx(engine, &frame, &results, 0), QZ_LPR_OK);
  /* With the rectangles gone the engine must leave the block as drawn, which also shows that the
     reset takes effect on the next frame. */
  CHECK(!blockIsBlank());
  CHECK(paddingIntact());
  CHECK_STATUS(QZ_LPR_GetLPDInfo(engine, &boxes), QZ_LPR_OK);
  CHECK(boxes.count >= 1);
  if (boxes.count >= 1) {
    const QZ_LPR_Rect* box = &boxes.items[0].box;
    CHECK(box->x < 192 && box->x + box->width > 192);
    CHECK(box->y < 200 && box->y + box->height > 200);
  }
  /* Back to unpadded rows for the fault cases. */
  frameStride = kWidth;

  /* Frame faults. */
  fillFrame(&frame, 7);
  /* The frame is a good one, so each call has a single null argument at fault. */
  CHECK_STATUS(QZ_LPR_ProcessFrameEx(NULL, &frame, &results, 0), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_ProcessFrameEx(engine, NULL, &results, 0), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_ProcessFrameEx(engine, &frame, NULL, 0), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_ProcessFrame(engine, &frame, NULL), QZ_LPR_ERR_INVALID_ARG);
  frame.pixels = NULL;
  /* Any failure is accepted here; the exact status is left open, unlike in the null argument cases
     above. */
  CHECK(QZ_LPR_ProcessFrameEx(engine, &frame, &results, 0) != QZ_LPR_OK);
  /* Refilling points pixels at luma again, which leaves the width as the only fault: 192 against
     the configured 384. */
  fillFrame(&frame, 7);
  frame.width = kWidth / 2; /* not the configured size */
  CHECK(QZ_LPR_ProcessFrameEx(engine, &frame, &results, 0) != QZ_LPR_OK);

  /* Result query faults. */
  CHECK_STATUS(QZ_LPR_GetLPInfoEx(NULL, 0, &record), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_GetLPInfoEx(engine, 0, NULL), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_GetLPInfoEx(engine, 123456, &record), QZ_LPR_ERR_NOT_FOUND);
  CHECK_STATUS(QZ_LPR_GetLPInfo(NULL, 0, &shortRecord), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_GetLPInfo(engine, 0, NULL), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_GetLPInfo(engine, 123456, &shortRecord), QZ_LPR_ERR_NOT_FOUND);
  CHECK_STATUS(QZ_LPR_GetLPDInfo(NULL, &boxes), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_GetLPDInfo(engine, NULL), QZ_LPR_ERR_INVALID_ARG);
  /* A fifth argument of 0 is refused even with a valid output. The next call passes 1 there,
     leaving the null output as its fault. */
  CHECK_STATUS(QZ_LPR_GetRankNAdvFeatureValues(engine, 0, 0, QZ_LPR_FEATURE_COUNTRY, 0, &value),
               QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_GetRankNAdvFeatureValues(engine, 0, 0, QZ_LPR_FEATURE_COUNTRY, 1, NULL),
               QZ_LPR_ERR_INVALID_ARG);

  CHECK_STATUS(QZ_LPR_ResetLPInfo(NULL, 1), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_ResetLPInfo(engine, 0), QZ_LPR_OK);
  CHECK_STATUS(QZ_LPR_ResetLPInfo(engine, 1), QZ_LPR_OK);
}

/* The order matters: faults are tried on a fresh engine, then the setters give the frame size that
   checkFrames() relies on, and checkIgnoreRects() clears its rectangles before the frames run. */
int main(int argc, char** argv) {
  QZ_LPR_EngineParams defaults;
  QZ_LPR_Engine* engine = NULL;
  /* A handle that never held an engine, to be released next to one that did. */
  QZ_LPR_Engine* none = NULL;
  const char* dataDir;

  if (argc != 2) {
    fprintf(stderr, "usage: qz_lpr_lifecycle_test DATADIR\n");
    /* Wrong usage exits with 2, so it can be told from failed checks, which exit with 1. */
    return 2;
  }
  dataDir = argv[1];

  checkVersion();
  CHECK_STATUS(QZ_LPR_GetDefaultParams(NULL), QZ_LPR_ERR_INVALID_ARG);
  CHECK_STATUS(QZ_LPR_GetDefaultParams(&defaults), QZ_LPR_OK);
  /* The defaults carry no frame size: 0 is a width the video setter itself refuses. */
  CHECK(defaults.video.width == 0 && defaults.video.height == 0);
  CHECK(defaults.ignoreRects.count == 0);

  checkCreateFaults(dataDir);

  CHECK_STATUS(QZ_LPR_CreateEngine(&engine, dataDir), QZ_LPR_OK);
  /* The failed creation has already been counted. Going on with a null handle would only bury it
     under failures that follow from it. */
  if (engine == NULL) {
    fprintf(stderr, "no engine over %s; the remaining checks need one\n", dataDir);
    return 1;
  }
  checkSetterFaults(engine);
  checkSettersAndReadBack(engine, dataDir);
  checkIgnoreRects(engine);
  checkFrames(engine);

  /* Release takes the address of the handle so that it can clear it, which is what makes the
     second call below a release of null. */
  CHECK_STATUS(QZ_LPR_ReleaseEngine(&engine), QZ_LPR_OK);
  CHECK(engine == NULL);
  CHECK_STATUS(QZ_LPR_ReleaseEngine(&engine), QZ_LPR_OK); /* a null handle is a no-op */
  CHECK_STATUS(QZ_LPR_ReleaseEngine(&none), QZ_LPR_OK);
  CHECK_STATUS(QZ_LPR_ReleaseEngine(NULL), QZ_LPR_OK);

  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    /* Returns 1 and not the count, because a process status keeps only eight bits on POSIX systems
       and 256 failures would read as success. */
    return 1;
  }
  return 0;
}
