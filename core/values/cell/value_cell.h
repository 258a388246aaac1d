#pragma once
// The 28-byte typed value that every layer passes values in. The byte layout
// is shared by the server, the persistence service and every client, and
// cells are laid out back to back at a 28-byte stride, so multi-byte fields
// are only 4-byte aligned: the 8-byte payload and the pointers it holds are
// read and written through memcpy, never through typed pointers.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/common/dcheck.h"

namespace trelun {

// Type code of values and of columns. A cell may carry any byte; the named
// codes are the ones the system gives a meaning.
enum class ValueType : uint8_t {
  None = 0,
  Int = 1,
  Bigint = 2,
  Double = 3,
  DateTime = 4,
  Char = 5,           // column type only, held as Varchar
  Varchar = 6,
  Clob = 7,           // column type only, held as Varchar
  Blob = 8,
  Null = 10,
  Time = 11,
  Date = 12,
  AbsentOperand = 19,
  NoKey = 20,
  Json = 30,
  JsonArray = 31,
  ForeignRow = 49,
  NoRow = 50,
  TinyInt = 80,       // column type only, held as Int
  SmallInt = 81,      // column type only, held as Int
  HexLiteral = 127,
  Decimal = 240,
  Enum = 247,         // column type only, held as Int with mark 1
  Set = 248,          // column type only, held as Int or Bigint with mark 2
};

// Collation byte of a text cell (byte 6): a binary string (its bytes
// compare as they are), one made from a number, and text of a _bin collation
// (its bytes compare with trailing spaces not counting). Every other byte is
// text of the one collation.
inline constexpr uint8_t kCollationBinary = 9;
inline constexpr uint8_t kCollationBinaryNumber = 255;
inline constexpr uint8_t kCollationPaddedBinary = 10;

// Byte 3 of a VARCHAR cell: its text is a JSON document in normal form (a
// JSON column's value, a JSON function's result), which JSON functions take
// as JSON and comparisons compare as JSON.
inline constexpr uint8_t kJsonTextMark = 0x4A;
// Byte 3 of an INT, BIGINT, DOUBLE or VARCHAR cell read at a path inside a
// JSON document: the cell is a JSON number, or (VARCHAR) the content of a
// JSON string, and comparisons compare it as that JSON value: by type,
// then by value or bytes.
inline constexpr uint8_t kJsonScalarMark = 0x53;
// Byte 7 of a text cell: the cell owns its heap buffer.
inline constexpr uint8_t kOwnsBuffer = 1;
// Byte 7 of an INT or BIGINT cell: ENUM member number or SET bit mask.
inline constexpr uint8_t kEnumMark = 1;
inline constexpr uint8_t kSetMark = 2;
// Precision of a DECIMAL (DecimalHead) that is the quotient of a division.
inline constexpr uint8_t kQuotientPrecision = 255;
// Byte 2: the cell accumulates an average that is still to be taken.
inline constexpr uint8_t kAverageMark = 0xFF;
// Bytes 20-23 of a cell that keeps a reusable text buffer.
inline constexpr uint32_t kKeptBufferSize = 100;

class CTrelunBufferPool;
struct TableFieldInfo;

// Payload of a DATE (bytes 8-11).
struct DateParts {
  uint8_t day;
  uint8_t month;
  int16_t year;
};
static_assert(sizeof(DateParts) == 4 && offsetof(DateParts, year) == 2);

// Payload of a TIME (bytes 8-11): whole days are signed; 0x80 in days marks a
// negative span under one day.
struct TimeParts {
  uint8_t second;
  uint8_t minute;
  uint8_t hour;
  int8_t days;
};
static_assert(sizeof(TimeParts) == 4 && offsetof(TimeParts, days) == 3);

// The head of a DECIMAL cell (bytes 0-7). Its four base-10^9 limbs, least
// significant first, follow at bytes 8-23 across the payload, length and
// capacity; bytes 24-27 keep an AVG accumulator's row count as in any cell.
// The cell's accessors (LimbCount, Precision, Limb ...) read these bytes.
struct DecimalHead {
  ValueType type;        // 0
  uint8_t reserved1;     // 1
  uint8_t average_mark;  // 2
  uint8_t shown_scale;   // 3  a quotient's declared scale (decimal_shown_scale.h); 0 none
  uint8_t sign;          // 4  1 negative
  int8_t scale;          // 5  digits after the point, -127..127
  uint8_t limb_count;    // 6  limbs in use; 0 marks the empty DECIMAL
  uint8_t precision;     // 7  0 none, 1-36 declared, kQuotientPrecision a quotient
};
static_assert(sizeof(DecimalHead) == 8);
static_assert(offsetof(DecimalHead, shown_scale) == 3);
static_assert(offsetof(DecimalHead, sign) == 4 && offsetof(DecimalHead, scale) == 5);
static_assert(offsetof(DecimalHead, limb_count) == 6 && offsetof(DecimalHead, precision) == 7);
inline constexpr size_t kDecimalLimbsOffset = sizeof(DecimalHead);
inline constexpr int kDecimalCellLimbs = 4;
// The bytes that hold a DECIMAL's value: its head and its limbs.
inline constexpr size_t kDecimalCellBytes = kDecimalLimbsOffset + kDecimalCellLimbs * sizeof(uint32_t);

struct ValueCell {
  ValueType type;          // 0
  uint8_t reserved1;       // 1
  uint8_t average_mark;    // 2
  uint8_t reserved3;       // 3  VARCHAR: kJsonTextMark, or the evaluator's compiled-pattern mark; kJsonScalarMark
  uint8_t sign;            // 4  INT/BIGINT unsigned flag; DECIMAL sign (1 negative)
  int8_t scale;            // 5  DECIMAL scale; display width of integers and DATETIME
  uint8_t collation;       // 6  text collation code; DECIMAL limb count (LimbCount)
  uint8_t owner;           // 7  text owner flag; ENUM/SET mark; DECIMAL precision (Precision)
  unsigned char payload[8];  // 8  integer, double, date/time parts, pointer, DECIMAL limbs 0-1
  uint32_t length;         // 16 text length; DECIMAL limb 2; low half of an ENUM/SET column pointer
  uint32_t capacity;       // 20 kept buffer capacity; DECIMAL limb 3
  uint32_t row_count;      // 24 rows summed by an AVG accumulator

