#pragma once
// The record a FOREIGN KEY element of CREATE TABLE leaves in the statement
// document, chained from CreateTableRecord::first_foreign_key: its columns,
// each with the number and definition it has in the new table. Part of the
// document's wire format: packed, every offset fixed.
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)

struct ForeignKeyRecord {
  uint8_t column_count;        // ForeignKeyColumn entries that follow
  uint8_t reserved1[3];
  char constraint_name[64];
  uint8_t reserved68[12];
  char index_name[64];         // written after FOREIGN KEY; empty when none
  uint32_t referenced_table;   // the referenced table's record
  uint32_t next;               // next ForeignKeyRecord of the body, 0 last
};
static_assert(sizeof(ForeignKeyRecord) == 152);
static_assert(offsetof(ForeignKeyRecord, constraint_name) == 4);
static_assert(offsetof(ForeignKeyRecord, reserved68) == 68);
static_assert(offsetof(ForeignKeyRecord, index_name) == 80);
static_assert(offsetof(ForeignKeyRecord, referenced_table) == 144);
static_assert(offsetof(ForeignKeyRecord, next) == 148);

struct ForeignKeyColumn {
  uint8_t number;              // 1-based column of the new table
  uint32_t definition;         // its ColumnDefinition, 0 when not in this statement
  char name[32];
};
static_assert(sizeof(ForeignKeyColumn) == 37);
static_assert(offsetof(ForeignKeyColumn, definition) == 1);
static_assert(offsetof(ForeignKeyColumn, name) == 5);

#pragma pack(pop)

}  // namespace trelun
