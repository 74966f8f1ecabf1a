#include "platform/os/qzSharedMemory.h"

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

namespace bip = boost::interprocess;

namespace qz {
namespace os {

struct SharedMemoryRegion::Impl {
  bip::mapped_region region;
};

SharedMemoryRegion::SharedMemoryRegion(const std::string& name, std::size_t size) {
  bip::shared_memory_object object(bip::open_or_create, name.c_str(), bip::read_write);
  bip::offset_t current = 0;
  if (!object.get_size(current) || current < static_cast<bip::offset_t>(size)) {
    // New objects have size 0; truncation fills the added bytes with zeros.
    object.truncate(static_cast<bip::offset_t>(size));
  }
  // The mapping stays valid after the object's descriptor closes with `object`.
  impl_.reset(new Impl{bip::mapped_region(object, bip::read_write, 0, size)});
}

SharedMemoryRegion::~SharedMemoryRegion() = default;

void* SharedMemoryRegion::data() const noexcept { return impl_->region.get_address(); }

std::size_t SharedMemoryRegion::size() const noexcept { return impl_->region.get_size(); }

bool SharedMemoryRegion::remove(const std::string& name) noexcept {
  try {
    return bip::shared_memory_object::remove(name.c_str());
  } catch (...) {
    return false;
  }
}

}  // namespace os
}  // namespace qz
