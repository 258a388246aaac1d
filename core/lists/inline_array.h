#pragma once
// A contiguous array whose first N elements live inside the object: an
// owner made per statement that holds a few elements, as most do, takes
// nothing from the heap; a longer array moves to one heap vector, still
// contiguous. T is a trivially copyable value. One thread owns an array.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

namespace trelun {

template <typename T, size_t N>
class InlineArray {
  static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes");
  static_assert(N > 0);

 public:
  InlineArray() = default;
  // Elements may point into the object: it stays where it was made.
  InlineArray(const InlineArray&) = delete;
  InlineArray& operator=(const InlineArray&) = delete;

  // `count` copies of `value`; false when the heap cannot hold them (the
  // array is then empty).
  [[nodiscard]] bool Assign(size_t count, T value) {
    Clear();
    if (!Fit(count)) return false;
    T* at = data();
    for (size_t i = 0; i < count; ++i) at[i] = value;
    size_ = count;
    return true;
  }

  // False when the heap cannot hold one more (the array is unchanged).
  [[nodiscard]] bool PushBack(T value) {
    if (!Fit(size_ + 1)) return false;
    data()[size_++] = value;
    return true;
  }

  // Room for `count` elements in all, so that pushes up to it cannot fail;
  // false when the heap cannot hold them (the array is unchanged).
  [[nodiscard]] bool Reserve(size_t count) { return Fit(count); }

  // Empties the array; heap room already taken is kept for the next use.
  void Clear() { size_ = 0; }

  T* data() { return heap_.empty() ? inline_ : heap_.data(); }
  const T* data() const { return heap_.empty() ? inline_ : heap_.data(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }

 private:
  // Room for `count` elements, the ones held kept in place.
  bool Fit(size_t count) {
    if (count <= Capacity()) return true;
    try {
      std::vector<T> grown(count < 2 * Capacity() ? 2 * Capacity() : count);
      const T* from = data();
      for (size_t i = 0; i < size_; ++i) grown[i] = from[i];
      heap_ = std::move(grown);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  size_t Capacity() const { return heap_.empty() ? N : heap_.size(); }

  T inline_[N];
  std::vector<T> heap_;  // empty while the elements fit inline_
  size_t size_ = 0;
};

}  // namespace trelun
