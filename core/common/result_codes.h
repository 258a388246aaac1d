#pragma once
// Result codes that several layers return with one number and one meaning;
// their texts are in the message tables. Codes that only one layer returns
// stay with that layer.
#include <cstdint>

namespace trelun {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kOutOfMemory = 3;
inline constexpr int32_t kNullArgument = 4;
inline constexpr int32_t kBadArgument = 25;
inline constexpr int32_t kInvalidDataType = 1501;  // "Invalid data type"
// A wait on the other service (its state, its answer to a command) passed
// its deadline, or ended because that service is not running.
inline constexpr int32_t kServiceWaitTimedOut = 10075;
inline constexpr int32_t kServiceNotRunning = 10076;

}  // namespace trelun
