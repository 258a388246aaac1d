#pragma once
// ENUM and SET values of a table's columns: from what a statement supplies
// to the stored form (member number; member mask, bit m-1 for member m)
// and from the stored form to text. The member list is the column's
// definition: entry 0 is the empty text, members are entries 1 to
// m_nEnumCount - 1. A value is stored as what was given or refused: no
// unknown text, number or mask bit is stored as something else.
#include <cstdint>

namespace trelun {

struct ObjectInfo;
struct ValueCell;

// The most members a SET column can have: its mask has 64 bits.
inline constexpr int32_t kSetMaxMembers = 64;

// Turns `in` into the stored form of column `column` (0-based) in `out`.
// A column of another type: kOk, out untouched. NULL or no value: NULL.
// ENUM: a member's text (any case), or a number from 0 (the empty entry)
// to the last member; DOUBLE and DECIMAL numbers truncated. SET: a text of
// members separated by commas (empty: no member), or a number that is the
// member mask. kTypeConversionRefused for anything else; kNullArgument
// without column definitions; kInvalidFieldNumber for a column outside the
// object; kInvalidData for a SET of more than 64 members.
[[nodiscard]] int32_t ConvertEnumSetValue(const ObjectInfo& object, uint32_t column, const ValueCell& in,
                                          ValueCell& out);

// The text of member k (0: the empty text) as a VARCHAR referring into the
// definition (not copied; length counts the terminating zero); -1 gives
// NULL. kTypeConversionRefused for any other k.
[[nodiscard]] int32_t GetEnumText(const ObjectInfo& object, uint32_t column, int32_t k, ValueCell& out);

// The members of a mask, lowest first, separated by commas, as an owned
// VARCHAR (length counts the terminating zero); mask 0 gives the empty
// text. The mask with every bit set is NULL unless the column has 64
// members. kInvalidFieldNumber for a column that is not a SET;
// kInvalidData for more than 64 members; kOutOfMemory.
[[nodiscard]] int32_t GetSetText(const ObjectInfo& object, uint32_t column, int64_t mask, ValueCell& out);

}  // namespace trelun
