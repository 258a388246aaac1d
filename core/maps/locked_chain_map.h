#pragma once
// A chained map from an integer key to a borrowed pointer whose writers take
// the map's LockPair and whose finds take no lock. A removed entry keeps its
// node, with the free-mark key, for the next insert into its bucket; the
// free mark itself can therefore never be stored. Memory that Clear,
// RemoveAll and a growth take away is freed only when no find can still be
// walking it (core/sync/epoch_reclaimer.h).
//
// Its table policy says how large the table is:
//  - FixedTable: the size Init gave, for good. CMapSimple and CMapSimpleEx
//    (below) are its two forms.
//  - GrowOnLongChains: x8, x4, x2 when an insert meets a chain of four or
//    more nodes. CMapPtr (map_ptr.h) is its form.
#include <atomic>
#include <cstdint>
#include <new>

#include "core/common/dcheck.h"
#include "core/locks/lock_pair.h"
#include "core/locks/lock_pair_scope.h"
#include "core/maps/bucket_array.h"
#include "core/maps/chain_growth.h"
#include "core/maps/chain_check.h"
#include "core/maps/first_bucket_count.h"
#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/map_results.h"
#include "core/maps/shared_chain_node.h"
#include "core/sync/epoch_reclaimer.h"

namespace trelun {

// A table of the size Init gave. Init on a map that has a table empties it
// first: the caller chooses the size again.
struct FixedTable {
  static constexpr bool kGrows = false;
};

// What a growing table keeps beside its table; nothing for a fixed one.
template <typename Array, bool kGrows>
struct ChainTableGrowth {};

template <typename Array>
struct ChainTableGrowth<Array, true> : ChainGrowthState<Array> {};

template <typename Key, Key kFreeMark, typename Table = FixedTable>
class LockedChainMap {
 public:
  using Node = SharedChainNode<Key, void*>;
  using Array = BucketArray<Node>;

  enum State : int32_t { kNotInitialised = 0, kReady = 1, kResizing = 2 };

  // The smallest table; Init raises smaller requests to it.
  static constexpr uint32_t kMinBuckets = FirstBucketCount(0);

  LockedChainMap() = default;
  ~LockedChainMap() { RemoveAll(); }
  LockedChainMap(const LockedChainMap&) = delete;
  LockedChainMap& operator=(const LockedChainMap&) = delete;

  // Makes n buckets (8 when n is below 9). A fixed table empties the map
  // first; a growing table that has a table keeps it and its entries.
  // kOk; kOutOfMemory without memory for the table.
  [[nodiscard]] int32_t Init(uint32_t n) {
    if constexpr (!Table::kGrows) RemoveAll();
    LockPairScope hold(lock_);
    if (table_.load(std::memory_order_relaxed) != nullptr) return map_result::kOk;
    Array* array = Array::Create(FirstBucketCount(n));
    if (array == nullptr) return map_result::kOutOfMemory;
    count_.store(0, std::memory_order_relaxed);
    table_.store(array, std::memory_order_release);
    state_.store(kReady, std::memory_order_release);
    return map_result::kOk;
  }

  void RemoveAll() {
    LockPairScope hold(lock_);
    if constexpr (Table::kGrows) growth_.RetireSpare();
    count_.store(0, std::memory_order_relaxed);
    Array* old = table_.load(std::memory_order_relaxed);
    if (old == nullptr) return;
    state_.store(kNotInitialised, std::memory_order_release);
    table_.store(nullptr, std::memory_order_release);
    RetireMemory(old, &Array::DestroyWithChains);
  }

  // Empties every chain; the table and its size stay.
  void Clear() {
    LockPairScope hold(lock_);
    Array* array = table_.load(std::memory_order_relaxed);
    if (array == nullptr) return;
    count_.store(0, std::memory_order_relaxed);
    RetireAllChains(*array);
  }

