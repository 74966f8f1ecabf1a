#include "host/qzHostSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/qzHostFolders.h"
#include "host/qzHostFrame.h"
#include "host/qzHostInputs.h"
#include "host/qzHostJson.h"
#include "host/qzHostStatus.h"
#include "host/qzHostView.h"
#include "qz_lpr.h"

namespace qzhost {
namespace {

// A bounded hand-over of items from the reading thread to the engine's thread.
class ItemQueue {
 public:
  explicit ItemQueue(size_t capacity) : capacity_(capacity) {}

  // Blocks while the queue is full; false once the consumer has stopped.
  bool push(Item&& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return items_.size() < capacity_ || stopped_; });
    if (stopped_) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  // Blocks until an item is there; false when the queue is closed and empty.
  bool pop(Item& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !items_.empty() || closed_; });
    if (items_.empty()) return false;
    item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;
  size_t capacity_;
  bool closed_ = false;
  bool stopped_ = false;
};

// False when standard output cannot take the line (a full disk, a closed pipe), with a message
// on standard error.
bool printLine(const std::string& line) {
  errno = 0;
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // A pipe sees every result as it comes.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  const int cause = errno;
  std::fprintf(stderr, "qzlpr_host: standard output cannot be written (%s)\n",
               cause != 0 ? std::strerror(cause) : "write error");
  return false;
}

int32_t createEngine(const Options& o, QZ_LPR_Engine** engine) {
  if (!o.haveCountry) return QZ_LPR_CreateEngine(engine, o.dataDir.c_str());
  QZ_LPR_Configuration configuration{};
  configuration.country = o.country;
  configuration.Profile = o.profile;
  const QZ_LPR_PerformanceParams performance{-1, 0, 0, 0, 0, 1, 0};
  return QZ_LPR_CreateEngineExt(engine, &configuration, &performance, o.dataDir.c_str(), nullptr);
}

// Standard error sent to /dev/null while the object lives (nothing if that cannot be done).
class QuietStandardError {
 public:
  QuietStandardError() {
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0 && ::dup2(null, STDERR_FILENO) < 0) {
      ::close(saved_);
      saved_ = -1;
    }
    ::close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

// The profiles among 0, 6, 7 and 9 that the country's rules accept on back end 0 with the other
// settings at their defaults. QZ_LPR_GetSupportedProfiles needs an engine, which a refused
// creation does not leave, and never lists 7; so creation itself is asked, on a data folder that
// cannot hold a file ("/dev/null/..." is never found): a profile the rules accept gets past them
// to the plate detector's missing file, one they refuse stops with -2. The library's line about
// that missing file is not the user's business, so standard error is quiet meanwhile (no other
// thread runs yet).
std::vector<int32_t> acceptedProfiles(int32_t country) {
  std::vector<int32_t> accepted;
  const QuietStandardError quiet;
  for (const int32_t profile : {0, 6, 7, 9}) {
    QZ_LPR_Configuration configuration{};
    configuration.country = country;
    configuration.Profile = profile;
    const QZ_LPR_PerformanceParams performance{-1, 0, 0, 0, 0, 1, 0};
    QZ_LPR_Engine* engine = nullptr;
    const int32_t status =
        QZ_LPR_CreateEngineExt(&engine, &configuration, &performance, "/dev/null", nullptr);
    QZ_LPR_ReleaseEngine(&engine);
    if (status != QZ_LPR_ERR_INVALID_ARG) accepted.push_back(profile);
  }
  return accepted;
}

// Why creation may have refused the --data path: "--data '<path>' is N characters long, more
// than ..." when the engine cannot take a path of its length, else "".
std::string dataPathProblem(const std::string& dataDir) {
  // The engine keeps the path with a "/" at its end and its NUL in QZ_LPR_PATH_SIZE bytes.
  const size_t room = QZ_LPR_PATH_SIZE - (!dataDir.empty() && dataDir.back() == '/' ? 1 : 2);
  if (dataDir.size() <= room) return std::string();
  return "--data '" + dataDir + "' is " + std::to_string(dataDir.size()) +
         " characters long, more than the " + std::to_string(QZ_LPR_PATH_SIZE - 2) +
         " the engine takes (" + std::to_string(QZ_LPR_PATH_SIZE - 1) + " ending in '/')";
}

// Why creation with --country may have given -2: "country 2's rules do not accept profile 0
// (they accept --profile 6, 7 or 9)" when they refuse the profile, else "".
std::string profileProblem(const Options& o) {
  const std::vector<int32_t> accepted = acceptedProfiles(o.country);
  if (std::find(accepted.begin(), accepted.end(), o.profile) != accepted.end()) return "";
  std::string problem = "country " + std::to_string(o.country) + "'s rules do not accept profile " +
                        std::to_string(o.profile);
  if (accepted.empty()) {
    return problem + " (nor any other: no engine can be created for this country)";
  }
  problem += " (they accept --profile ";
  for (size_t i = 0; i < accepted.size(); ++i) {
    if (i > 0) problem += i + 1 == accepted.size() ? " or " : ", ";
    problem += std::to_string(accepted[i]);
  }
  return problem + ")";
}

// The engine's side of the run: processes items in order and prints their lines.
class Processor {
 public:
  Processor(QZ_LPR_Engine* engine, const Options& options, int32_t pixelFormat, bool colour,
            int32_t mode, FileIds readFiles)
      : engine_(engine),
        options_(options),
        readFiles_(std::move(readFiles)),
        pixelFormat_(pixelFormat),
        colour_(colour),
        mode_(mode),
        plates_(std::make_unique<QZ_LPR_LPInfoExSet>()),
        boxes_(std::make_unique<QZ_LPR_LPDInfo>()),
        progress_(isatty(STDERR_FILENO) == 1, isatty(STDOUT_FILENO) == 1) {}

