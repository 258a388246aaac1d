#pragma once
// ENUM and SET values as the texts of their members. A value read from an
// ENUM or SET column is an INT or BIGINT marked in byte 7 (kEnumMark: the
// member number; kSetMark: the member mask, bit m-1 for member m) that
// carries its column's definition in bytes 16-23. Wherever a text is wanted
// (a result row, a string function, a comparison with text) it reads as
// its members' names; numeric contexts read the number.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/values/cell/value_cell.h"

namespace trelun {

class CTrelunBufferPool;
struct TableFieldInfo;

// True for a marked INT or BIGINT that carries its column's definition.
inline bool IsMemberValue(const ValueCell& cell) {
  return (cell.type == ValueType::Int || cell.type == ValueType::Bigint) &&
         (cell.owner == kEnumMark || cell.owner == kSetMark) && cell.ColumnInfo() != nullptr;
}

// The text of an ENUM value: its member's name; '' for 0 (the error value)
// and for a number that names no member.
std::string_view EnumMemberText(const ValueCell& cell);

// The bytes of a SET value's text: the names of its members in the column's
// order, separated by commas ('' for no member).
size_t SetMemberTextSize(const ValueCell& cell);
// Writes that text (SetMemberTextSize bytes, no NUL) to `out`.
void WriteSetMemberText(const ValueCell& cell, char* out);

// The text of a member value (IsMemberValue): an ENUM's refers to the
// column's definition; a SET's is written into `scratch` (`size` bytes)
// when it fits, else into the pool. False when the pool (null: none) has no
// room for it.
[[nodiscard]] bool ReadMemberText(const ValueCell& cell, char* scratch, size_t size, CTrelunBufferPool* pool,
                                  std::string_view* text);

// The most characters a value of the column shows: an ENUM's longest
// member, a SET's members all joined by commas.
uint32_t MemberTextWidth(const TableFieldInfo& column, bool set);

}  // namespace trelun
