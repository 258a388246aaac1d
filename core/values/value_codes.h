#pragma once
// Result codes returned by the value layer; their texts are in the message
// tables.
#include <cstdint>

namespace trelun {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kOutOfMemory = 3;
inline constexpr int32_t kBadArgument = 25;
inline constexpr int32_t kDecimalPrecisionError = 91;   // "Precision of decimal data is incorrect"
inline constexpr int32_t kDecimalLoadFailed = 363;      // "Failed to load decimal data"
inline constexpr int32_t kBadStatementStart = 500;      // unlawful start character
inline constexpr int32_t kBadStatementCharacter = 501;  // invalid character in the first word
inline constexpr int32_t kBadStatementWord = 502;       // first word too long
inline constexpr int32_t kTypeConversionRefused = 516;
inline constexpr int32_t kInvalidData = 1500;           // "Invalid data"
inline constexpr int32_t kInvalidDataType = 1501;

}  // namespace trelun
