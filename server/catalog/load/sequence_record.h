#pragma once
// The sequence record (kind 4): 68 fixed bytes and no variable data. The
// record is also the sequence's persistent counter: its stored value is the
// high-water mark of the values handed out, so a restart continues behind
// every value already issued.
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)

struct SequenceRecord {
  uint32_t record_number;
  char name[32];          // NUL padded
  int64_t minimum_value;  // the value a cycling sequence starts again from
  int64_t stored_value;   // the high-water mark
  int64_t maximum_value;
  int32_t increment;
  uint8_t cycle;
  uint8_t cache_size;
  uint8_t deleted;        // 1 once dropped
  uint8_t database_no;
};

#pragma pack(pop)

static_assert(sizeof(SequenceRecord) == 68);
static_assert(offsetof(SequenceRecord, name) == 4);
static_assert(offsetof(SequenceRecord, minimum_value) == 36);
static_assert(offsetof(SequenceRecord, stored_value) == 44);
static_assert(offsetof(SequenceRecord, maximum_value) == 52);
static_assert(offsetof(SequenceRecord, increment) == 60);
static_assert(offsetof(SequenceRecord, cycle) == 64);
static_assert(offsetof(SequenceRecord, deleted) == 66);
static_assert(offsetof(SequenceRecord, database_no) == 67);

}  // namespace trelun
