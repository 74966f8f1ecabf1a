/* Licence-plate recognition engine: the public C interface.
 *
 * Conventions
 * - Status: every function returns an int32_t status. 0 (QZ_LPR_OK) is success; the negative
 *   values are listed in QZ_LPR_Status, where the computed set-up statuses below -50000000 are
 *   explained.
 * - Ownership: the host owns every record and buffer it passes; the engine only writes into them
 *   and copies every result out. Parameter blocks are copied whole.
 * - Null arguments: a null pointer that a function needs gives QZ_LPR_ERR_INVALID_ARG (-2) and
 *   changes nothing. The planes of a frame handed to a processing call are the exception: a
 *   null pixels or plane2 gives QZ_LPR_ERR_NOT_READY (-5) (QZ_LPR_Frame).
 * - Handles: QZ_LPR_CreateEngine, QZ_LPR_CreateEngineExt and QZ_LPR_ReleaseEngine take the address
 *   of the host's handle variable; every other engine call takes the handle. A failed create call
 *   leaves the handle null; a released handle must not be used again.
 * - Threads: an engine holds no lock. Call one engine from one thread at a time; different engines
 *   may run on different threads. The country queries and QZ_LPR_GetDefaultParams and
 *   QZ_LPR_GetVersion need no engine and may run on any thread. The create calls are no
 *   cancellation point: a thread cancelled while it creates an engine is cancelled at its next
 *   cancellation point after the call has returned.
 * - Borrowed pointers: a frame is read only during the call that receives it. The engine writes 0
 *   into the pixels of the ignore rectangles of the frame's luma plane, in the host's buffer.
 * - Records: fixed size, little-endian, no hidden padding (every gap is a reserved member the
 *   engine leaves alone or writes as zero); texts are NUL-terminated UTF-8 in fixed arrays. Every
 *   text the engine writes into a record or a buffer ends in a NUL inside its array, whatever the
 *   host set (a location text that fills its array is cut: QZ_LPR_SetLocationParams).
 * - Time stamps: QZ_LPR_TimeStamp is a local calendar time; month is zero-based (0 = January),
 *   day counts from 1, dayOfWeek is never read. A stamp must lie from 1970-01-01 00:00 UTC to the
 *   end of 3000; fields beyond their range are carried over in the time checks, not refused, and
 *   kept as given in the records (QZ_LPR_ProcessFrameEx).
 * - Printing: the library writes one line on standard output when the country rules cannot be
 *   built, and on standard error one line for each model file that fails to load or whose
 *   network fails at run time, naming the file and the reason ("Model file 'data/net0_0.qzd' not
 *   found."). The glyph classifier weights net0_0.qzr get a line of the same form ("Model file
 *   'data/net0_0.qzr' not found.", "... cannot be read: Permission denied.", "... is not in the
 *   glyph weight format."), a malformed file followed by the line "Error in input file format".
 *   Nothing else is printed.
 * - The trial helper: the library loads no model file before its helper program qzlpr_trial has
 *   tried it in a process of its own. The helper is installed with the library, and is looked
 *   for only inside the library's installation: <prefix>/libexec/qzlpr/qzlpr_trial, beside the
 *   <prefix>/lib (or a folder below it, such as lib/x86_64-linux-gnu) that holds libqzlpr.so; it
 *   is used only when it and every folder above it belong to root or to the user and no one else
 *   may write to them, but for sticky folders such as /tmp, where no other user can replace an
 *   entry. The library's own file is the one the process's memory maps name (where it was
 *   replaced on disk since, the path it had), or without /proc the loader's absolute name for
 *   it. A helper of another protocol version than the running library is not used: after the
 *   library is replaced on disk (a package upgrade) by one whose helper is of another version,
 *   the application must be restarted to load models. The helper finds its libraries in the
 *   system's folders, in <prefix>/lib and on the application's LD_LIBRARY_PATH (not in a
 *   setuid, setgid or file-capability program). Without a helper that runs, every model file
 *   fails to load, so every creation fails (with the detector's computed status, such as
 *   -50000000): a program shipped with libqzlpr.so alone must ship the helper with it, in that
 *   place. Setting the environment variable QZ_LPR_IN_PROCESS_CHECKS=1 in the host's process
 *   loads models with the in-process checks alone where the helper cannot run. A setuid, setgid
 *   or file-capability program ignores the variable (it is read with secure_getenv): there a
 *   model the helper has not tried never loads.
 */
#ifndef QZ_LPR_H_
#define QZ_LPR_H_

#include <stddef.h>
#include <stdint.h>

#if !(defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 8 && defined(__BYTE_ORDER__) && \
      __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) &&                                           \
    !defined(_WIN64)
#error "qz_lpr.h: the records are laid out for 64-bit little-endian targets only"
#endif

#if defined(__cplusplus)
#define QZ_LPR_EXTERN_C extern "C"
#define QZ_LPR_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QZ_LPR_EXTERN_C
#define QZ_LPR_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
#define QZ_LPR_API QZ_LPR_EXTERN_C __attribute__((visibility("default")))

/* ---- Status codes --------------------------------------------------------------------------- */

