// Engines on several threads at once, as a host runs them: one engine per thread, all created,
// configured, fed frames and queried at the same time, beside threads that create and release
// engines in a loop. Every engine leases a core (engine.config asks for NumCores -1) from the
// process-wide load manager, here on shared objects of this test and a fake topology made of
// CPUs this process may use. Each thread must see what one engine alone sees, and every lease
// must be given back. The ThreadSanitizer job of the test script runs this test.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "detection/qzGridModel.h"
#include "engine/qzLoadMngr.h"
#include "onnx_builder.h"
#include "platform/os/qzNamedMutex.h"
#include "platform/os/qzOsTestUtil.h"
#include "platform/os/qzThreadAffinity.h"
#include "qzFrameTestUtil.h"
#include "qz_lpr.h"
#include "reading/qzGlyphWeightWriter.h"

#ifdef QZ_OPENCV_ON_CALLING_THREAD
#include <opencv2/core/utility.hpp>
#endif

namespace {

#ifdef QZ_OPENCV_ON_CALLING_THREAD
// Under ThreadSanitizer OpenCV keeps its loops on the calling thread: its TBB worker pool is
// shared by every engine thread, and ThreadSanitizer cannot see TBB's synchronisation (neither
// library is instrumented), so each handover of a buffer would read as a race. The engines' own
// threads are what this test watches.
const bool kOpenCvOnCallingThread = (cv::setNumThreads(1), true);
#endif

constexpr int32_t kWidth = 384;
constexpr int32_t kHeight = 288;

// Block positions of the frames every engine processes.
const int32_t kBlocks[][2] = {{48, 200}, {240, 200}, {144, 40}, {96, 120}, {200, 150}};

QzHostFrame blockFrame(int32_t x, int32_t y) {
  QzHostFrame host(kWidth, kHeight, kWidth, 30);
  for (int32_t r = y; r < y + 32; ++r) {
    for (int32_t c = x; c < x + 96; ++c) host.luma[static_cast<size_t>(r * kWidth + c)] = 235;
  }
  return host;
}

// The detector boxes of one frame, flattened for comparison.
using Boxes = std::vector<int32_t>;

// The process-wide load manager on this test's own shared objects, over a fake machine whose
// cores are the first two CPUs this process may use (one CPU each), so that every lease can be
// pinned to.
struct ThreadsMachine {
  qztest::FakeSysfs sysfs;
  qztest::SharedNames names;
  bool configured = false;
  size_t cores = 0;
  ThreadsMachine() {
    const uint64_t cpus = qz::os::currentThreadAffinity();
    std::vector<qztest::FakeCpu> fake;
    std::string online;
    for (int cpu = 0; cpu < 64 && fake.size() < 2; ++cpu) {
      if ((cpus >> cpu) & 1u) {
        fake.push_back({cpu, 0, cpu});
        online += (online.empty() ? "" : ",") + std::to_string(cpu);
      }
    }
    cores = fake.size();
    sysfs.cpus(online, fake);
    QzLoadMngrConfig config;
    config.mutexName = names.mutex;
    config.tableName = names.table;
    config.sysfsRoot = sysfs.root();
    configured = cores > 0 && QzLoadMngr::configureInstance(config);
  }
};

ThreadsMachine& machine() {
  static ThreadsMachine m;
  return m;
}

// Lets a group of threads start their work together.
class StartLine {
 public:
  explicit StartLine(int threads) : waiting_(threads) {}
  void arriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--waiting_ == 0) {
      released_.notify_all();
      return;
    }
    released_.wait(lock, [this] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  int waiting_;
};

class ConcurrentEngines : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine().configured) << "the load manager was built before this test";
    qztest::writeFile(dir_.file("net0_0.qzd"), qzdet::gridModelBytes());
    qztest::writeGlyphWeightFile(dir_.path());
    qztest::writeFile(dir_.file("engine.config"), R"({"NumCores":"-1"})");
  }

  // One engine's whole session on the calling thread: create, configure, every frame with its
  // detector boxes and queries, release. Returns "" or what went wrong.
  std::string session(int rotation, std::vector<Boxes>* boxes) const {
    QZ_LPR_Engine* engine = nullptr;
    if (QZ_LPR_CreateEngine(&engine, dir_.path().c_str()) != QZ_LPR_OK) return "create failed";
    std::string fault = useEngine(engine, rotation, boxes);
    if (QZ_LPR_ReleaseEngine(&engine) != QZ_LPR_OK && fault.empty()) fault = "release failed";
    return fault;
  }

  static std::string useEngine(QZ_LPR_Engine* engine, int rotation, std::vector<Boxes>* boxes) {
    const QZ_LPR_VideoParams video{kWidth, kHeight, 2};
    if (QZ_LPR_SetVideoParameters(engine, &video) != QZ_LPR_OK) return "video parameters";
    if (QZ_LPR_SetProcessingMode(engine, 0) != QZ_LPR_OK) return "processing mode";
    QZ_LPR_EngineParams params{};
    if (QZ_LPR_GetEngineParams(engine, &params) != QZ_LPR_OK) return "engine parameters";
    if (params.performance.NumCores != -1) return "no core leased";
    // Lease again on this thread: the engine swaps its core and sets its components up again.
    if (QZ_LPR_SetPerformanceParams(engine, &params.performance) != QZ_LPR_OK) return "performance";
    const size_t frames = sizeof(kBlocks) / sizeof(kBlocks[0]);
    boxes->assign(frames, Boxes());
    for (size_t k = 0; k < frames; ++k) {
      const size_t f = (k + static_cast<size_t>(rotation)) % frames;
      QzHostFrame host = blockFrame(kBlocks[f][0], kBlocks[f][1]);
      host.frame.time = stampAt(static_cast<int64_t>(40 * k));
      QZ_LPR_LPInfoExSet results{};
      if (QZ_LPR_ProcessFrameEx(engine, &host.frame, &results, 0) != QZ_LPR_OK) return "frame";
      QZ_LPR_LPDInfo info{};
      if (QZ_LPR_GetLPDInfo(engine, &info) != QZ_LPR_OK) return "detector boxes";
      for (int32_t i = 0; i < info.count; ++i) {
        const QZ_LPR_LPDItem& item = info.items[i];
        (*boxes)[f].insert((*boxes)[f].end(), {item.box.x, item.box.y, item.box.width,
                                               item.box.height, item.detectorLabel});
      }
    }
    int32_t profiles[16] = {};
    uint32_t count = 0;
    if (QZ_LPR_GetSupportedProfiles(engine, 0, 0, 16, profiles, &count) != QZ_LPR_OK ||
        count == 0) {
      return "supported profiles";
    }
    char version[QZ_LPR_VERSION_SIZE] = {};
    char code[QZ_LPR_TEXT_SIZE] = {};
    char name[QZ_LPR_TEXT_SIZE] = {};
    if (QZ_LPR_GetVersion(version) != QZ_LPR_OK || QZ_LPR_GetCountryStrByCode(0, code, name) != 0) {
      return "engine-free queries";
    }
    return "";
  }

  // The summed use counts of the shared table.
  static uint64_t leasesHeld() {
    QzLoadMngr* manager = QzLoadMngr::instance();
    std::lock_guard<qz::os::NamedRecursiveMutex> lock(manager->mutex());
    uint64_t sum = 0;
    for (size_t i = 0; i < QzLoadMngr::coreLimit(*manager->table()); ++i) {
      sum += manager->table()->cores[i].useCount;
    }
    return sum;
  }

  // Runs each body on a thread of its own, all released together; a thread's affinity dies
  // with it, so the test's own thread is never pinned.
  static void runTogether(const std::vector<std::function<void()>>& bodies) {
    StartLine start(static_cast<int>(bodies.size()));
    std::vector<std::thread> threads;
    for (const auto& body : bodies) {
      threads.emplace_back([&start, &body] {
        start.arriveAndWait();
        body();
      });
    }
    for (std::thread& t : threads) t.join();
  }

  qztest::TempDir dir_;
};

