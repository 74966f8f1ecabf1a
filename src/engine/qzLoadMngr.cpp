#include "engine/qzLoadMngr.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "platform/os/qzCpuTopology.h"
#include "platform/os/qzNamedMutex.h"
#include "platform/os/qzOsError.h"
#include "platform/os/qzProcess.h"
#include "platform/os/qzSharedMemory.h"

namespace {

const char kUnknownError[] = "Unknown error.";
const char kNoCpuInfo[] = "CPU information is unavailable.";
const char kNoSharedMemory[] = "Can't get information about shared memory.";

// The process-wide manager's state: constant-initialised and trivially destructible,
// so that it exists before any call and still exists after the exit routine (an engine
// released from a static destructor at exit finds a valid mutex and a null manager).
// What it owns on the heap is freed by that routine, also when the library unloads.
struct InstanceState {
  std::mutex mutex;
  QzLoadMngr* manager;
  QzLoadMngrConfig* config;  // null: the default names
  bool exitHandlerRegistered;
  bool shutDown;
};
static_assert(std::is_trivially_destructible<InstanceState>::value,
              "the state must outlive every static destructor");

InstanceState gInstance{};

InstanceState& instanceState() { return gInstance; }

extern "C" void destroyLoadMngrAtExit() { QzLoadMngr::shutdownInstance(); }

// Registers the routine that frees the state's heap objects, once. Inside a shared
// library it runs when the library unloads, else when the process exits.
void registerExitHandler(InstanceState& state) {
  if (state.exitHandlerRegistered) return;
  if (std::atexit(destroyLoadMngrAtExit) != 0) {
    throw QzLoadMngrException(kUnknownError, kQzLoadMngrUnknownError);
  }
  state.exitHandlerRegistered = true;
}

void requireCores(const QzSharedCoreTable& table) {
  if (table.coreCount == 0) throw QzLoadMngrException(kNoCpuInfo, kQzLoadMngrNoCpuInfo);
}

// Index of the first meaningful core record with this mask, or the limit when none.
std::size_t findCore(const QzSharedCoreTable& table, uint64_t mask) {
  const std::size_t limit = QzLoadMngr::coreLimit(table);
  std::size_t i = 0;
  while (i < limit && table.cores[i].mask != mask) ++i;
  return i;
}

uint64_t lowered(uint64_t value, uint64_t by) { return value > by ? value - by : 0; }

// Keeps the compiler from moving table stores across this point. The table must be
// repairable whichever instruction the process dies at, so the order of some stores
// matters (see the header); the mutex orders them for the other processes.
void storeBarrier() { std::atomic_signal_fence(std::memory_order_seq_cst); }

// Gives back the leases of one record and frees it: the core counts first, then the
// record is freed, then its counters are cleared.
void returnRecord(QzSharedCoreTable& table, QzProcessRecord& record) {
  const std::size_t limit = QzLoadMngr::coreLimit(table);
  for (std::size_t i = 0; i < limit; ++i) {
    table.cores[i].useCount = lowered(table.cores[i].useCount, record.perCoreUse[i]);
  }
  storeBarrier();
  record.pid = 0;
  storeBarrier();
  std::memset(record.perCoreUse, 0, sizeof(record.perCoreUse));
}

}  // namespace

// Holds the named mutex; a lock that took the mutex over from a dead holder repairs the
// core counts before anything else reads them.
class QzLoadMngr::TableLock {
 public:
  explicit TableLock(QzLoadMngr& manager) : mutex_(*manager.mutex_) {
    mutex_.lock();
    if (mutex_.takeRecovered()) recountCores(*manager.table_);
  }
  ~TableLock() { mutex_.unlock(); }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

 private:
  qz::os::NamedRecursiveMutex& mutex_;
};

std::string userSharedObjectName(const std::string& base) {
  return base + "." + std::to_string(qz::os::currentUserId());
}

QzLoadMngr* QzLoadMngr::instance() {
  InstanceState& state = instanceState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.shutDown) throw QzLoadMngrException(kUnknownError, kQzLoadMngrUnknownError);
  if (state.manager == nullptr) {
    registerExitHandler(state);
    state.manager = new QzLoadMngr(state.config != nullptr ? *state.config : QzLoadMngrConfig());
  }
  return state.manager;
}

bool QzLoadMngr::configureInstance(const QzLoadMngrConfig& config) {
  InstanceState& state = instanceState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.manager != nullptr || state.shutDown) return false;
  registerExitHandler(state);
  QzLoadMngrConfig* copy = new QzLoadMngrConfig(config);
  delete state.config;
  state.config = copy;
  return true;
}

void QzLoadMngr::shutdownInstance() noexcept {
  InstanceState& state = instanceState();
  std::lock_guard<std::mutex> lock(state.mutex);
  delete state.manager;
  state.manager = nullptr;
  delete state.config;
  state.config = nullptr;
  state.shutDown = true;
}

void QzLoadMngr::releaseLease(QzLoadMngr* manager, uint64_t mask) noexcept {
  try {
    InstanceState& state = instanceState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (manager != nullptr && manager == state.manager) manager->releaseCore(mask);
  } catch (...) {
    // A lease that cannot be given back now is given back when the process leaves.
  }
}

