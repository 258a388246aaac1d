#pragma once
// A text on its way into a numeric or date column that the column cannot
// take whole. MySQL stores the number a text begins with; a text that is
// not wholly a number is refused when the session's sql_mode is strict
// (1366 "Incorrect integer value: 'abc' for column 'a' at row 1" when none
// of it is a number, 1265 "Data truncated for column 'a' at row 1" when
// more follows the number) and stored with the same text as a warning
// otherwise. A text that is no date is refused the same way (1292
// "Incorrect date value: 'x' for column 'd' at row 1"), or stored as the
// zero date with that warning.
#include <string_view>
#include <cstddef>
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

struct ColumnTextTarget {
  ValueType column_type = ValueType::None;
  bool bit_column = false;   // BIT reads text as its bytes, never as digits
  bool year_column = false;  // YEAR reads two digits as a year of 1970 to 2069
  const char* column_name = nullptr;
  size_t name_size = 0;      // the name's room (it may fill it without a NUL)
  uint32_t row_number = 1;
  bool strict = true;
  // The session's NO_ZERO_DATE and NO_ZERO_IN_DATE (zero_date_fit.h).
  bool no_zero_date = false;
  bool no_zero_in_date = false;
  // The session's connection character set, in which its literals come (a
  // MySQL set or collation number; 0 UTF-8): a refused text's bytes are
  // shown in it.
  uint8_t client_charset = 0;
};

// The argument of a refusal that names the column and its row, as in
// "Out of range value for column 'n' at row 2": "'n' at row 2" into
// `message` (cut to `message_size`; nothing without one).
void NameColumnAndRow(const ColumnTextTarget& target, char* message, uint32_t message_size);

// kOk when the cell is no text, the column no number, or the text wholly a
// number; a warning raised and kOk when not strict; kIncorrectColumnValue
// or kColumnDataTruncated when strict, with the message argument (what
// follows "Incorrect " or "Data truncated for column ") written into
// `message` (cut to `message_size`; nothing without one).
[[nodiscard]] int32_t CheckNumberTextForColumn(const ColumnTextTarget& target, const ValueCell& cell, char* message,
                                               uint32_t message_size);

// A number beyond the range of a TINYINT, SMALLINT or INT column: refused
// when strict (kColumnValueOutOfRange, the column's name written into
// `message`); otherwise brought to the nearer end of the range with
// warning 1264 "Out of range value for column 'n' at row 1". kOk for other
// columns and for numbers within the range. `is_unsigned`: the column's
// range starts at 0.
[[nodiscard]] int32_t FitIntegerRange(const ColumnTextTarget& target, bool is_unsigned, ValueCell& cell,
                                      char* message, uint32_t message_size);

// A number or text on its way into a YEAR column, as MySQL reads it: 1 to
// 69 are 2001 to 2069 and 70 to 99 are 1970 to 1999; a text of one or two
// zeros ('0', '00') is 2000, the number 0 and a longer text of zeros the
// zero year; 1901 to 2155 stand. A fraction is rounded first. Anything
// else is refused when strict (kColumnValueOutOfRange, the column's name
// written into `message`), otherwise it becomes the zero year with warning
// 1264. kOk for other columns, NULL and cells that hold no number.
[[nodiscard]] int32_t FitYearValue(const ColumnTextTarget& target, ValueCell& cell, char* message,
                                   uint32_t message_size);

// A number beyond the range of a DECIMAL(p,s) column once rounded to its s
// decimals (more than p-s digits before the point; 0.99995 is 1.0000 in a
// DECIMAL(4,4)): refused when strict (kColumnValueOutOfRange, the column's
// name written into `message`); otherwise the column's end of that sign,
// 99.99 for a DECIMAL(4,2), with warning 1264. kOk for other columns and
// cells, for an undeclared precision (0 or 255) and for numbers within the
// range.
[[nodiscard]] int32_t FitDecimalRange(const ColumnTextTarget& target, uint32_t precision, int scale, ValueCell& cell,
                                      char* message, uint32_t message_size);

// A text on its way into a CHAR, VARCHAR or TEXT column of character set
// `charset` (a set or collation number; 0 none named): a character the set
// lacks (an emoji in latin1, é in ascii, one beyond U+FFFF in utf8), or
// bytes that are no UTF-8, are refused when strict (kIncorrectColumnValue,
// "string value: '\xF0\x9F\x98\x80' for column 'c' at row 1" written
// into `message`, the bytes as the target's client sent them: '\xE9' from a
// latin1 client) and stored as '?' each with that warning otherwise; the
// changed text comes from `pool`. A hexadecimal literal is the bytes of
// its text in the column's set: a latin1 column reads every byte as its
// character. kOk for other cells, binary columns and texts that fit, with
// nothing allocated; kOutOfMemory, or kNullArgument without a pool. Only
// the first `characters` characters (0: all) are looked at: past the
// column's length a text is too long, whatever it holds.
[[nodiscard]] int32_t FitTextToCharset(const ColumnTextTarget& target, uint8_t charset, uint32_t characters,
                                       ValueCell& cell, CTrelunBufferPool* pool, char* message,
                                       uint32_t message_size);

// Whether the column keeps a DATE, TIME or DATETIME.
bool IsDateColumn(ValueType column_type);

// A text the date column could not read (its conversion gave NULL): the
// warning raised and kOk when not strict (the caller stores the zero date); kIncorrectColumnDateValue when
// strict, with the message argument (what follows "Incorrect ") written
// into `message`.
[[nodiscard]] int32_t RefuseDateText(const ColumnTextTarget& target, std::string_view text, char* message,
                                     uint32_t message_size);

}  // namespace trelun