  // False when the item failed or its line could not be written (then outputFailed()).
  bool process(Item& item) {
    FrameReport report;
    report.name = item.name;
    report.error = item.error;
    if (item.error.empty()) {
      try {
        processFrame(item, report);
      } catch (const std::exception& e) {  // a picture the conversion cannot take
        report.error = std::string("cannot be processed: ") + e.what();
      }
    }
    progress_.beforeLine(item.group);
    if (!printLine(frameLine(report))) {
      outputFailed_ = true;
      return false;
    }
    if (item.group > 0) progress_.frameDone(item.group, item.groupLabel, item.groupTotal);
    progress_.afterLine();
    return report.error.empty();
  }

  void finish() { progress_.finish(); }
  bool outputFailed() const { return outputFailed_; }

 private:
  void processFrame(Item& item, FrameReport& report) {
    const int64_t timeMs = engineTime(item);
    report.time = localTimeStamp(timeMs);
    report.hasTime = true;
    const int32_t mode = options_.mode >= 0 ? options_.mode : (item.stream ? 1 : 0);
    int32_t status = QZ_LPR_OK;
    if (mode != mode_) {
      status = QZ_LPR_SetProcessingMode(engine_, mode);
      if (!fail(status, "processing mode refused", report)) return;
      mode_ = mode;
    }
    if (item.streamStart) QZ_LPR_ResetLPInfo(engine_, 0);  // a new stream: no plate carries over
    toPlanes(item.picture, pixelFormat_, colour_, planes_);
    if (planes_.width != video_.width || planes_.height != video_.height) {
      const QZ_LPR_VideoParams video{planes_.width, planes_.height, pixelFormat_};
      status = QZ_LPR_SetVideoParameters(engine_, &video);
      if (!fail(status, "frame size refused", report)) return;
      video_ = video;
    }
    QZ_LPR_Frame frame = frameRecord(planes_);
    frame.time = report.time;
    status = QZ_LPR_ProcessFrameEx(engine_, &frame, plates_.get(), 0);
    if (!fail(status, "frame refused", report)) {
      // Images and raw frames are stamped --interval apart from --start and may pass the bound.
      if (status == QZ_LPR_ERR_INVALID_ARG && timeMs / 1000 > kLastStampSecond) {
        report.error +=
            ": its time stamp is after 3000-12-31 23:59:59 UTC, the last the engine takes";
      }
      return;
    }
    report.plates = plates_.get();
    boxes_->count = 0;
    if (QZ_LPR_GetLPDInfo(engine_, boxes_.get()) == QZ_LPR_OK) report.boxes = boxes_.get();

    const bool wanted = !item.stream || plates_->count > 0;
    if (!item.annotateName.empty() && wanted && !item.picture.empty()) {
      const std::string path = options_.annotateDir + "/" + item.annotateName;
      const std::string input = readFileAt(path);
      if (!input.empty()) {
        report.error = "the annotated image " + path + " is not written: it would replace " +
                       input + ", which the run reads";
      } else {
        writeAnnotated(item.picture, *plates_, *boxes_, options_.annotateDir, item.annotateName,
                       report.error);
      }
    }
  }

