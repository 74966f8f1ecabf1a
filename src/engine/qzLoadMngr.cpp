#include "engine/qzLoadMngr.h"

#include <algorithm>
#include <boost/interprocess/exceptions.hpp>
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

using TableLock = std::lock_guard<qz::os::NamedRecursiveMutex>;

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

}  // namespace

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
    TableLock lock(*mutex_);
    try {
      region_.reset(new qz::os::SharedMemoryRegion(config.tableName, sizeof(QzSharedCoreTable)));
    } catch (...) {
      throw QzLoadMngrException(kNoSharedMemory, kQzLoadMngrNoSharedMemory);
    }
    table_ = static_cast<QzSharedCoreTable*>(region_->data());
    describeCores(masks);
    reapEndedProcesses();
    registerProcess();
  } catch (const QzLoadMngrException&) {
    throw;
  } catch (const boost::interprocess::interprocess_exception& e) {
    throw QzLoadMngrException(e.what(), kQzLoadMngrNoSharedMemory);
  } catch (const qz::os::OsError& e) {
    throw QzLoadMngrException(e.what(), kQzLoadMngrNoSharedMemory);
  } catch (...) {
    throw QzLoadMngrException(kUnknownError, kQzLoadMngrUnknownError);
  }
}

QzLoadMngr::~QzLoadMngr() {
  if (table_ == nullptr || pid_ != qz::os::currentProcessId()) return;
  try {
    TableLock lock(*mutex_);
    const std::size_t limit = coreLimit(*table_);
    for (QzProcessRecord& record : table_->processes) {
      if (record.pid != pid_) continue;
      for (std::size_t i = 0; i < limit; ++i) {
        table_->cores[i].useCount = lowered(table_->cores[i].useCount, record.perCoreUse[i]);
      }
      record.pid = 0;
      std::memset(record.perCoreUse, 0, sizeof(record.perCoreUse));
    }
  } catch (...) {
    // The next manager built on the machine reaps what this one could not give back.
  }
}

void QzLoadMngr::describeCores(const std::vector<uint64_t>& masks) {
  if (table_->coreCount != 0) return;
  const std::size_t count = std::min(masks.size(), kQzMaxSharedCores);
  for (std::size_t i = 0; i < count; ++i) table_->cores[i] = QzCoreRecord{masks[i], 0};
  table_->coreCount = count;
}

void QzLoadMngr::reapEndedProcesses() {
  const std::size_t limit = coreLimit(*table_);
  for (QzProcessRecord& record : table_->processes) {
    if (record.pid == 0 || record.pid == pid_ || !qz::os::processHasEnded(record.pid)) continue;
    for (std::size_t i = 0; i < limit; ++i) {
      table_->cores[i].useCount = lowered(table_->cores[i].useCount, record.perCoreUse[i]);
    }
    record.pid = 0;
    std::memset(record.perCoreUse, 0, sizeof(record.perCoreUse));
  }
}

void QzLoadMngr::registerProcess() {
  for (QzProcessRecord& record : table_->processes) {
    if (record.pid != 0) continue;
    record.pid = pid_;
    std::memset(record.perCoreUse, 0, sizeof(record.perCoreUse));
    return;
  }
  // All records taken: this process's leases are counted in the core records only.
}

void QzLoadMngr::leaseCore(uint64_t mask) {
  TableLock lock(*mutex_);
  requireCores(*table_);
  const std::size_t i = findCore(*table_, mask);
  if (i == coreLimit(*table_)) return;
  ++table_->cores[i].useCount;
  for (QzProcessRecord& record : table_->processes) {
    if (record.pid == pid_) ++record.perCoreUse[i];
  }
}

void QzLoadMngr::releaseCore(uint64_t mask) {
  TableLock lock(*mutex_);
  requireCores(*table_);
  const std::size_t i = findCore(*table_, mask);
  if (i == coreLimit(*table_)) return;
  table_->cores[i].useCount = lowered(table_->cores[i].useCount, 1);
  for (QzProcessRecord& record : table_->processes) {
    if (record.pid == pid_) record.perCoreUse[i] = lowered(record.perCoreUse[i], 1);
  }
}

uint64_t QzLoadMngr::leaseLeastUsedCore() {
  TableLock lock(*mutex_);
  const uint64_t mask = chooseCore(*table_);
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

uint64_t QzLoadMngr::chooseCore(const QzSharedCoreTable& table) {
  requireCores(table);
  const std::size_t limit = coreLimit(table);
  std::size_t best = 0;
  for (std::size_t i = 1; i < limit; ++i) {
    if (table.cores[i].useCount < table.cores[best].useCount) best = i;
  }
  return table.cores[best].mask;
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
