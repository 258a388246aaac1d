#pragma once
// A stack of pointers whose first 64 slots live inside the object; a full
// stack doubles into the heap. One thread owns it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace trelun {

class CPointerStack {
 public:
  static constexpr int32_t kInlineCount = 64;

  CPointerStack() { std::memset(inline_, 0, sizeof inline_); }
  ~CPointerStack() { FreeStorage(); }
  CPointerStack(const CPointerStack&) = delete;
  CPointerStack& operator=(const CPointerStack&) = delete;

  // False (pointer not stored) when the doubled storage cannot be had.
  bool Push(void* p) {
    if (count_ == capacity_) {
      auto** fresh = static_cast<void**>(std::calloc(static_cast<size_t>(capacity_) * 2, sizeof(void*)));
      if (fresh == nullptr) return false;
      std::memcpy(fresh, storage_, sizeof(void*) * static_cast<size_t>(count_));
      if (storage_ != inline_) std::free(storage_);
      storage_ = fresh;
      capacity_ *= 2;
    }
    storage_[count_++] = p;
    return true;
  }
  void* GetTop() const { return count_ == 0 ? nullptr : storage_[count_ - 1]; }
  // The entry `index` places from the bottom; null outside the stack.
  void* GetAt(int32_t index) const { return index < 0 || index >= count_ ? nullptr : storage_[index]; }
  // The top pointer, removed; null when empty.
  void* Pop() { return count_ == 0 ? nullptr : storage_[--count_]; }
  // Empties the stack; heap storage is kept.
  void Clear() { count_ = 0; }
  // Discards the stack: frees heap storage and starts over empty on the
  // inline slots.
  void FreeStorage() {
    if (storage_ != inline_) std::free(storage_);
    storage_ = inline_;
    capacity_ = kInlineCount;
    count_ = 0;
  }

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }

 private:
  void* inline_[kInlineCount];
  int32_t count_ = 0;
  void** storage_ = inline_;
  int32_t capacity_ = kInlineCount;
};

}  // namespace trelun