/* The named statuses. Besides them, set-up failures of the detector and of the networks return
 * computed statuses that name the failing piece; they pass through the create calls and the
 * setters unchanged:
 *   -(50000000 + 10000 * country + 100 * backend)          the plate detector;
 *   -(50000010 + 10000 * country + 100 * backend)          its box fine-tune network;
 *   -(type + 100 * (500000 + 100 * country + backend))     a network that could not be created
 *                                                          or loaded, type being its model type.
 * country is the country id whose model files are read, backend the back-end kind. To decode a
 * status s below -50000000: n = -s - 50000000; country = n / 10000; backend = n % 10000 / 100;
 * type = n % 100, where 0 is the detector and 10 its fine-tune network. Model types, with the
 * file-name suffix and extension after "net<country>_<backend>" (README.md, "Data directory"):
 *   2, 3, 4, 5      OCR rectifier and recognizer, one line (_0, _1) and two lines (_2, _3), .qzr
 *   6 .. 9          the same with _adv (_0_adv .. _3_adv), .qzr
 *   21 .. 24        the same with _p7 (_0_p7 .. _3_p7), .qzr
 *   25              an OCR network without suffix, .qzr
 *   11, 12          country classifier (_0, _1), .qzc
 *   13, 14          region classifier (_0, _1), .qzs
 *   15, 16          country and region classifier (_0, _1), .qzcs
 *   17, 18          plate-type recognizer (_0, _1), .qzt
 *   19, 20          multi-feature recognizer (_0, _1), .qztc
 * Example: -50020611 is model type 11, the country classifier's first network net2_6_0.qzc, of
 * country 2 on back-end kind 6; -50000000 the detector net0_0.qzd of country 0, back-end kind 0.
 * The fine-tune network's file is named by the box tag of the country's group instead of the
 * country: net<box tag>_<backend>.qzcd (README.md, "Data directory"; -50020010 is
 * netBOX25_0.qzcd). A model file that is missing or cannot be read fails creation or a setter with
 * one of these computed statuses, which name the file, or with -14, which names only a kind: the
 * glyph classifier weights (always net0_0.qzr). The host program qzlpr_host prints this meaning,
 * with the file's name, next to every status it reports.
 *
 * Country statuses: creation and the setters give -12 for a country without rules (an id
 * outside 0..58, such as 59 or -1) and -2 for settings that no rule group of the country accepts,
 * a profile among them (engine.config: -8). The country queries (QZ_LPR_GetCountryCodeByStr,
 * QZ_LPR_GetCountryStrByCode, QZ_LPR_GetDefaultMinMaxCharsForCountry) give -10 for an unknown
 * country; the capability queries give -2 for a country outside 0..58, except
 * QZ_LPR_IsFinetuneAvailablePerBackendForCountry, and QZ_LPR_GetSupportedAdvFeaturesForCountry
 * also for countries 53 and 54 on back end 0 (no rule group of theirs runs there).
 *
 * Path statuses: dataDir and extraPath with no NUL in their first 4,096 bytes (4,096 characters
 * or more) give -2; one that does not fit in 4,096 bytes with its NUL once the engine has
 * appended its "/" gives -12: 4,095 characters not ending in "/" (or "\"). */
enum QZ_LPR_Status {
  QZ_LPR_OK = 0,
  QZ_LPR_ERR_FAILED = -1,             /* an allocation or an object creation failed */
  QZ_LPR_ERR_INVALID_ARG = -2,        /* null pointer, value out of range, text too long, ... */
  QZ_LPR_ERR_UNSUPPORTED = -3,        /* frame size or pixel format; no core to lease */
  QZ_LPR_ERR_NO_STATE = -4,           /* engine state, parameter block or component missing */
  QZ_LPR_ERR_NOT_READY = -5,          /* no video size yet; null plane; no rule group; model load */
  QZ_LPR_ERR_NOT_FOUND = -6,          /* no such plate id; no rank known; back end absent */
  QZ_LPR_ERR_BAD_CONFIG = -8,         /* engine.config: a value or settings the rules refuse */
  QZ_LPR_ERR_UNKNOWN_COUNTRY = -10,   /* country queries: unknown country id, name or code */
  QZ_LPR_ERR_INIT_FAILED = -11,       /* rules not built; executable directory unusable */
  QZ_LPR_ERR_UNSUPPORTED_CONFIG = -12,/* a country without rules; a path of 4,095 characters */
  QZ_LPR_ERR_MODEL_FILE = -14,        /* glyph classifier weights net0_0.qzr missing or bad */
  QZ_LPR_ERR_MODEL_SETUP = -15        /* the network set-up of the processing record failed */
};

/* ---- Sizes ---------------------------------------------------------------------------------- */

#define QZ_LPR_VERSION_SIZE 16        /* "LPR_v2026.06.11" and its NUL */
#define QZ_LPR_PATH_SIZE 4096         /* dataDir and extraPath, terminator included */
#define QZ_LPR_MAX_IGNORE_RECTS 20
#define QZ_LPR_LOCATION_COUNT 4
#define QZ_LPR_TEXT_SIZE 128          /* location, country, state, type, extra, labels */
#define QZ_LPR_PLATE_TEXT_SIZE 160    /* plate text, at most 159 bytes and its NUL */
#define QZ_LPR_MAX_PLATES 32          /* records of one result set */
#define QZ_LPR_MAX_DETECTIONS 64      /* detector boxes of one frame */
#define QZ_LPR_MAX_RANKS 5            /* ranked candidates per advanced feature */
#define QZ_LPR_MAX_FRAME_SIZE 5760    /* largest frame width and height */

/* Advanced features, numbered as the classification flags of QZ_LPR_Configuration. */
enum QZ_LPR_AdvFeature {
  QZ_LPR_FEATURE_COUNTRY = 0,  /* country of origin */
  QZ_LPR_FEATURE_STATE = 1,    /* state or region */
  QZ_LPR_FEATURE_TYPE = 2      /* plate type */
};

/* ---- Common records ------------------------------------------------------------------------- */

/* A rectangle of whole numbers: percent of the frame in the ROI, pixels in results. */
typedef struct QZ_LPR_Rect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
} QZ_LPR_Rect;

/* A rectangle in percent of the frame. */
typedef struct QZ_LPR_RectF {
  float x;
  float y;
  float width;
  float height;
} QZ_LPR_RectF;

/* A local calendar time. month is zero-based (0 = January); day counts from 1; dayOfWeek is
 * carried but never read. */
typedef struct QZ_LPR_TimeStamp {
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
} QZ_LPR_TimeStamp;

/* ---- Parameter block ------------------------------------------------------------------------ */