  // kOk; kKeyPresent when the key was held (its value replaced);
  // kOutOfMemory when a node, or the array of a growth the insert needs,
  // cannot be had (nothing added); kNotInitialised without a table;
  // kBadArgument for the free mark, which cannot be stored.
  [[nodiscard]] int32_t Insert(Key key, void* value) {
    if (key == kFreeMark) return map_result::kBadArgument;
    LockPairScope hold(lock_);
    Array* array = table_.load(std::memory_order_relaxed);
    if (array == nullptr) return map_result::kNotInitialised;
    std::atomic<Node*>* head = &array->Head(HashKeyToBucket(key, array->Count()));
    Node* free_node = nullptr;
    uint32_t length = 0;
    for (Node* n = head->load(std::memory_order_relaxed); n != nullptr;
         n = n->next.load(std::memory_order_relaxed), ++length) {
      const Key k = n->key.load(std::memory_order_relaxed);
      if (k == key) {
        n->value.store(value, std::memory_order_release);
        return map_result::kKeyPresent;
      }
      if (k == kFreeMark && free_node == nullptr) free_node = n;
    }
    if (free_node != nullptr) {
      free_node->Reuse(key, value);
      count_.fetch_add(1, std::memory_order_relaxed);
      return map_result::kOk;
    }
    if constexpr (Table::kGrows) {
      if (length >= Table::kGrowAtChainLength) {
        head = HeadAfterGrowth(key, head);
        if (head == nullptr) return map_result::kOutOfMemory;
      }
    }
    Node* node = new (std::nothrow) Node(key, value, head->load(std::memory_order_relaxed));
    if (node == nullptr) return map_result::kOutOfMemory;
    head->store(node, std::memory_order_release);
    count_.fetch_add(1, std::memory_order_relaxed);
    return map_result::kOk;
  }