  // Typed views of the payload (bytes 8-15).
  int32_t Int() const { return Load<int32_t>(8); }
  int64_t Bigint() const { return Load<int64_t>(8); }
  double Double() const { return Load<double>(8); }
  const char* Text() const { return Load<const char*>(8); }
  char* MutableText() const { return Load<char*>(8); }
  uint32_t Parts() const { return Load<uint32_t>(8); }  // DateParts / TimeParts bytes
  void StoreInt(int32_t v) { Store(8, v); }
  void StoreBigint(int64_t v) { Store(8, v); }
  void StoreDouble(double v) { Store(8, v); }
  void StoreText(const char* p) { Store(8, p); }
  void StoreParts(uint32_t v) { Store(8, v); }
  void ClearPayload() { std::memset(payload, 0, sizeof payload); }

  // DECIMAL limb i (0..3), laid out as DecimalHead says.
  uint32_t Limb(int i) const { return Load<uint32_t>(LimbOffset(i)); }
  void SetLimb(int i, uint32_t v) { Store(LimbOffset(i), v); }

  // DECIMAL limb count and precision (DecimalHead).
  uint8_t LimbCount() const { return Load<uint8_t>(offsetof(DecimalHead, limb_count)); }
  void SetLimbCount(uint8_t n) { Store(offsetof(DecimalHead, limb_count), n); }
  uint8_t Precision() const { return Load<uint8_t>(offsetof(DecimalHead, precision)); }
  void SetPrecision(uint8_t p) { Store(offsetof(DecimalHead, precision), p); }
  uint8_t ShownScale() const { return Load<uint8_t>(offsetof(DecimalHead, shown_scale)); }
  void SetShownScale(uint8_t s) { Store(offsetof(DecimalHead, shown_scale), s); }