/* Frame size (each 1..5760) and the pixel format (1 or 2) every frame must carry. A frame 1 pixel
 * wide (or, in pixel format 1, 1 pixel high) needs a second plane larger than the usual rule gives
 * (QZ_LPR_Frame). */
typedef struct QZ_LPR_VideoParams {
  int32_t width;
  int32_t height;
  int32_t pixelFormat;
} QZ_LPR_VideoParams;

/* Region of interest in whole percent; non-zero enabled restricts detection to rect. */
typedef struct QZ_LPR_ROI {
  int32_t enabled;
  QZ_LPR_Rect rect;
} QZ_LPR_ROI;

/* Plate width bounds in percent of the frame width (0 <= min <= max <= 100) and bounds on the
 * number of characters of a kept reading (1 <= min <= max <= 159). */
typedef struct QZ_LPR_CommonParams {
  int32_t minPlateWidth;
  int32_t maxPlateWidth;
  int32_t minChars;
  int32_t maxChars;
} QZ_LPR_CommonParams;

/* Up to 20 rectangles, in percent of the frame, whose luma pixels are set to 0 before detection. */
typedef struct QZ_LPR_IgnoreRects {
  QZ_LPR_RectF rects[QZ_LPR_MAX_IGNORE_RECTS];
  uint32_t count;
} QZ_LPR_IgnoreRects;

/* Four texts supplied by the host and copied into every result record. */
typedef struct QZ_LPR_LocationParams {
  char text[QZ_LPR_LOCATION_COUNT][QZ_LPR_TEXT_SIZE];
} QZ_LPR_LocationParams;

/* What to recognise. A country without rules gives -12, settings that the country's rules do
 * not accept -2 (see "Country statuses" at QZ_LPR_Status). Profile 0 serves country 0 only; the
 * other countries take 6 and 9, some also 7 (README.md, "Data directory", lists them). */
typedef struct QZ_LPR_Configuration {
  int32_t country;         /* country id 0..58 */
  int32_t Reserved1;       /* sub-mode; with some countries it selects a multi-country mode */
  int32_t Reserved2;       /* not interpreted; a change still counts as a new configuration */
  int32_t Profile;         /* recognition profile: 0, 6, 7 or 9; any other value gives -2 */
  int32_t Reserved3;       /* not interpreted; kept by the engine as the threshold level */
  int32_t classifyCountry; /* non-zero: classify the country of origin */
  int32_t classifyState;   /* non-zero: classify the state or region */
  int32_t classifyType;    /* non-zero: classify the plate type */
  int32_t FinetuneLPBBox;  /* 1: refine plate boxes with the box fine-tune network; 0: not */
} QZ_LPR_Configuration;

/* How to run the networks.
 * - Backend: kind 0 (the processor) is the only one present. Creation and the setters refuse
 *   every other kind, with -6 where the country's rules name it and -2 where they do not; for
 *   country 0 that is -6 for kinds 2, 6 and 7 and -2 for 1, 3, 4, 5 and 8 to 19.
 * - DeviceId: on back end 0 only 0 works. Another value fails creation, and
 *   QZ_LPR_SetConfAndPerfParams with a changed configuration, as the plate detector's set-up,
 *   -(50000000 + 10000 * country): the detector is set up on that device before the performance
 *   block is checked, so the status names the detector's file although that file was never
 *   opened. QZ_LPR_SetPerformanceParams, and QZ_LPR_SetConfAndPerfParams with an unchanged
 *   configuration, give -2.
 * - NumCores -1: the engine leases the physical core with the fewest leases from the core table
 *   of the process's user (shared objects QZSharedMemory.<uid> and QZSharedMutex.<uid> in
 *   /dev/shm, uid the effective user id, mode 0600: engines of one user spread over the cores,
 *   each user's engines are counted apart) and pins the thread that applies the block (the
 *   create call's or the setter's) to that core. The pin outlives QZ_LPR_ReleaseEngine, and
 *   threads started from that thread inherit it; other threads that call the engine are not
 *   pinned. The engine returns the lease when it is released, and a process that exits returns
 *   its engines' leases. The two objects stay in /dev/shm after the last engine is released, for
 *   the next process to use; the leases of a process killed before it could return them are
 *   taken back by the next process that leases a core. Once -1 is applied, the setters
 *   accept only -1. A table without a core this thread may run on gives -3; a table that cannot
 *   be opened (objects of those names that belong to another user are refused) gives -1. */
typedef struct QZ_LPR_PerformanceParams {
  int32_t ProcMode;           /* processing device kind: -1 (any), 0, 1 or 2 */
  int32_t Backend;            /* inference back-end kind 0..19; only 0 is present */
  int32_t DeviceId;           /* device number on the back end (> 0 only with back end 2 or 14) */
  int32_t OptLevel;           /* optimisation level of the model files, 0 or 1 */
  int32_t SpeedTradeoff;      /* network input-size index 0..3 */
  int32_t NumCores;           /* -1: lease one physical core and pin the applying thread to it */
  int32_t minFrameIntervalMs; /* processing mode 1: skip frames closer than this (0..999) */
} QZ_LPR_PerformanceParams;

/* The whole configuration of one engine. */
typedef struct QZ_LPR_EngineParams {
  QZ_LPR_VideoParams video;
  QZ_LPR_ROI roi;
  int32_t processingMode; /* 0: every frame on its own; 1: a video stream (interval rule, tracking) */
  QZ_LPR_CommonParams common;
  QZ_LPR_IgnoreRects ignoreRects;
  QZ_LPR_LocationParams location;
  QZ_LPR_Configuration configuration;
  QZ_LPR_PerformanceParams performance;
  char dataDir[QZ_LPR_PATH_SIZE];   /* model files and engine.config; kept with a trailing "/" */
  char extraPath[QZ_LPR_PATH_SIZE]; /* a second directory handed to network loading */
} QZ_LPR_EngineParams;

