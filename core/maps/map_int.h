#pragma once
// A fixed-size map from a 32-bit unsigned key to a 32-bit value (counters
// such as failed logins) whose bucket array holds the first node of each
// chain itself; further nodes of a bucket come from the heap. Writers take
// the map's LockPair, finds take no lock. Key 0 is the free mark and an
// all-zero head an empty bucket.
#include <atomic>
#include <cstdint>

#include "core/locks/lock_pair.h"
#include "core/maps/shared_chain_node.h"

namespace trelun {

class CMapInt {
 public:
  using Node = SharedChainNode<uint32_t, int32_t>;

  CMapInt() = default;
  ~CMapInt();
  CMapInt(const CMapInt&) = delete;
  CMapInt& operator=(const CMapInt&) = delete;

  // Empties the map, then makes n buckets (8 when n is below 9). kOk;
  // kOutOfMemory without memory for the table.
  [[nodiscard]] int32_t Init(uint32_t n);
  void RemoveAll();
  // kOk; kKeyPresent when the key was held (its value replaced);
  // kOutOfMemory when an overflow node cannot be had; kNotInitialised
  // without a table; kBadArgument for key 0.
  [[nodiscard]] int32_t Insert(uint32_t key, int32_t value);
  // The removed value; -1 when absent; 0 without a table.
  int32_t Remove(uint32_t key);
  // Lock-free: true and the value when present; false for key 0.
  bool Find(uint32_t key, int32_t* value) const;
  // Adds 1 to the key's value, or stores the key with 1. A lack of memory
  // leaves the map unchanged.
  void Increment(uint32_t key);
  // Sets the key's value to 0 and keeps the key.
  void ClearValue(uint32_t key);
  // Every key and value to 0; overflow nodes kept for reuse.
  void ResetAll();

  // Iteration without the lock (inline head before its overflow nodes);
  // GetNext takes a node that GetFirst or GetNext gave (not null).
  const Node* GetFirst() const;
  void GetNext(const Node* node, uint32_t* key, int32_t* value, const Node** next) const;

  uint32_t BucketCount() const;
  uint32_t Count() const { return count_.load(std::memory_order_relaxed); }

  // For tests and debug builds, under the lock: true when every live node
  // sits in the bucket its key selects, no chain runs in a circle, the live
  // nodes number Count() and no node's version is left open.
  [[nodiscard]] bool CheckInvariants() const;

  struct HeadArray;

 private:
  // The node holding `key` in the chain of `head`, or the first free one
  // when `free_node` is given; null when neither exists.
  static Node* FindForWrite(Node& head, uint32_t key, Node** free_node);
  // Stores key/value in a free node of the chain or a new overflow node.
  bool StoreNew(Node& head, Node* free_node, uint32_t key, int32_t value);
  Node* HeadOf(uint32_t key) const;
  const Node* FirstLiveFrom(const HeadArray* array, uint32_t bucket) const;

  std::atomic<uint32_t> count_{0};
  std::atomic<HeadArray*> table_{nullptr};
  mutable LockPair lock_;
};

}  // namespace trelun
