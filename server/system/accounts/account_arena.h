#pragma once
// Reading the account and grant statements' records from their arena: a
// handle resolves only when the whole record (or the text and its NUL)
// lies inside the arena, and chains are followed a bounded number of
// steps, so a damaged arena fails the statement instead of being read past.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace trelun {

class CBaseBson;

// The longest password text read (the parser's texts are shorter).
inline constexpr size_t kMaxPasswordText = 4096;
// The most records one chain of a statement may hold.
inline constexpr int32_t kMaxChainRecords = 65536;

// The `size` bytes at `handle`, or null (handle 0, outside the arena).
const uint8_t* ArenaBytes(const CBaseBson* arena, uint32_t handle, size_t size);

// A copy of the record at `handle`: false when it does not resolve.
template <typename Record>
bool ReadArenaRecord(const CBaseBson* arena, uint32_t handle, Record* record) {
  const uint8_t* bytes = ArenaBytes(arena, handle, sizeof(Record));
  if (bytes == nullptr) return false;
  std::memcpy(record, bytes, sizeof(Record));
  return true;
}

// Calls visit(record) for each record of a chain linked by its `next`
// handle: kOk, visit's first failure, or kBadArgument (25) for a chain that
// does not resolve or is longer than `*steps` allows (shared by nested
// chains, so they are bounded together).
template <typename Record, typename Visit>
int32_t ForEachInChain(const CBaseBson* arena, uint32_t first, int32_t* steps, Visit&& visit) {
  for (uint32_t at = first; at != 0;) {
    Record record;
    if (--*steps < 0 || !ReadArenaRecord(arena, at, &record)) return 25;
    if (int32_t rc = visit(record); rc != 0) return rc;
    at = record.next;
  }
  return 0;
}

// The NUL-terminated text at `handle`: true with the text (empty for
// handle 0), false when it runs out of the arena or past kMaxPasswordText.
bool ReadArenaText(const CBaseBson* arena, uint32_t handle, std::string_view* text);

}  // namespace trelun