/* ---- Frames --------------------------------------------------------------------------------- */

/* One input frame, read in place during the call. The luma plane is written: the pixels of the
 * ignore rectangles become 0. The reserved members are neither read nor written.
 *
 * Both pixel formats are two planes of 8-bit values:
 * - pixels: the luma (grey) plane, width bytes per row, rows stride bytes apart. Detection and
 *   text recognition read this plane only.
 * - plane2: the second plane, mandatory in both formats: chroma pairs Cb, Cr (full-range BT.601,
 *   as JPEG), one pair per 4 pixels of a row, so width / 2 bytes per row, and plane2Width is both
 *   its row length and its row step. What the processing calls check of it, in this order:
 *   plane2Width or plane2Height of 0 or less gives -2; a plane of more than 1,073,676,289 bytes
 *   gives -1; a null plane2 (or a null pixels) gives -5. Its size is not compared with the
 *   frame's: the engine reads no more than plane2Height rows of plane2Width bytes.
 *     pixel format 2: plane2Width = width / 2, plane2Height = height (a pair per 4 x 1 pixels);
 *     pixel format 1: plane2Width = width / 2, plane2Height = height / 2 (a pair per 4 x 2).
 *   Only the plate-type recognition of some countries reads colour from it. For grey input, or
 *   when colour is not needed, fill it with 128 (no colour).
 * Example, pixel format 2, a 640 x 480 grey frame: pixels -> 640 * 480 bytes, stride 640;
 * plane2 -> 320 * 480 bytes of 128, plane2Width 320, plane2Height 480.
 * The halves are rounded down, so a frame 1 pixel wide (either format), or 1 pixel high in pixel
 * format 1, has by this rule a second plane of width or height 0, which gives -2 (a 4:2:0 frame
 * of 1 x 480: plane2Width 0). Such a frame needs a second plane of at least 1 x 1 (one byte of
 * 128 serves): QZ_LPR_SetVideoParameters accepts sizes from 1, the processing calls take the
 * frame with plane2Width and plane2Height of 1 or more. Every other size works by the rule.
 * The frame must have the size of the video parameters (QZ_LPR_SetVideoParameters) and their
 * pixel format: see QZ_LPR_ProcessFrameEx for the statuses of frames that do not. */
typedef struct QZ_LPR_Frame {
  uint8_t* pixels;       /* luma plane, one byte per pixel */
  uint32_t reserved0;
  int32_t width;         /* 1..5760 */
  int32_t height;        /* 1..5760 */
  int32_t stride;        /* bytes from one luma row to the next, at least width */
  uint64_t reserved1;
  uint8_t* plane2;       /* second plane (mandatory; 128 everywhere for grey input) */
  uint64_t reserved2;
  int32_t plane2Height;  /* rows of the second plane */
  int32_t plane2Width;   /* bytes per row of the second plane, also its row step */
  uint64_t reserved3;
  int32_t pixelFormat;   /* 1 or 2; equal to the video parameters' pixelFormat */
  QZ_LPR_TimeStamp time; /* capture time */
  uint32_t reserved4;
} QZ_LPR_Frame;

/* ---- Results -------------------------------------------------------------------------------- */

/* One character of a plate text. */
typedef struct QZ_LPR_CharInfo {
  QZ_LPR_Rect box;     /* frame pixels */
  char utf8[4];        /* the character's UTF-8 bytes, zero after them */
  uint8_t confidence;  /* 0..100 */
  uint8_t reserved[3]; /* zero */
} QZ_LPR_CharInfo;

/* One ranked candidate of an advanced feature. */
typedef struct QZ_LPR_AdvFeatureCandidate {
  float score;
  float confidence; /* the tracker's voting confidence; zero where nothing writes it */
  char label[QZ_LPR_TEXT_SIZE];
} QZ_LPR_AdvFeatureCandidate;

/* One plate in one frame. */
typedef struct QZ_LPR_LPInfoEx {
  int32_t id;            /* the tracker's number; -1 for a detection-only record */
  QZ_LPR_Rect box;       /* frame pixels */
  int32_t detectorLabel; /* detector class + 1; 0 in a detection-only record */
  char text[QZ_LPR_PLATE_TEXT_SIZE];
  QZ_LPR_CharInfo chars[QZ_LPR_PLATE_TEXT_SIZE]; /* one per character of text; the rest zero */
  QZ_LPR_TimeStamp firstTime;
  QZ_LPR_TimeStamp lastTime;
  char location[QZ_LPR_LOCATION_COUNT][QZ_LPR_TEXT_SIZE];
  int32_t confidence;
  int32_t countryConfidence; /* 0 when country is "NA" */
  int32_t stateConfidence;   /* 0 when state is "NA" */
  int32_t typeConfidence;    /* 0 when type is "NA" */
  char country[QZ_LPR_TEXT_SIZE]; /* a registry code or "NA" */
  char state[QZ_LPR_TEXT_SIZE];   /* state or region label or "NA" */
  char type[QZ_LPR_TEXT_SIZE];    /* plate type (category under the legacy transforms) or "NA" */
  char extra[QZ_LPR_TEXT_SIZE];   /* a JSON object for Iraq, Kuwait and the UAE; else empty */
  QZ_LPR_AdvFeatureCandidate countryCandidates[QZ_LPR_MAX_RANKS]; /* best first */
  QZ_LPR_AdvFeatureCandidate stateCandidates[QZ_LPR_MAX_RANKS];
  QZ_LPR_AdvFeatureCandidate typeCandidates[QZ_LPR_MAX_RANKS];
  int32_t countryMaxRank; /* ranks the installed models give; 0 when the feature is off */
  int32_t stateMaxRank;
  int32_t typeMaxRank;
} QZ_LPR_LPInfoEx;

