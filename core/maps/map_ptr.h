#pragma once
// A chained map from a 32-bit unsigned key to a borrowed pointer that grows
// (x8, x4, x2) when an insert meets a chain of four or more nodes. Writers,
// growth included, take the map's LockPair; Find takes no lock and never
// answers "absent" for a key that stays present while it runs: a growth
// moves nodes between arrays, so a find that overlapped one searches again
// until it has searched a stable table. Key 0 is the free mark.
#include <atomic>
#include <cstdint>

#include "core/locks/lock_pair.h"
#include "core/maps/bucket_array.h"
#include "core/maps/shared_chain_node.h"

namespace trelun {

class CMapPtr {
 public:
  using Node = SharedChainNode<uint32_t, void*>;
  using Array = BucketArray<Node>;

  enum State : int32_t { kNotInitialised = 0, kReady = 1, kResizing = 2 };

  CMapPtr() = default;
  ~CMapPtr();
  CMapPtr(const CMapPtr&) = delete;
  CMapPtr& operator=(const CMapPtr&) = delete;

  // n buckets (8 when n is below 9). Keeps an existing table and answers 0.
  int32_t Init(uint32_t n);
  void RemoveAll();
  // Empties every chain; the table and its size stay.
  void Clear();
  // 0; 3 when present (value replaced), memory is short or a needed growth
  // could not get its array; 78 without a table; 25 for key 0.
  int32_t Insert(uint32_t key, void* value);
  // The removed value, or null.
  void* Remove(uint32_t key);
  // Lock-free; null when absent.
  void* Find(uint32_t key) const;

  uint32_t BucketCount() const;
  uint32_t SpareBucketCount() const;
  uint32_t Count() const { return count_.load(std::memory_order_relaxed); }
  State GetState() const { return static_cast<State>(state_.load(std::memory_order_acquire)); }

  // The bucket count after a growth of a table of n buckets (n when it
  // cannot grow).
  static uint32_t GrownBucketCount(uint32_t n);

 private:
  // Moves every live node of the primary array into a new array of m
  // buckets; false (nothing changed) when the array cannot be had.
  bool Grow(uint32_t m);

  std::atomic<int32_t> state_{kNotInitialised};
  std::atomic<uint32_t> count_{0};
  std::atomic<Array*> primary_{nullptr};
  std::atomic<Array*> spare_{nullptr};
  // Odd while a growth moves nodes; finds compare it before and after.
  std::atomic<uint32_t> growth_sequence_{0};
  mutable LockPair lock_;
};

}  // namespace trelun
