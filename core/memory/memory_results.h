#pragma once
// Result codes returned by the memory and document classes.

namespace trelun::memory_result {

constexpr int kOk = 0;
// Also a reached byte limit and a full section or temp-section table.
constexpr int kOutOfMemory = 3;
constexpr int kBadArgument = 25;
constexpr int kOutputTooSmall = 1312;

}  // namespace trelun::memory_result
