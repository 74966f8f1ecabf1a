// A named, machine-wide, recursive mutex that survives the death of its holder.
//
// The mutex is a robust, process-shared, recursive pthread mutex placed in a POSIX
// shared-memory object of the given name. Any process that opens the same name locks
// the same mutex. A thread may lock it again while it holds it (each lock needs one
// unlock). When a process dies while one of its threads holds the mutex, the next
// locker becomes its owner, marks it consistent and carries on; whatever the dead
// holder was protecting may be half-updated, so the protected data must be able to
// repair itself (the core table reaps the records of ended processes).
//
// The shared-memory object outlives its users; `remove` deletes the name (users that
// still have it open keep working on their mapping).
#ifndef QZ_PLATFORM_OS_QZNAMEDMUTEX_H_
#define QZ_PLATFORM_OS_QZNAMEDMUTEX_H_

#include <string>

namespace qz {
namespace os {

class NamedRecursiveMutex {
 public:
  // Opens the mutex of this name, creating and initialising it when absent, with mode
  // 0600: the mutex belongs to the calling process's effective user, and an object of
  // that name that belongs to another user is refused (see openOwnSharedObject). The
  // name is a POSIX shared-memory name without its leading slash and must not contain
  // '/'.
  // Throws OsError when the object cannot be opened, created, sized or mapped, or
  // belongs to another user (EACCES).
  explicit NamedRecursiveMutex(const std::string& name);
  ~NamedRecursiveMutex();
  NamedRecursiveMutex(const NamedRecursiveMutex&) = delete;
  NamedRecursiveMutex& operator=(const NamedRecursiveMutex&) = delete;

  // Blocks until the calling thread holds the mutex. Takes over a mutex whose holder
  // died. Throws OsError when the mutex cannot be locked (recursion limit reached, or
  // a mutex left unrecoverable by a foreign user).
  void lock();
  // As lock() but returns false instead of waiting when another thread holds it.
  bool try_lock();
  // Releases one level of the calling thread's hold.
  void unlock() noexcept;

  // True when the last successful lock or try_lock of this object took the mutex over
  // from a dead holder.
  bool lastLockRecovered() const noexcept { return recovered_; }

  // True when some lock of this object took the mutex over from a dead holder since the
  // last call; clears that mark. Call it while holding the mutex: a repair of the
  // protected data is then not missed when the lock that recovered was taken by another
  // user of this object (which left the data as it found it).
  bool takeRecovered() noexcept {
    const bool pending = recoveryPending_;
    recoveryPending_ = false;
    return pending;
  }

  const std::string& name() const noexcept { return name_; }

  // Deletes the name; false when it did not exist or could not be deleted.
  static bool remove(const std::string& name) noexcept;

 private:
  struct Block;
  bool finishLock(int rc);

  std::string name_;
  Block* block_ = nullptr;
  bool recovered_ = false;
  bool recoveryPending_ = false;  // written only by the holder of the mutex
};

}  // namespace os
}  // namespace qz

#endif  // QZ_PLATFORM_OS_QZNAMEDMUTEX_H_
