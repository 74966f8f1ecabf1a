// The engine object behind every host handle, its core state and its frame-processing context.
//
// A QzLPREngine owns everything one recognition stream needs: the live parameter block, the frame
// context (working images, ignore mask, rules database, profile records, the frame's own result
// set and scores), the buffer of the last results, the tracker, the reading components and, when
// it chose a processor core itself, a lease on that core.
//
// Lifecycle: createEngineImpl builds the object with the default parameter block, a complete
// rules database and one default profile record, and no reading component. The create calls then
// apply directories, engine.config or the caller's blocks through applyEngineParams, which builds
// the components; releaseEngineImpl destroys everything. The live block changes only through
// applyEngineParams and the ignore-rectangle calls.
//
// Threads: no lock. One engine is driven by one thread at a time; engines are independent.
#ifndef QZ_ENGINE_QZLPRENGINE_H_
#define QZ_ENGINE_QZLPRENGINE_H_

#include <opencv2/core/core_c.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/qzLPScores.h"
#include "countries/qzCountryProfile.h"
#include "countries/qzCountryRulesDB.h"
#include "engine/qzComponentFactory.h"
#include "qz_lpr.h"
#include "reading/qzPlateReader.h"
#include "reading/qzPlateReading.h"
#include "tracking/qzTrackerLP.h"

class QzLoadMngr;

// Parameter groups of applyEngineParams, listed in the order in which they are applied.
enum QzParamGroup : uint32_t {
  kGroupDirectories = 0x20,    // dataDir, extraPath; with readConfig also engine.config
  kGroupVideo = 0x01,          // frame size and pixel format; the context's working images
  kGroupCommon = 0x02,         // processing mode, common parameters, ROI, ignore rectangles
  kGroupLocation = 0x04,       // the four location texts
  kGroupSupportCheck = 0x40,   // the settings must be supported for the country
  kGroupConfiguration = 0x08,  // QZ_LPR_Configuration
  kGroupPerformance = 0x10,    // QZ_LPR_PerformanceParams
};

// The ignore rectangles as the frame road uses them.
struct QzIgnoreMask {
  QZ_LPR_Rect pixelRects[QZ_LPR_MAX_IGNORE_RECTS];   // pixels of the frame header image
  QZ_LPR_Rect scaledRects[QZ_LPR_MAX_IGNORE_RECTS];  // hundredths of a percent of the frame
  uint64_t count;                                    // valid entries; non-zero only while ready
  bool ready;                                        // pixelRects have been computed

  void init();   // the whole record zero, then clear
  void clear();  // both arrays, count and ready zero
};

// The work area that the frame road and the parameter steps share.
struct QzFrameContext {
  QzFrameContext();  // empty rules database, one default profile record
  ~QzFrameContext();
  QzFrameContext(const QzFrameContext&) = delete;
  QzFrameContext& operator=(const QzFrameContext&) = delete;

  // Image pointers null (without releasing them), results, scores and configuration zero, the
  // reference time 2000-01-01, the profile list empty; dropRules also destroys the rules database.
  void reset(bool dropRules);

  IplImage* auxPlane1 = nullptr;  // 8-bit one-channel, sized by pixel format (owned)
  IplImage* auxPlane2 = nullptr;
  IplImage* frameHeader = nullptr;    // header of the video size; each frame points it at its luma
  std::array<QzPlateSlot, 64> slots;  // the plate reader's readings of the frame
  std::vector<QzDetectionBox> detections;  // the detector boxes of the frame
  QZ_LPR_LPInfoExSet results;              // the frame's own result set
  QzLPScores scores[64];                   // one per result record
  QZ_LPR_TimeStamp lastProcessedTime;
  QzIgnoreMask ignoreMask;
  std::shared_ptr<const QzCountryRulesDB> rulesDb;  // shared by the engines of the process
  QZ_LPR_Configuration configuration;  // the configuration the profile list was sized for
  std::vector<QzCountryProfile> profiles;
};

// The last frame's results, which the per-plate queries read.
struct QzLastResults {
  QZ_LPR_LPInfoExSet plates;
  QZ_LPR_LPDInfo detections;
};
static_assert(sizeof(QzLastResults) == 230024, "last-results buffer");

struct QzEngineState {
  std::unique_ptr<QZ_LPR_EngineParams> params;  // the live parameter block
  std::unique_ptr<QzFrameContext> context;
  std::unique_ptr<QzLastResults> lastResults;
};