  // The removed value, or null when absent. The node stays for reuse.
  void* Remove(Key key) {
    if (key == kFreeMark) return nullptr;
    LockPairScope hold(lock_);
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

  // Lock-free; null when absent or the map has no table. In a growing table
  // it never answers "absent" for a key that stays present while it runs: a
  // growth moves nodes between arrays, so a find that overlapped one
  // searches again until it has searched a stable table.
  void* Find(Key key) const {
    if (key == kFreeMark) return nullptr;
    EpochGuard guard;
    void* value = nullptr;
    if constexpr (!Table::kGrows) {
      if (state_.load(std::memory_order_acquire) == kNotInitialised) return nullptr;
      return SearchArray(table_.load(std::memory_order_acquire), key, &value) ? value : nullptr;
    } else {
      auto ready = [this] { return state_.load(std::memory_order_acquire) != kNotInitialised; };
      auto search = [key, &value](const Array* array) { return SearchArray(array, key, &value); };
      return SearchGrowingTable(table_, growth_, ready, search) ? value : nullptr;
    }
  }

  // Iteration of a fixed table without the lock, buckets in index order,
  // each chain from its head, free nodes skipped. A caller that iterates
  // while Clear or RemoveAll may run holds an EpochGuard around the whole
  // walk. GetNext takes a node that GetFirst or GetNext gave (not null).
  const Node* GetFirst() const
    requires(!Table::kGrows)
  {
    const Array* array = table_.load(std::memory_order_acquire);
    return array == nullptr ? nullptr : FirstLiveFrom(array, 0);
  }
  void GetNext(const Node* node, Key* key, void** value, const Node** next) const
    requires(!Table::kGrows)
  {
    TRELUN_DCHECK(node != nullptr);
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

  // Calls visit(key, value) for every live entry, under the map's lock, so
  // that a growing table can be walked too. Not for hot paths; visit must
  // not change this map (the lock is held).
  template <typename Visit>
  void VisitEntries(Visit&& visit) const {
    LockPairScope hold(lock_);
    const Array* array = table_.load(std::memory_order_relaxed);
    if (array == nullptr) return;
    for (uint32_t b = 0; b < array->Count(); ++b) {
      for (const Node* n = array->Head(b).load(std::memory_order_relaxed); n != nullptr;
           n = n->next.load(std::memory_order_relaxed)) {
        const Key k = n->key.load(std::memory_order_relaxed);
        if (k != kFreeMark) visit(k, n->value.load(std::memory_order_relaxed));
      }
    }
  }

  State GetState() const { return state_.load(std::memory_order_acquire); }
  // The map has a table (a growth may be moving it).
  bool IsReady() const { return GetState() != kNotInitialised; }
  uint32_t BucketCount() const { return CountOf(table_.load(std::memory_order_acquire)); }
  uint32_t Count() const { return count_.load(std::memory_order_relaxed); }

  uint32_t SpareBucketCount() const
    requires Table::kGrows
  {
    return CountOf(growth_.spare.load(std::memory_order_acquire));
  }
  static constexpr uint32_t GrownBucketCount(uint32_t n)
    requires Table::kGrows
  {
    return Table::GrownBucketCount(n);
  }

  // For tests and debug builds, under the lock: true when every live node
  // sits in the bucket its key selects, no chain runs in a circle, the live
  // nodes number Count(), no node's version is left open, the state agrees
  // with the table, and a growing table's spare array holds no node.
  [[nodiscard]] bool CheckInvariants() const {
    LockPairScope hold(lock_);
    const Array* array = table_.load(std::memory_order_relaxed);
    if ((array == nullptr) != (GetState() == kNotInitialised) || GetState() == kResizing) return false;
    if constexpr (Table::kGrows) {
      if (!growth_.Settled()) return false;
    }
    if (array == nullptr) return Count() == 0;
    auto head_of = [array](uint32_t b) { return array->Head(b).load(std::memory_order_relaxed); };
    auto judge = [array](const Node& n, uint32_t b) {
      const Key k = n.key.load(std::memory_order_relaxed);
      if (n.version.WriteOpen()) return NodeCheck::kBroken;
      return k == kFreeMark ? NodeCheck::kFree : HeldIn(HashKeyToBucket(k, array->Count()) == b);
    };
    uint32_t live = 0;
    return CheckChains(array->Count(), head_of, AtomicNext{}, judge, &live) && live == Count();
  }

 private:
  static uint32_t CountOf(const Array* array) { return array == nullptr ? 0 : array->Count(); }

  static bool SearchArray(const Array* array, Key key, void** value) {
    if (array == nullptr) return false;
    const Node* head = array->Head(HashKeyToBucket(key, array->Count())).load(std::memory_order_acquire);
    return FindInSharedChain(head, key, value);
  }

  static const Node* FirstLiveFrom(const Array* array, uint32_t bucket) {
    for (uint32_t b = bucket; b < array->Count(); ++b) {
      for (const Node* n = array->Head(b).load(std::memory_order_acquire); n != nullptr;
           n = n->next.load(std::memory_order_acquire)) {
        if (n->key.load(std::memory_order_acquire) != kFreeMark) return n;
      }
    }
    return nullptr;
  }

  // The head that a new node of `key` goes to once the table has grown
  // (`head` when it cannot grow further); null when the array of the growth
  // cannot be had. The caller holds the lock.
  std::atomic<Node*>* HeadAfterGrowth(Key key, std::atomic<Node*>* head)
    requires Table::kGrows
  {
    const uint32_t n = table_.load(std::memory_order_relaxed)->Count();
    const uint32_t m = Table::GrownBucketCount(n);
    if (m <= n) return head;
    if (!Grow(m)) return nullptr;
    return &table_.load(std::memory_order_relaxed)->Head(HashKeyToBucket(key, m));
  }

  // Moves every live node of the table into a new array of m buckets and
  // drops the free ones; false (nothing changed) when the array cannot be
  // had. The caller holds the lock.
  bool Grow(uint32_t m)
    requires Table::kGrows
  {
    auto bucket_of = [](const Node& node, uint32_t n) {
      return HashKeyToBucket(node.key.load(std::memory_order_relaxed), n);
    };
    auto is_free = [](const Node& node) { return node.key.load(std::memory_order_relaxed) == kFreeMark; };
    auto on_moving = [this](bool moving) { state_.store(moving ? kResizing : kReady, std::memory_order_release); };
    return GrowChainTable(table_, growth_, m, bucket_of, is_free, on_moving);
  }

  std::atomic<State> state_{kNotInitialised};
  std::atomic<uint32_t> count_{0};
  std::atomic<Array*> table_{nullptr};
  [[no_unique_address]] ChainTableGrowth<Array, Table::kGrows> growth_;
  mutable LockPair lock_;
};

// int32 keys widened with their sign; free mark -1. The catalogue's id maps.
class CMapSimple final : public LockedChainMap<int32_t, -1> {};

// The same keys in a table that grows: id maps whose starting size is only
// an estimate (the catalogue's, sized from the records a load counted).
class CMapSimpleGrowing final : public LockedChainMap<int32_t, -1, GrowOnLongChains> {};

// uint64 keys; free mark 0.
class CMapSimpleEx final : public LockedChainMap<uint64_t, 0> {};

}  // namespace trelun
