#pragma once
// A fixed-size chained map from an integer key to a borrowed pointer whose
// writers take the map's LockPair and whose finds take no lock. A removed
// entry keeps its node, with the free-mark key, for the next insert into
// its bucket; the free mark itself can therefore never be stored. Memory
// that Clear and RemoveAll take away is freed only when no find can still
// be walking it (core/sync/epoch_reclaimer.h). CMapSimple and CMapSimpleEx
// are its two forms.
#include <atomic>
#include <cstdint>
#include <new>

#include "core/locks/lock_pair.h"
#include "core/maps/bucket_array.h"
#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/map_lock.h"
#include "core/maps/map_results.h"
#include "core/maps/shared_chain_node.h"
#include "core/sync/epoch_reclaimer.h"

namespace trelun {

template <typename Key, Key kFreeMark>
class LockedChainMap {
 public:
  using Node = SharedChainNode<Key, void*>;
  using Array = BucketArray<Node>;

  // The smallest table; Init raises smaller requests to it.
  static constexpr uint32_t kMinBuckets = 8;

  LockedChainMap() = default;
  ~LockedChainMap() { RemoveAll(); }
  LockedChainMap(const LockedChainMap&) = delete;
  LockedChainMap& operator=(const LockedChainMap&) = delete;

  // Empties the map, then makes n buckets (8 when n is below 9).
  int32_t Init(uint32_t n) {
    RemoveAll();
    MapLockScope hold(lock_);
    Array* array = Array::Create(n < 9 ? kMinBuckets : n);
    if (array == nullptr) return map_result::kOutOfMemory;
    table_.store(array, std::memory_order_release);
    state_.store(1, std::memory_order_release);
    return map_result::kOk;
  }

  void RemoveAll() {
    MapLockScope hold(lock_);
    count_.store(0, std::memory_order_relaxed);
    Array* old = table_.load(std::memory_order_relaxed);
    if (old == nullptr) return;
    state_.store(0, std::memory_order_release);
    table_.store(nullptr, std::memory_order_release);
    RetireMemory(old, &Array::DestroyWithChains);
  }

  // Empties the map in place: a new array of the same size replaces the
  // old one. Without memory for it the map stays as it was.
  void Clear() {
    MapLockScope hold(lock_);
    if (ReplaceWithEmptyArray(table_)) count_.store(0, std::memory_order_relaxed);
  }

  // 0; 3 when the key was present (its value replaced) or memory is short;
  // 78 without a table; 25 for the free mark, which cannot be stored.
  int32_t Insert(Key key, void* value) {
    if (key == kFreeMark) return 25;
    MapLockScope hold(lock_);
    Array* array = table_.load(std::memory_order_relaxed);
    if (array == nullptr) return map_result::kNotInitialised;
    std::atomic<Node*>& head = array->Head(HashKeyToBucket(key, array->Count()));
    Node* first = head.load(std::memory_order_relaxed);
    for (Node* n = first; n != nullptr; n = n->next.load(std::memory_order_relaxed)) {
      if (n->key.load(std::memory_order_relaxed) == key) {
        n->value.store(value, std::memory_order_release);
        return map_result::kKeyPresent;
      }
    }
    for (Node* n = first; n != nullptr; n = n->next.load(std::memory_order_relaxed)) {
      if (n->key.load(std::memory_order_relaxed) == kFreeMark) {
        n->Reuse(key, value);
        count_.fetch_add(1, std::memory_order_relaxed);
        return map_result::kOk;
      }
    }
    Node* node = new (std::nothrow) Node(key, value, first);
    if (node == nullptr) return map_result::kOutOfMemory;
    head.store(node, std::memory_order_release);
    count_.fetch_add(1, std::memory_order_relaxed);
    return map_result::kOk;
  }

  // The removed value, or null when absent. The node stays for reuse.
  void* Remove(Key key) {
    if (key == kFreeMark) return nullptr;
    MapLockScope hold(lock_);
    Array* array = table_.load(std::memory_order_relaxed);
    if (array == nullptr) return nullptr;
    Node* n = array->Head(HashKeyToBucket(key, array->Count())).load(std::memory_order_relaxed);
    for (; n != nullptr; n = n->next.load(std::memory_order_relaxed)) {
      if (n->key.load(std::memory_order_relaxed) != key) continue;
      n->key.store(kFreeMark, std::memory_order_release);
      count_.fetch_sub(1, std::memory_order_relaxed);
      return n->value.load(std::memory_order_relaxed);
    }
    return nullptr;
  }

  // Lock-free; null when absent or the map has no table.
  void* Find(Key key) const {
    if (key == kFreeMark) return nullptr;
    EpochGuard guard;
    if (state_.load(std::memory_order_acquire) == 0) return nullptr;
    const Array* array = table_.load(std::memory_order_acquire);
    if (array == nullptr) return nullptr;
    void* value = nullptr;
    const Node* head = array->Head(HashKeyToBucket(key, array->Count())).load(std::memory_order_acquire);
    return FindInSharedChain(head, key, &value) ? value : nullptr;
  }

  // Iteration without the lock, buckets in index order, each chain from its
  // head, free nodes skipped. A caller that iterates while Clear or
  // RemoveAll may run holds an EpochGuard around the whole walk.
  const Node* GetFirst() const {
    const Array* array = table_.load(std::memory_order_acquire);
    return array == nullptr ? nullptr : FirstLiveFrom(array, 0);
  }
  void GetNext(const Node* node, Key* key, void** value, const Node** next) const {
    Key k;
    node->ReadBoth(&k, value);
    *key = k;
    *next = nullptr;
    for (const Node* n = node->next.load(std::memory_order_acquire); n != nullptr;
         n = n->next.load(std::memory_order_acquire)) {
      if (n->key.load(std::memory_order_acquire) != kFreeMark) {
        *next = n;
        return;
      }
    }
    const Array* array = table_.load(std::memory_order_acquire);
    if (array != nullptr) *next = FirstLiveFrom(array, HashKeyToBucket(k, array->Count()) + 1);
  }

  bool IsReady() const { return state_.load(std::memory_order_acquire) == 1; }
  uint32_t BucketCount() const {
    const Array* array = table_.load(std::memory_order_acquire);
    return array == nullptr ? 0 : array->Count();
  }
  uint32_t Count() const { return count_.load(std::memory_order_relaxed); }

 private:
  static const Node* FirstLiveFrom(const Array* array, uint32_t bucket) {
    for (uint32_t b = bucket; b < array->Count(); ++b) {
      for (const Node* n = array->Head(b).load(std::memory_order_acquire); n != nullptr;
           n = n->next.load(std::memory_order_acquire)) {
        if (n->key.load(std::memory_order_acquire) != kFreeMark) return n;
      }
    }
    return nullptr;
  }

  std::atomic<int32_t> state_{0};
  std::atomic<uint32_t> count_{0};
  std::atomic<Array*> table_{nullptr};
  mutable LockPair lock_;
};

// int32 keys widened with their sign; free mark -1. The catalogue's id maps.
class CMapSimple final : public LockedChainMap<int32_t, -1> {};

// uint64 keys; free mark 0.
class CMapSimpleEx final : public LockedChainMap<uint64_t, 0> {};

}  // namespace trelun
