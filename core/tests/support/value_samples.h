#pragma once
// Cells of every type built from short descriptions, and a readable form of
// a cell for comparing results in tables of cases.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/dates/date_text.h"
#include "core/dates/day_number.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun::testing {

inline ValueCell IntValue(int32_t v) { return IntCell(v); }

inline ValueCell BigintValue(int64_t v) { return BigintCell(v); }

inline ValueCell DoubleValue(double v, ValueType type = ValueType::Double) { return DoubleCell(v, type); }

inline ValueCell DateTimeValueOf(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  double v = 0;
  (void)EncodeDateTime(&v, y, mo, d, h, mi, s, 0);  // samples name real dates
  return DoubleValue(v, ValueType::DateTime);
}

inline ValueCell DecimalValueOf(const char* text) {
  ValueCell c{};
  DecimalFromText(text, c);
  return c;
}

inline ValueCell DateValue(int year, int month, int day) {
  return DateCell(DateParts{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<int16_t>(year)});
}

inline ValueCell TimeValue(int days, int hour, int minute, int second) {
  return TimeCell(TimeParts{static_cast<uint8_t>(second), static_cast<uint8_t>(minute), static_cast<uint8_t>(hour),
                            static_cast<int8_t>(days)});
}

// Text held by the caller (a literal stays in read-only memory, so any write
// into it crashes the test).
inline ValueCell TextValue(const char* text) {
  ValueCell c{};
  c.type = ValueType::Varchar;
  c.StoreText(text);
  c.length = static_cast<uint32_t>(std::strlen(text)) + 1;
  return c;
}

// Text in a heap buffer that the cell owns.
inline ValueCell OwnedTextValue(const char* text) {
  ValueCell c = TextValue(text);
  char* copy = static_cast<char*>(std::malloc(c.length));
  std::memcpy(copy, text, c.length);
  c.StoreText(copy);
  c.owner = kOwnsBuffer;
  return c;
}

// A binary string: bytes read as a big-endian number.
inline ValueCell BinaryValue(const char* bytes, uint32_t count) {
  ValueCell c{};
  c.type = ValueType::Varchar;
  c.StoreText(bytes);
  c.length = count + 1;
  c.collation = kCollationBinaryNumber;
  return c;
}

inline ValueCell BlobValue(const char* bytes, uint32_t count) {
  ValueCell c{};
  c.type = ValueType::Blob;
  c.StoreText(bytes);
  c.length = count;
  return c;
}

inline ValueCell HexValue(const char* literal) {
  ValueCell c = TextValue(literal);
  c.type = ValueType::HexLiteral;
  return c;
}

inline ValueCell TypedValue(ValueType type) {
  ValueCell c{};
  c.type = type;
  return c;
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

// A pool that is always exhausted.
class ExhaustedPool : public CTrelunBufferPool {
 public:
  void* Alloc(uint32_t) override { return nullptr; }
};

}  // namespace trelun::testing
