#pragma once
// The bucket array of the chained maps that lock-free readers walk: a
// header with the bucket count, then the chain heads. The count travels
// with the heads, so a reader that loads one array pointer never indexes an
// array with another array's count.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/common/dcheck.h"
#include "core/sync/epoch_reclaimer.h"

namespace trelun {

// A retire function for nodes linked through their next fields: frees the
// node at `memory` and every node behind it.
template <typename Node>
void DestroyNodeList(void* memory) {
  auto* node = static_cast<Node*>(memory);
  while (node != nullptr) {
    Node* next = node->next.load(std::memory_order_relaxed);
    delete node;
    node = next;
  }
}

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
      DestroyNodeList<Node>(array->Head(b).load(std::memory_order_relaxed));
    }
    Destroy(array);
  }

  uint32_t Count() const { return count_; }
  std::atomic<Node*>& Head(uint32_t b) {
    TRELUN_DCHECK(b < count_);
    return Heads()[b];
  }
  const std::atomic<Node*>& Head(uint32_t b) const {
    TRELUN_DCHECK(b < count_);
    return Heads()[b];
  }

 private:
  BucketArray() = default;
  std::atomic<Node*>* Heads() { return reinterpret_cast<std::atomic<Node*>*>(this + 1); }
  const std::atomic<Node*>* Heads() const { return reinterpret_cast<const std::atomic<Node*>*>(this + 1); }

  uint32_t count_ = 0;
  uint32_t reserved_ = 0;
};

// Empties every chain of `array` in place and retires the nodes once no
// find can still walk them; the array and its size stay, so this never
// fails. A find that stands on a node meanwhile may walk on into another
// chain's detached nodes, which hold other keys. The caller holds the map's
// lock.
template <typename Node>
void RetireAllChains(BucketArray<Node>& array) {
  Node* list = nullptr;
  for (uint32_t b = 0; b < array.Count(); ++b) {
    Node* chain = array.Head(b).exchange(nullptr, std::memory_order_acq_rel);
    if (chain == nullptr) continue;
    Node* last = chain;
    while (Node* next = last->next.load(std::memory_order_relaxed)) last = next;
    last->next.store(list, std::memory_order_release);
    list = chain;
  }
  RetireMemory(list, &DestroyNodeList<Node>);
}

}  // namespace trelun
