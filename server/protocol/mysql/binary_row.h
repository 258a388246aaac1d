#pragma once
// One row of a binary-protocol result set (the rows of COM_STMT_EXECUTE):
// the 0x00 header, the NULL bitmap whose first bit is bit 2 of its first
// byte, then each column that is not NULL in the form of the type its
// column definition announced: TINY 1, SHORT 2, LONG 4, LONGLONG 8 bytes,
// DOUBLE an 8-byte double, DATE 4 bytes, DATETIME 7 bytes (11 with
// microseconds), TIME 8 bytes, anything else the length-encoded text the
// text protocol sends. A value of another type than its column's is
// converted to the column's type, so a DOUBLE column holding the INT 3
// sends the double 3.0.
#include <cstddef>
#include <cstdint>

#include "core/values/cell/value_cell.h"
#include "server/protocol/mysql/protocol_bson.h"

namespace trelun::mysql {

// Bytes of the NULL bitmap of a row of `columns` columns.
inline constexpr size_t BinaryNullBitmapBytes(size_t columns) { return (columns + 7 + 2) / 8; }

// Whether the text protocol would send the value as NULL.
bool SentAsNull(const ValueCell& cell);

// Appends the row's payload to the open packet of `writer`: `count`
// columns, column i reading row[cells[i]] and announced as wire_types[i].
// kOk or the writer's failure.
[[nodiscard]] int32_t WriteBinaryRow(CProtocolBson& writer, const uint8_t* wire_types, const ValueCell* row,
                                     const uint32_t* cells, size_t count);

}  // namespace trelun::mysql
