#include "platform/os/qzNamedMutex.h"

#include <errno.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/os/qzOsError.h"
#include "platform/os/qzSharedObject.h"

namespace qz {
namespace os {

// The shared object's content. `ready` turns to kReadyMagic once `mutex` is
// initialised; a new object is zero-filled, so it starts not ready.
struct NamedRecursiveMutex::Block {
  std::atomic<uint64_t> ready;
  pthread_mutex_t mutex;
};

namespace {

constexpr uint64_t kReadyMagic = 0x3130305854554d5aull;  // "ZMUTX001"
static_assert(std::atomic<uint64_t>::is_always_lock_free,
              "the ready flag is shared between processes");

// Closes a descriptor on every path out of the constructor.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

int retryingFlock(int fd, int op) {
  int rc;
  do {
    rc = ::flock(fd, op);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// A robust, process-shared, recursive mutex.
int initMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attr;
  int rc = ::pthread_mutexattr_init(&attr);
  if (rc != 0) return rc;
  rc = ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  if (rc == 0) rc = ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (rc == 0) rc = ::pthread_mutex_init(mutex, &attr);
  ::pthread_mutexattr_destroy(&attr);
  return rc;
}

}  // namespace

NamedRecursiveMutex::NamedRecursiveMutex(const std::string& name) : name_(name) {
  if (!isSharedObjectName(name)) {
    throw OsError("invalid shared mutex name \"" + name + "\"", EINVAL);
  }
  Fd fd;
  fd.fd = openOwnSharedObject(name);
  if (fd.fd < 0) throw OsError("cannot open shared mutex " + name, errno);

  // The file lock serialises the initialisation between processes, and the kernel
  // drops it when its holder dies, so a creator killed half-way cannot leave the
  // mutex unusable: the next opener finds it not ready and initialises it.
  if (retryingFlock(fd.fd, LOCK_EX) != 0) throw OsError("cannot lock shared mutex " + name, errno);
  struct stat st;
  if (::fstat(fd.fd, &st) != 0) throw OsError("cannot stat shared mutex " + name, errno);
  if (static_cast<std::size_t>(st.st_size) < sizeof(Block) &&
      ::ftruncate(fd.fd, static_cast<off_t>(sizeof(Block))) != 0) {
    throw OsError("cannot size shared mutex " + name, errno);
  }
  void* view = ::mmap(nullptr, sizeof(Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd.fd, 0);
  if (view == MAP_FAILED) throw OsError("cannot map shared mutex " + name, errno);
  block_ = static_cast<Block*>(view);
  if (block_->ready.load(std::memory_order_acquire) != kReadyMagic) {
    const int rc = initMutex(&block_->mutex);
    if (rc != 0) {
      ::munmap(view, sizeof(Block));
      block_ = nullptr;
      throw OsError("cannot initialise shared mutex " + name, rc);
    }
    block_->ready.store(kReadyMagic, std::memory_order_release);
  }
  (void)retryingFlock(fd.fd, LOCK_UN);
}

NamedRecursiveMutex::~NamedRecursiveMutex() {
  if (block_ != nullptr) ::munmap(block_, sizeof(Block));
}

bool NamedRecursiveMutex::finishLock(int rc) {
  if (rc == 0) {
    recovered_ = false;
    return true;
  }
  if (rc == EOWNERDEAD) {
    // The holder died; we own the mutex now. Mark it usable again for everyone.
    const int made = ::pthread_mutex_consistent(&block_->mutex);
    if (made != 0) {
      ::pthread_mutex_unlock(&block_->mutex);
      throw OsError("cannot recover shared mutex " + name_, made);
    }
    recovered_ = true;
    recoveryPending_ = true;
    return true;
  }
  if (rc == EBUSY) return false;
  throw OsError("cannot lock shared mutex " + name_, rc);
}

void NamedRecursiveMutex::lock() { finishLock(::pthread_mutex_lock(&block_->mutex)); }

bool NamedRecursiveMutex::try_lock() { return finishLock(::pthread_mutex_trylock(&block_->mutex)); }

void NamedRecursiveMutex::unlock() noexcept { (void)::pthread_mutex_unlock(&block_->mutex); }

bool NamedRecursiveMutex::remove(const std::string& name) noexcept {
  if (!isSharedObjectName(name)) return false;
  return ::shm_unlink(("/" + name).c_str()) == 0;
}

}  // namespace os
}  // namespace qz
