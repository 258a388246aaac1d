#pragma once
// The byte layout of a session's undo chain: 64 KiB chunks of 16-byte
// entries after a 24-byte chunk head, and the record head that replaces the
// chunk head when the chain is dumped to a file or a message. Only the
// server reads them (a cluster slave or a standby loads what a master sent).
#include <cstddef>
#include <cstdint>

namespace trelun {

inline constexpr int32_t kUndoChunkSize = 65536;
inline constexpr uint16_t kUndoFirstEntry = 24;
inline constexpr int32_t kUndoEntrySize = 16;
inline constexpr char kUndoDumpTag[4] = {'U', 'N', 'D', 'O'};
// The part of a dump record head that a reader takes.
inline constexpr size_t kUndoRecordHeadRead = 20;

#pragma pack(push, 1)

struct UndoChunkHead {
  uint16_t ChunkId;
  uint16_t Used;          // bytes in use, entries from 24
  uint8_t Reserved4[4];
  uint8_t* Next;
  uint8_t* Previous;
};

struct UndoRecordHead {
  uint16_t ChunkId;
  uint16_t Used;
  char Tag[4];            // "UNDO"
  uint32_t NextRecord;    // from the start of the file or buffer, 0 in the last
  int32_t GroupLink;      // the chain's current group link
  uint8_t Unused16[8];     // no meaning
};

// One per statement and object.
struct UndoGroupEntry {
  int32_t ObjectId;
  uint8_t ObjectByte;
  uint8_t Unused5;
  uint16_t StatementStep;
  int32_t ItemCount;
  int32_t PreviousGroup;  // (chunk id << 16) | offset, 0 none
};

// One changed row.
struct UndoItemEntry {
  int64_t RowKey;
  uint8_t ChangeKind;     // 1, 2 or 3
  uint8_t Related;        // 1: an entry of a related object
  uint8_t Unused10[2];
  int32_t Value;          // the related object's id when Related is 1
};

#pragma pack(pop)

static_assert(offsetof(UndoChunkHead, ChunkId) == 0);
static_assert(offsetof(UndoChunkHead, Used) == 2);
static_assert(offsetof(UndoChunkHead, Next) == 8);
static_assert(offsetof(UndoChunkHead, Previous) == 16);
static_assert(sizeof(UndoChunkHead) == kUndoFirstEntry);
static_assert(offsetof(UndoRecordHead, ChunkId) == 0);
static_assert(offsetof(UndoRecordHead, Used) == 2);
static_assert(offsetof(UndoRecordHead, Tag) == 4);
static_assert(offsetof(UndoRecordHead, NextRecord) == 8);
static_assert(offsetof(UndoRecordHead, GroupLink) == 12);
static_assert(offsetof(UndoRecordHead, Unused16) == 16);
static_assert(sizeof(UndoRecordHead) == kUndoFirstEntry);
static_assert(offsetof(UndoGroupEntry, ObjectId) == 0);
static_assert(offsetof(UndoGroupEntry, ObjectByte) == 4);
static_assert(offsetof(UndoGroupEntry, StatementStep) == 6);
static_assert(offsetof(UndoGroupEntry, ItemCount) == 8);
static_assert(offsetof(UndoGroupEntry, PreviousGroup) == 12);
static_assert(sizeof(UndoGroupEntry) == kUndoEntrySize);
static_assert(offsetof(UndoItemEntry, RowKey) == 0);
static_assert(offsetof(UndoItemEntry, ChangeKind) == 8);
static_assert(offsetof(UndoItemEntry, Related) == 9);
static_assert(offsetof(UndoItemEntry, Value) == 12);
static_assert(sizeof(UndoItemEntry) == kUndoEntrySize);

constexpr int32_t UndoGroupLink(uint16_t chunk_id, uint16_t offset) {
  return static_cast<int32_t>((static_cast<uint32_t>(chunk_id) << 16) | offset);
}

}  // namespace trelun
