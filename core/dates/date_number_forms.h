#pragma once
// Numbers that stand for a date or a time in the built-in date functions:
// YYYYMMDD, hhmmss and YYYYMMDDhhmmss, and YYMMDD and YYMMDDhhmmss whose
// two-digit years 70-99 are 1970-1999 and 00-69 2000-2069.
#include <cstdint>

namespace trelun {

// The number with a two-digit year written in four digits (950501 is
// 19950501, 101 is 20000101); any other number as it is.
int64_t NumberWithFourDigitYear(int64_t number);
// 1 when the number (after NumberWithFourDigitYear) is YYYYMMDD (10000101..99991231) naming a real date, or
// YYYYMMDDhhmmss whose time part is zero or valid; else 0 (outputs then
// unspecified).
int SplitDateNumber(int64_t number, int32_t* year, int32_t* month, int32_t* day);
// 1 when the number is hhmmss (1..235959) or a (YY)YYMMDDhhmmss with a valid
// date, and hour, minute and second are in range; else 0.
int SplitTimeNumber(int64_t number, int32_t* hour, int32_t* minute, int32_t* second);

}  // namespace trelun
