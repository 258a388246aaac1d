#pragma once
// The row count of a LIMIT or OFFSET parameter. A client may bind the
// parameter as any type (a driver sends a script's numbers as DOUBLE, a
// decimal as NEWDECIMAL text, a form's field as a string): what counts is
// its value. An integer of zero or more, a DOUBLE or DECIMAL without a
// fraction, and a text that is wholly such a number (blanks around it
// allowed, no exponent) give their number; NULL, a negative number, a
// fraction and any other text or type give none.
#include <cstdint>
#include <string_view>

#include "core/values/cell/value_cell.h"

namespace trelun {

// True with the count in `count` (numbers past 2^63-1 held there).
[[nodiscard]] bool LimitCountOf(const ValueCell& value, int64_t* count);

// The same for the text of a number.
[[nodiscard]] bool LimitCountOfText(std::string_view text, int64_t* count);

}  // namespace trelun