  // The file of the run's inputs or data directory that path names (through links, or as a hard
  // link of it), or "".
  std::string readFileAt(const std::string& path) const {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::string();
    const auto found =
        readFiles_.find({static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)});
    return found == readFiles_.end() ? std::string() : found->second;
  }

  // The stamp handed to the engine. In a video stream the engine skips a frame stamped up to a
  // second before the last frame it processed, so the frames it sees never go back in time: a
  // stream that starts before the latest stamp handed to the engine so far (a second video after
  // the first, or after images stamped ahead of the clock) is moved to start at that stamp, and a
  // stream whose clock steps back keeps the last time.
  int64_t engineTime(const Item& item) {
    if (item.streamStart) shiftMs_ = item.timeMs < lastMs_ ? lastMs_ - item.timeMs : 0;
    int64_t t = item.timeMs + (item.stream ? shiftMs_ : 0);
    if (item.stream && t < lastMs_) t = lastMs_;
    if (t > lastMs_) lastMs_ = t;
    return t;
  }

  // True for success; otherwise fills the report's status and error.
  static bool fail(int32_t status, const char* what, FrameReport& report) {
    report.hasStatus = true;
    report.status = status;
    if (status == QZ_LPR_OK) return true;
    report.error = std::string(what) + " (" + describeStatus(status) + ")";
    return false;
  }

  QZ_LPR_Engine* engine_;
  const Options& options_;
  const FileIds readFiles_;  // what --annotate must not write over
  int32_t pixelFormat_;
  bool colour_;
  int32_t mode_;
  QZ_LPR_VideoParams video_{0, 0, 0};
  Planes planes_;               // the present frame, its buffers reused from frame to frame
  int64_t lastMs_ = INT64_MIN;  // the latest stamp handed to the engine
  int64_t shiftMs_ = 0;         // added to the stamps of the present stream
  std::unique_ptr<QZ_LPR_LPInfoExSet> plates_;
  std::unique_ptr<QZ_LPR_LPDInfo> boxes_;
  Progress progress_;
  bool outputFailed_ = false;
};

}  // namespace

