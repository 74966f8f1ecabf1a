// The core load manager: one core-lease table per user of the machine.
//
// Engines that choose their processor core themselves lease the physical core with the
// fewest leases, counted over every process of one user on the machine. The counts live
// in one shared-memory table per user ("QZSharedMemory.<uid>", the effective user id in
// decimal) guarded by one named recursive mutex per user ("QZSharedMutex.<uid>"); each
// process reaches both through one `QzLoadMngr`. Both objects are created with mode 0600
// and objects of these names that belong to another user are refused, so the processes
// of one user never block or mislead those of another (a service account and an
// administrator each keep their own table), and no user can write another's table.
//
// The table (`QzSharedCoreTable`, 34,312 bytes, every field an unsigned 64-bit
// little-endian integer) is shared byte for byte by every process that uses it:
//   offset 0                      coreCount (0: cores not described yet)
//   offset 8 + 16 i               core i: mask (its logical CPUs), useCount
//   offset 1032 + 520 k           process k: pid (0: free record),
//                                 perCoreUse[i] at 1040 + 520 k + 8 i
// Only the first min(coreCount, 64) core records and counters are meaningful. A core's
// useCount counts every lease on it; a process record counts its own process's leases
// so that they can be given back when the process leaves or dies.
//
// Worked example: on a fresh table with four cores (masks 0x11, 0x22, 0x44, 0x88, use
// counts 0 0 0 0) process A leases twice and gets 0x11 then 0x22 (counts 1 1 0 0, A's
// record 1 1 0 0). Process B then leases 0x44. If A is killed, the next manager built
// on the table finds A's pid ended, lowers the counts by A's record (0 0 1 0) and frees
// it.
//
// Thread safety: every member takes the named mutex, which serialises all threads of all
// processes that use the table; the mutex is recursive, so a caller that holds it may
// call leaseCore.
//
// Processes die at any instruction, so the table repairs itself:
// - A process killed while holding the mutex does not block the others: the next locker
//   takes it over. The dead holder may have left a lease or a release half done (a core
//   count changed, its own record not yet), so that locker first sets every core's
//   useCount to the sum of the leases in the process records (pid not 0). The records
//   are the truth; each of their changes is a single store, and a record is freed (pid
//   0) before its counters are cleared and its counters cleared before it is taken.
// - A process killed while not holding it leaves a consistent record, which the next
//   manager built anywhere gives back (reaping of ended processes).
// - Linux reuses process ids, and the table outlives processes: a record that carries
//   this process's id when it registers belongs to an earlier, dead owner (a process
//   holds one manager per table, the process-wide one), so it is reaped like any
//   ended process instead of being counted twice.
// Leases of a process that found no free record are counted in the core records only;
// a repair after a death inside the mutex drops them.
// Lock order: the process-wide lock of instance/releaseLease, then the named mutex; so
// never call instance or releaseLease while holding the named mutex.
//
// An engine that chooses its core (NumCores -1) swaps its lease like this, so that the
// table is left as before if a step fails:
//   QzLoadMngr* m = QzLoadMngr::instance();       // throws: the manager is missing
//   CoreLeaseGuard extra(m, m->leaseLeastUsedCore(qz::os::currentThreadAffinity()));
//                                                 // code 1: no core this thread may use
//   m->leaseCore(extra.mask);                     // the engine's own lease
//   if (!qz::os::pinCurrentThread(extra.mask)) { m->releaseCore(extra.mask); fail; }
//   if (engine holds a lease) QzLoadMngr::releaseLease(oldManager, oldMask);
//   store m and extra.mask in the engine;
// and at its release: QzLoadMngr::releaseLease(manager, mask).
#ifndef QZ_ENGINE_QZLOADMNGR_H_
#define QZ_ENGINE_QZLOADMNGR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/qzException.h"

namespace qz {
namespace os {
class NamedRecursiveMutex;
class SharedMemoryRegion;
struct CpuTopology;
}  // namespace os
}  // namespace qz

constexpr std::size_t kQzMaxSharedCores = 64;
constexpr std::size_t kQzMaxSharedProcesses = 64;

struct QzCoreRecord {
  uint64_t mask;
  uint64_t useCount;
};

struct QzProcessRecord {
  uint64_t pid;
  uint64_t perCoreUse[kQzMaxSharedCores];
};

struct QzSharedCoreTable {
  uint64_t coreCount;
  QzCoreRecord cores[kQzMaxSharedCores];
  QzProcessRecord processes[kQzMaxSharedProcesses];
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the shared table is little-endian");
static_assert(sizeof(QzCoreRecord) == 16, "core record layout");
static_assert(sizeof(QzProcessRecord) == 520, "process record layout");
static_assert(sizeof(QzSharedCoreTable) == 34312, "shared table size");
static_assert(offsetof(QzSharedCoreTable, cores) == 8, "core records offset");
static_assert(offsetof(QzSharedCoreTable, processes) == 1032, "process records offset");
static_assert(offsetof(QzProcessRecord, perCoreUse) == 8, "per-core counters offset");

// Codes of QzLoadMngrException.
constexpr int32_t kQzLoadMngrUnknownError = 0;    // "Unknown error."
constexpr int32_t kQzLoadMngrNoCpuInfo = 1;       // "CPU information is unavailable."
constexpr int32_t kQzLoadMngrNoSharedMemory = 2;  // "Can't get information about shared memory."
                                                  // or the failed system call's message

class QzLoadMngrException : public QzException {
 public:
  using QzException::QzException;
};

// The names of the shared objects of the calling process's effective user: `base`, a
// dot and the user id in decimal ("QZSharedMemory.1000").
std::string userSharedObjectName(const std::string& base);

// Where a manager finds its shared objects and the processor topology. The defaults
// are the calling user's names and the live sysfs; tests use names of their own and
// fake sysfs trees.
struct QzLoadMngrConfig {
  std::string mutexName = userSharedObjectName("QZSharedMutex");
  std::string tableName = userSharedObjectName("QZSharedMemory");
  std::string sysfsRoot = "/sys";
};

class QzLoadMngr {
 public:
  // The process-wide manager, built with the configured (by default the calling user's)
  // names on the first call. Never returns null: a failed construction throws (the
  // exceptions of the constructor) and the next call tries again. After
  // shutdownInstance it throws QzLoadMngrException code 0.
  static QzLoadMngr* instance();

