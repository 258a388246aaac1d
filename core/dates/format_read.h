#pragma once
// Reading dates by a format model (TO_DATE, STR_TO_DATE).
#include <cstdint>

#include "core/dates/date_text_parse.h"
#include "core/dates/day_number.h"
#include "core/dates/format_write.h"

namespace trelun {

// Reads the fields that the model names from NUL-terminated text. Starts with
// year, month and day 0, hour, minute and second -1 (absent), microsecond 0
// and day of year 0. A letter element of the model is read as an element even
// where the text shows the same letter ('MON' reads 'Mar'); other model
// characters match the text literally. Reading stops when the text is used
// up. Returns kOk or kInvalidDateFormat. In a percent-only model (STR_TO_DATE)
// only "%x" elements are read; every other model character, and x of a "%x"
// that is no element, must match the text (blanks match any run of blanks).
[[nodiscard]] int32_t ParseByFormat(DateTimeFields* out, const char* text, const char* format,
                                    FormatModel model = FormatModel::kElements);

// TO_DATE: by the model, or by the free-form reader when the model is null or
// empty. Only a time gives that time on 2017-03-20; a date without a time is
// at midnight; a model that reads some but not all of hour, minute and second
// gives kInvalidDateFormat. Returns kOk, kInvalidDateFormat or
// kInvalidDateData.
[[nodiscard]] int32_t ToDateByFormat(DateTimeValue* out, const char* text, const char* format);

}  // namespace trelun
