#pragma once
// How the arithmetic operators read an operand: every cell falls into one
// class that picks the row or column of the result-type tables, and carries
// the numbers the operators compute with. A VARCHAR is recognised, in this
// order, as an interval value (first byte 1), a date or time text, or a
// number text by its numeric kind; a VARCHAR with collation 255 is a binary
// string read as a big-endian integer. A DATE, DATETIME or TIME cell is the
// number it spells (20241231, 20241231235959, 235959; a DATETIME showing
// fractions a DECIMAL), as MySQL computes with it: DATETIME + 0 is
// 20241231235959, not a day later.
//
// Reading allocates nothing: texts are only looked at, DECIMALs are parsed
// on demand into caller-provided cells.

#include <cstdint>
#include <string_view>

#include "core/values/cell/value_cell.h"

namespace trelun {

enum class ArithClass : uint8_t {
  Integer,          // INT, BIGINT
  Double,
  DateTime,
  Time,
  Date,
  BinaryString,
  HexLiteral,
  Decimal,
  TimeText,         // '12:30:05'
  DateTimeText,     // '2020-01-02 12:30'
  DateText,         // '2020-01-02'
  OtherDateText,    // a time that begins at another part: '5 12:30'
  HexNumberText,    // '0x1F', sizes (the reader no longer gives it: text reads its leading number)
  PointNumberText,  // '1.5'
  IntegerNumberText,
  NotNumberText,    // any other text: its leading number as a DOUBLE ('3x' 3, 'abc' 0, '1e3' 1000)
  Interval,         // VARCHAR whose first byte is 1
  Null,             // NULL or none
  ForeignRow,       // marker 49
  NoRow,            // marker 50
  Unusable,         // JSON, BLOB, column-only and unknown types
};
inline constexpr int kArithTableClasses = 15;  // Integer .. IntegerNumberText

bool IsDateLikeText(ArithClass c);
bool IsNumberText(ArithClass c);

struct ArithOperand {
  ArithClass kind;
  bool is_int32;     // an INT cell
  bool is_unsigned;  // the integer is an unsigned 64-bit value
  int64_t integer;   // Integer, binary string, hexadecimal literal, integer texts
  double real;       // Double, day values of dates and date texts, point texts
  const ValueCell* cell;
  ValueCell number;  // a date or time read as its number (DECIMAL when it shows fractions)
  std::string_view text;  // the text of a VARCHAR or hexadecimal literal, up to its NUL

  // The integer as an exact signed value of up to 65 bits.
  __int128 Exact() const {
    return is_unsigned ? static_cast<__int128>(static_cast<uint64_t>(integer)) : integer;
  }
  // The DECIMAL of a Decimal operand: the cell read, or the number of a date.
  const ValueCell& DecimalCell() const { return number.type == ValueType::Decimal ? number : *cell; }
  // The value as a double: unsigned integers from hexadecimal text and
  // unsigned BIGINTs count as unsigned.
  double AsDouble() const;
  // The value as a DECIMAL; number texts are parsed from their own text (a
  // text that is no number counts as the integer it was read as).
  void AsDecimal(ValueCell& out) const;
  // Day values: dates and date texts as day numbers, times as fractions of
  // a day, numbers as days.
  double AsDays() const;
};

// Options of the reading that differ between the operators.
struct ArithReading {
  bool intervals;  // a VARCHAR whose first byte is 1 is an interval
};

ArithOperand ReadArithOperand(const ValueCell& cell, ArithReading reading);
// Whether a cell is an interval operand (`+ INTERVAL n unit`), told without
// reading it as a number (which warns about a date text).
bool HoldsIntervalText(const ValueCell& cell);

}  // namespace trelun
