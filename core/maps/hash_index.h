#pragma once
// A hash index of intermediate results for one statement: keys of value
// cells, each distinct key numbered from 0 in order of addition, with an
// optional row of payload cells per entry (grouping, DISTINCT). Keys are
// copied into the pool, texts included, so the caller may reuse its row.
// Equal keys are found across INT, BIGINT, DOUBLE and DECIMAL, and texts
// compare in the system's collation with letter case as the
// case-sensitivity parameter says (see ValueKeyColumnEqual).
//
// Slot i of the slot array is at once the head of bucket i and the place of
// entry number i, so the array always has more slots than entries; it
// starts at 256 and grows (x16, x4, x2) before an addition would fill it.
#include <cstdint>

#include "core/maps/map_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

class CHashIndex {
 public:
  struct Entry {
    uint64_t hash;
    int32_t number;
    int32_t reserved;
    ValueCell* key;      // the copy, right behind the entry
    ValueCell* payload;  // payload cells, or null
    Entry* next;
  };
  static_assert(sizeof(Entry) == 40);
  struct Slot {
    Entry* head;   // chain of bucket i
    Entry* entry;  // entry number i
  };
  static_assert(sizeof(Slot) == 16);

  static constexpr uint32_t kFirstBuckets = 256;
  static constexpr uint32_t kLargestGrowingBuckets = 0x40000000;

  CHashIndex() = default;
  ~CHashIndex();
  CHashIndex(const CHashIndex&) = delete;
  CHashIndex& operator=(const CHashIndex&) = delete;

  // Starts empty with 256 slots for keys of `key_columns` cells (0 or more);
  // the pool as in CHashMap::Init. 3 without memory, 25 for a negative
  // column count.
  int32_t Init(int32_t key_columns, CTrelunBufferPool* pool);
  // Zeroed payload cells given to each entry added from now on (0 for none).
  void SetPayloadCells(int32_t cells) { payload_cells_ = cells; }

  // The bucket of a key: the shared key hash over every column.
  uint32_t HashKey(const ValueCell* key) const;

  // The entry of an equal key (*found 1) or a new entry (*found 0), with its
  // number and payload. 0; 3 without memory (nothing added, *found 0,
  // *payload null); 4 for a null argument; 78 before Init.
  int32_t FindOrAdd(const ValueCell* key, int32_t* number, int32_t* found, ValueCell** payload);

  // Entry number i (below Count()), null otherwise.
  const Entry* EntryAt(uint32_t number) const { return number < count_ ? slots_[number].entry : nullptr; }

  uint32_t Count() const { return count_; }
  uint32_t BucketCount() const { return bucket_count_; }
  int32_t KeyColumns() const { return key_columns_; }

 private:
  const Entry* Find(const ValueCell* key, uint64_t hash, uint32_t bucket) const;
  bool Grow();
  Entry* NewEntry(const ValueCell* key, uint64_t hash);

  uint32_t count_ = 0;
  int32_t key_columns_ = 1;
  int32_t payload_cells_ = 0;
  uint32_t bucket_count_ = 0;
  Slot* slots_ = nullptr;
  MapPool pool_;
};

}  // namespace trelun