typedef struct QZ_LPR_LPInfoExSet {
  int32_t count; /* 0..32; records beyond it carry no meaning */
  QZ_LPR_LPInfoEx records[QZ_LPR_MAX_PLATES];
} QZ_LPR_LPInfoExSet;

/* The short plate record: the fields of the same name copied from QZ_LPR_LPInfoEx. */
typedef struct QZ_LPR_LPInfo {
  int32_t id;
  QZ_LPR_Rect box;
  char text[QZ_LPR_PLATE_TEXT_SIZE];
  QZ_LPR_TimeStamp firstTime;
  QZ_LPR_TimeStamp lastTime;
  char location[QZ_LPR_LOCATION_COUNT][QZ_LPR_TEXT_SIZE];
  int32_t confidence;
  int32_t countryConfidence;
  int32_t stateConfidence;
  int32_t typeConfidence;
  char country[QZ_LPR_TEXT_SIZE];
  char state[QZ_LPR_TEXT_SIZE];
  char type[QZ_LPR_TEXT_SIZE];
  char extra[QZ_LPR_TEXT_SIZE];
} QZ_LPR_LPInfo;

typedef struct QZ_LPR_LPInfoSet {
  int32_t count;
  QZ_LPR_LPInfo records[QZ_LPR_MAX_PLATES];
} QZ_LPR_LPInfoSet;

/* One detector box of the last frame. */
typedef struct QZ_LPR_LPDItem {
  QZ_LPR_Rect box;       /* frame pixels */
  int32_t detectorLabel; /* detector class + 1 */
} QZ_LPR_LPDItem;

typedef struct QZ_LPR_LPDInfo {
  int32_t count; /* 0..64 */
  QZ_LPR_LPDItem items[QZ_LPR_MAX_DETECTIONS];
} QZ_LPR_LPDInfo;

/* One ranked value of an advanced feature of a plate. */
typedef struct QZ_LPR_AdvFeatureValue {
  float score;
  char label[QZ_LPR_TEXT_SIZE];
} QZ_LPR_AdvFeatureValue;

/* ---- Capabilities --------------------------------------------------------------------------- */

typedef struct QZ_LPR_ProcModeSupport {
  int32_t procMode;  /* the processing device kind of the entry */
  int32_t supported; /* 1 when some rule group of the country accepts it, else 0 */
} QZ_LPR_ProcModeSupport;

/* One record per profile id; the host passes an array of at least 10 indexed by profile id. */
typedef struct QZ_LPR_ProcessingInfo {
  QZ_LPR_ProcModeSupport procModeSupport[4]; /* device kinds 0, 1, 2 and -1, in this order */
  int32_t speedTradeoffAvailable[4];          /* 1 when a detector model for index i exists */
  int32_t profile;
} QZ_LPR_ProcessingInfo;

/* ---- Layout checks -------------------------------------------------------------------------- */

QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_TimeStamp) == 16, "QZ_LPR_TimeStamp");
QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_IgnoreRects) == 324, "QZ_LPR_IgnoreRects");
QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_Configuration) == 36, "QZ_LPR_Configuration");
QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_PerformanceParams) == 28, "QZ_LPR_PerformanceParams");
QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_EngineParams) == 9144, "QZ_LPR_EngineParams");
QZ_LPR_STATIC_ASSERT(offsetof(QZ_LPR_EngineParams, dataDir) == 952, "dataDir");
QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_Frame) == 88, "QZ_LPR_Frame");
QZ_LPR_STATIC_ASSERT(offsetof(QZ_LPR_Frame, time) == 68, "QZ_LPR_Frame.time");
QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_CharInfo) == 24, "QZ_LPR_CharInfo");
QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_AdvFeatureCandidate) == 136, "QZ_LPR_AdvFeatureCandidate");
QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_LPInfoEx) == 7148, "QZ_LPR_LPInfoEx");
QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_LPInfoExSet) == 228740, "QZ_LPR_LPInfoExSet");
QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_LPInfo) == 1252, "QZ_LPR_LPInfo");
QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_LPInfoSet) == 40068, "QZ_LPR_LPInfoSet");
QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_LPDItem) == 20, "QZ_LPR_LPDItem");
QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_LPDInfo) == 1284, "QZ_LPR_LPDInfo");
QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_AdvFeatureValue) == 132, "QZ_LPR_AdvFeatureValue");
QZ_LPR_STATIC_ASSERT(sizeof(QZ_LPR_ProcessingInfo) == 52, "QZ_LPR_ProcessingInfo");

/* ---- Functions ------------------------------------------------------------------------------ */

/* An engine, opaque to the host. */
typedef struct QZ_LPR_Engine QZ_LPR_Engine;

/* Lifecycle. */

/* Fills *params with the defaults; dataDir is the executable's directory. -2 for a null pointer;
 * -11 when the executable's directory is unusable (every other member is still written and
 * dataDir is all zero). */
QZ_LPR_API int32_t QZ_LPR_GetDefaultParams(QZ_LPR_EngineParams* params);
/* Creates an engine reading engine.config from dataDir (null: the executable's directory).
 * The new engine is in processing mode 1 (a video stream): a plate is reported only once the
 * tracker has confirmed it, which takes a second frame showing it unless its text matches one of
 * the country's plate formats, so a single photo mostly gives status 0 and no plate. Call
 * QZ_LPR_SetProcessingMode(engine, 0) to read photos one by one. Before the first frame, set the
 * frame size with QZ_LPR_SetVideoParameters. */
QZ_LPR_API int32_t QZ_LPR_CreateEngine(QZ_LPR_Engine** engine, const char* dataDir);
/* Creates an engine with the given configuration and performance records; engine.config is not
 * read. dataDir null: the executable's directory; extraPath may be null. As QZ_LPR_CreateEngine,
 * the engine starts in processing mode 1 and needs its video parameters before the first frame. */
