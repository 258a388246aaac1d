#pragma once
// What the value-key maps of one statement share (the hash index of
// intermediate results, the variable-data map): keys of a set number of
// value cells, bucketed by the shared key hash (value_key_hash.h); a heap
// array of Head, one per bucket, that starts at 256 and grows (x16, x4, x2);
// and the pool their entries come from.
#include <cstdint>
#include <cstdlib>

#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/heap_bucket_array.h"
#include "core/maps/map_pool.h"
#include "core/maps/map_results.h"
#include "core/maps/value_key_hash.h"
#include "core/maps/value_map_growth.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

template <typename Head>
class ValueKeyTable {
 public:
  static constexpr uint32_t kFirstBuckets = 256;
  static constexpr uint32_t kLargestGrowingBuckets = 0x40000000;

  ValueKeyTable(const ValueKeyTable&) = delete;
  ValueKeyTable& operator=(const ValueKeyTable&) = delete;

  // Starts empty with 256 buckets for keys of `key_columns` cells (0 or
  // more); entries come from `pool` when given, else from a pool the map
  // creates. kOk; kOutOfMemory without memory; kBadArgument for a negative
  // column count.
  [[nodiscard]] int32_t Init(int32_t key_columns, CTrelunBufferPool* pool = nullptr) {
    if (key_columns < 0) return map_result::kBadArgument;
    count_ = 0;
    key_columns_ = key_columns;
    if (!pool_.UseOrCreate(pool) || !ReplaceWithZeroedArray(buckets_, bucket_count_, kFirstBuckets)) {
      return map_result::kOutOfMemory;
    }
    return map_result::kOk;
  }

  // The bucket of a key: the shared key hash over every column (0 before
  // Init).
  uint32_t HashKey(const ValueCell* key) const { return bucket_count_ == 0 ? 0 : BucketOf(key, bucket_count_); }

  uint32_t Count() const { return count_; }
  uint32_t BucketCount() const { return bucket_count_; }
  int32_t KeyColumns() const { return key_columns_; }

 protected:
  ValueKeyTable() = default;
  ~ValueKeyTable() { std::free(buckets_); }

  uint32_t BucketOf(const ValueCell* key, uint32_t buckets) const {
    return HashKeyToBucket(HashValueKey(key, key_columns_), buckets);
  }

  // A zeroed array of the grown size, its bucket count in *buckets; null
  // without memory.
  Head* GrownArray(uint32_t* buckets) const {
    *buckets = static_cast<uint32_t>(GrownValueMapBucketCount(bucket_count_, UINT32_MAX));
    return static_cast<Head*>(std::calloc(*buckets, sizeof(Head)));
  }

  // Frees the array and takes `fresh` of `buckets` buckets in its place.
  void TakeArray(Head* fresh, uint32_t buckets) {
    std::free(buckets_);
    buckets_ = fresh;
    bucket_count_ = buckets;
  }

  uint32_t count_ = 0;
  int32_t key_columns_ = 1;
  uint32_t bucket_count_ = 0;
  Head* buckets_ = nullptr;
  MapPool pool_;
};

}  // namespace trelun
