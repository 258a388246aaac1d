#pragma once
// The date and time services that conversions, comparisons and truth values
// need, in the shape they need them: day numbers as doubles, parsed texts as
// success flags, and text forms without fractions of a second.
#include <cstdint>
#include <string_view>

#include "core/values/cell/value_cell.h"

namespace trelun {

// Day number of the date at midnight; the zero date is kZeroDateTime
// (zero_date.h); 0.0 for another date that is not valid (year 0, month or
// day out of range).
double DayNumberOfDate(DateParts date);
// Signed span of a TIME in days (hours, minutes and seconds as the fraction).
double DaysOfTime(TimeParts time);
// The date of a day number, the time of day dropped (kZeroDateTime is the
// zero date); false when the number is not a date the calendar can hold.
bool DayNumberToDate(double day_number, DateParts* date);

// Text parsers; false when the text is not of an accepted shape or a field
// is out of range.
// Strict DATETIME text.
bool ParseDateTimeText(std::string_view text, double* value);
// DATETIME from the fields of date/time text: the zero date's text is
// kZeroDateTime, another one with year and month both 0 is rejected;
// absent time fields count as 0.
bool ParseDateTimeFieldsText(std::string_view text, double* value);
bool ParseDateText(std::string_view text, DateParts* date);
// TIME text; the days byte is 0 unless the text has days or hours past 24.
bool ParseTimeText(std::string_view text, TimeParts* time);

// Default text forms, NUL-terminated; they return the length without the
// NUL. Buffers of 32 bytes hold every form.
int FormatDateTimeText(double value, char* buffer);  // no fraction of a second
int FormatDateText(DateParts date, char* buffer);
int FormatTimeText(TimeParts time, char* buffer);

}  // namespace trelun
