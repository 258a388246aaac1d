#pragma once
// A hash map from multi-column value keys to borrowed row pointers for one
// statement (the build side of a hash join). Entries keep the key's 64-bit
// hash, not the key: callers that probe call HashKey and walk the bucket
// themselves, comparing their key columns with the row each value points
// to. Duplicate keys are separate entries.
//
// The map remembers the column types of the first key added; a probe column
// of another type is hashed in the map's type (see HashValueKeyAs), so equal
// SQL values of different types reach the same bucket. A NULL column gives
// hash 0 and bucket 0.
//
// Bucket heads hold the first entry of their bucket; chain nodes and the
// key types come from the pool, the bucket array from the heap. The map
// grows (x16, x4, x2) when an entry lands behind a taken head while it holds
// more entries than buckets.
#include <cstdint>

#include "core/maps/inline_head_chains.h"
#include "core/maps/map_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

class CHashMap {
 public:
  struct Entry {
    void* value;  // null in an empty head
    uint64_t hash;
    Entry* next;
  };
  static_assert(sizeof(Entry) == 24);

  static constexpr uint32_t kLeastBuckets = 4;
  static constexpr uint64_t kMostBuckets = 0x80000000ull;

  CHashMap() = default;
  ~CHashMap();
  CHashMap(const CHashMap&) = delete;
  CHashMap& operator=(const CHashMap&) = delete;

  // A map that has its bucket array keeps it, its entries and its pool, and
  // answers kOk. Otherwise: with `pool`, the map serves from it from now on
  // (a pool it created is destroyed first); without one it creates its own
  // when it has none (kOutOfMemory when it cannot); then it makes n buckets
  // (4 when n is below 5); kOutOfMemory when the array cannot be had.
  [[nodiscard]] int32_t Init(uint32_t n, CTrelunBufferPool* pool);

  // The bucket of a probe key, and its hash in *hash (0 and bucket 0 when a
  // column is NULL, bucket 0 before Init).
  uint32_t HashKey(const ValueCell* key, int32_t columns, uint64_t* hash) const;

  // Adds an entry for the key: kOk; kOutOfMemory without memory (nothing
  // added, the map as it was); kNullArgument for a null key or value;
  // kBadArgument for a negative column count; kNotInitialised before Init.
  // A growth that cannot get its array leaves the table as it is and the
  // entry goes into it.
  [[nodiscard]] int32_t Insert(const ValueCell* key, int32_t columns, void* value);

  // The first entry of bucket b, null when it is empty; the rest follow by
  // Entry::next.
  const Entry* FirstInBucket(uint32_t b) const;

  // The first non-empty head in bucket order with its bucket in *position,
  // or null.
  const Entry* GetFirst(uint32_t* position) const;
  // For a node that GetFirst or GetNext gave (not null): *value = node's
  // value, *next = its chain successor, else the next non-empty head after
  // *position (*position updated), else null. Returns 1, the number of
  // entries read (not a result code).
  int32_t GetNext(const Entry** next, uint32_t* position, void** value, const Entry* node) const;

  uint32_t BucketCount() const { return bucket_count_; }
  uint32_t Count() const { return count_; }
  // The map's column types, null before the first key.
  const uint8_t* KeyTypes() const { return key_types_; }

  // For tests and debug builds: true when every entry sits in the bucket
  // its hash selects, no chain runs in a circle, no empty head has a chain
  // behind it and the entries number Count().
  [[nodiscard]] bool CheckInvariants() const;

 private:
  static bool IsEmpty(const Entry& e) { return e.value == nullptr; }
  using Chains = InlineHeadChains<Entry, &CHashMap::IsEmpty>;

  uint32_t BucketOfHash(uint64_t hash, uint32_t buckets) const;
  bool RememberKeyTypes(const ValueCell* key, int32_t columns);
  bool Grow();
  const Entry* NonEmptyHeadFrom(uint32_t b, uint32_t* position) const;

  uint32_t bucket_count_ = 0;
  uint32_t count_ = 0;
  uint8_t* key_types_ = nullptr;
  int32_t key_type_count_ = 0;
  Entry* buckets_ = nullptr;
  Entry* free_nodes_ = nullptr;
  MapPool pool_;
};

}  // namespace trelun
