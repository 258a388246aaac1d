#pragma once
// Result codes returned by the value layer; their texts are in the message
// tables.
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

inline constexpr int32_t kDecimalPrecisionError = 91;   // "Precision of decimal data is incorrect"
inline constexpr int32_t kDecimalLoadFailed = 363;      // "Failed to load decimal data"
inline constexpr int32_t kBadStatementStart = 500;      // unlawful start character
inline constexpr int32_t kBadStatementCharacter = 501;  // invalid character in the first word
inline constexpr int32_t kBadStatementWord = 502;       // first word too long
inline constexpr int32_t kTypeConversionRefused = 516;
inline constexpr int32_t kInvalidData = 1500;           // "Invalid data"
inline constexpr int32_t kFunctionError = 517;          // an interval minus a value
inline constexpr int32_t kBigintOutOfRange = 1803;      // "BIGINT value is out of range in '%s'"

}  // namespace trelun
