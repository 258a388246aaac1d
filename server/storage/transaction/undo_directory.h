#pragma once
// The directory at the start of the rollback zone's spill file
// "TrelunUndo.dbf": which rounds' images lie where in the file. Only the
// server reads the file. Images keep their zone form in it: an image at
// zone offset o of an entry's round lies at file offset
// FileStart + o - ZoneStart, below FileEnd.
#include <cstddef>
#include <cstdint>

namespace trelun {

inline constexpr char kUndoFileTag[4] = {'T', 'R', 'B', 'F'};
inline constexpr char kUndoFileName[] = "TrelunUndo.dbf";
inline constexpr uint32_t kUndoDirectorySize = 65536;
inline constexpr uint32_t kUndoEntriesOffset = 16;
inline constexpr uint32_t kUndoEntryCapacity = (kUndoDirectorySize - 40) / 24;

#pragma pack(push, 1)

struct UndoDirectoryHead {
  char Tag[4];              // "TRBF"
  uint32_t DirectorySize;   // 65536
  uint32_t EntryCapacity;   // 2729
  int32_t CurrentEntry;
};

struct UndoDirectoryEntry {
  uint32_t Round;
  uint32_t ZoneStart;       // zone offset where the entry's spilled part begins
  int64_t FileStart;        // file offset where it begins
  int64_t FileEnd;          // file offset of the next write
};

#pragma pack(pop)

static_assert(offsetof(UndoDirectoryHead, Tag) == 0);
static_assert(offsetof(UndoDirectoryHead, DirectorySize) == 4);
static_assert(offsetof(UndoDirectoryHead, EntryCapacity) == 8);
static_assert(offsetof(UndoDirectoryHead, CurrentEntry) == 12);
static_assert(sizeof(UndoDirectoryHead) == kUndoEntriesOffset);
static_assert(offsetof(UndoDirectoryEntry, Round) == 0);
static_assert(offsetof(UndoDirectoryEntry, ZoneStart) == 4);
static_assert(offsetof(UndoDirectoryEntry, FileStart) == 8);
static_assert(offsetof(UndoDirectoryEntry, FileEnd) == 16);
static_assert(sizeof(UndoDirectoryEntry) == 24);
static_assert(kUndoEntryCapacity == 2729);
static_assert(kUndoEntriesOffset + kUndoEntryCapacity * sizeof(UndoDirectoryEntry) <= kUndoDirectorySize);

}  // namespace trelun
