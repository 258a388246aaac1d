/*
 * Copies a CREATE TABLE definition out of the statement arena into vectors and writes the ids
 * assigned later back into the arena's records. ReadTableDefinition starts at the table record and
 * follows its chains of columns, keys, checks and foreign keys, with each access going through
 * ArenaBytes. It keeps the handles of the table, keys and checks, and the WriteBack functions rely
 * on these, so they may run only after a successful read and while the arena still exists.
 */
#include "server/catalog/schema/table_definition.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"

namespace trelun {
namespace {

// A chain holds no more records than the arena has room for.
// Each record type links to the next through its `next` field.
template <typename R>
int32_t ReadChain(const CBaseBson& arena, uint32_t first, std::vector<uint32_t>* handles, std::vector<R>* records) {
  // This bound is what ends a chain that loops: an arena of 1000 bytes and records of 100 give 11,
  // and a 12th record is refused.
  const uint64_t most = arena.Length() / sizeof(R) + 1;
  try {
    uint32_t h = first;
    while (h != 0) {
      if (records->size() >= most) return kNullArgument;
      const uint8_t* place = ArenaBytes(arena, h, sizeof(R));
      if (place == nullptr) return kNullArgument;
      handles->push_back(h);
      records->push_back(LoadRecord<R>(place));
      std::memcpy(&h, place + offsetof(R, next), sizeof h);
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kOk;
}

// Reads `count` records lying side by side, not chained. A bad_alloc from push_back is left to the
// caller, which catches it.
template <typename R>
bool ReadEntries(const CBaseBson& arena, uint32_t first, uint32_t count, std::vector<R>* out) {
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* place = ArenaBytes(arena, first + k * static_cast<uint32_t>(sizeof(R)), sizeof(R));
    if (place == nullptr) return false;
    out->push_back(LoadRecord<R>(place));
  }
  return true;
}

int32_t ReadForeignKeys(const CBaseBson& arena, uint32_t first, std::vector<ForeignKeyDefinition>* out) {
  std::vector<uint32_t> handles;
  std::vector<ForeignKeyRecord> keys;
  if (int32_t rc = ReadChain(arena, first, &handles, &keys); rc != kOk) return rc;
  try {
    for (size_t k = 0; k < keys.size(); ++k) {
      ForeignKeyDefinition d;
      d.key = keys[k];
      const uint8_t* table = ArenaBytes(arena, d.key.referenced_table, sizeof d.table);
      // The counts are checked before ReadEntries uses them. A key needs at least one column of
      // its own, while the referenced list below may be empty.
      if (d.key.column_count == 0 || d.key.column_count > kMaxKeyColumns || table == nullptr) return kNullArgument;
      d.table = LoadRecord<ReferencedTableRecord>(table);
      if (d.table.column_count > kMaxKeyColumns ||
          !ReadEntries(arena, ForeignKeyColumnAt(handles[k], 0), d.key.column_count, &d.columns) ||
          !ReadEntries(arena, ReferencedColumnAt(d.key.referenced_table, 0), d.table.column_count, &d.referenced)) {
        return kNullArgument;
      }
      out->push_back(std::move(d));
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kOk;
}

}  // namespace

const uint8_t* ArenaBytes(const CBaseBson& arena, uint32_t handle, int64_t n) {
  // A length of 0 gives a non-null pointer even for handle 0, so that null keeps meaning a range
  // outside the arena.
  if (n < 0) return nullptr;
  if (n == 0) return reinterpret_cast<const uint8_t*>("");
  // Added in 64 bits, so a handle near the 32-bit limit cannot wrap around to a small sum and
  // pass.
  if (handle == 0 || static_cast<uint64_t>(handle) + static_cast<uint64_t>(n) > arena.Length()) return nullptr;
  return arena.ConvertOffset2Addr(handle);
}

int32_t ReadTableDefinition(CBaseBson& arena, uint32_t table, TableDefinition* out) {
  out->arena = &arena;
  out->table_handle = table;
  const uint8_t* place = ArenaBytes(arena, table, sizeof(CreateTableRecord));
  if (place == nullptr) return kNullArgument;
  out->table = LoadRecord<CreateTableRecord>(place);
  std::vector<uint32_t> column_handles;
  // The column handles are dropped after the read, since no column is written back.
  int32_t rc = ReadChain(arena, out->table.first_column, &column_handles, &out->columns);
  if (rc == kOk) rc = ReadChain(arena, out->table.first_key, &out->key_handles, &out->keys);
  if (rc == kOk) {
    rc = ReadChain(arena, out->table.first_check, &out->check_handles, &out->checks);
  }
  if (rc == kOk) rc = ReadForeignKeys(arena, out->table.first_foreign_key, &out->foreign_keys);
  if (rc != kOk) return rc;
  // The parser pushes each key in front of the ones before it.
  std::reverse(out->key_handles.begin(), out->key_handles.end());
  // Handles and records are reversed together, because WriteBackKey uses index k of the declared
  // order in key_handles.
  std::reverse(out->keys.begin(), out->keys.end());
  return kOk;
}

// Reads the id from where WriteBackTable and WriteBackKey put it: after the 8-byte DataID, in
// bytes 8 to 11.
int32_t DefinedId(const uint8_t (&head)[12]) {
  int32_t id = 0;
  std::memcpy(&id, head + 8, sizeof id);
  return id;
}

// Changes the arena's record only; the copy in definition.table keeps its old head.
void WriteBackTable(const TableDefinition& definition, uint64_t data_id, int32_t object_id) {
  uint8_t* place = definition.arena->ConvertOffset2Addr(definition.table_handle);
  std::memcpy(place, &data_id, sizeof data_id);
  std::memcpy(place + 8, &object_id, sizeof object_id);
}

void WriteBackKey(const TableDefinition& definition, size_t k, uint64_t data_id, int32_t key_id, uint8_t slot) {
  uint8_t* place = definition.arena->ConvertOffset2Addr(definition.key_handles[k]);
  std::memcpy(place, &data_id, sizeof data_id);
  std::memcpy(place + 8, &key_id, sizeof key_id);
  place[offsetof(ObjectKeyRecord, reserved81)] = slot;
}

// A check's id sits at the very start of its record, with no DataID before it.
void WriteBackCheck(const TableDefinition& definition, size_t k, int32_t check_id) {
  uint8_t* place = definition.arena->ConvertOffset2Addr(definition.check_handles[k]);
  std::memcpy(place, &check_id, sizeof check_id);
}

}  // namespace trelun
