#pragma once
// The byte form of one table row (a stored record), everywhere a row lies:
// record slots of data files, the rollback zone, redo records and copies in
// a statement's arena. The record's length is never inside it: every reader
// is given it with the record's start.
//
//   offset 0              group count (column slots / 4, rounded up)
//   offset 1              offset-width code: 1, 2 or 3 (1, 2 or 4 bytes)
//   offset 2              one start offset per group, from byte 0
//   then                  record head: 0, 16 or 32 bytes
//   then                  the entries of group 0, group 1, ...
//
// Group g holds the entries of slots 4g..4g+3 in ascending column order; a
// group ends where the next starts (the last at the record's length). An
// entry is its column number, then the value in its column type's form.
// Multi-byte numbers are little-endian.
#include <cstddef>
#include <cstdint>

namespace trelun {

struct StoredRecordPrefix {
  uint8_t group_count;
  uint8_t width_code;
};
static_assert(sizeof(StoredRecordPrefix) == 2);
static_assert(offsetof(StoredRecordPrefix, width_code) == 1);

inline constexpr uint32_t kRecordPrefixSize = sizeof(StoredRecordPrefix);
inline constexpr uint32_t kColumnsPerGroup = 4;

// Offset-width codes and the longest record each one is chosen for.
inline constexpr uint8_t kWidthCode1 = 1;
inline constexpr uint8_t kWidthCode2 = 2;
inline constexpr uint8_t kWidthCode4 = 3;
inline constexpr uint32_t kLongestRecordWidth1 = 249;
inline constexpr uint32_t kLongestRecordWidth2 = 65529;

// Record heads: graph node rows carry two 64-bit words, graph relation rows
// four.
inline constexpr uint32_t kNodeRecordHeadSize = 16;
inline constexpr uint32_t kRelationRecordHeadSize = 32;

// Head kinds of a table node, which decide a record's head.
inline constexpr uint8_t kHeadKindNone = 1;
inline constexpr uint8_t kHeadKindFreshSixteen = 2;  // fresh rows 16 zero bytes, rebuilt rows none
inline constexpr uint8_t kHeadKindGraphNode = 3;
inline constexpr uint8_t kHeadKindGraphRelation = 4;

// Bytes of one group offset under a width code; 0 for a code no record has.
constexpr uint32_t OffsetBytesOfCode(uint8_t code) {
  return code == kWidthCode1 ? 1 : code == kWidthCode2 ? 2 : code == kWidthCode4 ? 4 : 0;
}

// The width code a writer takes for a record of `total` bytes.
constexpr uint8_t WidthCodeForLength(uint64_t total) {
  return total <= kLongestRecordWidth1 ? kWidthCode1 : total <= kLongestRecordWidth2 ? kWidthCode2 : kWidthCode4;
}

constexpr uint32_t GroupCountOfSlots(uint32_t slots) { return (slots + kColumnsPerGroup - 1) / kColumnsPerGroup; }

// The record's total length from its length without the group offsets: the
// widest offsets that still fit the length they produce.
constexpr uint64_t AddGroupOffsets(uint64_t without_offsets, uint32_t groups) {
  if (without_offsets + groups <= kLongestRecordWidth1) return without_offsets + groups;
  if (without_offsets + 2ull * groups <= kLongestRecordWidth2) return without_offsets + 2ull * groups;
  return without_offsets + 4ull * groups;
}

// Head bytes of a fresh row and of a row rebuilt from its previous version.
constexpr uint32_t FreshRecordHeadSize(uint8_t head_kind) {
  return head_kind == kHeadKindFreshSixteen || head_kind == kHeadKindGraphNode ? kNodeRecordHeadSize
         : head_kind == kHeadKindGraphRelation                                 ? kRelationRecordHeadSize
                                                                               : 0;
}
constexpr uint32_t RebuiltRecordHeadSize(uint8_t head_kind) {
  return head_kind == kHeadKindGraphNode       ? kNodeRecordHeadSize
         : head_kind == kHeadKindGraphRelation ? kRelationRecordHeadSize
                                               : 0;
}

// A record and its length, as its holder gives them.
struct RecordView {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
};

// The first and one-past-last byte of a group's entries.
struct GroupSpan {
  uint32_t begin = 0;
  uint32_t end = 0;
};

// The directory of a record, checked against the record's length before
// any offset in it is used.
class RecordDirectory {
 public:
  // False for a damaged record: too short for its prefix and offsets, or a
  // width code other than 1, 2 or 3.
  [[nodiscard]] bool Read(RecordView record);

  uint32_t group_count() const { return m_groups; }
  uint8_t width_code() const { return m_code; }
  // The byte after the group offsets (where the head, if any, begins).
  uint32_t directory_end() const { return m_directoryEnd; }
  // Bytes between the directory and the first group: the record head.
  // Meaningful only when the first group's offset is sound.
  uint32_t group_start(uint32_t g) const;

  // The entries of group g (< group_count). False when the offsets point
  // into the directory, past the record's end, or the group ends before it
  // starts: the record is damaged.
  [[nodiscard]] bool Span(uint32_t g, GroupSpan* span) const;

 private:
  RecordView m_record;
  uint32_t m_groups = 0;
  uint32_t m_width = 0;
  uint32_t m_directoryEnd = 0;
  uint8_t m_code = 0;
};

}  // namespace trelun
