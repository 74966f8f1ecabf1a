// Cost of the core lease path: one lease of the least-used core and its release (what
// an engine pays per performance block with NumCores -1), and the construction of a
// manager that checks 64 process records for liveness (once per process).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "engine/qzLoadMngr.h"
#include "platform/os/qzNamedMutex.h"
#include "platform/os/qzSharedMemory.h"

namespace {

// Shared objects of this run only, unlinked at the end.
struct BenchNames {
  QzLoadMngrConfig config;
  explicit BenchNames(const char* what) {
    const std::string base = "qzlpr-bench-" + std::to_string(::getpid()) + "-" + what;
    config.mutexName = base + "-mutex";
    config.tableName = base + "-table";
  }
  ~BenchNames() {
    qz::os::NamedRecursiveMutex::remove(config.mutexName);
    qz::os::SharedMemoryRegion::remove(config.tableName);
  }
};

void BM_LeaseAndRelease(benchmark::State& state) {
  BenchNames names("lease");
  QzLoadMngr manager(names.config);
  if (manager.table()->coreCount == 0) {
    state.SkipWithError("this machine's topology gives no cores");
    return;
  }
  for (auto _ : state) manager.releaseCore(manager.leaseLeastUsedCore());
}
BENCHMARK(BM_LeaseAndRelease);

void BM_ConstructWithFullProcessTable(benchmark::State& state) {
  BenchNames names("construct");
  {
    QzLoadMngr first(names.config);
    // Every record names a live process, so each construction checks all of them.
    for (QzProcessRecord& r : first.table()->processes) r.pid = static_cast<uint64_t>(::getppid());
  }
  for (auto _ : state) {
    QzLoadMngr manager(names.config);
    benchmark::DoNotOptimize(manager.table());
  }
}
BENCHMARK(BM_ConstructWithFullProcessTable);

}  // namespace

BENCHMARK_MAIN();