class QzLPREngine {
 public:
  explicit QzLPREngine(QzComponentFactory& factory) : factory(&factory) {}
  ~QzLPREngine();
  QzLPREngine(const QzLPREngine&) = delete;
  QzLPREngine& operator=(const QzLPREngine&) = delete;

  // Applies the groups of mask from block, in the order of QzParamGroup, into the live block and
  // the components; then re-resolves profile record 0 from block. Groups applied before a failing
  // step stay applied. block may be changed (engine.config fills its configuration and
  // performance records). 0 or the status of the failing step.
  int32_t applyEngineParams(QZ_LPR_EngineParams& block, uint32_t mask, bool readConfig);

  // Normalises and stores both directories in the live block and, with readConfig, reads
  // engine.config into block and mask. -2 for a null or too long text; -12 when a normalised
  // directory does not fit; the status of loadEngineConfig.
  int32_t setDirectories(const char* dataDir, const char* extraPath, QZ_LPR_EngineParams& block,
                         uint32_t& mask, bool readConfig);

  // Reads <dataDir>engine.config over the default configuration and performance blocks; on
  // success they replace block's and mask gains the configuration and performance groups (and
  // the support check when the file names "OptLevel"). A missing file gives the defaults.
  // 0, -2 (not JSON), -8 (a value refused, or the combination unsupported for the country).
  int32_t loadEngineConfig(const std::string& dataDir, QZ_LPR_EngineParams& block, uint32_t& mask);

  // Makes resolved profile record 0 and the configuration live and rebuilds the components from
  // scratch: the detector holder, one OCR instance per profile record of the configuration's
  // mode, and the classifiers and recognizers its flags ask for. An unchanged configuration
  // (Reserved3 aside) with a detector returns 0 and touches nothing. Failures: the computed
  // detector status or -5 (detector, OCR set and classifiers released, configuration not
  // stored); -2 when no classifier serves the request (detector and OCR set kept, configuration
  // stored); a component's status (everything released; stored only for a classifier); -2 for
  // no rule group or any exception (everything released).
  int32_t setConfiguration(const QzCountryProfile& resolved, const QZ_LPR_Configuration& config,
                           const QzEngineSettings& settings);

  // Validates the performance block (-2; -3 for an absent backend), leases the least-used core
  // when NumCores is -1 (see leaseLeastUsedCore), stores the settings in profile record 0 and
  // sets up again every component that exists. A component's failure returns its status with
  // record 0 and the components before it updated and the previous block still live.
  int32_t setPerformance(const QzCountryProfile& resolved, const QZ_LPR_PerformanceParams& perf,
                         const QzEngineSettings& settings);

  // Validates the rectangles (hundredths of a percent within the frame), stores them in the live
  // block and rebuilds the mask for the frame header image. 0 or -2 (nothing changed).
  int32_t setIgnoreRects(const QZ_LPR_IgnoreRects& rects);

  // Clears the stored rectangles and the mask.
  void resetIgnoreRects();

  // Draws the mask, scaled to the image's size, with value into image's pixels (rows width bytes
  // apart); clearFirst sets the image to 0 first. Never fails on a non-null image.
  void drawIgnoreMask(const QZ_LPR_Frame& image, uint8_t value, bool clearFirst) const;

  // Clears the tracks; restartIds makes the next plate id 0.
  void resetTracks(bool restartIds);

  // Sizes the profile records for the configuration and creates (create) or re-initialises one
  // OCR instance per record; -4 when not creating and the set has the wrong size.
  int32_t createOcrs(const QZ_LPR_Configuration& config, bool create);

  // Resolves the member configuration's profile and initialises OCR instance index with it.
  int32_t setupRecognizerSlot(const QZ_LPR_Configuration& member, size_t index);

  // Initialises the advanced-feature classifier of kind 1, 2 or 4 (-6 for another kind); 0 when
  // the engine holds no classifier of that kind.
  int32_t createAdvClassifier(const QZ_LPR_Configuration& config, int32_t kind);

  // The reader's classifier pointer of kind 1 (country), 2 (region) or 4 (combined).
  std::unique_ptr<QzAdvFeatureClassifier>& advClassifierSlot(int32_t kind);

