#pragma once
// Writing dates and times by a format model: TO_CHAR and DATE_FORMAT
// (ToCharByFormat) and TIME_FORMAT (FormatTimeValue). The text goes into
// the pool and the result cell refers to it (VARCHAR, length counting the
// NUL, not owned); it stops after the element that reaches 256 bytes.
#include <cstdint>

#include "core/dates/day_number.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

inline constexpr int kFormattedTextLimit = 256;

// Which elements a model has: every element (TO_CHAR's letters such as YYYY
// and the percent ones), or only the percent ones (DATE_FORMAT and
// TIME_FORMAT, where all other text is literal and "%x" of an unknown x
// writes x).
enum class FormatModel : uint8_t { kElements, kPercentOnly };

// In a model with elements and no percent element, text between double
// quotes is written as it stands (quotes dropped); otherwise a double quote
// is an ordinary character. A value whose day number does not fit in 32 bits
// (or is not a number) has no calendar date: the result is NULL. Returns kOk,
// or kOutOfMemory when the pool is exhausted.
[[nodiscard]] int32_t ToCharByFormat(CTrelunBufferPool& pool, DateTimeValue value, const char* format,
                                     ValueCell& result, FormatModel model = FormatModel::kElements);

// Total hours are written as they stand (100:05:07); a negative span begins
// with "-". Elements that do not apply to a span make the result NULL
// (return kOk); SSSSS, IW and the era elements give kInvalidDateFormat;
// kOutOfMemory when the pool is exhausted.
[[nodiscard]] int32_t FormatTimeValue(CTrelunBufferPool& pool, TimeParts time, const char* format, ValueCell& result,
                                      FormatModel model = FormatModel::kElements);

}  // namespace trelun
