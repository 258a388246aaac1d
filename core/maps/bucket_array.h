#pragma once
// The bucket array of the chained maps that lock-free readers walk: a
// header with the bucket count, then the chain heads. The count travels
// with the heads, so a reader that loads one array pointer never indexes an
// array with another array's count.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/sync/epoch_reclaimer.h"

namespace trelun {

template <typename Node>
class BucketArray {
 public:
  // A zeroed array of n buckets, or null when memory is short.
  static BucketArray* Create(uint32_t n) {
    void* memory = std::calloc(1, sizeof(BucketArray) + sizeof(std::atomic<Node*>) * size_t{n});
    if (memory == nullptr) return nullptr;
    auto* array = new (memory) BucketArray();
    array->count_ = n;
    return array;
  }

  // Frees the array alone; its nodes must have gone elsewhere.
  static void Destroy(BucketArray* array) { std::free(array); }

  // Frees every node of every chain, then the array. A retire function.
  static void DestroyWithChains(void* memory) {
    auto* array = static_cast<BucketArray*>(memory);
    for (uint32_t b = 0; b < array->count_; ++b) {
      Node* node = array->Head(b).load(std::memory_order_relaxed);
      while (node != nullptr) {
        Node* next = node->next.load(std::memory_order_relaxed);
        delete node;
        node = next;
      }
    }
    Destroy(array);
  }

  uint32_t Count() const { return count_; }
  std::atomic<Node*>& Head(uint32_t b) { return Heads()[b]; }
  const std::atomic<Node*>& Head(uint32_t b) const { return Heads()[b]; }

 private:
  BucketArray() = default;
  std::atomic<Node*>* Heads() { return reinterpret_cast<std::atomic<Node*>*>(this + 1); }
  const std::atomic<Node*>* Heads() const { return reinterpret_cast<const std::atomic<Node*>*>(this + 1); }

  uint32_t count_ = 0;
  uint32_t reserved_ = 0;
};

// Installs a fresh empty array of the same size in `table` and retires the
// old one with its chains. False (nothing changed) without a table or
// memory. The caller holds the map's lock.
template <typename Node>
bool ReplaceWithEmptyArray(std::atomic<BucketArray<Node>*>& table) {
  BucketArray<Node>* old = table.load(std::memory_order_relaxed);
  if (old == nullptr) return false;
  BucketArray<Node>* fresh = BucketArray<Node>::Create(old->Count());
  if (fresh == nullptr) return false;
  table.store(fresh, std::memory_order_release);
  RetireMemory(old, &BucketArray<Node>::DestroyWithChains);
  return true;
}

}  // namespace trelun