QZ_LPR_API int32_t QZ_LPR_CreateEngineExt(QZ_LPR_Engine** engine,
                                          const QZ_LPR_Configuration* configuration,
                                          const QZ_LPR_PerformanceParams* performance,
                                          const char* dataDir, const char* extraPath);
/* Destroys *engine and sets it to null; a null address or handle is a no-op. Always 0. */
QZ_LPR_API int32_t QZ_LPR_ReleaseEngine(QZ_LPR_Engine** engine);
/* Writes "LPR_v2026.06.11" and its NUL: exactly QZ_LPR_VERSION_SIZE (16) bytes. */
QZ_LPR_API int32_t QZ_LPR_GetVersion(char* version);

/* Configuration. Each setter validates its record, then applies it; on failure the engine keeps
 * what was applied before the failing step. */

/* The size (1..5760 each) and pixel format (1 or 2) of the frames to come. It must be called before
 * the first frame: until then every frame gives QZ_LPR_ERR_NOT_READY (-5). A width or height of 0
 * or less gives -2; a width or height above 5760, or a pixel format other than 1 and 2 (0, 3),
 * gives -3. The ignore rectangles kept are scaled to the new size (QZ_LPR_SetIgnoreRects). */
QZ_LPR_API int32_t QZ_LPR_SetVideoParameters(QZ_LPR_Engine* engine,
                                             const QZ_LPR_VideoParams* video);
/* Stores the four texts, which every result record then carries. A text with no NUL in its 128
 * bytes is cut to 127 bytes or fewer, before the character the cut would split, and ended with
 * NUL (128 bytes of 'a' are stored as 127 'a' and a NUL); a text with a NUL is kept as given. */
QZ_LPR_API int32_t QZ_LPR_SetLocationParams(QZ_LPR_Engine* engine,
                                            const QZ_LPR_LocationParams* location);
/* Applies a new configuration and sets up, from the engine's data directory, the networks it
 * reads, as creation does. -2 for a null handle or record, a Profile other than 0, 6, 7 and 9,
 * or a FinetuneLPBBox other than 0 and 1; then the statuses of creation: -12 for a country
 * without rules, -2 for settings the country's rules refuse (country 2 with profile 0), and the
 * status naming a model file that cannot be loaded (-50020000 for country 2's detector
 * net2_0.qzd; QZ_LPR_Status). */
QZ_LPR_API int32_t QZ_LPR_SetConfiguration(QZ_LPR_Engine* engine,
                                           const QZ_LPR_Configuration* configuration);
/* Applies a new performance record; QZ_LPR_PerformanceParams says what each member takes and
 * gives (a DeviceId below 0 gives -2, as does any value outside its range). */
QZ_LPR_API int32_t QZ_LPR_SetPerformanceParams(QZ_LPR_Engine* engine,
                                               const QZ_LPR_PerformanceParams* performance);
/* Applies both records as one change, with the checks and statuses of QZ_LPR_SetConfiguration
 * and QZ_LPR_SetPerformanceParams. */
QZ_LPR_API int32_t QZ_LPR_SetConfAndPerfParams(QZ_LPR_Engine* engine,
                                               const QZ_LPR_Configuration* configuration,
                                               const QZ_LPR_PerformanceParams* performance);
/* rect in whole percent of the frame; any non-zero enabled turns the ROI on (and is stored as
 * given). The rectangle must lie inside the frame and hold at least one percent each way:
 * x >= 0, y >= 0, width > 0, height > 0, x + width <= 100 and y + height <= 100; any other
 * rectangle gives -2 and changes nothing, whatever enabled says: {50, 50, 51, 50} (x + width =
 * 101) gives -2, and so does a disabled ROI with the zero rectangle {0, 0, 0, 0}; to turn the
 * ROI off, pass enabled 0 with a valid rectangle such as {0, 0, 100, 100}. A null handle or rect
 * gives -2. */
QZ_LPR_API int32_t QZ_LPR_SetROI(QZ_LPR_Engine* engine, int32_t enabled,
                                 const QZ_LPR_Rect* rect);
/* Sets the plate width bounds and the character-count bounds of QZ_LPR_CommonParams. -2 for a
 * null handle or record or a value outside 0 <= minPlateWidth <= maxPlateWidth <= 100,
 * 1 <= minChars <= maxChars <= 159 ({0, 101, 1, 159} and {0, 100, 0, 159} give -2), and nothing
 * changes; -4 when the engine holds no parameter block. */
QZ_LPR_API int32_t QZ_LPR_SetCommonParams(QZ_LPR_Engine* engine,
                                          const QZ_LPR_CommonParams* common);
/* mode 0: every frame on its own, each plate reported in the frame that shows it (photos);
 * 1 (the default after creation): a video stream, where frames closer than the minimum frame
 * interval to the last processed one give an empty set and a plate is reported only once the
 * tracker has confirmed it (in a second frame showing it, or at once when its text matches a
 * plate format of the country); a single photo in mode 1 mostly gives status 0 and no plate. */
QZ_LPR_API int32_t QZ_LPR_SetProcessingMode(QZ_LPR_Engine* engine, int32_t mode);
/* Copies the engine's live parameter block whole. */
QZ_LPR_API int32_t QZ_LPR_GetEngineParams(QZ_LPR_Engine* engine, QZ_LPR_EngineParams* params);

/* Ignore rectangles. */

/* The caller gives each rectangle in percent of the frame ({0, 0, 100, 100} is the whole
 * frame); the engine checks and keeps them at a resolution of hundredths of a percent: each
 * value times 100, truncated toward zero, must give x and y of 0 to 9999, width and height of 1
 * or more, x + width and y + height of at most 10000. Any other rectangle ({0, 0, 10000, 10000},
 * a width below 0.01, a NaN) or a count above 20 gives -2 and changes nothing. Each rectangle is
 * turned into pixels of the video size W x H (x = W * x / 100, width = W * width / 100, with
 * x and width at hundredths and the result truncated; likewise y and height), kept inside the
 * frame's first W - 1 columns and H - 1 rows: the last column and the last row are never masked.
 * Example: {0, 0, 100, 100} on 384 x 288 masks columns 0..382 and rows 0..286. The rectangles
 * and QZ_LPR_SetVideoParameters combine in either order: the rectangles mask every frame from
 * the first one after the later of the two calls, and a later QZ_LPR_SetVideoParameters with
 * another size scales the kept rectangles to the new size. Set before any video parameters, they
 * are checked and kept, and mask nothing until QZ_LPR_SetVideoParameters is called. */
