#pragma once
// The build side of a hash join: copies of the rows of one table, read
// once before the block runs, their join keys, and a map from key to row.
// A probe walks the rows whose key hashes as the probe key does; the join
// condition then decides each of them, so rows of another key that share
// the hash are rejected there.
//
// Keys of different types meet as SQL compares them: against a number, a
// text key counts by its numeric value (the INT 2 meets '2' and '02');
// texts meet through the one collation (letter case and trailing spaces
// ignored). The map is made at the first probe, in the key class of that
// probe; a build key that cannot be put in that class (a number against
// text keys, a date against numbers) is visited by every probe, and a
// probe of another class visits every row. So no pair that SQL finds equal
// is ever missed.
//
// The copies, the keys and the map's nodes draw on the statement's memory
// budget: a build side past it fails the statement.
#include <cstdint>
#include <vector>

#include "core/maps/hash_map.h"
#include "core/memory/arena_pool.h"
#include "server/sql/exec/single_record_container.h"

namespace trelun {

class HashJoinTable {
 public:
  explicit HashJoinTable(CBlockSource* budget) : rows_(budget), keys_pool_(0x4000, budget) {}

  // Keeps a copy of a build row (its image and texts) with its join key:
  // kOk, or kStatementMemoryLimit / kOutOfMemory.
  [[nodiscard]] int32_t AddRow(const RowSlot& row, uint64_t data_id, const ValueCell& key);
  uint32_t RowCount() const { return rows_.GetRecordCount(); }
  // Kept row `number` (0-based), or null.
  const RowSlot* Row(uint32_t number) const { return rows_.StoredRow(number); }

  // The walk of one probe.
  struct Probe {
    const CHashMap::Entry* entry = nullptr;
    uint64_t hash = 0;
    uint32_t next_row = 0;    // every row: the next to visit
    uint32_t next_loose = 0;  // the build keys outside the map
    bool every_row = false;
  };
  // Starts the walk for `key` (null: a key not computable yet, which
  // visits every row). Makes the map at the first probe: kOk, or a memory
  // code.
  [[nodiscard]] int32_t BeginProbe(const ValueCell* key, Probe& probe);
  // The next row of the probe, or null at its end.
  const RowSlot* NextMatch(Probe& probe) const;

 private:
  enum class KeyClass : uint8_t { kNone, kNumber, kText, kOther };
  static KeyClass ClassOf(ValueType type);
  // The key as the map of class `class_` hashes it, in `hashed`; false
  // when it cannot be put in that class.
  bool InClass(const ValueCell& key, ValueCell& hashed);
  [[nodiscard]] int32_t MakeMap(KeyClass key_class);
  [[nodiscard]] int32_t BudgetCode(int32_t code) const;
  [[nodiscard]] int32_t KeepKey(const ValueCell& key);
  const ValueCell& KeyOf(uint32_t number) const {
    return key_blocks_[number / kKeysPerBlock][number % kKeysPerBlock];
  }

  CSingleRecordContainer rows_;
  CTrelunBufferPoolEx2 keys_pool_;
  // The build keys in row order, in blocks of the key pool.
  static constexpr uint32_t kKeysPerBlock = 512;
  std::vector<ValueCell*> key_blocks_;
  uint32_t key_count_ = 0;
  CHashMap map_;
  KeyClass class_ = KeyClass::kNone;
  ValueType other_type_ = ValueType::None;
  uint32_t* loose_ = nullptr;
  uint32_t loose_count_ = 0;
  CTrelunBufferPool scratch_{0x1000};
};

}  // namespace trelun
