#pragma once
// The bucket count a chained map starts with.
#include <cstdint>

namespace trelun {

// The count asked for, but never fewer than 8 buckets.
constexpr uint32_t FirstBucketCount(uint32_t asked) { return asked < 9 ? 8 : asked; }

}  // namespace trelun
