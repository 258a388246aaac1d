#pragma once
// Numbers that stand for a date or a time in the built-in date functions:
// YYYYMMDD, hhmmss and YYYYMMDDhhmmss.
#include <cstdint>

namespace trelun {

// 1 when the number is YYYYMMDD (10000101..99991231) naming a real date, or
// YYYYMMDDhhmmss whose time part is zero or valid; else 0 (outputs then
// unspecified).
int SplitDateNumber(int64_t number, int32_t* year, int32_t* month, int32_t* day);
// 1 when the number is hhmmss (1..235959) or a YYYYMMDDhhmmss with a valid
// date, and hour, minute and second are in range; else 0.
int SplitTimeNumber(int64_t number, int32_t* hour, int32_t* minute, int32_t* second);

}  // namespace trelun
