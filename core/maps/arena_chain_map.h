#pragma once
// A growing chained map for one thread whose nodes, and bucket arrays up to
// 64 KiB, come from its owner's arena pool: a stored program's or a
// statement's frame costs no heap traffic and is freed with the arena.
// Remove unlinks the node (its memory stays in the arena). The table grows
// (x4, then x2) when an insert meets a chain of four or more nodes while
// the map holds more entries than buckets. CTrelunMap and CTrelunMapUINT are
// its two forms.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/common/dcheck.h"
#include "core/maps/chain_check.h"
#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/map_results.h"
#include "core/maps/plain_buckets.h"
#include "core/memory/arena_pool.h"

namespace trelun {

template <typename Key, typename Value>
class ArenaChainMap {
 public:
  struct Node {
    Key key;
    Value value;
    Node* next;
  };

  static constexpr uint32_t kInitialBuckets = 64;
  // An insert that meets a chain this long grows a table fuller than its
  // bucket count.
  static constexpr uint32_t kGrowAtChainLength = 4;
  // Bucket arrays up to this size come from the arena, larger ones from the heap.
  static constexpr uint64_t kLargestArenaArray = 65536;

  ArenaChainMap() = default;
  ~ArenaChainMap() { ReleaseHeapArray(); }
  ArenaChainMap(const ArenaChainMap&) = delete;
  ArenaChainMap& operator=(const ArenaChainMap&) = delete;

  // Makes the 64-bucket table from `pool` (not null), which then serves
  // every node. kOk; kOutOfMemory when the pool gives nothing.
  [[nodiscard]] int32_t Attach(CTrelunBufferPool* pool) {
    TRELUN_DCHECK(pool != nullptr);
    ReleaseHeapArray();
    pool_ = pool;
    count_ = 0;
    buckets_ = static_cast<Node**>(pool->AllocZero(kInitialBuckets * sizeof(Node*)));
    bucket_count_ = buckets_ == nullptr ? 0 : kInitialBuckets;
    return buckets_ == nullptr ? map_result::kOutOfMemory : map_result::kOk;
  }

  // kOk; kKeyPresent when the key was held (its value replaced);
  // kOutOfMemory when the arena gives no node; kNotInitialised without a
  // table.
  [[nodiscard]] int32_t Insert(Key key, Value value) {
    if (buckets_ == nullptr) return map_result::kNotInitialised;
    uint32_t b = HashKeyToBucket(key, bucket_count_);
    uint32_t length = 0;
    for (Node* n = buckets_[b]; n != nullptr; n = n->next, ++length) {
      if (n->key == key) {
        n->value = value;
        return map_result::kKeyPresent;
      }
    }
    if (length >= kGrowAtChainLength && count_ > bucket_count_ && Grow()) b = HashKeyToBucket(key, bucket_count_);
    auto* node = static_cast<Node*>(pool_->Alloc(sizeof(Node)));
    if (node == nullptr) return map_result::kOutOfMemory;
    *node = Node{key, value, buckets_[b]};
    buckets_[b] = node;
    ++count_;
    return map_result::kOk;
  }

  // The value, or Value{} when absent.
  Value Lookup(Key key) const {
    if (buckets_ == nullptr) return Value{};
    for (Node* n = buckets_[HashKeyToBucket(key, bucket_count_)]; n != nullptr; n = n->next) {
      if (n->key == key) return n->value;
    }
    return Value{};
  }

  // True and the value when present.
  bool Lookup(Key key, Value* value) const {
    if (buckets_ == nullptr) return false;
    for (Node* n = buckets_[HashKeyToBucket(key, bucket_count_)]; n != nullptr; n = n->next) {
      if (n->key == key) {
        *value = n->value;
        return true;
      }
    }
    return false;
  }

  // Unlinks the key's node and returns its value; Value{} when absent.
  Value Remove(Key key) {
    if (buckets_ == nullptr) return Value{};
    for (Node** link = &buckets_[HashKeyToBucket(key, bucket_count_)]; *link != nullptr; link = &(*link)->next) {
      Node* n = *link;
      if (n->key != key) continue;
      *link = n->next;
      --count_;
      return n->value;
    }
    return Value{};
  }

  uint32_t BucketCount() const { return bucket_count_; }
  uint32_t Count() const { return count_; }
  bool OwnsArray() const { return owns_array_; }

  // For tests and debug builds: true when every node sits in the bucket its
  // key selects, no chain runs in a circle and the nodes number Count().
  [[nodiscard]] bool CheckInvariants() const {
    if (buckets_ == nullptr) return count_ == 0;
    auto judge = [this](const Node& n, uint32_t b) { return HeldIn(HashKeyToBucket(n.key, bucket_count_) == b); };
    uint32_t nodes = 0;
    return CheckChains(bucket_count_, [this](uint32_t b) { return buckets_[b]; }, PlainNext{}, judge, &nodes) &&
           nodes == count_;
  }

 private:
  static uint32_t GrownBucketCount(uint32_t n) {
    if (n < 65536) return n * 4;
    if (n < (1u << 30)) return n * 2;
    return n;
  }

  // False (the old table kept) when it cannot grow or no array can be had.
  bool Grow() {
    uint32_t m = GrownBucketCount(bucket_count_);
    if (m == bucket_count_) return false;
    uint64_t bytes = uint64_t{m} * sizeof(Node*);
    bool from_heap = bytes > kLargestArenaArray;
    auto* fresh = static_cast<Node**>(from_heap ? std::calloc(m, sizeof(Node*)) : pool_->AllocZero(bytes));
    if (fresh == nullptr) return false;
    RelinkPlainChains(buckets_, bucket_count_, fresh, [m](const Node& n) { return HashKeyToBucket(n.key, m); });
    ReleaseHeapArray();
    buckets_ = fresh;
    bucket_count_ = m;
    owns_array_ = from_heap;
    return true;
  }

  void ReleaseHeapArray() {
    if (owns_array_) std::free(buckets_);
    owns_array_ = false;
  }

  bool owns_array_ = false;
  uint32_t bucket_count_ = 0;
  uint32_t count_ = 0;
  Node** buckets_ = nullptr;
  CTrelunBufferPool* pool_ = nullptr;
};

// int32 keys widened with their sign, borrowed pointer values.
class CTrelunMap final : public ArenaChainMap<int32_t, void*> {};
static_assert(sizeof(CTrelunMap::Node) == 24);

// uint32 keys, int32 values.
class CTrelunMapUINT final : public ArenaChainMap<uint32_t, int32_t> {};
static_assert(sizeof(CTrelunMapUINT::Node) == 16);

}  // namespace trelun
