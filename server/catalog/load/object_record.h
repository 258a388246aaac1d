#pragma once
// The object record (kind 2) as its first piece's data holds it: a 48-byte
// head, then one 40-byte entry per column, the object's own columns first
// and, for a graph node, its relation part's after them. Read in place from
// the mapped system file through LAYOUT_LOAD.
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)

struct ObjectRecordHead {
  int32_t object_id;
  uint8_t kind;                 // 1, 2, 4 or 5; any other value loads as 0
  uint8_t max_trans;            // 0: the system default
  uint8_t database_no;
  uint8_t reserved_7;
  char name[32];                // NUL padded
  uint32_t attribute;
  uint8_t column_count;
  uint8_t companion_column_count;  // graph nodes only
  uint8_t file_no;
  uint8_t implement_class;      // 0 stands for 2
};

struct ObjectColumnEntry {
  uint8_t column_no;            // 1-based; 0 = empty entry
  uint8_t value_type;
  uint8_t reserved_2;
  uint8_t length;
  uint8_t nullable;
  uint8_t primary_key;
  uint8_t flag6;
  uint8_t scale;
  char name[32];                // NUL padded
};

#pragma pack(pop)

static_assert(sizeof(ObjectRecordHead) == 48);
static_assert(offsetof(ObjectRecordHead, object_id) == 0);
static_assert(offsetof(ObjectRecordHead, kind) == 4);
static_assert(offsetof(ObjectRecordHead, max_trans) == 5);
static_assert(offsetof(ObjectRecordHead, database_no) == 6);
static_assert(offsetof(ObjectRecordHead, reserved_7) == 7);
static_assert(offsetof(ObjectRecordHead, name) == 8);
static_assert(offsetof(ObjectRecordHead, attribute) == 40);
static_assert(offsetof(ObjectRecordHead, column_count) == 44);
static_assert(offsetof(ObjectRecordHead, companion_column_count) == 45);
static_assert(offsetof(ObjectRecordHead, file_no) == 46);
static_assert(offsetof(ObjectRecordHead, implement_class) == 47);

static_assert(sizeof(ObjectColumnEntry) == 40);
static_assert(offsetof(ObjectColumnEntry, column_no) == 0);
static_assert(offsetof(ObjectColumnEntry, value_type) == 1);
static_assert(offsetof(ObjectColumnEntry, reserved_2) == 2);
static_assert(offsetof(ObjectColumnEntry, length) == 3);
static_assert(offsetof(ObjectColumnEntry, nullable) == 4);
static_assert(offsetof(ObjectColumnEntry, primary_key) == 5);
static_assert(offsetof(ObjectColumnEntry, flag6) == 6);
static_assert(offsetof(ObjectColumnEntry, scale) == 7);
static_assert(offsetof(ObjectColumnEntry, name) == 8);

}  // namespace trelun
