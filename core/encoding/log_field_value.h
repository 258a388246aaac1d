#pragma once
// One column value as redo-log and row-change records hold it:
//
//   byte 0   column number, 1-based; 254 = the object's extra JSON column
//   then, by the column's type:
//     INT 4 bytes; BIGINT, DOUBLE, DATETIME 8; TIME, DATE 4;
//     TINYINT 1 signed byte; SMALLINT and ENUM 2 signed bytes;
//     CHAR, VARCHAR, CLOB, BLOB: a length byte L (0 = NULL; 255 = a 32-bit
//       length follows), then the bytes;
//     JSON: 4 reserved bytes, a signed 32-bit offset of the text counted from
//       the byte after the column number, a signed 32-bit length (<= 0: NULL);
//     DECIMAL: the packed form;
//     SET: the bit mask in 1, 2, 4 or 8 bytes by the column's member count;
//     any other type: nothing (NULL).
#include <cstddef>
#include <cstdint>

#include "core/catalog_base/field_info.h"
#include "core/catalog_base/table_field_info.h"
#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

inline constexpr uint8_t kExtraJsonColumn = 254;

// The columns of a catalogue object as the decoder needs them (taken from
// the object's descriptor: its column count, `FieldInfo` array and, for
// tables, its `TableFieldInfo` array; entry k describes column k + 1).
struct ObjectColumns {
  uint8_t columnCount = 0;
  const FieldInfo* fields = nullptr;
  const TableFieldInfo* definitions = nullptr;  // null for objects without a schema
};

// Where the decoded value belongs and how many bytes it took.
struct DecodedFieldValue {
  uint8_t column = 0;  // the column count for the extra JSON column
  uint32_t size = 0;   // bytes of the encoded value, the column byte included
};

// Decodes the value at `encoded` (size bytes available) into the cell. Text
// and BLOB cells refer to the encoded bytes; a JSON text is copied, with a
// NUL after it, into memory from the arena, and the cell is a VARCHAR whose
// length counts that NUL. Returns kOk; kOutOfMemory when the arena has no
// memory; kNullArgument for a SET column without its definition; kInvalidData
// for a SET of more than 64 members or a value that runs past the bytes
// available; kInvalidFieldNumber for a column number outside the object or a
// SET value in a column that is not SET. On failure the cell is left as the
// last setter left it.
[[nodiscard]] int32_t DecodeLogFieldValue(CTrelunBufferPool& arena, const ObjectColumns& object,
                                          const unsigned char* encoded, size_t size, ValueCell& cell,
                                          DecodedFieldValue* decoded = nullptr);

}  // namespace trelun
