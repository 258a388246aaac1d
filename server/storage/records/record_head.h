#pragma once
// The 48-byte record head: the node of a statement's arena that stands for
// one row the statement changes. The collecting drivers write it; the step
// lists, the record builders and the row steps read it.
#include <cstddef>
#include <cstdint>

namespace trelun {

enum class RecordHeadKind : uint8_t {
  kReadOnly = 0,  // read or locked only, no change
  kInsert = 2,
  kUpdate = 3,
  kDelete = 4,
};

inline constexpr uint8_t kRecordHeadSkipped = 8;  // flags: duplicate ignored or superseded
// flags, with kRecordHeadSkipped: an updated row whose new image equals its
// old one (matched, not changed).
inline constexpr uint8_t kRecordHeadUnchanged = 16;
// flags of an inserted row: its auto-increment value was generated, not
// given (what LAST_INSERT_ID reports when some rows are not inserted).
inline constexpr uint8_t kRecordHeadGeneratedKey = 32;

struct RecordHeadRecord {
  uint8_t kind;             // RecordHeadKind
  uint8_t reserved1;
  uint8_t flags;
  uint8_t reserved3;
  uint64_t data_id;         // the stored row (before the statement moves it); 0 for a row still to be inserted
  uint32_t new_length;      // bytes of the row's new stored record
  uint32_t saved_values;    // handle of the row's saved-value chain, 0 none
  uint32_t reserved20;
  uint32_t old_length;      // the old image's length
  uint32_t old_image;       // handle of the old image
  uint32_t values_row;      // VALUES row index, or what the read returned with the image
  uint32_t reserved36;
  uint64_t moved_to;        // an updated row's new place when its new record did not fit; 0 rewritten in place
} __attribute__((packed));
static_assert(sizeof(RecordHeadRecord) == 48);
static_assert(offsetof(RecordHeadRecord, flags) == 2);
static_assert(offsetof(RecordHeadRecord, data_id) == 4);
static_assert(offsetof(RecordHeadRecord, new_length) == 12);
static_assert(offsetof(RecordHeadRecord, saved_values) == 16);
static_assert(offsetof(RecordHeadRecord, old_length) == 24);
static_assert(offsetof(RecordHeadRecord, old_image) == 28);
static_assert(offsetof(RecordHeadRecord, values_row) == 32);
static_assert(offsetof(RecordHeadRecord, moved_to) == 40);

// A head that stands for a change: a kind, a row and no skip flag.
inline bool IsLiveRecordHead(const RecordHeadRecord& head) {
  return head.kind != 0 && head.data_id != 0 && (head.flags & kRecordHeadSkipped) == 0;
}

}  // namespace trelun
