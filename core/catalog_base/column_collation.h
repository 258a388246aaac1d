#pragma once
// How a column's texts compare: by the case-insensitive order of the one
// collation, by their bytes (a binary string type), or by their bytes with
// trailing spaces not counting (a _bin collation).
// Comparisons, sorting, grouping and index keys read it here, so that they
// agree for every column.
#include <cstdint>

#include "core/catalog_base/table_field_info.h"
#include "core/collation/collation.h"

namespace trelun {

// How the column's texts order: by their bytes for BINARY, VARBINARY and
// text of the binary set, by their bytes with trailing spaces not counting
// for a _bin collation, else by the one collation (also for columns of no
// text).
TextOrder ColumnTextOrder(const TableFieldInfo& column);

// How texts of a collation order (63, the binary set's, by their bytes).
TextOrder CollationTextOrder(uint8_t collation);

// The character set of a text column (its default collation's number; 63
// for BINARY, VARBINARY and BLOB); 0 for columns of no text.
uint8_t ColumnCharset(const TableFieldInfo& column);

// Index records say how their text keys are ordered (byte 64 of the
// record). Records written before it was kept hold 0: their keys of the
// latin1_bin, ascii_bin and binary-set columns were ordered without letter
// case, and are read so, to be found again; the other binary collations
// ordered their keys by bytes from the start. Records that hold 1 ordered
// the keys of _bin collations by their bytes with trailing spaces counting;
// from 2 on those keys leave trailing spaces out, as the column compares.
// An older key keeps its order, so that its tree stays sound; comparisons
// in the column's padded order do not read through it, and it takes 'a '
// beside 'a' until it is built again (DROP and ADD of the key, or a copy of
// the table).
inline constexpr uint8_t kKeysInFoldedOrder = 0;
inline constexpr uint8_t kKeysInByteOrder = 1;
inline constexpr uint8_t kKeysInColumnOrder = 2;

// How a key part on the column orders its texts, in an index whose record
// says `key_order`.
TextOrder KeyPartTextOrder(const TableFieldInfo& column, uint8_t key_order);


}  // namespace trelun