  // Leases the least-used physical core among those wholly inside the calling thread's allowed
  // CPUs (as its host set them; an earlier pinning of the thread by an engine does not count)
  // from the process-wide load manager, pins the calling thread to it and gives back the
  // engine's previous lease. 0; -3 when the shared table lists no such core or the thread cannot
  // be pinned to it (nothing leased; previous lease and pinning kept); -1 when the manager fails
  // (nothing leased).
  int32_t leaseLeastUsedCore();

  // Creates (create) or reconfigures the detector holder from profile record 0. Failure releases
  // the holder and gives the computed detector status or -5.
  int32_t recreateDetector(bool create);

  void releaseDetector();
  void releaseAdvClassifiers();
  void releaseClassifiers();  // the three classifiers and the two recognizers
  void releaseRecognizers();  // the detector, the OCR set and every classifier

  const QZ_LPR_EngineParams& liveParams() const { return *state->params; }
  QzFrameContext& context() { return *state->context; }

  std::unique_ptr<QzEngineState> state;
  std::unique_ptr<QZ_LPR_TrackerLP> tracker;
  QzPlateReader reader;
  QzLoadMngr* loadManager = nullptr;  // set while the engine leases a core
  uint64_t leasedCoreMask = 0;
  QzComponentFactory* factory;

 private:
  int32_t applyVideo(const QZ_LPR_VideoParams& video);
  int32_t applyCommon(const QZ_LPR_EngineParams& block);
};

// Builds an engine with the given factory (null: the default). 0 with *engine set; -11 when the
// rules database cannot be built (its conflict message printed once), -1 when an allocation or
// the tracker fails. On failure *engine is untouched and nothing remains allocated.
int32_t createEngineImpl(QzLPREngine** engine, QzComponentFactory* factory = nullptr);

// Destroys *engine (returning a leased core) and sets it to null; 0 always, nothing done for a
// null pointer or a null engine.
int32_t releaseEngineImpl(QzLPREngine** engine);

// Builds and attaches the core state: defaults, rules database, one default profile record.
// 0; -2 for a null engine; -11 when the rules cannot be built; -1 for an allocation failure.
int32_t allocEngineState(QzLPREngine* engine);
void freeEngineState(QzLPREngine* engine);

// Sizes the profile list for the configuration's country and sub-mode (1 to 6 records, leading
// records kept) and stores the configuration in the context.
void resizeProfileRecords(QzFrameContext& context, const QZ_LPR_Configuration& config);

// Releases the frame header and the auxiliary images; null context ignored.
void freeFrameImages(QzFrameContext* context);

// `settings` with the configuration's fields (profile, box fine-tune, advanced features, sub-mode)
// taken from `config`; the performance fields (backend, speed trade-off, optimisation level,
// device kind) are kept.
QzEngineSettings withConfiguration(QzEngineSettings settings, const QZ_LPR_Configuration& config);

// The settings the rules are matched with, from a configuration and a performance block.
QzEngineSettings buildEngineSettings(const QZ_LPR_Configuration& config,
                                     const QZ_LPR_PerformanceParams& perf);

// Ends each of the four texts that fills its array without a NUL inside it: the text is cut to
// 127 bytes, before the character that would be split, and zero-filled ("aaa...a" of 128 bytes
// keeps 127 'a'). Texts that hold a NUL are left as they are, bytes after the NUL included.
void terminateTexts(QZ_LPR_LocationParams& location);

// Appends "/" to a non-empty text that ends in neither "/" nor "\", then stores it zero-padded in
// dest. 0, or -12 (dest unchanged) when the result has 4,096 characters or more.
int32_t normalizeDirectoryPath(const char* text, char (&dest)[QZ_LPR_PATH_SIZE]);

// Profile 0, 6, 7 or 9 and FinetuneLPBBox 0 or 1: 0; else -2.
int32_t validateConfiguration(const QZ_LPR_Configuration& config);

// The create calls behind QZ_LPR_CreateEngine and QZ_LPR_CreateEngineExt. On failure after the
// engine existed it is released and *engine is null. engine must not be null.
int32_t createEngine(QzLPREngine** engine, const char* dataDir,
                     QzComponentFactory* factory = nullptr);
int32_t createEngineExt(QzLPREngine** engine, const QZ_LPR_Configuration& config,
                        const QZ_LPR_PerformanceParams& perf, const char* dataDir,
                        const char* extraPath, QzComponentFactory* factory = nullptr);

#endif  // QZ_ENGINE_QZLPRENGINE_H_
