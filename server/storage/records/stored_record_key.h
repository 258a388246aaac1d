#pragma once
// Whether a stored record holds an index key: the key's columns are read
// from the record and compared with the key's values by the comparison
// predicates, the order index keys are kept in. Index code asks it of the
// rows its entries name.
#include <cstdint>

#include "core/values/cell/value_cell.h"
#include "server/storage/records/stored_record_layout.h"

namespace trelun {

struct ObjectInfo;

// An index key: column numbers of the table (from 1) and their values, in
// key order. The caller keeps both arrays alive.
struct RowKey {
  const uint32_t* columns = nullptr;
  const ValueCell* values = nullptr;
  int32_t count = 0;
};

// How a NULL part of a key compares with the record's column.
enum class KeyNulls : uint8_t {
  // NULL matches NULL: an index entry made from a NULL column still names
  // a row whose column is NULL.
  kMatchNull,
  // NULL matches nothing, as MySQL's unique keys treat it: two keys with a
  // NULL part never collide.
  kNeverCollide,
};

// True when a part of the key is NULL (or carries no value).
bool KeyHasNull(const RowKey& key);

// kOk with *holds; kNullArgument for a key whose arrays are missing; the
// column reader's code for a record that cannot be read (*holds false).
[[nodiscard]] int32_t RecordHoldsKey(const ObjectInfo& table, RecordView record, const RowKey& key, KeyNulls nulls,
                                     bool* holds);

}  // namespace trelun
