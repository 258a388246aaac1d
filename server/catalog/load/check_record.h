#pragma once
// The CHECK constraint record (kind 13): 88 fixed bytes; the condition's
// text (as SHOW CREATE TABLE writes it) lies in one piece of the block's
// variable area.
#include <cstddef>
#include <cstdint>

namespace trelun {

// The piece holds the condition's text, without a NUL.
inline constexpr uint8_t kCheckTextForm = 1;

#pragma pack(push, 1)

struct StoredCheckRecord {
  uint32_t record_number;
  uint32_t check_id;
  char name[64];                // NUL padded
  uint8_t form;                 // kCheckTextForm; 0 in no file a server wrote
  uint8_t database_no;
  uint8_t reserved_74[2];
  int32_t object_id;            // the owning table
  int32_t piece;                // block offset of the condition's piece; 0 deleted
  int32_t condition_length;
};

#pragma pack(pop)

static_assert(sizeof(StoredCheckRecord) == 88);
static_assert(offsetof(StoredCheckRecord, check_id) == 4);
static_assert(offsetof(StoredCheckRecord, name) == 8);
static_assert(offsetof(StoredCheckRecord, form) == 72);
static_assert(offsetof(StoredCheckRecord, database_no) == 73);
static_assert(offsetof(StoredCheckRecord, object_id) == 76);
static_assert(offsetof(StoredCheckRecord, piece) == 80);
static_assert(offsetof(StoredCheckRecord, condition_length) == 84);

}  // namespace trelun
