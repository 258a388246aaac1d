#pragma once
// Sizes written as text, as configuration values and size arguments give
// them.

#include <cstdint>
#include <string_view>

namespace trelun {

// Byte count of a size text such as 10K, 10kb, 2G, 1.5M, 0x10K; 0 when
// invalid.
int64_t ParseSizeValue(std::string_view text);

}  // namespace trelun
