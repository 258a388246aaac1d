#pragma once
// An append-only list whose first 64 elements live inside the object; the
// rest go to heap nodes in order of addition. CUIntList and CPointerList
// are its two forms. One thread owns a list.
#include <cstdint>
#include <cstring>
#include <new>

#include "core/common/result_codes.h"

namespace trelun {

template <typename T>
class AppendList {
 public:
  static constexpr uint32_t kInlineCount = 64;

  struct Node {
    T value;
    Node* next;
  };

  AppendList() { std::memset(inline_, 0, sizeof inline_); }
  ~AppendList() { FreeNodes(); }
  AppendList(const AppendList&) = delete;
  AppendList& operator=(const AppendList&) = delete;

  // kOk, or kOutOfMemory when an overflow node cannot be had (the list
  // unchanged).
  [[nodiscard]] int32_t Add(T value) {
    if (count_ < kInlineCount) {
      inline_[count_++] = value;
      return kOk;
    }
    Node* node = new (std::nothrow) Node{value, nullptr};
    if (node == nullptr) return kOutOfMemory;
    if (tail_ == nullptr) {
      head_ = node;
    } else {
      tail_->next = node;
    }
    tail_ = node;
    ++count_;
    return kOk;
  }

  // Frees the overflow nodes; the other fields are left as they are (for
  // owners that are being destroyed).
  void FreeNodes() {
    for (Node* n = head_; n != nullptr;) {
      Node* next = n->next;
      delete n;
      n = next;
    }
    head_ = tail_ = cursor_node_ = nullptr;
  }

  // Frees the overflow nodes and empties the list, inline slots zeroed.
  void Clear() {
    FreeNodes();
    count_ = 0;
    cursor_ = 0;
    std::memset(inline_, 0, sizeof inline_);
  }

  uint32_t Count() const { return count_; }
  // Calls f(value) for every element in order of addition.
  template <typename F>
  void ForEach(F f) const {
    for (uint32_t i = 0; i < count_ && i < kInlineCount; ++i) f(inline_[i]);
    for (Node* n = head_; n != nullptr; n = n->next) f(n->value);
  }
  // The element at `index` (order of addition); T{} past the end.
  T GetAt(uint32_t index) const {
    if (index >= count_) return T{};
    if (index < kInlineCount) return inline_[index];
    Node* n = head_;
    for (uint32_t i = kInlineCount; i < index; ++i) n = n->next;
    return n->value;
  }
  const T* InlineSlots() const { return inline_; }
  const Node* OverflowHead() const { return head_; }

  // Walk position for owners that step through the list themselves.
  uint32_t cursor_ = 0;
  Node* cursor_node_ = nullptr;

 private:
  uint32_t count_ = 0;
  T inline_[kInlineCount];
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
};

// 32-bit numbers (document offsets, ids).
class CUIntList final : public AppendList<uint32_t> {};
// Borrowed pointers.
class CPointerList final : public AppendList<void*> {};

}  // namespace trelun