  // Column definition pointer of an ENUM/SET-marked integer (bytes 16-23).
  const void* ColumnInfo() const { return Load<const void*>(16); }
  void SetColumnInfo(const void* p) { Store(16, p); }

  // Setters and release operations (value_cell_ops.cpp). Every one first
  // releases a buffer that the old value owns.
  void SetDouble(double v, ValueType t);
  void SetIntFrom8(int8_t v);
  void SetIntFrom16(int16_t v);
  void SetIntFromUint8(uint8_t v);
  void SetBigintFlagged(uint64_t mask);
  void SetDate(DateParts d);
  void SetTime(TimeParts t);
  // Refers to text held elsewhere (not owned).
  void SetStringRef(const char* text, uint32_t length, uint8_t collation_code);
  // Back to type 0, releasing an owned buffer.
  void Clear();
  // Releases an owned buffer; type and length stay. The element destructor.
  void ReleaseBuffer();

  bool Is(ValueType t) const { return type == t; }
  bool IsJsonText() const { return type == ValueType::Varchar && reserved3 == kJsonTextMark; }
  void MarkJsonText() { reserved3 = kJsonTextMark; }
  bool IsJsonScalar() const {
    return reserved3 == kJsonScalarMark && (type == ValueType::Varchar || type == ValueType::Int ||
                                            type == ValueType::Bigint || type == ValueType::Double);
  }
  void MarkJsonScalar() { reserved3 = kJsonScalarMark; }
  bool OwnsBuffer() const { return owner == kOwnsBuffer && HoldsBuffer(type); }
  static bool HoldsBuffer(ValueType t) {
    return t == ValueType::Varchar || t == ValueType::Blob || t == ValueType::HexLiteral;
  }

 private:
  static size_t LimbOffset(int i) {
    TRELUN_DCHECK(i >= 0 && i < kDecimalCellLimbs);
    return kDecimalLimbsOffset + sizeof(uint32_t) * static_cast<size_t>(i);
  }
  template <typename T>
  T Load(size_t offset) const {
    T v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(this) + offset, sizeof v);
    return v;
  }
  template <typename T>
  void Store(size_t offset, T v) {
    std::memcpy(reinterpret_cast<unsigned char*>(this) + offset, &v, sizeof v);
  }
};

static_assert(sizeof(ValueCell) == 28);
static_assert(alignof(ValueCell) <= 4, "cells are packed at a 28-byte stride");
static_assert(offsetof(ValueCell, type) == 0);
static_assert(offsetof(ValueCell, reserved1) == 1);
static_assert(offsetof(ValueCell, average_mark) == 2);
static_assert(offsetof(ValueCell, reserved3) == 3);
static_assert(offsetof(ValueCell, sign) == 4);
static_assert(offsetof(ValueCell, scale) == 5);
static_assert(offsetof(ValueCell, collation) == 6);
static_assert(offsetof(ValueCell, owner) == 7);
static_assert(offsetof(ValueCell, payload) == 8);
static_assert(offsetof(ValueCell, length) == 16);
static_assert(offsetof(ValueCell, capacity) == 20);
static_assert(offsetof(ValueCell, row_count) == 24);
static_assert(sizeof(void*) == 8, "the payload holds a 64-bit pointer");
// A DECIMAL's head and limbs lie where the cell's own fields are.
static_assert(offsetof(DecimalHead, sign) == offsetof(ValueCell, sign));
static_assert(offsetof(DecimalHead, scale) == offsetof(ValueCell, scale));
static_assert(offsetof(DecimalHead, limb_count) == offsetof(ValueCell, collation));
static_assert(offsetof(DecimalHead, precision) == offsetof(ValueCell, owner));
static_assert(kDecimalLimbsOffset == offsetof(ValueCell, payload));
static_assert(kDecimalCellBytes == offsetof(ValueCell, row_count));

}  // namespace trelun