  // Sets the configuration of the process-wide manager; false (and no change) once it
  // has been built.
  static bool configureInstance(const QzLoadMngrConfig& config);

  // Destroys the process-wide manager, which gives back this process's leases. Runs by
  // itself when the library unloads or the process exits; callable once before that.
  static void shutdownInstance() noexcept;

  // Gives back one lease of `mask` through `manager` if it is still the live
  // process-wide manager, and does nothing once that has been destroyed. Engines release
  // their lease through this, so that an engine released after the manager (at exit)
  // touches no freed memory. Never throws.
  static void releaseLease(QzLoadMngr* manager, uint64_t mask) noexcept;

  // Opens (or creates) the mutex, then under it opens (or creates, zero-filled) the
  // table, repairs the core counts when the last holder of the mutex died in it,
  // describes the cores when the table has none, gives back the leases of ended
  // processes (and of records that carry this process's id) and registers this process.
  // Throws: qz::os::OsError when the mutex cannot be opened (also when its object
  // belongs to another user); QzLoadMngrException code 2 when the table cannot be
  // opened, created or mapped (or belongs to another user), or the mutex cannot be
  // locked; code 0 on any other failure. Nothing stays locked or open after a throw.
  explicit QzLoadMngr(const QzLoadMngrConfig& config = QzLoadMngrConfig());

  // Gives back every lease counted in this process's records and frees them. A copy
  // inherited by a forked child leaves the table alone: those leases are the parent's.
  ~QzLoadMngr();

  QzLoadMngr(const QzLoadMngr&) = delete;
  QzLoadMngr& operator=(const QzLoadMngr&) = delete;

  // Counts one lease on the first core whose mask equals `mask` (core record and this
  // process's records). A mask that names no core changes nothing. Throws code 1 when
  // the table describes no core.
  void leaseCore(uint64_t mask);
  // Counts one lease off that core; counters already at 0 stay 0. Throws as leaseCore.
  void releaseCore(uint64_t mask);

  // Under the mutex: chooses the core with the smallest use count among the cores whose
  // logical CPUs all lie in `allowed` (ties to the lower index, see chooseCore), leases
  // it and returns its mask. Throws code 1 when the table describes no such core;
  // nothing is leased then.
  uint64_t leaseLeastUsedCore(uint64_t allowed = ~uint64_t{0});

  // The mutex and the table, for callers that read the table themselves; hold the
  // mutex (it is a Lockable) while the table is used. A lock that takes the mutex over
  // from a dead holder leaves the repair of the counts to the manager's next operation.
  qz::os::NamedRecursiveMutex& mutex() noexcept { return *mutex_; }
  QzSharedCoreTable* table() noexcept { return table_; }
  uint64_t processId() const noexcept { return pid_; }

  // The core masks this machine's topology gives: each core's own logical CPUs when
  // every core has one logical CPU or every core has two; otherwise (mixed cores, or
  // no core) none.
  static std::vector<uint64_t> coreMasks(const qz::os::CpuTopology& topology);

  // The number of meaningful core records: coreCount, but never more than 64 whatever
  // another process wrote there.
  static std::size_t coreLimit(const QzSharedCoreTable& table) noexcept;

  // The mask of the core to lease next among the cores whose mask lies wholly in
  // `allowed`: the smallest useCount wins, the lower index on equal counts. Throws code 1
  // when coreCount is 0 or no core lies in `allowed`.
  static uint64_t chooseCore(const QzSharedCoreTable& table, uint64_t allowed = ~uint64_t{0});

  // Sets every meaningful core's useCount to the sum of the counters of the process
  // records in use (pid not 0). Call it holding the mutex.
  static void recountCores(QzSharedCoreTable& table) noexcept;

 private:
  class TableLock;

  void describeCores(const std::vector<uint64_t>& masks);
  void reapEndedProcesses();
  void registerProcess();

  std::unique_ptr<qz::os::NamedRecursiveMutex> mutex_;
  uint64_t pid_ = 0;
  std::unique_ptr<qz::os::SharedMemoryRegion> region_;
  QzSharedCoreTable* table_ = nullptr;
};

// Holds one extra lease while a caller finishes steps that may throw, and gives it
// back when it goes out of scope. The caller takes the lease before building the guard.
class CoreLeaseGuard {
 public:
  CoreLeaseGuard(QzLoadMngr* manager, uint64_t mask) noexcept : manager(manager), mask(mask) {}
  ~CoreLeaseGuard();
  CoreLeaseGuard(const CoreLeaseGuard&) = delete;
  CoreLeaseGuard& operator=(const CoreLeaseGuard&) = delete;

  QzLoadMngr* manager;  // null: nothing to give back
  uint64_t mask;
};

#endif  // QZ_ENGINE_QZLOADMNGR_H_
