#pragma once
// Equality of key columns in the value-key maps (hash indexes of
// intermediate results, variable-length data maps). It agrees with the key
// hash: columns that are equal always make the same contribution to it.
//  - NULL equals NULL only.
//  - INT, BIGINT, DOUBLE and DECIMAL are one family: equal numbers are equal
//    whatever their types (5 = 5.0 = 5.000).
//  - Texts compare in the system's collation; letter case counts when the
//    case-sensitivity parameter is set or either text is of a binary
//    collation. Two absent texts are equal, one absent text is not.
//  - DATETIME, DATE and TIME equal values of their own type; BLOB, JSON and
//    hexadecimal literals equal the same bytes of their own type.
//  - Keys of different families are different keys (the text '5' is not the
//    number 5).
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

bool ValueKeyColumnEqual(const ValueCell& probe, const ValueCell& stored);

// Every one of `columns` columns equal (`columns` 0 or more); true for 0
// columns, where the keys may be null.
bool ValueKeysEqual(const ValueCell* probe, const ValueCell* stored, int32_t columns);

}  // namespace trelun