QZ_LPR_API int32_t QZ_LPR_SetIgnoreRects(QZ_LPR_Engine* engine, const QZ_LPR_IgnoreRects* rects);
/* Copies the ignore rectangles last set, as the caller gave them (percent and count), into
 * *rects; after QZ_LPR_ResetIgnoreRects the record is all zero. -2 for a null handle or rects. */
QZ_LPR_API int32_t QZ_LPR_GetIgnoreRects(QZ_LPR_Engine* engine, QZ_LPR_IgnoreRects* rects);
/* Removes every ignore rectangle: the record becomes all zero (count 0) and the frames to come
 * are not masked. -2 for a null handle, else 0. */
QZ_LPR_API int32_t QZ_LPR_ResetIgnoreRects(QZ_LPR_Engine* engine);
/* Draws the ignore mask with value into image (pixels, width and height only; rows are width
 * bytes apart); non-zero clearFirst sets the image to 0 first. The rectangles are scaled to the
 * image's size as QZ_LPR_SetIgnoreRects scales them to the video size: the image's last column
 * and last row stay undrawn. */
QZ_LPR_API int32_t QZ_LPR_DrawIgnoreMask(QZ_LPR_Engine* engine, const QZ_LPR_Frame* image,
                                         uint8_t value, int32_t clearFirst);

/* Processing. */

/* Reads one frame into results (up to 32 full records). Non-zero legacyFormat applies the
 * legacy text and type transforms.
 * The time stamp goes through the local calendar conversion. A stamp the conversion refuses gives
 * -2 (QZ_LPR_ERR_INVALID_ARG): a zeroed QZ_LPR_TimeStamp (year 0), a year before 1970 (east of
 * UTC also the first hours of 1970: the bound is 1970-01-01 00:00 UTC), a time after the end of
 * 3000. Fields beyond their range are normalised, not refused: month 12 is January of the next
 * year, 30 February is 1 or 2 March, day 0 the last day of the month before, hour 24 midnight of
 * the next day. dayOfWeek and milliseconds are not checked. This normalised time serves the
 * engine's own time checks (frame interval, tracking); the records' firstTime and lastTime keep
 * the frames' stamps field by field as given: month 12 stays 12, day 0 stays 0, hour 24 stays 24,
 * 5000 milliseconds stay 5000. QZ_LPR_ProcessFrame and QZ_LPR_ProcessFrame_Ext check the stamp
 * alike.
 * Frames that do not fit the video parameters:
 *   no QZ_LPR_SetVideoParameters call yet                       -5 (QZ_LPR_ERR_NOT_READY);
 *   a pixel format other than the video parameters' one        -2 (QZ_LPR_ERR_INVALID_ARG);
 *   narrower or shorter than the video size, or a stride below
 *   the video width                                             -2 (QZ_LPR_ERR_INVALID_ARG);
 *   width or height above 5760                                  -3 (QZ_LPR_ERR_UNSUPPORTED).
 * A frame larger than the video size is not refused: only its top-left part of the video size
 * is read, and the boxes are scaled by the ratio of frame to video size. Hand over frames of
 * exactly the video size, and call QZ_LPR_SetVideoParameters again when the size changes. */
QZ_LPR_API int32_t QZ_LPR_ProcessFrameEx(QZ_LPR_Engine* engine, const QZ_LPR_Frame* frame,
                                         QZ_LPR_LPInfoExSet* results, int32_t legacyFormat);
/* As QZ_LPR_ProcessFrameEx with the legacy transforms, short records. */
QZ_LPR_API int32_t QZ_LPR_ProcessFrame(QZ_LPR_Engine* engine, const QZ_LPR_Frame* frame,
                                       QZ_LPR_LPInfoSet* results);
/* As QZ_LPR_ProcessFrameEx without the legacy transforms, short records. */
QZ_LPR_API int32_t QZ_LPR_ProcessFrame_Ext(QZ_LPR_Engine* engine, const QZ_LPR_Frame* frame,
                                           QZ_LPR_LPInfoSet* results);

/* Results of the last frame. */

/* As QZ_LPR_GetLPInfoEx, written as the short record. */
QZ_LPR_API int32_t QZ_LPR_GetLPInfo(QZ_LPR_Engine* engine, int32_t id, QZ_LPR_LPInfo* info);
/* Copies the record of plate id from the result set of the last frame processed (its first
 * record with that id) into *info. -6 when that set holds no record of id (before any frame,
 * too), -2 for a null handle or info; *info is left as it was on failure. */
QZ_LPR_API int32_t QZ_LPR_GetLPInfoEx(QZ_LPR_Engine* engine, int32_t id, QZ_LPR_LPInfoEx* info);
/* Copies the detector boxes of the last frame processed: count (0..64, 0 before any frame) and
 * the first count items; the items after them are left as they were. -2 for a null handle or
 * info. */
QZ_LPR_API int32_t QZ_LPR_GetLPDInfo(QZ_LPR_Engine* engine, QZ_LPR_LPDInfo* info);
/* Writes the first n ranked candidates of feature (QZ_LPR_AdvFeature) of plate id into values. */
QZ_LPR_API int32_t QZ_LPR_GetRankNAdvFeatureValues(QZ_LPR_Engine* engine, int32_t id,
                                                   int32_t backend, int32_t feature, uint32_t n,
                                                   QZ_LPR_AdvFeatureValue* values);
