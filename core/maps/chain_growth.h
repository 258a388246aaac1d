#pragma once
// The growth of a chained table whose finds take no lock: the writer moves
// every live node into a larger array while finds may be walking the old
// one. A find that overlapped a growth may have been carried by a moved
// node into the new array's chain and missed its key, so it searches again
// until it has searched a stable table (the growth sequence was even and
// did not move meanwhile). The map's own lock serialises writers.
#include <atomic>
#include <cstdint>
#include <thread>

#include "core/maps/bucket_array.h"
#include "core/sync/epoch_reclaimer.h"

namespace trelun {

// How a table grows when an insert meets a chain of four or more nodes.
struct GrowOnLongChains {
  static constexpr bool kGrows = true;
  static constexpr uint32_t kGrowAtChainLength = 4;

  // The bucket count after a growth of a table of n buckets (n when it
  // cannot grow).
  static constexpr uint32_t GrownBucketCount(uint32_t n) {
    if (n >= 0x7FFFFFFF) return n;
    if (n < 0x400000) return n * 8;
    if (n < 0x10000000) return n * 4;
    if (n < 0x40000000) return n * 2;
    return 0x7FFFFFFF;
  }
};

// What a growing table keeps beside its table.
template <typename Array>
struct ChainGrowthState {
  // The array before the last growth, emptied of its nodes (during a
  // growth: the array being filled).
  std::atomic<Array*> spare{nullptr};
  // Odd while a growth moves nodes; finds compare it before and after.
  std::atomic<uint32_t> sequence{0};

  // Writer side: frees the spare array once no find can walk it.
  void RetireSpare() { RetireMemory(spare.exchange(nullptr, std::memory_order_acq_rel), &Array::DestroyWithChains); }

  // True under the writers' lock when no growth was left half done and the
  // spare array holds no node.
  bool Settled() const {
    if ((sequence.load(std::memory_order_relaxed) & 1) != 0) return false;
    const Array* s = spare.load(std::memory_order_relaxed);
    for (uint32_t b = 0; s != nullptr && b < s->Count(); ++b) {
      if (s->Head(b).load(std::memory_order_relaxed) != nullptr) return false;
    }
    return true;
  }
};

// Writer side: moves every node of `source` that `is_free` does not drop
// into `target` at the bucket `bucket_of(node, target count)` gives, and
// returns the dropped nodes as one list (to be retired by the caller). Each
// unlink and relink is a release store, so a find never meets a node whose
// next it cannot follow.
template <typename Node, typename BucketOf, typename IsFree>
Node* MoveChainsInto(BucketArray<Node>& source, BucketArray<Node>& target, BucketOf bucket_of, IsFree is_free) {
  Node* dropped = nullptr;
  for (uint32_t b = 0; b < source.Count(); ++b) {
    std::atomic<Node*>& head = source.Head(b);
    while (Node* node = head.load(std::memory_order_relaxed)) {
      head.store(node->next.load(std::memory_order_relaxed), std::memory_order_release);
      if (is_free(*node)) {
        node->next.store(dropped, std::memory_order_release);
        dropped = node;
        continue;
      }
      std::atomic<Node*>& into = target.Head(bucket_of(*node, target.Count()));
      node->next.store(into.load(std::memory_order_relaxed), std::memory_order_release);
      into.store(node, std::memory_order_release);
    }
  }
  return dropped;
}

// Writer side: grows `table` to m buckets. `on_moving(true)` runs once the
// sequence is odd, `on_moving(false)` once the new table is published and
// before the sequence is even again (the integer maps keep a state word
// there). False, with nothing changed, when the array cannot be had.
template <typename Node, typename BucketOf, typename IsFree, typename OnMoving>
bool GrowChainTable(std::atomic<BucketArray<Node>*>& table, ChainGrowthState<BucketArray<Node>>& growth, uint32_t m,
                    BucketOf bucket_of, IsFree is_free, OnMoving on_moving) {
  using Array = BucketArray<Node>;
  Array* target = Array::Create(m);
  if (target == nullptr) return false;
  Array* source = table.load(std::memory_order_relaxed);
  RetireMemory(growth.spare.exchange(target, std::memory_order_acq_rel), &Array::DestroyWithChains);

  const uint32_t sequence = growth.sequence.load(std::memory_order_relaxed);
  growth.sequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  on_moving(true);

  Node* dropped = MoveChainsInto(*source, *target, bucket_of, is_free);

  table.store(target, std::memory_order_release);
  growth.spare.store(source, std::memory_order_release);
  on_moving(false);
  growth.sequence.store(sequence + 2, std::memory_order_release);
  RetireMemory(dropped, &DestroyNodeList<Node>);
  return true;
}

// Reader side, inside an EpochGuard: runs `search(array)` over the table
// (and, while a growth runs, over the array being filled) until one search
// finds the key or a whole search ran over a stable table. `ready()` false
// ends it with false (the map lost its table).
template <typename Array, typename Ready, typename Search>
bool SearchGrowingTable(const std::atomic<Array*>& table, const ChainGrowthState<Array>& growth, Ready ready,
                        Search search) {
  for (;;) {
    const uint32_t before = growth.sequence.load(std::memory_order_acquire);
    if (!ready()) return false;
    if (search(table.load(std::memory_order_acquire))) return true;
    const bool growing = (before & 1) != 0;
    if (growing && search(growth.spare.load(std::memory_order_acquire))) return true;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (!growing && growth.sequence.load(std::memory_order_relaxed) == before) return false;
    std::this_thread::yield();
  }
}

}  // namespace trelun