QzLoadMngr::QzLoadMngr(const QzLoadMngrConfig& config) {
  // Outside the mutex: its own failure passes on as it is.
  mutex_.reset(new qz::os::NamedRecursiveMutex(config.mutexName));
  std::vector<uint64_t> masks;
  qz::os::CpuTopology topology;
  if (qz::os::readCpuTopology(config.sysfsRoot, &topology) == 0) masks = coreMasks(topology);
  pid_ = qz::os::currentProcessId();

  try {
    std::lock_guard<qz::os::NamedRecursiveMutex> lock(*mutex_);
    try {
      region_.reset(new qz::os::SharedMemoryRegion(config.tableName, sizeof(QzSharedCoreTable)));
    } catch (...) {
      throw QzLoadMngrException(kNoSharedMemory, kQzLoadMngrNoSharedMemory);
    }
    table_ = static_cast<QzSharedCoreTable*>(region_->data());
    if (mutex_->takeRecovered()) recountCores(*table_);
    describeCores(masks);
    reapEndedProcesses();
    registerProcess();
  } catch (const QzLoadMngrException&) {
    throw;
  } catch (const qz::os::OsError& e) {
    throw QzLoadMngrException(e.what(), kQzLoadMngrNoSharedMemory);
  } catch (...) {
    throw QzLoadMngrException(kUnknownError, kQzLoadMngrUnknownError);
  }
}

QzLoadMngr::~QzLoadMngr() {
  if (table_ == nullptr || pid_ != qz::os::currentProcessId()) return;
  try {
    TableLock lock(*this);
    for (QzProcessRecord& record : table_->processes) {
      if (record.pid == pid_) returnRecord(*table_, record);
    }
  } catch (...) {
    // The next manager built on this table reaps what this one could not give back.
  }
}

void QzLoadMngr::describeCores(const std::vector<uint64_t>& masks) {
  if (table_->coreCount != 0) return;
  const std::size_t count = std::min(masks.size(), kQzMaxSharedCores);
  for (std::size_t i = 0; i < count; ++i) table_->cores[i] = QzCoreRecord{masks[i], 0};
  storeBarrier();  // the records before the count that makes them meaningful
  table_->coreCount = count;
}

void QzLoadMngr::reapEndedProcesses() {
  for (QzProcessRecord& record : table_->processes) {
    if (record.pid == 0) continue;
    // A record with this process's id is not this process's: it has registered no
    // record yet. Its owner died and the id was given to this process.
    if (record.pid == pid_ || qz::os::processHasEnded(record.pid)) returnRecord(*table_, record);
  }
}

void QzLoadMngr::registerProcess() {
  for (QzProcessRecord& record : table_->processes) {
    if (record.pid != 0) continue;
    // A free record may keep counters of an owner that died while freeing it.
    std::memset(record.perCoreUse, 0, sizeof(record.perCoreUse));
    storeBarrier();
    record.pid = pid_;
    return;
  }
  // All records taken: this process's leases are counted in the core records only.
}

void QzLoadMngr::leaseCore(uint64_t mask) {
  TableLock lock(*this);
  requireCores(*table_);
  const std::size_t i = findCore(*table_, mask);
  if (i == coreLimit(*table_)) return;
  ++table_->cores[i].useCount;
  for (QzProcessRecord& record : table_->processes) {
    if (record.pid == pid_) ++record.perCoreUse[i];
  }
}

void QzLoadMngr::releaseCore(uint64_t mask) {
  TableLock lock(*this);
  requireCores(*table_);
  const std::size_t i = findCore(*table_, mask);
  if (i == coreLimit(*table_)) return;
  table_->cores[i].useCount = lowered(table_->cores[i].useCount, 1);
  for (QzProcessRecord& record : table_->processes) {
    if (record.pid == pid_) record.perCoreUse[i] = lowered(record.perCoreUse[i], 1);
  }
}

uint64_t QzLoadMngr::leaseLeastUsedCore(uint64_t allowed) {
  TableLock lock(*this);
  const uint64_t mask = chooseCore(*table_, allowed);
  leaseCore(mask);
  return mask;
}

std::vector<uint64_t> QzLoadMngr::coreMasks(const qz::os::CpuTopology& topology) {
  if (topology.coreMasks.empty()) return {};
  const int threads = __builtin_popcountll(topology.coreMasks.front());
  if (threads != 1 && threads != 2) return {};
  for (uint64_t mask : topology.coreMasks) {
    if (__builtin_popcountll(mask) != threads) return {};
  }
  return topology.coreMasks;
}

std::size_t QzLoadMngr::coreLimit(const QzSharedCoreTable& table) noexcept {
  return table.coreCount < kQzMaxSharedCores ? static_cast<std::size_t>(table.coreCount)
                                             : kQzMaxSharedCores;
}

uint64_t QzLoadMngr::chooseCore(const QzSharedCoreTable& table, uint64_t allowed) {
  requireCores(table);
  const std::size_t limit = coreLimit(table);
  std::size_t best = limit;
  for (std::size_t i = 0; i < limit; ++i) {
    // A core with a logical CPU the caller may not run on cannot be pinned to.
    if ((table.cores[i].mask & ~allowed) != 0) continue;
    if (best == limit || table.cores[i].useCount < table.cores[best].useCount) best = i;
  }
  if (best == limit) throw QzLoadMngrException(kNoCpuInfo, kQzLoadMngrNoCpuInfo);
  return table.cores[best].mask;
}

void QzLoadMngr::recountCores(QzSharedCoreTable& table) noexcept {
  const std::size_t limit = coreLimit(table);
  for (std::size_t i = 0; i < limit; ++i) {
    uint64_t sum = 0;
    for (const QzProcessRecord& record : table.processes) {
      if (record.pid != 0) sum += record.perCoreUse[i];
    }
    table.cores[i].useCount = sum;
  }
}

CoreLeaseGuard::~CoreLeaseGuard() {
  if (manager == nullptr) return;
  try {
    manager->releaseCore(mask);
  } catch (...) {
    // Counted in this process's record: given back when the process leaves.
  }
  manager = nullptr;
}
