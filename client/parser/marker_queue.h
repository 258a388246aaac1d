#pragma once
// The handles of a statement's '?' markers in text order: 64 held inside
// the parser, then a heap array that doubles.
#include <cstdint>
#include <memory>

namespace trelun::client {

class MarkerQueue {
 public:
  static constexpr uint32_t kInlineEntries = 64;

  // 0, or 3 when the heap array cannot grow.
  [[nodiscard]] int32_t Push(uint32_t handle);
  uint32_t Count() const { return tail_ - head_; }
  // Marker i (0-based) of those pushed; 0 past the end.
  uint32_t At(uint32_t i) const { return head_ + i < tail_ ? entries_[head_ + i] : 0; }
  void Clear() { head_ = tail_ = 0; }

 private:
  uint32_t inline_[kInlineEntries] = {};
  std::unique_ptr<uint32_t[]> heap_;
  uint32_t* entries_ = inline_;
  uint32_t head_ = 0;
  uint32_t tail_ = 0;
  uint32_t capacity_ = kInlineEntries;
};

}  // namespace trelun::client
