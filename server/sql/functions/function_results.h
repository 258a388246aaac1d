#pragma once
// Result codes of the function dispatch and the function bodies. Their
// numbers, names and texts are generated from core/messages/message_texts.tsv
// (result_codes.h brings them): kInvalidFunctionType (1502), kInvalidOperator
// (1503), kParameterTypesInconsistent (1530), and those of the values, such as
// kInvalidData (1500) and kBigintOutOfRange (1803). Two codes go by the names
// the functions give them.
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

inline constexpr int32_t kFunctionFailed = kFailed;
inline constexpr int32_t kFunctionUnderDevelopment = kUnderDevelopment;

}  // namespace trelun