// The threads make the process's first network loads together; the engine alone runs after
// them.
TEST_F(ConcurrentEngines, EachThreadSeesWhatOneEngineAloneSees) {
  constexpr int kThreads = 4;
  std::vector<std::vector<Boxes>> seen(kThreads);
  std::vector<std::string> faults(kThreads);
  std::vector<std::function<void()>> bodies;
  for (int t = 0; t < kThreads; ++t) {
    bodies.push_back([&, t] { faults[t] = session(t, &seen[t]); });
  }
  runTogether(bodies);

  std::vector<Boxes> reference;
  std::string fault;
  std::thread([&] { fault = session(0, &reference); }).join();
  ASSERT_EQ(fault, "") << "engine alone";
  size_t found = 0;
  for (const Boxes& b : reference) found += b.empty() ? 0 : 1;
  ASSERT_EQ(found, reference.size()) << "the detector misses a block; nothing to compare";
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(faults[t], "") << "thread " << t;
    EXPECT_EQ(seen[t], reference) << "thread " << t;
  }
  EXPECT_EQ(leasesHeld(), 0u);
}

TEST_F(ConcurrentEngines, CreateReleaseLoopsBesideWorkingEngines) {
  constexpr int kLoops = 6;
  std::vector<std::string> faults(4);
  std::vector<std::function<void()>> bodies;
  for (int t = 0; t < 2; ++t) {
    // A host that keeps creating and releasing engines.
    bodies.push_back([&, t] {
      for (int i = 0; i < kLoops && faults[t].empty(); ++i) {
        QZ_LPR_Engine* engine = nullptr;
        if (QZ_LPR_CreateEngine(&engine, dir_.path().c_str()) != QZ_LPR_OK) {
          faults[t] = "create failed in loop " + std::to_string(i);
        } else if (QZ_LPR_ReleaseEngine(&engine) != QZ_LPR_OK) {
          faults[t] = "release failed in loop " + std::to_string(i);
        }
      }
    });
  }
  for (int t = 2; t < 4; ++t) {
    // Engines that work meanwhile, each through two whole sessions.
    bodies.push_back([&, t] {
      std::vector<Boxes> boxes;
      for (int i = 0; i < 2 && faults[t].empty(); ++i) faults[t] = session(t + i, &boxes);
    });
  }
  runTogether(bodies);
  for (size_t t = 0; t < faults.size(); ++t) EXPECT_EQ(faults[t], "") << "thread " << t;
  EXPECT_EQ(leasesHeld(), 0u);
}

}  // namespace
