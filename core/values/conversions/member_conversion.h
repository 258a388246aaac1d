#pragma once
// Resolution of values against the member list of an ENUM or SET column, for
// the column writer. Internal to the conversion code.
#include <cstdint>
#include <string_view>

#include "core/values/cell/value_cell.h"

namespace trelun {

struct TableFieldInfo;

// ENUM: member texts become their position (from 0); numbers stay numbers when
// they are at most 65535. SET: a comma-separated list of members becomes the
// BIGINT of their bits (the first member is bit 63, the member at position p >=
// 1 is bit p - 1); a number is the mask of members. kOk; kNullArgument
// without a column, kTypeConversionRefused for a number out of range,
// kDataTruncated (and a NULL cell) for a text that is not a member.
[[nodiscard]] int32_t ConvertForEnumColumn(ValueCell& cell, const TableFieldInfo* column);
[[nodiscard]] int32_t ConvertForSetColumn(ValueCell& cell, const TableFieldInfo* column);

// The bit of a SET member at the given position.
inline uint64_t SetMemberBit(int32_t position) {
  return uint64_t{1} << ((static_cast<uint32_t>(position) + 63u) % 64u);
}

// The member position of the text, or -1.
int32_t FindColumnMember(const TableFieldInfo* column, std::string_view text);

// The SET bits of a comma-separated member list; with skip_unknown an
// element that is no member is left out, otherwise the result is false.
bool SetBitsOfList(const TableFieldInfo* column, std::string_view list, bool skip_unknown, uint64_t* bits);

}  // namespace trelun
