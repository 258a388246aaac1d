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
// Init, HashKey and the counts are those of ValueKeyTable.
#include <cstdint>

#include "core/common/dcheck.h"
#include "core/maps/value_key_table.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

struct HashIndexEntry {
  uint64_t hash;
  int32_t number;
  int32_t reserved;
  ValueCell* key;      // the copy, right behind the entry
  ValueCell* payload;  // payload cells, or null
  HashIndexEntry* next;
};
static_assert(sizeof(HashIndexEntry) == 40);

struct HashIndexSlot {
  HashIndexEntry* head;   // chain of bucket i
  HashIndexEntry* entry;  // entry number i
};
static_assert(sizeof(HashIndexSlot) == 16);

class CHashIndex final : public ValueKeyTable<HashIndexSlot> {
 public:
  using Entry = HashIndexEntry;
  using Slot = HashIndexSlot;

  CHashIndex() = default;

  // Zeroed payload cells given to each entry added from now on (0 for none).
  void SetPayloadCells(int32_t cells) {
    TRELUN_DCHECK(cells >= 0);
    payload_cells_ = cells;
  }

  // The entry of an equal key (*found 1) or a new entry (*found 0), with its
  // number and payload. kOk; kOutOfMemory without memory (nothing added,
  // *found 0, *payload null); kNullArgument for a null argument (the key
  // may be null for 0 key columns); kNotInitialised before Init.
  [[nodiscard]] int32_t FindOrAdd(const ValueCell* key, int32_t* number, int32_t* found, ValueCell** payload);

  // Entry number i (below Count()), null otherwise.
  const Entry* EntryAt(uint32_t number) const { return number < count_ ? buckets_[number].entry : nullptr; }

  // For tests and debug builds: true when every entry sits in the bucket
  // its hash selects and its hash is its key's, no chain runs in a circle,
  // the chains hold Count() entries and slot i holds entry number i.
  [[nodiscard]] bool CheckInvariants() const;

 private:
  const Entry* Find(const ValueCell* key, uint64_t hash, uint32_t bucket) const;
  bool Grow();
  Entry* NewEntry(const ValueCell* key, uint64_t hash);

  int32_t payload_cells_ = 0;
};

}  // namespace trelun
