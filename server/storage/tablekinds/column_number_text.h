#pragma once
// A text on its way into a numeric column. MySQL stores the number the text
// begins with; a text that is not wholly a number is refused when the
// session's sql_mode is strict (1366 "Incorrect integer value: 'abc' for
// column 'a' at row 1" when none of it is a number, 1265 "Data truncated
// for column 'a' at row 1" when more follows the number) and stored with
// the same text as a warning otherwise.
#include <cstddef>
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

struct NumberTextTarget {
  ValueType column_type = ValueType::None;
  bool bit_column = false;   // BIT reads text as its bytes, never as digits
  const char* column_name = nullptr;
  size_t name_size = 0;      // the name's room (it may fill it without a NUL)
  uint32_t row_number = 1;
  bool strict = true;
};

// kOk when the cell is no text, the column no number, or the text wholly a
// number; a warning raised and kOk when not strict; kIncorrectColumnValue
// or kColumnDataTruncated when strict, with the message argument (what
// follows "Incorrect " or "Data truncated for column ") written into
// `message` (cut to `message_size`; nothing without one).
[[nodiscard]] int32_t CheckNumberTextForColumn(const NumberTextTarget& target, const ValueCell& cell, char* message,
                                               uint32_t message_size);

}  // namespace trelun
