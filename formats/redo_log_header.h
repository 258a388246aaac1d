#pragma once
// The head of every redo log group file (Redo0.log ... RedoN-1.log) and of
// every archive copy: 50 bytes, little-endian, packed. The entries of a
// fill follow it from offset 50 without gaps (RedoRecordHead, redo_record.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace trelun::formats {

#pragma pack(push, 1)
struct RedoLogHeader {
  char signature[10];     // "TrelunLog" and a zero byte
  int32_t size;           // valid bytes, header included, once sealed; 0 while open or unused
  uint16_t database_id;   // the system file's database id
  int32_t sequence;       // number of this fill; 0 in a new or reset file
  int32_t version;        // kRedoLogVersion; every reader refuses another
  uint8_t state;          // RedoGroupState
  uint8_t reserved25;
  uint64_t created;       // FILETIME of the last creation, reset or opening
  int64_t start_stamp;    // at or below every entry's stamp; 0 in an unused file
  int64_t end_stamp;      // highest entry stamp; 0 while open
};
#pragma pack(pop)

static_assert(offsetof(RedoLogHeader, signature) == 0);
static_assert(offsetof(RedoLogHeader, size) == 10);
static_assert(offsetof(RedoLogHeader, database_id) == 14);
static_assert(offsetof(RedoLogHeader, sequence) == 16);
static_assert(offsetof(RedoLogHeader, version) == 20);
static_assert(offsetof(RedoLogHeader, state) == 24);
static_assert(offsetof(RedoLogHeader, reserved25) == 25);
static_assert(offsetof(RedoLogHeader, created) == 26);
static_assert(offsetof(RedoLogHeader, start_stamp) == 34);
static_assert(offsetof(RedoLogHeader, end_stamp) == 42);
static_assert(sizeof(RedoLogHeader) == 50);

inline constexpr int32_t kRedoLogHeaderSize = sizeof(RedoLogHeader);
inline constexpr char kRedoLogSignature[10] = {'T', 'r', 'e', 'l', 'u', 'n', 'L', 'o', 'g', '\0'};
inline constexpr int32_t kRedoLogVersion = 0x05000000;
// The fill number a new system file hands to its first group: a group that
// carries it holds the first entry ever logged, so nothing older was lost.
inline constexpr int32_t kFirstRedoFill = 1;

enum class RedoGroupState : uint8_t {
  kUnused = 0,    // never filled since creation or reset
  kOpen = 1,      // being written; its end is known only to the writer
  kSealed = 2,    // size and end stamp final; waits for the archiver
  kArchived = 3,  // may be reused once no standby shipper holds it
};

// The group count of the system parameter, kept within what the writer
// can hold.
inline constexpr int32_t kFewestRedoGroups = 3;
inline constexpr int32_t kMostRedoGroups = 64;
constexpr int32_t ClampRedoGroupCount(int32_t count) {
  return count < kFewestRedoGroups ? kFewestRedoGroups : count > kMostRedoGroups ? kMostRedoGroups : count;
}

// The most redo bytes that may lie between a transaction's first record and
// the end of its last. A group is reused only once recovery no longer needs
// it, and an open transaction keeps every group from its first record on;
// once they are all full nobody can write redo until it ends. A group holds
// its header and at least its size less the room its writer may leave
// behind it: an entry that does not fit seals a group that is half full or
// more, so up to half a group, never more than the largest entry (the
// transaction's own largest: the other sessions' entries are usually small,
// and what they leave behind comes out of the quarter of a group kept back
// for their commits and the transaction's own rollback). 0 (no bound) for a
// log of no size.
constexpr uint64_t RedoTransactionSpanLimit(int32_t group_count, int32_t group_size, uint32_t largest_entry) {
  if (group_size <= 0) return 0;
  const auto size = static_cast<int64_t>(group_size);
  const int64_t left_behind = std::min<int64_t>(size / 2, largest_entry);
  const int64_t room = static_cast<int64_t>(ClampRedoGroupCount(group_count) - 1) *
                           (size - left_behind - static_cast<int64_t>(sizeof(RedoLogHeader))) -
                       size / 4;
  return room > 0 ? static_cast<uint64_t>(room) : 1;
}

// The head of a new or reset file: unused, sequence 0, no stamps.
RedoLogHeader FreshRedoLogHeader(uint16_t database_id, uint64_t created);
// What is wrong with a group file's header read from disk, in words for a
// log line ("its header is all zeros", another database, another version,
// an unknown state, a size inside the header); empty when it is usable.
std::string RedoLogHeaderFault(const RedoLogHeader& header, uint16_t database_id);
// The file is a redo group of this database and of this version.
bool RedoLogHeaderUsable(const RedoLogHeader& header, uint16_t database_id);

}  // namespace trelun::formats
