#pragma once
// A map from multi-column value keys to records for one statement, used to
// group variable-length data. Keys and records are borrowed: a node points at
// the caller's key cells, which must outlive it. Keys compare as in the hash
// index (see ValueKeyColumnEqual). Starts at 256 buckets and grows (x16, x4,
// x2) when it holds as many entries as buckets.
#include <cstdint>

#include "core/maps/map_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

class CVardataMap {
 public:
  struct Node {
    const ValueCell* key;
    void* record;
    Node* next;
  };
  static_assert(sizeof(Node) == 24);

  static constexpr uint32_t kFirstBuckets = 256;
  static constexpr uint32_t kLargestGrowingBuckets = 0x40000000;

  CVardataMap() = default;
  ~CVardataMap();
  CVardataMap(const CVardataMap&) = delete;
  CVardataMap& operator=(const CVardataMap&) = delete;

  // Starts empty with 256 buckets for keys of `key_columns` cells; nodes come
  // from `pool` when given, else from a pool the map creates. 3 without
  // memory, 25 for a negative column count.
  int32_t Init(int32_t key_columns, CTrelunBufferPool* pool = nullptr);

  // The bucket of a key: the shared key hash over every column.
  uint32_t HashKey(const ValueCell* key) const;

  // When an equal key is held, its node takes `key` and `record` and
  // *previous receives the record it held; else the pair is added and
  // *previous is null. 0; 3 without memory (nothing added); 4 for a null
  // argument; 78 before Init.
  int32_t Replace(const ValueCell* key, void* record, void** previous);

  uint32_t Count() const { return count_; }
  uint32_t BucketCount() const { return bucket_count_; }

 private:
  uint32_t BucketOf(const ValueCell* key, uint32_t buckets) const;
  bool Grow();

  uint32_t count_ = 0;
  int32_t key_columns_ = 1;
  uint32_t bucket_count_ = 0;
  Node** buckets_ = nullptr;
  MapPool pool_;
};

}  // namespace trelun
