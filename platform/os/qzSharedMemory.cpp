/*
 * Opens a named object, grows it if it is short, maps it and closes the descriptor. Each step runs
 * only while `error` is 0, so the first failure is the one reported. Destroying a region unmaps it
 * but leaves the name, which remove() deletes.
 */
#include "platform/os/qzSharedMemory.h"

#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/os/qzOsError.h"
#include "platform/os/qzSharedObject.h"

namespace qz {
namespace os {

SharedMemoryRegion::SharedMemoryRegion(const std::string& name, std::size_t size) {
  // ftruncate takes a signed off_t, so a size above INT64_MAX would turn negative in the cast
  // below.
  if (size == 0 || size > static_cast<std::size_t>(INT64_MAX)) {
    throw OsError("invalid size of shared memory " + name, EINVAL);
  }
  const int fd = openOwnSharedObject(name);
  if (fd < 0) throw OsError("cannot open shared memory " + name, errno);
  struct stat st;
  int error = ::fstat(fd, &st) == 0 ? 0 : errno;
  // New objects have size 0; truncation fills the added bytes with zeros.
  if (error == 0 && static_cast<std::size_t>(st.st_size) < size &&
      ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    error = errno;
  }
  void* view = MAP_FAILED;
  if (error == 0) {
    view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) error = errno;
  }
  // The mapping stays valid after the descriptor is closed.
  ::close(fd);
  // Thrown only after the close: the destructor does not run when a constructor throws, so nothing
  // else would release the descriptor.
  if (error != 0) throw OsError("cannot size or map shared memory " + name, error);
  data_ = view;
  size_ = size;
}

SharedMemoryRegion::~SharedMemoryRegion() { ::munmap(data_, size_); }

void* SharedMemoryRegion::data() const noexcept { return data_; }

std::size_t SharedMemoryRegion::size() const noexcept { return size_; }

bool SharedMemoryRegion::remove(const std::string& name) noexcept {
  if (!isSharedObjectName(name)) return false;
  return ::shm_unlink(("/" + name).c_str()) == 0;
}

}  // namespace os
}  // namespace qz
