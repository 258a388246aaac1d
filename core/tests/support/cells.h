#pragma once
// Cells for tests and benchmarks, made with the builders of
// core/values/cell/fresh_cells.h (brought into trelun::testing below) and a
// few shorthands on top of them, and the readable forms of cells that tables
// of cases compare.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/dates/date_text.h"
#include "core/dates/day_number.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun::testing {

using trelun::BigintCell;
using trelun::BytesCell;
using trelun::DateCell;
using trelun::DoubleCell;
using trelun::IntCell;
using trelun::NullCell;
using trelun::TimeCell;
using trelun::TypeOnlyCell;

// ---- Numbers

inline ValueCell DoubleCell(double v) { return trelun::DoubleCell(v, ValueType::Double); }

// A BIGINT flagged unsigned: the form in which every layer reports a number
// above the signed range.
inline ValueCell UnsignedBigintCell(uint64_t v) {
  ValueCell c = NullCell();
  c.SetBigintFlagged(v);
  return c;
}

// A DECIMAL read from SQL number text ("12.50", "-1e3" ...).
inline ValueCell DecimalCell(const char* text) {
  ValueCell c{};
  (void)DecimalFromText(text, c);  // text that is no number gives the NULL a test may want
  return c;
}

// ---- Dates and times

inline ValueCell DateCell(int year, int month, int day) {
  return DateCell(DateParts{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<int16_t>(year)});
}

// A TIME of hours, minutes and seconds, plus whole days (0x80 in days marks
// a negative span under one day).
inline ValueCell TimeCell(int hour, int minute, int second, int days = 0) {
  return TimeCell(TimeParts{static_cast<uint8_t>(second), static_cast<uint8_t>(minute), static_cast<uint8_t>(hour),
                            static_cast<int8_t>(days)});
}

inline ValueCell DateTimeCell(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  double v = 0;
  (void)EncodeDateTime(&v, year, month, day, hour, minute, second, 0);  // tests name real dates
  return DoubleCell(v, ValueType::DateTime);
}

// ---- Texts and bytes (held by the caller unless the cell owns them)

// Text whose length counts its NUL; a literal stays in read-only memory, so
// any write into it crashes the test.
inline ValueCell TextCell(const char* text, uint8_t collation = 0) {
  ValueCell c = BytesCell(ValueType::Varchar, text, static_cast<uint32_t>(std::strlen(text) + 1));
  c.collation = collation;
  return c;
}

// A binary string of `count` bytes (a NUL follows them), read as a
// big-endian number.
inline ValueCell BinaryStringCell(const char* bytes, uint32_t count) {
  ValueCell c = BytesCell(ValueType::Varchar, bytes, count + 1);
  c.collation = kCollationBinaryNumber;
  return c;
}

inline ValueCell BlobCell(const char* bytes, uint32_t count) { return BytesCell(ValueType::Blob, bytes, count); }

// A hexadecimal literal as written ("0x1F", "X'1F'"), its length counting
// the NUL.
inline ValueCell HexLiteralCell(const char* text) {
  return BytesCell(ValueType::HexLiteral, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

// A heap copy of the text, NUL included.
inline char* HeapText(const char* text) {
  const size_t n = std::strlen(text) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  std::memcpy(p, text, n);
  return p;
}

// Text in a heap buffer that the cell owns (released by whatever overwrites
// or clears the cell).
inline ValueCell OwnedTextCell(const char* text) {
  ValueCell c{};
  SetTextValue(c, HeapText(text), static_cast<uint32_t>(std::strlen(text) + 1));
  return c;
}

// ---- Readable forms

inline const char* TypeName(ValueType t) {
  switch (t) {
    case ValueType::None: return "none";
    case ValueType::Int: return "INT";
    case ValueType::Bigint: return "BIGINT";
    case ValueType::Double: return "DOUBLE";
    case ValueType::DateTime: return "DATETIME";
    case ValueType::Varchar: return "VARCHAR";
    case ValueType::Null: return "NULL";
    case ValueType::Time: return "TIME";
    case ValueType::Date: return "DATE";
    case ValueType::ForeignRow: return "49";
    case ValueType::NoRow: return "50";
    case ValueType::Decimal: return "DECIMAL";
    default: return "other";
  }
}

// The text of a DECIMAL, "NULL", or the type code of any other cell.
inline std::string DecText(const ValueCell& cell) {
  if (cell.type == ValueType::Null) return "NULL";
  if (cell.type != ValueType::Decimal) return "type " + std::to_string(static_cast<int>(cell.type));
  char buffer[kDecimalTextSize];
  DecimalToText(cell, buffer);
  return buffer;
}

// Text with the raw scale: "digits@scale" ("empty" for the empty DECIMAL),
// showing what the text form would hide (trailing zeros of quotients).
inline std::string DecRaw(const ValueCell& cell) {
  if (cell.type == ValueType::Null) return "NULL";
  if (cell.LimbCount() == 0) return "empty";
  ValueCell magnitude = cell;
  magnitude.scale = 0;
  magnitude.sign = 0;
  magnitude.SetPrecision(0);
  char buffer[kDecimalTextSize];
  DecimalToText(magnitude, buffer);
  return std::string(cell.sign ? "-" : "") + buffer + "@" + std::to_string(cell.scale);
}

// "INT 5", "DOUBLE 2.5", "DATETIME 2020-01-01 12:00:00", "DECIMAL 12.50",
// "DATE 2020-01-01", "TIME -1 01:01:01" (days byte, then the fields),
// "VARCHAR 'ab' 3" (text, then the length field), "BLOB 'ab' 2", "NULL".
inline std::string Show(const ValueCell& c) {
  char buffer[400];
  switch (c.type) {
    case ValueType::None: return "NONE";
    case ValueType::Null: return "NULL";
    case ValueType::NoRow: return "NOROW";
    case ValueType::Int: return "INT " + std::to_string(c.Int());
    case ValueType::Bigint: return "BIGINT " + std::to_string(c.Bigint());
    case ValueType::Double:
      std::snprintf(buffer, sizeof buffer, "DOUBLE %.15g", c.Double());
      return buffer;
    case ValueType::DateTime:
      DateTimeToText(c.Double(), buffer, -1);
      return std::string("DATETIME ") + buffer;
    case ValueType::Decimal:
      if (c.LimbCount() == 0) return "DECIMAL empty";
      DecimalToText(c, buffer);
      return std::string("DECIMAL ") + buffer;
    case ValueType::Date: {
      DateParts d;
      std::memcpy(&d, c.payload, sizeof d);
      std::snprintf(buffer, sizeof buffer, "DATE %04d-%02d-%02d", d.year, d.month, d.day);
      return buffer;
    }
    case ValueType::Time: {
      TimeParts t;
      std::memcpy(&t, c.payload, sizeof t);
      std::snprintf(buffer, sizeof buffer, "TIME %d %02d:%02d:%02d", t.days, t.hour, t.minute, t.second);
      return buffer;
    }
    case ValueType::Varchar:
    case ValueType::Blob: {
      const bool text = c.type == ValueType::Varchar;
      const uint32_t size = text ? (c.length > 0 ? c.length - 1 : 0) : c.length;
      std::string bytes = c.Text() == nullptr ? "(null)" : std::string(c.Text(), size);
      return std::string(text ? "VARCHAR '" : "BLOB '") + bytes + "' " + std::to_string(c.length);
    }
    default:
      return "type " + std::to_string(static_cast<int>(c.type));
  }
}

}  // namespace trelun::testing