/* The number of ranked candidates (0..5) records carry for feature. -6, with *maxRank unwritten,
 * when the country does not offer the feature (QZ_LPR_GetSupportedAdvFeaturesForCountry), as
 * for every feature of country 0. */
QZ_LPR_API int32_t QZ_LPR_GetMaxRankForAdvFeature(QZ_LPR_Engine* engine, int32_t country,
                                                  int32_t backend, int32_t subMode,
                                                  int32_t feature, int32_t* maxRank);
/* Clears the tracked plates; non-zero resetIds restarts the plate numbering at 0. */
QZ_LPR_API int32_t QZ_LPR_ResetLPInfo(QZ_LPR_Engine* engine, int32_t resetIds);

/* Countries (no engine needed). A code fits in 7 bytes, a name in 18. */

/* byCode non-zero: text is a code such as "GEN"; 0: a name such as "Generic". */
QZ_LPR_API int32_t QZ_LPR_GetCountryCodeByStr(const char* text, int32_t byCode,
                                              int32_t* country);
/* Writes the code and the name into the buffers that are not null; the copies take no length:
 * code must hold at least 7 bytes (6 characters and the NUL), name at least 18 (17 and the NUL).
 * -2 when both are null; -10 for an unknown id. */
QZ_LPR_API int32_t QZ_LPR_GetCountryStrByCode(int32_t country, char* code, char* name);
/* The country's default bounds on the characters of a plate text (country 0: 5 and 10) into
 * *minChars and *maxChars. -2 for a null output, -10 for an unknown country. */
QZ_LPR_API int32_t QZ_LPR_GetDefaultMinMaxCharsForCountry(int32_t country, int32_t subMode,
                                                          int32_t* minChars, int32_t* maxChars);
/* Country ids with a recognition model file in the engine's data directory, ascending. A file
 * counts for back-end kind 0 and the kinds that also run on the processor (8, 9, 11, 13, 15, 16):
 * for country 0 net0_<kind>.qzr (net0_0.qzr, the glyph classifier weights); for another country
 * net<country>_<kind>_0.qzr or net<country>_<kind>_0_adv.qzr (the profile 6 and 9 OCR
 * rectifiers). No other file counts: not the detector, nor the profile 7 files. */
QZ_LPR_API int32_t QZ_LPR_GetAvailableCountries(QZ_LPR_Engine* engine, uint32_t maxCount,
                                                int32_t* countries, uint32_t* count);

/* Capabilities. List queries take the capacity of the host's array and report the number of
 * entries written. */

/* The profiles among 0, 6 and 9 (never 7, which creation may accept all the same) that the
 * country's rules accept on that back end with the other settings at their defaults. */
QZ_LPR_API int32_t QZ_LPR_GetSupportedProfiles(QZ_LPR_Engine* engine, int32_t country,
                                               int32_t backend, uint32_t maxCount,
                                               int32_t* profiles, uint32_t* count);
/* The capacity a profiles array may need: 3 (profiles 0, 6 and 9). -2 for a null count. */
QZ_LPR_API int32_t QZ_LPR_GetMaxSupportedProfilesCount(int32_t* count);
/* The back-end kinds, among those present, on which the country's rules run: kind 0 alone for
 * every country with a rule group (none for countries 53 and 54: count 0). -2 for a null
 * argument, maxCount 0 or a country outside 0..58, with nothing written. */
QZ_LPR_API int32_t QZ_LPR_GetSupportedBackendsForCountry(QZ_LPR_Engine* engine, int32_t country,
                                                         uint32_t maxCount, int32_t* backends,
                                                         uint32_t* count);
/* The capacity a backends array may need: 20. -2 for a null count. */
QZ_LPR_API int32_t QZ_LPR_GetMaxSupportedBackendsCount(int32_t* count);
/* info: an array of at least 10 records (520 bytes) indexed by profile id, although
 * QZ_LPR_GetMaxSupportedProfilesCount answers 3: records 0, 6 and 9 are written, the others keep
 * their bytes. */
QZ_LPR_API int32_t QZ_LPR_GetProcessingInfoPerBackendForCountry(QZ_LPR_Engine* engine,
                                                                int32_t country, int32_t backend,
                                                                QZ_LPR_ProcessingInfo* info);
/* The advanced features (QZ_LPR_AdvFeature) that the country's rules offer with that back end and
 * sub-mode, ascending: none for country 0, 0 and 1 for country 2. -2 for a null argument,
 * maxCount 0, a country outside 0..58, and countries 53 and 54 on back end 0. */
QZ_LPR_API int32_t QZ_LPR_GetSupportedAdvFeaturesForCountry(QZ_LPR_Engine* engine,
                                                            int32_t country, int32_t backend,
                                                            uint32_t maxCount, int32_t subMode,
                                                            int32_t* features, uint32_t* count);
/* The capacity a features array may need: 3, the number of advanced features
 * (QZ_LPR_AdvFeature). -2 for a null count. */
QZ_LPR_API int32_t QZ_LPR_GetMaxSupportedAdvFeaturesCount(int32_t* count);
/* Answers from a fixed rule, not from the files present: *available is 1 for back-end kinds 0, 1,
 * 2, 4 to 7, 10, 12, 14 and 17 to 19 with any country other than 59 (countries without rules
 * included), else 0. The data directory is not looked at: countries 0 to 3 answer 1 on back end
 * 0 with no .qzcd file in it, and the box fine-tune network can still be missing (creation with
 * FinetuneLPBBox 1 then fails with -(50000010 + ...)). -2 for a null handle or output. */
QZ_LPR_API int32_t QZ_LPR_IsFinetuneAvailablePerBackendForCountry(QZ_LPR_Engine* engine,
                                                                  int32_t country,
                                                                  int32_t backend,
                                                                  int32_t* available);

#endif /* QZ_LPR_H_ */
