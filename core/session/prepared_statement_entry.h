#pragma once
// A prepared statement of SQL PREPARE (and of PREPARE in a stored routine):
// one heap block holding its name and its text, kept in the session's
// CTrelunMapCache under the name it carries. Heap memory, never wire format.
//
//   0            int32  offset of the text from the block's start: name length + 9
//   4            int32  text length in bytes
//   8            name, NUL-terminated (the map's key)
//   name + 9     text, NUL-terminated
#include <cstdint>
#include <string_view>

namespace trelun {

class CTrelunMapCache;

struct PreparedStatementEntry {
  int32_t text_offset;
  int32_t text_length;

  const char* Name() const { return reinterpret_cast<const char*>(this) + kNameOffset; }
  std::string_view Text() const {
    return {reinterpret_cast<const char*>(this) + text_offset, static_cast<size_t>(text_length)};
  }

  static constexpr int32_t kNameOffset = 8;
};
static_assert(sizeof(PreparedStatementEntry) == 8);

// A new block for `name` and `text` (std::malloc, freed with std::free), or
// null when memory is short or the name is empty or holds a NUL.
PreparedStatementEntry* MakePreparedStatementEntry(std::string_view name, std::string_view text);

// Stores a new entry under its name; an entry of the same name is replaced
// and freed. kOk, kOutOfMemory, or kBadArgument for an empty name.
[[nodiscard]] int32_t StorePreparedStatement(CTrelunMapCache& map, std::string_view name, std::string_view text);

// The entry of that name (names compare byte for byte), or null.
const PreparedStatementEntry* FindPreparedStatement(const CTrelunMapCache& map, const char* name);

}  // namespace trelun
