#pragma once
// The records a FOREIGN KEY element leaves in the statement document: the
// key (chained from CreateTableRecord::first_foreign_key in CREATE TABLE)
// with its columns, each with the number and definition it has in its own
// table, and the table it references with that table's columns. Part of
// the document's wire format: packed, every offset fixed.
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

// The table a foreign key references, followed by `column_count`
// ReferencedColumn entries; none when REFERENCES names no columns (the
// referenced table's columns, all of them, are then meant).
struct ReferencedTableRecord {
  uint8_t column_count;
  uint8_t database_number;     // the referenced table's database; 0 until known
  uint8_t delete_action;       // ReferenceAction of ON DELETE
  uint8_t update_action;       // ReferenceAction of ON UPDATE
  uint8_t reserved4[4];
  char database_name[64];      // as written; empty when the reference names none
  char table_name[64];
  int32_t object_id;           // the referenced table; 0 until found
};
static_assert(sizeof(ReferencedTableRecord) == 140);
static_assert(offsetof(ReferencedTableRecord, delete_action) == 2);
static_assert(offsetof(ReferencedTableRecord, update_action) == 3);
static_assert(offsetof(ReferencedTableRecord, database_name) == 8);
static_assert(offsetof(ReferencedTableRecord, table_name) == 72);
static_assert(offsetof(ReferencedTableRecord, object_id) == 136);

struct ReferencedColumn {
  uint8_t number;              // column of the referenced table; 0 until found
  uint8_t reserved1[4];
  char name[32];
};
static_assert(sizeof(ReferencedColumn) == 37);
static_assert(offsetof(ReferencedColumn, name) == 5);

#pragma pack(pop)

// What a change of a referenced row does to the rows that reference it.
inline constexpr uint8_t kReferenceRestrict = 0;  // also when no action is written
inline constexpr uint8_t kReferenceCascade = 1;
inline constexpr uint8_t kReferenceSetNull = 2;
inline constexpr uint8_t kReferenceNoAction = 3;

// A key's columns and a referenced table's columns lie behind their records.
inline constexpr uint32_t ForeignKeyColumnAt(uint32_t record, uint32_t k) {
  return record + static_cast<uint32_t>(sizeof(ForeignKeyRecord) + k * sizeof(ForeignKeyColumn));
}
inline constexpr uint32_t ReferencedColumnAt(uint32_t record, uint32_t k) {
  return record + static_cast<uint32_t>(sizeof(ReferencedTableRecord) + k * sizeof(ReferencedColumn));
}

}  // namespace trelun
