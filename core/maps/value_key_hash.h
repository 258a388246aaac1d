#pragma once
// The one hash of multi-column value keys (hash joins, hash indexes of
// intermediate results, grouping of variable-length data): an accumulator
// that starts at a fixed seed and takes in each column through AddValueHash,
// so equal numbers of INT, BIGINT, DOUBLE and DECIMAL and texts that differ
// only in letter case contribute alike. The maps reduce it to a bucket with
// HashKeyToBucket. A key of n columns is an array of n cells.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

inline constexpr uint64_t kValueKeySeed = 0x98248694664ull;

// Takes one key column into the accumulator: every type from 1 to 240
// (a NULL adds nothing).
void AddValueKeyColumn(const ValueCell& column, uint64_t& accumulator);

// The hash of a key whose columns are taken as they are (`columns` 0 or
// more; `key` may be null for 0).
uint64_t HashValueKey(const ValueCell* key, int32_t columns);

// The hash of a probe key as a map built from keys of the column types
// `types` (type_count of them) sees it: a column whose type differs from the
// map's is hashed in the map's type, numbers, dates and times as their text
// against text keys, text parsed into the number, date or time type against
// such keys. 0 (and false) as soon as a column is NULL. `hash` is not null;
// `key` may be null for 0 columns.
bool HashValueKeyAs(const ValueCell* key, int32_t columns, const uint8_t* types, int32_t type_count,
                    uint64_t* hash);

}  // namespace trelun
