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
  // Opens the object of this name or creates it (mode 0644), and maps `size` bytes of
  // it. A new object is zero-filled; an existing one shorter than `size` is extended
  // with zero bytes first, so that the mapping never reaches past its end. Callers that
  // share the object serialise the opening themselves (a named mutex), so that a new
  // object is sized before anyone maps it.
  // Throws boost::interprocess::interprocess_exception when the object cannot be
  // opened, created, sized or mapped.
  SharedMemoryRegion(const std::string& name, std::size_t size);
  ~SharedMemoryRegion();
  SharedMemoryRegion(const SharedMemoryRegion&) = delete;
  SharedMemoryRegion& operator=(const SharedMemoryRegion&) = delete;

  void* data() const noexcept;
  std::size_t size() const noexcept;

  // Deletes the name; false when it did not exist or could not be deleted.
  static bool remove(const std::string& name) noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace os
}  // namespace qz

#endif  // QZ_PLATFORM_OS_QZSHAREDMEMORY_H_
