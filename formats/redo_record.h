#pragma once
// A redo record as the server copies it into the redo ring and the redo
// reader finds it there (and later in the redo files): a 24-byte head, then
// for a statement record the statement's serialised document and an end
// tag. A control record (commit, rollback, a failed statement, a table
// emptied) is the head alone. The head's first 24 bytes of a statement record are the
// statement document's own first bytes, so the caller stores the tag and
// the stamp there before the record is written.
#include <cstddef>
#include <cstdint>

namespace trelun::formats {

inline constexpr uint32_t kRedoRecordTag = 0x10024D13;
inline constexpr uint32_t kRedoEndTag = 0x100A1114;

#pragma pack(push, 1)
struct RedoRecordHead {
  uint32_t length;     // bytes of the whole record, this head and an end tag included
  uint32_t tag;        // kRedoRecordTag
  uint8_t kind;        // statement class, or the control kind (11 commit, 12 rollback, 13 table mark, 14 failed
                       // statement)
  uint8_t reserved9;   // 0 in control records
  uint8_t sub_kind;    // control records: the caller's sub-kind
  uint8_t reserved11;  // 0 in control records
  uint16_t value12;    // control records: savepoint or statement number
  uint16_t value14;    // control records: a statement's result code
  int64_t stamp;       // transaction timestamp of the change
};
#pragma pack(pop)

static_assert(offsetof(RedoRecordHead, length) == 0);
static_assert(offsetof(RedoRecordHead, tag) == 4);
static_assert(offsetof(RedoRecordHead, kind) == 8);
static_assert(offsetof(RedoRecordHead, reserved9) == 9);
static_assert(offsetof(RedoRecordHead, sub_kind) == 10);
static_assert(offsetof(RedoRecordHead, reserved11) == 11);
static_assert(offsetof(RedoRecordHead, value12) == 12);
static_assert(offsetof(RedoRecordHead, value14) == 14);
static_assert(offsetof(RedoRecordHead, stamp) == 16);
static_assert(sizeof(RedoRecordHead) == 24);

inline constexpr uint32_t kRedoControlRecordSize = sizeof(RedoRecordHead);

// A table mark (control kind 13) of sub-kind 1: TRUNCATE emptied the table
// at this place in the log, outside any transaction. Its rows went without
// a statement record, so a recovery must neither apply the table's earlier
// statements again nor keep rows of it a save had kept: it empties the
// table here. The object id is split over the two 16-bit values (low half
// in value12); the stamp is the TRUNCATE's.
inline constexpr uint8_t kRedoKindTableMark = 13;
inline constexpr uint8_t kRedoTableEmptied = 1;

inline constexpr uint16_t TableMarkLow(int32_t object_id) {
  return static_cast<uint16_t>(static_cast<uint32_t>(object_id) & 0xFFFFu);
}
inline constexpr uint16_t TableMarkHigh(int32_t object_id) {
  return static_cast<uint16_t>(static_cast<uint32_t>(object_id) >> 16);
}
inline constexpr int32_t TableMarkObject(uint16_t value12, uint16_t value14) {
  return static_cast<int32_t>((static_cast<uint32_t>(value14) << 16) | value12);
}
static_assert(TableMarkObject(TableMarkLow(0x12345678), TableMarkHigh(0x12345678)) == 0x12345678);
inline constexpr uint32_t kRedoEndTagSize = sizeof(uint32_t);

}  // namespace trelun::formats
