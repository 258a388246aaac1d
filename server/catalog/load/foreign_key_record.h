#pragma once
// The foreign-key record (kind 12): 424 fixed bytes, no variable data.
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)

struct StoredForeignKeyRecord {
  uint32_t record_number;
  uint32_t foreign_key_id;
  char name[64];                      // NUL padded
  char referenced_table[64];          // NUL padded
  char referenced_columns[8][32];     // NUL padded
  uint8_t deleted;                    // 1 once the key is dropped
  uint8_t referenced_database_no;     // the owner's when REFERENCES names none
  uint8_t column_count;               // 1 to 8
  uint8_t delete_action;              // ReferenceAction
  uint8_t update_action;
  uint8_t reserved_397[3];
  int32_t object_id;                  // the referencing table (the owner)
  int32_t referenced_object_id;       // 0 while the referenced table does not exist
  uint8_t columns[8];                 // 1-based, in the owner
  uint8_t referenced_column_numbers[8];  // 1-based; 0 while unresolved
};

#pragma pack(pop)

static_assert(sizeof(StoredForeignKeyRecord) == 424);
static_assert(offsetof(StoredForeignKeyRecord, foreign_key_id) == 4);
static_assert(offsetof(StoredForeignKeyRecord, name) == 8);
static_assert(offsetof(StoredForeignKeyRecord, referenced_table) == 72);
static_assert(offsetof(StoredForeignKeyRecord, referenced_columns) == 136);
static_assert(offsetof(StoredForeignKeyRecord, deleted) == 392);
static_assert(offsetof(StoredForeignKeyRecord, referenced_database_no) == 393);
static_assert(offsetof(StoredForeignKeyRecord, column_count) == 394);
static_assert(offsetof(StoredForeignKeyRecord, delete_action) == 395);
static_assert(offsetof(StoredForeignKeyRecord, update_action) == 396);
static_assert(offsetof(StoredForeignKeyRecord, object_id) == 400);
static_assert(offsetof(StoredForeignKeyRecord, referenced_object_id) == 404);
static_assert(offsetof(StoredForeignKeyRecord, columns) == 408);
static_assert(offsetof(StoredForeignKeyRecord, referenced_column_numbers) == 416);

}  // namespace trelun