int runSession(const Options& options) {
  const std::string dataProblem = dataFolderProblem(options.dataDir);
  if (!dataProblem.empty()) {
    std::fprintf(stderr, "qzlpr_host: %s\n", dataProblem.c_str());
    return 1;
  }
  QZ_LPR_Engine* engine = nullptr;
  const int32_t status = createEngine(options, &engine);
  if (status != QZ_LPR_OK) {
    std::string cause = describeStatus(status);
    // The engine says -2 alone for a --data path too long, an engine.config that does not parse
    // and a profile that the country's rules refuse, -12 alone for a path one character too
    // long, and -8 alone for every engine.config it refuses.
    std::string problem;
    if (status == QZ_LPR_ERR_INVALID_ARG || status == QZ_LPR_ERR_UNSUPPORTED_CONFIG) {
      problem = dataPathProblem(options.dataDir);
    }
    if (problem.empty() && status == QZ_LPR_ERR_INVALID_ARG) {
      problem = options.haveCountry ? profileProblem(options)
                                    : engineConfigProblem(options.dataDir, status);
    }
    if (status == QZ_LPR_ERR_BAD_CONFIG) problem = engineConfigProblem(options.dataDir, status);
    if (!problem.empty()) cause += "; " + problem;
    std::fprintf(stderr, "qzlpr_host: the engine could not be created (%s)\n", cause.c_str());
    return 1;
  }
  auto params = std::make_unique<QZ_LPR_EngineParams>();
  if (QZ_LPR_GetEngineParams(engine, params.get()) != QZ_LPR_OK) {
    std::fprintf(stderr, "qzlpr_host: the engine's parameters cannot be read\n");
    QZ_LPR_ReleaseEngine(&engine);
    return 1;
  }
  const int32_t pixelFormat =
      options.pixelFormat != 0 ? options.pixelFormat : params->video.pixelFormat;

  ItemQueue queue(4);
  InputReader reader(options, options.haveStart ? options.startMs : nowMs());
  std::thread reading([&] {
    reader.run([&](Item&& item) { return queue.push(std::move(item)); });
    queue.close();
  });

  // The second plane carries colour for the plate-type recognition only: frames get their colour
  // when the engine classifies plate types (asked for, or part of a sub-mode such as the Gulf
  // multi-country modes), and are handed as luma only otherwise.
  const QZ_LPR_Configuration& configuration = params->configuration;
  const bool colour = configuration.classifyType != 0 || configuration.Reserved1 != 0;
  // Listed before anything is written: a file that a later input reads is kept too.
  FileIds readFiles;
  if (!options.annotateDir.empty()) readFiles = filesTheRunReads(options);
  Processor processor(engine, options, pixelFormat, colour, params->processingMode,
                      std::move(readFiles));
  bool ok = true;
  Item item;
  // A run whose output cannot be written stops: nobody would see its results.
  while (!processor.outputFailed() && queue.pop(item)) ok = processor.process(item) && ok;
  queue.stop();
  reading.join();
  processor.finish();
  QZ_LPR_ReleaseEngine(&engine);
  return ok ? 0 : 1;
}

namespace {

// The library's version into version; false (with a message on standard error) on failure.
bool readVersion(char (&version)[QZ_LPR_VERSION_SIZE]) {
  const int32_t status = QZ_LPR_GetVersion(version);
  if (status == QZ_LPR_OK) return true;
  std::fprintf(stderr, "QZ_LPR_GetVersion failed with status %d\n", status);
  return false;
}

}  // namespace

int printVersion() {
  char version[QZ_LPR_VERSION_SIZE] = {};
  if (!readVersion(version)) return 1;
  return printLine(std::string(version, strnlen(version, sizeof(version)))) ? 0 : 1;
}

int printUsage() {
  const std::string usage = kUsage;
  return printLine(usage.substr(0, usage.size() - 1)) ? 0 : 1;  // printLine adds the last newline
}

int printDefaults() {
  char version[QZ_LPR_VERSION_SIZE] = {};
  if (!readVersion(version)) return 1;
  int32_t status = QZ_LPR_OK;
  auto params = std::make_unique<QZ_LPR_EngineParams>();
  status = QZ_LPR_GetDefaultParams(params.get());
  // -11 only means the executable's directory is unusable; the block is written all the same.
  if (status != QZ_LPR_OK && status != QZ_LPR_ERR_INIT_FAILED) {
    std::fprintf(stderr, "QZ_LPR_GetDefaultParams failed with status %d\n", status);
    return 1;
  }
  return printLine(defaultsLine(version, status, *params)) ? 0 : 1;
}

}  // namespace qzhost
