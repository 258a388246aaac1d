#pragma once
// A ring queue whose first 64 slots live inside the object; a full ring
// doubles into the heap, keeping its items in order. One slot always stays
// free, so a ring of capacity c holds c - 1 items. CIntQueue and
// CPointerQueue are its two forms. One thread owns a queue.
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace trelun {

template <typename T>
class RingQueue {
 public:
  static constexpr int32_t kInlineCount = 64;

  RingQueue() { std::memset(inline_, 0, sizeof inline_); }
  ~RingQueue() { FreeStorage(); }
  RingQueue(const RingQueue&) = delete;
  RingQueue& operator=(const RingQueue&) = delete;

  int32_t GetCount() const {
    if (head_ == tail_) return 0;
    return head_ < tail_ ? tail_ - head_ : tail_ + capacity_ - head_;
  }

  // Appends at the tail; when the ring cannot double, the value is dropped
  // and false returned.
  bool Push(T value) {
    if (tail_ + 1 == head_ || tail_ + 1 == head_ + capacity_) {
      if (!Double()) return false;
    }
    storage_[tail_] = value;
    tail_ = tail_ + 1 == capacity_ ? 0 : tail_ + 1;
    return true;
  }

  // Drops the head item; nothing when empty.
  void Pop() {
    if (head_ == tail_) return;
    head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
  }

  // Drops the newest items until `count` are left; nothing when the ring
  // holds no more than that.
  void TruncateTo(int32_t count) {
    while (GetCount() > count) tail_ = tail_ == 0 ? capacity_ - 1 : tail_ - 1;
  }

  // The head item, T{} when empty.
  T GetHead() const { return head_ == tail_ ? T{} : storage_[head_]; }

  // The newest item, T{} when empty.
  T GetTail() const { return head_ == tail_ ? T{} : storage_[tail_ == 0 ? capacity_ - 1 : tail_ - 1]; }

  // The value in storage position `index` while nothing has been dropped
  // (head at 0) and index is below the count; T{} otherwise.
  T GetAt(int32_t index) const {
    if (head_ != 0 || index < 0 || index >= GetCount()) return T{};
    return storage_[index];
  }

  // Frees heap storage and starts over empty on the inline slots.
  void RemoveAll() {
    FreeStorage();
    std::memset(inline_, 0, sizeof inline_);
    capacity_ = kInlineCount;
    head_ = tail_ = 0;
  }

  int32_t Capacity() const { return capacity_; }

 private:
  void FreeStorage() {
    if (storage_ != inline_) std::free(storage_);
    storage_ = inline_;
  }

  bool Double() {
    int32_t doubled = capacity_ * 2;
    auto* fresh = static_cast<T*>(std::calloc(static_cast<size_t>(doubled), sizeof(T)));
    if (fresh == nullptr) return false;
    int32_t n = 0;
    for (int32_t i = head_; i != tail_; i = i + 1 == capacity_ ? 0 : i + 1) fresh[n++] = storage_[i];
    FreeStorage();
    storage_ = fresh;
    capacity_ = doubled;
    head_ = 0;
    tail_ = n;
    return true;
  }

  T inline_[kInlineCount];
  int32_t head_ = 0;
  int32_t tail_ = 0;
  T* storage_ = inline_;
  int32_t capacity_ = kInlineCount;
};

class CIntQueue final : public RingQueue<int32_t> {};
class CPointerQueue final : public RingQueue<void*> {};

}  // namespace trelun
