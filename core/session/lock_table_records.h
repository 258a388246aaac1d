#pragma once
// The records of LOCK TABLES: one item per table named, pushed at the head
// of the list the statement head's first record starts, so that the last
// table of the statement comes first. Written by the parser and read by the
// executor alike, so every byte is fixed: packed, little-endian.
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)

struct LockTableItem {
  uint8_t kind;  // kLockTableRead or kLockTableWrite
  uint8_t reserved1[3];
  uint32_t next;        // the item of the table written before this one; 0 for the first
  char database[64];    // empty: the session's current database
  char table[64];       // NUL-terminated, without quotes
  char alias[64];       // empty without an alias
};
static_assert(sizeof(LockTableItem) == 200);
static_assert(offsetof(LockTableItem, next) == 4);
static_assert(offsetof(LockTableItem, database) == 8);
static_assert(offsetof(LockTableItem, table) == 72);
static_assert(offsetof(LockTableItem, alias) == 136);

#pragma pack(pop)

inline constexpr uint8_t kLockTableRead = 1;  // READ and READ LOCAL
inline constexpr uint8_t kLockTableWrite = 2;  // WRITE and LOW_PRIORITY WRITE

}  // namespace trelun
