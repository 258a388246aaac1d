#pragma once
// The index record (kind 3): a fixed 72-byte record, and in the block's
// variable area its optional extension (a long name, or a head with key
// lengths, long name, separator list and JSON key path) and key path list.
#include <cstddef>
#include <cstdint>

namespace trelun {

inline constexpr int kIndexRecordKeyColumns = 8;

// Byte 14 of the record.
inline constexpr uint8_t kIndexLongNameOnly = 1;
inline constexpr uint8_t kIndexFullExtension = 2;
// Byte 12: the index belongs to the relation part of the named object.
inline constexpr uint8_t kIndexOnCompanion = 3;

#pragma pack(push, 1)

struct IndexRecord {
  uint32_t record_number;
  int32_t index_id;
  int32_t object_id;
  uint8_t owner_kind;           // 3: the owner's relation part
  uint8_t database_no;
  uint8_t extension_layout;     // 1 long name, 2 full extension, other none
  uint8_t state;
  char name[32];                // NUL padded
  int32_t attribute;
  uint8_t index_type;
  uint8_t file_no;
  uint8_t deleted;
  uint8_t index_kind;           // 0 plain, 1 primary key, 2 unique
  uint8_t key_columns[kIndexRecordKeyColumns];  // 1-based; 0 ends; 254 the JSON column
  uint8_t key_order;            // how text keys are ordered (core/catalog_base/column_collation.h)
  uint8_t reserved_65[3];
  int32_t extension;            // block offset of the extension or key path list; 0 none
};

// Offsets in it count from its own start.
struct IndexExtensionHead {
  int16_t key_path;             // 0: none
  uint8_t long_name;            // 0: none (20 when present)
  uint8_t separators;           // 0: none
  uint16_t key_lengths[kIndexRecordKeyColumns];  // non-zero replaces the column's
};

struct KeyPathListHead {
  uint8_t step_count;
  uint8_t reserved_1[3];
};

struct KeyPathStepEntry {
  uint8_t name_length;
  uint8_t flag;
  uint16_t array_index;         // 0 none, 0x7FFF any element
  uint32_t name;                // from the list (full extension) or the block start
};

#pragma pack(pop)

inline constexpr int32_t kIndexLongNameSize = 64;

// The value type of a key part on a JSON path, by the index type byte: INT
// for 11, BIGINT for 12, DOUBLE for 13 and 15, VARCHAR for any other.
inline uint8_t JsonPathKeyPartType(uint8_t index_type) {
  switch (index_type) {
    case 11: return 1;
    case 12: return 2;
    case 13:
    case 15: return 3;
    default: return 6;
  }
}

static_assert(sizeof(IndexRecord) == 72);
static_assert(offsetof(IndexRecord, record_number) == 0);
static_assert(offsetof(IndexRecord, index_id) == 4);
static_assert(offsetof(IndexRecord, object_id) == 8);
static_assert(offsetof(IndexRecord, owner_kind) == 12);
static_assert(offsetof(IndexRecord, database_no) == 13);
static_assert(offsetof(IndexRecord, extension_layout) == 14);
static_assert(offsetof(IndexRecord, state) == 15);
static_assert(offsetof(IndexRecord, name) == 16);
static_assert(offsetof(IndexRecord, attribute) == 48);
static_assert(offsetof(IndexRecord, index_type) == 52);
static_assert(offsetof(IndexRecord, file_no) == 53);
static_assert(offsetof(IndexRecord, deleted) == 54);
static_assert(offsetof(IndexRecord, index_kind) == 55);
static_assert(offsetof(IndexRecord, key_columns) == 56);
static_assert(offsetof(IndexRecord, key_order) == 64);
static_assert(offsetof(IndexRecord, extension) == 68);

static_assert(sizeof(IndexExtensionHead) == 20);
static_assert(offsetof(IndexExtensionHead, key_path) == 0);
static_assert(offsetof(IndexExtensionHead, long_name) == 2);
static_assert(offsetof(IndexExtensionHead, separators) == 3);
static_assert(offsetof(IndexExtensionHead, key_lengths) == 4);

static_assert(sizeof(KeyPathListHead) == 4);
static_assert(sizeof(KeyPathStepEntry) == 8);
static_assert(offsetof(KeyPathStepEntry, name_length) == 0);
static_assert(offsetof(KeyPathStepEntry, flag) == 1);
static_assert(offsetof(KeyPathStepEntry, array_index) == 2);
static_assert(offsetof(KeyPathStepEntry, name) == 4);

}  // namespace trelun
