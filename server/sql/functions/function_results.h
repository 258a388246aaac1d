#pragma once
// Result codes of the function dispatch and the function bodies (their
// texts are in the message tables); shared codes are in
// core/common/result_codes.h, those of the values (1500 invalid data, 1803
// BIGINT out of range) in core/values/cell/value_codes.h.
#include <cstdint>

#include "core/values/cell/value_codes.h"

namespace trelun {

inline constexpr int32_t kFunctionFailed = 1;                // "Failed"
inline constexpr int32_t kFunctionUnderDevelopment = 99;     // "The function is under development... "
inline constexpr int32_t kInvalidFunctionType = 1502;        // "Invalid function type"
inline constexpr int32_t kInvalidOperator = 1503;            // "Invalid operator"
inline constexpr int32_t kParameterTypesInconsistent = 1530; // "Parameter types are inconsistent "

}  // namespace trelun
