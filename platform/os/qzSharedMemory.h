// A named POSIX shared-memory object mapped read-write into this process.
#ifndef QZ_PLATFORM_OS_QZSHAREDMEMORY_H_
#define QZ_PLATFORM_OS_QZSHAREDMEMORY_H_

#include <cstddef>
#include <memory>
#include <string>

namespace qz {
namespace os {

class SharedMemoryRegion {
 public:
  // Opens the object of this name or creates it with mode 0600, and maps `size` bytes
  // of it. The object belongs to the calling process's effective user: one of that name
  // that belongs to another user is refused (see openOwnSharedObject). A new object is
  // zero-filled; an existing one shorter than `size` is extended with zero bytes first,
  // so that the mapping never reaches past its end. Callers that share the object
  // serialise the opening themselves (a named mutex), so that a new object is sized
  // before anyone maps it. The name follows the rules of NamedRecursiveMutex.
  // Throws OsError when the object cannot be opened, created, sized or mapped, or
  // belongs to another user (EACCES).
  SharedMemoryRegion(const std::string& name, std::size_t size);
  ~SharedMemoryRegion();
  SharedMemoryRegion(const SharedMemoryRegion&) = delete;
  SharedMemoryRegion& operator=(const SharedMemoryRegion&) = delete;

  void* data() const noexcept;
  std::size_t size() const noexcept;

  // Deletes the name; false when it did not exist or could not be deleted.
  static bool remove(const std::string& name) noexcept;

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace os
}  // namespace qz

#endif  // QZ_PLATFORM_OS_QZSHAREDMEMORY_H_
