#pragma once
// A column operand as the binder leaves it for execution: the operand
// record of the parser (statement_records.h) with the binder's fields in
// the bytes the parser keeps free. One struct names them, so no offset is
// written twice.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/encoding/log_field_value.h"
#include "core/session/statement_records.h"

namespace trelun {

// Pseudo-columns and the whole row (254, the extra JSON column, is
// kExtraJsonColumn).
inline constexpr uint8_t kWholeRowColumn = 0;
inline constexpr uint8_t kRowTimestampColumn = 252;
inline constexpr uint8_t kRowNumberColumn = 253;
inline constexpr uint8_t kRowIdColumn = 255;

// Preloaded-value offsets: none, or withdrawn by the condition checker
// (the table has no row at this point of the join).
inline constexpr uint32_t kNotPreloaded = 0;
inline constexpr uint32_t kPreloadWithdrawn = 0xFFFFFFFFu;

// JSON path forms of a reference: the offset of a parsed path record
// follows the record head.
inline constexpr uint8_t kPathRecordFollows = 1;
// column->'path' and column->>'path': the path's text follows the column's
// name and its NUL.
inline constexpr uint8_t kPathArrowForm = 11;
inline constexpr uint8_t kPathUnquoteArrowForm = 12;

// Object kind of a reference to the companion part of an object.
inline constexpr uint8_t kCompanionObjectKind = 3;

struct ColumnReference {
  uint8_t type;            // 0  as OperandRecord
  uint8_t kind;            // 1  OperandKind::kColumn
  uint8_t all_columns;     // 2
  uint8_t query_level;     // 3  level of the query block the column belongs to
  uint8_t column;          // 4  column number, or a pseudo-column
  uint8_t table_number;    // 5  1-based; 0 not bound to a table
  uint8_t object_kind;     // 6
  uint8_t path_form;       // 7  JSON path form
  int32_t object_id;       // 8
  uint32_t preloaded;      // 12 offset in the check space, kNotPreloaded or kPreloadWithdrawn
  uint8_t string_literal;  // 16
  uint8_t collation;       // 17 kCollationBinary or kCollationPaddedBinary: how its texts compare
  uint8_t grouped_cell;    // 18 1-based cell of a grouped row that holds it, 0 none
  uint8_t introducer;      // 19
  int32_t length;          // 20 name bytes that follow
};
static_assert(sizeof(ColumnReference) == sizeof(OperandRecord));
static_assert(offsetof(ColumnReference, column) == offsetof(OperandRecord, column_number));
static_assert(offsetof(ColumnReference, table_number) == offsetof(OperandRecord, table_number));
static_assert(offsetof(ColumnReference, path_form) == offsetof(OperandRecord, path_form));
static_assert(offsetof(ColumnReference, object_id) == offsetof(OperandRecord, reserved8));
static_assert(offsetof(ColumnReference, preloaded) == offsetof(OperandRecord, reserved8) + 4);
static_assert(offsetof(ColumnReference, collation) == offsetof(OperandRecord, reserved17));
static_assert(offsetof(ColumnReference, length) == offsetof(OperandRecord, length));
static_assert(offsetof(ColumnReference, grouped_cell) == offsetof(OperandRecord, reserved17) + 1);

inline bool IsColumnReference(const uint8_t* record) {
  return record[offsetof(OperandRecord, kind)] == static_cast<uint8_t>(OperandKind::kColumn);
}

// The preloaded-value offset is rewritten per row by the checker.
inline void StorePreloadedOffset(uint8_t* record, uint32_t offset) {
  std::memcpy(record + offsetof(ColumnReference, preloaded), &offset, sizeof offset);
}

}  // namespace trelun
