#pragma once
// The records INSERT and REPLACE leave in the statement document: one
// InsertRecord per row (contiguous when a VALUES list has several rows),
// the cells that carry each value to its column, and the list through
// which a REPLACE reaches its records. They are part of the document's
// wire format (parser, binder, executor): packed, every offset fixed.
// Bytes marked reserved stay zero at parse time; the binder fills some.
#include <cstddef>
#include <cstdint>

namespace trelun {

// InsertRecord::modifiers.
inline constexpr uint8_t kInsertIgnore = 1;
inline constexpr uint8_t kInsertDelayed = 2;
inline constexpr uint8_t kInsertLowPriority = 4;
inline constexpr uint8_t kInsertHighPriority = 8;

// InsertValueCell::column_number of the table's extra JSON column ("$").
inline constexpr uint8_t kJsonDocumentColumn = 254;
// InsertValueCell::expression_class of a value that is a query block.
inline constexpr uint8_t kQueryBlockValueClass = 7;

#pragma pack(push, 1)

struct InsertRecord {
  uint32_t reserved0;
  uint32_t target;             // TableRef of the target table
  uint8_t reserved8[52];       // binder's
  uint32_t cell_count;
  uint32_t first_cell;         // InsertValueCell, chained through next
  uint32_t first_duplicate_update;  // ON DUPLICATE KEY UPDATE: InsertValueCell chain, 0 none
  uint8_t positional;          // 1: no column list, values go by position
  uint8_t query_source;        // 1: the values come from a query
  uint8_t modifiers;           // kInsert* flags of an INSERT; 0 for REPLACE
  uint8_t reserved75;
  uint32_t source_block;       // QueryBlock of INSERT ... SELECT
  uint32_t start_condition;    // graph relation insert: start node's BlockClauses
  uint32_t end_condition;      // graph relation insert: end node's BlockClauses
  uint8_t reserved88[8];
};
static_assert(sizeof(InsertRecord) == 96);
static_assert(offsetof(InsertRecord, target) == 4);
static_assert(offsetof(InsertRecord, reserved8) == 8);
static_assert(offsetof(InsertRecord, cell_count) == 60);
static_assert(offsetof(InsertRecord, first_cell) == 64);
static_assert(offsetof(InsertRecord, first_duplicate_update) == 68);
static_assert(offsetof(InsertRecord, positional) == 72);
static_assert(offsetof(InsertRecord, query_source) == 73);
static_assert(offsetof(InsertRecord, modifiers) == 74);
static_assert(offsetof(InsertRecord, reserved75) == 75);
static_assert(offsetof(InsertRecord, source_block) == 76);
static_assert(offsetof(InsertRecord, start_condition) == 80);
static_assert(offsetof(InsertRecord, end_condition) == 84);
static_assert(offsetof(InsertRecord, reserved88) == 88);

// One value bound for one column of one row.
struct InsertValueCell {
  uint8_t expression_class;    // class of the value's root, kQueryBlockValueClass for a query
  uint8_t column_number;       // kJsonDocumentColumn, else 0 (found by name or position later)
  uint8_t reserved2;
  uint8_t name_size;           // column token length + 1, low 8 bits; 0 without a name
  uint8_t reserved4[8];
  uint32_t name;               // the column name, NUL-terminated; 0 none
  uint32_t reserved16;
  uint32_t value;              // root ExprNode, or the source QueryBlock
  uint32_t next;               // next cell of the row, 0 last
};
static_assert(sizeof(InsertValueCell) == 28);
static_assert(offsetof(InsertValueCell, column_number) == 1);
static_assert(offsetof(InsertValueCell, reserved2) == 2);
static_assert(offsetof(InsertValueCell, name_size) == 3);
static_assert(offsetof(InsertValueCell, reserved4) == 4);
static_assert(offsetof(InsertValueCell, name) == 12);
static_assert(offsetof(InsertValueCell, reserved16) == 16);
static_assert(offsetof(InsertValueCell, value) == 20);
static_assert(offsetof(InsertValueCell, next) == 24);

// The records of a REPLACE (the head's first record).
struct ReplaceRecordList {
  uint32_t first_record;       // InsertRecord; the others follow it
  uint32_t record_count;
  uint8_t reserved8[8];
};
static_assert(sizeof(ReplaceRecordList) == 16);
static_assert(offsetof(ReplaceRecordList, first_record) == 0);
static_assert(offsetof(ReplaceRecordList, record_count) == 4);
static_assert(offsetof(ReplaceRecordList, reserved8) == 8);

#pragma pack(pop)

}  // namespace trelun
