#pragma once
// Numbers as text by a mask: TO_CHAR's numeric masks ('9', '0' and one
// point '.' or 'D') and the rounding step of FORMAT-like callers. All work
// happens in a fixed area of kMaskWorkSize characters; a text that would not
// fit gives NULL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

inline constexpr size_t kMaskWorkSize = 256;

// TO_CHAR(v, mask) for a numeric mask: a DOUBLE is printed with one place
// more than the mask shows, any other value by its text form; extra places
// are rounded half up in the text (a carry may add a digit: 9.996 by '9.99'
// is 10.00), missing places are filled where the mask has '0' ('9' fills
// only up to a later '0'). A mask whose point comes first leaves the text
// as printed. NULL for NULL, a second point, or a text that would pass the
// work area. kOk, or kOutOfMemory from the pool.
[[nodiscard]] int32_t FormatNumberByPattern(const ValueCell& value, std::string_view mask, CTrelunBufferPool& pool,
                                            ValueCell& result);

// x rounded half up to `places` fraction digits of its exact decimal
// expansion (0.125 gives 0.13, 1.005 gives 1.00); `places` is lowered to the
// digits x has (1.25 with 5 gives 2). In exponent form the places count
// digits of the mantissa. The rounding works on the digits as text, so it
// holds however many digits there are.
double RoundForFormat(double x, int32_t& places);

}  // namespace trelun
