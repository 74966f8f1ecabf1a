// The JSON document type of the engine.config reader, with a work stack that is never null.
//
// rapidjson 1.1.0 keeps its parse stacks (the reader's state and string stack, the document's
// value stack) in `rapidjson::internal::Stack`, which allocates lazily: its first push computes
// `nullptr + size`, undefined behaviour that UndefinedBehaviorSanitizer reports on every parse.
// Selecting the stack allocator type `QzJsonStackAllocator` selects the specialisation below,
// which holds a buffer from construction on, so that every pointer it computes points into
// memory it owns. It offers what the reader and the document use of the original.
#ifndef QZ_ENGINE_QZJSONSTACK_H_
#define QZ_ENGINE_QZJSONSTACK_H_

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

// The allocator that names the stack below; it allocates like rapidjson's CrtAllocator.
class QzJsonStackAllocator : public rapidjson::CrtAllocator {};

namespace rapidjson {
namespace internal {

template <>
class Stack<QzJsonStackAllocator> {
 public:
  Stack(QzJsonStackAllocator* allocator, size_t capacity) : allocator_(allocator) {
    Resize(capacity > kMinCapacity ? capacity : kMinCapacity, 0);
  }
  Stack(Stack&& rhs) noexcept
      : allocator_(rhs.allocator_), stack_(rhs.stack_), top_(rhs.top_), end_(rhs.end_) {
    rhs.allocator_ = nullptr;
    rhs.stack_ = rhs.top_ = rhs.end_ = nullptr;
  }
  Stack& operator=(Stack&& rhs) noexcept {
    if (&rhs != this) {
      Swap(rhs);
      std::free(rhs.stack_);
      rhs.allocator_ = nullptr;
      rhs.stack_ = rhs.top_ = rhs.end_ = nullptr;
    }
    return *this;
  }
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;
  ~Stack() { std::free(stack_); }

  void Swap(Stack& rhs) noexcept {
    std::swap(allocator_, rhs.allocator_);
    std::swap(stack_, rhs.stack_);
    std::swap(top_, rhs.top_);
    std::swap(end_, rhs.end_);
  }

  void Clear() { top_ = stack_; }
  // The buffer stays: an empty stack keeps its first block.
  void ShrinkToFit() {}

  template <typename T>
  void Reserve(size_t count = 1) {
    const size_t need = sizeof(T) * count;
    if (need > static_cast<size_t>(end_ - top_)) Expand(need);
  }
  template <typename T>
  T* Push(size_t count = 1) {
    Reserve<T>(count);
    return PushUnsafe<T>(count);
  }
  template <typename T>
  T* PushUnsafe(size_t count = 1) {
    T* pushed = reinterpret_cast<T*>(top_);
    top_ += sizeof(T) * count;
    return pushed;
  }
  template <typename T>
  T* Pop(size_t count) {
    top_ -= sizeof(T) * count;
    return reinterpret_cast<T*>(top_);
  }
  template <typename T>
  T* Top() {
    return reinterpret_cast<T*>(top_ - sizeof(T));
  }
  template <typename T>
  const T* Top() const {
    return reinterpret_cast<const T*>(top_ - sizeof(T));
  }
  template <typename T>
  T* End() {
    return reinterpret_cast<T*>(top_);
  }
  template <typename T>
  T* Bottom() {
    return reinterpret_cast<T*>(stack_);
  }

  bool HasAllocator() const { return allocator_ != nullptr; }
  QzJsonStackAllocator& GetAllocator() { return *allocator_; }
  bool Empty() const { return top_ == stack_; }
  size_t GetSize() const { return static_cast<size_t>(top_ - stack_); }
  size_t GetCapacity() const { return static_cast<size_t>(end_ - stack_); }

 private:
  static constexpr size_t kMinCapacity = 256;

  // Grows by half (at least to fit `need` more bytes), as the original does.
  void Expand(size_t need) {
    const size_t size = GetSize();
    size_t capacity = GetCapacity() + (GetCapacity() + 1) / 2;
    if (capacity < size + need) capacity = size + need;
    Resize(capacity, size);
  }
  void Resize(size_t capacity, size_t size) {
    void* grown = std::realloc(stack_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    stack_ = static_cast<char*>(grown);
    top_ = stack_ + size;
    end_ = stack_ + capacity;
  }

  QzJsonStackAllocator* allocator_;
  char* stack_ = nullptr;
  char* top_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace internal
}  // namespace rapidjson

// The document the reader parses into: rapidjson's default value type and value allocator,
// with the work stack above.
using QzJsonDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>,
                               QzJsonStackAllocator>;

#endif  // QZ_ENGINE_QZJSONSTACK_H_
