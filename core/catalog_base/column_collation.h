#pragma once
// How a column's texts compare: by the case-insensitive order of the one
// collation, or byte for byte (a binary collation, a binary string type).
// Comparisons, sorting, grouping and index keys read it here, so that they
// agree for every column.
#include <cstdint>

#include "core/catalog_base/table_field_info.h"

namespace trelun {

// Whether the column's texts compare byte for byte: CHAR, VARCHAR and the
// TEXT types of a _bin collation, BINARY, VARBINARY and text of the binary
// set. False for columns of no text.
bool ColumnComparesBytes(const TableFieldInfo& column);

// The character set of a text column (its default collation's number; 63
// for BINARY, VARBINARY and BLOB); 0 for columns of no text.
uint8_t ColumnCharset(const TableFieldInfo& column);

// Index records say how their text keys are ordered (byte 64 of the
// record). Records written before it was kept hold 0: their keys of the
// latin1_bin, ascii_bin and binary-set columns were ordered without letter
// case, and are read so, to be found again; the other binary collations
// ordered their keys by bytes from the start.
inline constexpr uint8_t kKeysInFoldedOrder = 0;
inline constexpr uint8_t kKeysInColumnOrder = 1;

// Whether a key part on the column orders its texts byte for byte, in an
// index whose record says `key_order`.
bool KeyPartComparesBytes(const TableFieldInfo& column, uint8_t key_order);

}  // namespace trelun
