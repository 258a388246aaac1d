#pragma once
// A column of CREATE TABLE as the table record stores it: the 72-byte
// column entry and, after the entries, its extra data (a 40-byte directory
// and the DEFAULT text and expression, the ON UPDATE text and expression,
// the generated expression or the ENUM/SET members, the comment). One
// encoder both measures and writes, so the room reserved for a record is
// exactly what is written into it.
#include <cstdint>

#include "core/document/base_bson.h"
#include "core/session/ddl_records.h"
#include "server/catalog/load/table_record.h"

namespace trelun {

// The entry of column `definition` (number and position from it, extra
// offset 0); the value type derived from the MySQL type.
TableColumnEntry MakeColumnEntry(const ColumnDefinition& definition);

// The extra data of `definition`, placed at body offset `offset`: with
// `body` null only measured, else written at body + offset and the entry's
// extra offset and generated flag set. *size is 0 when the column has
// none. kOk; kNullArgument when a handle of the definition does not
// resolve or a length is negative.
[[nodiscard]] int32_t EncodeColumnExtra(const CBaseBson& arena, const ColumnDefinition& definition, uint8_t* body,
                                        int32_t offset, TableColumnEntry* entry, int32_t* size);

// The value type a key part of this column has.
uint8_t ColumnValueType(const ColumnDefinition& definition);

}  // namespace trelun
