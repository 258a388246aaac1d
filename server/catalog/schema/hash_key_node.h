#pragma once
// The node bytes of a memory hash index over one column, fixed when the
// index is made: an integer or date node holds its 8-byte key behind a
// 16-byte head; a text node holds a 20-byte head, the column's declared
// characters at four bytes each (the widest UTF-8 character) and a zero
// byte, whether the column is CHAR or VARCHAR.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

struct ObjectInfo;

inline constexpr int32_t kHashIntegerNodeBytes = 24;
inline constexpr int32_t kHashTextNodeHeadBytes = 20;
// A text node fits one 256 KiB node block with room for its head.
inline constexpr uint32_t kHashTextMaxCharacters = 65000;

inline bool IsHashTextColumn(uint8_t value_type) {
  const auto type = static_cast<ValueType>(value_type);
  return type == ValueType::Char || type == ValueType::Varchar;
}

// The node bytes of a key over a column of `value_type` declared with
// `characters`: 0 for a text without declared length or too long for a
// node block.
inline int32_t HashKeyNodeSize(uint8_t value_type, uint32_t characters) {
  if (!IsHashTextColumn(value_type)) return kHashIntegerNodeBytes;
  if (characters == 0 || characters > kHashTextMaxCharacters) return 0;
  return kHashTextNodeHeadBytes + 4 * static_cast<int32_t>(characters) + 1;
}

// The node bytes of a key over column `column_number` of `table`, from the
// column's declared characters (its stored definition's, else its entry's
// length): 0 as above, also for a column the table does not have.
int32_t TableHashKeyNodeSize(const ObjectInfo& table, uint8_t column_number);

}  // namespace trelun
