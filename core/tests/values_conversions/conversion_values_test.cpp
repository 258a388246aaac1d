// What each rule of the conversion matrix makes of a value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/tests/support/cells.h"
#include "core/tests/support/exhausted_pool.h"
#include "core/values/conversions/value_conversions.h"

namespace trelun {
namespace {

using namespace testing;

// Change and Column rewrite the cell they are given; Coerce, ConvertTo and Operand write into a
// separate destination. Run depends on this split when it decides which cell to show and whether
// to check the source.
enum class Op { Change, Column, Coerce, ConvertTo, Operand };

// One row of a table: the call, the code it must return and the readable form of its result. Even
// a refused call has an expected form, which pins down what it leaves behind.
struct Case {
  Op op;
  ValueCell source;
  ValueType target;
  // Column has no such parameter, so the value is ignored there; the other four operations receive
  // it.
  bool round;
  // Only Change receives this flag. For the other operations it has no effect, and the rows leave
  // it false.
  bool force;
  int32_t code;
  // The text that Show gives: the type name and the value, and for VARCHAR and BLOB also the
  // length.
  std::string expected;
};

// Runs one operation and returns the readable result (the cell itself for
// the in-place operations).
std::string Run(const Case& c, CTrelunBufferPool& pool, int32_t* code) {
  // The in-place operations work on this copy, so the table stays unchanged and the original is
  // still there for the comparison and the failure message.
  ValueCell cell = c.source;
  // An untouched destination shows as "NONE". That is how a row proves that a refused operation
  // wrote nothing.
  ValueCell destination{};
  switch (c.op) {
    case Op::Change:
      *code = ChangeValueType(cell, &pool, c.target, c.round, c.force);
      // The in-place operations return here, before the check of the source below, because
      // changing the cell is their purpose.
      return Show(cell);
    case Op::Column:
      *code = ConvertValueForColumn(cell, &pool, c.target, nullptr);
      return Show(cell);
    case Op::Coerce:
      *code = CoerceValueTo(cell, &pool, c.target, destination, c.round);
      break;
    case Op::ConvertTo:
      *code = ConvertValueTo(cell, &pool, c.target, destination, c.round);
      break;
    case Op::Operand:
      *code = ConvertOperand(cell, c.target, destination, c.round);
      break;
  }
  // This compares the readable form only, so a change to the ownership byte alone would not show
  // here.
  EXPECT_EQ(Show(cell), Show(c.source)) << "the source of a destination operation changed";
  return Show(destination);
}

// All rows of a table share one pool. Each result is turned into a string before the next row
// runs, so rows do not depend on each other's memory.
void RunCases(const Case* cases, size_t count) {
  CTrelunBufferPool pool;
  for (size_t i = 0; i < count; ++i) {
    int32_t code = -1;
    const std::string result = Run(cases[i], pool, &code);
    // Both checks are non-fatal and print the index and source, so one run reports every failing
    // row of a table.
    EXPECT_EQ(code, cases[i].code) << "case " << i << ": " << Show(cases[i].source);
    EXPECT_EQ(result, cases[i].expected) << "case " << i << ": " << Show(cases[i].source);
  }
}

constexpr ValueType kInt = ValueType::Int;
constexpr ValueType kBigint = ValueType::Bigint;
constexpr ValueType kDouble = ValueType::Double;
constexpr ValueType kDateTime = ValueType::DateTime;
constexpr ValueType kVarchar = ValueType::Varchar;
constexpr ValueType kBlob = ValueType::Blob;
constexpr ValueType kTime = ValueType::Time;
constexpr ValueType kDate = ValueType::Date;
constexpr ValueType kDecimal = ValueType::Decimal;

TEST(ConversionMatrix, ToIntegers) {
  // Code and value matter together: an inexact value without force returns kOk and keeps its type.
  // With rounding, 2.9999999999 is compared with 3 and is 1e-10 away, so it converts; without it
  // the comparison is with 2, almost 1 away, so it stays DOUBLE. Halves round away from zero, so
  // -2.5 gives -3. BIGINT 4294967301 is 2^32 + 5, so its low 32 bits are 5. DATETIME 18:00 on day
  // 43831 is 43831.75, which rounds to 43832. Rounding does not apply to text: "12.7abc" gives 12.
  const Case cases[] = {
      // The exact test: without force a double becomes an integer only when
      // it is one (within 1e-8); rounding first decides which integer.
      {Op::Change, DoubleCell(2.9999999999), kInt, true, false, kOk, "INT 3"},
      {Op::Change, DoubleCell(2.9999999999), kInt, false, false, kOk, "DOUBLE 2.9999999999"},
      {Op::Change, DoubleCell(3.000000001), kInt, false, false, kOk, "INT 3"},
      {Op::Change, DoubleCell(2.5), kInt, false, true, kOk, "INT 2"},
      {Op::Change, DoubleCell(-2.5), kInt, true, true, kOk, "INT -3"},
      {Op::Change, DoubleCell(1e300), kBigint, false, true, kOk, "BIGINT -9223372036854775808"},
      {Op::Change, DoubleCell(NAN), kInt, false, true, kOk, "INT -2147483648"},
      {Op::Column, DoubleCell(2.7), kInt, true, false, kOk, "INT 2"},  // the column writer truncates
      {Op::ConvertTo, DoubleCell(2.5), kInt, true, false, kOk, "INT 3"},
      {Op::Operand, DateTimeCell(2020, 1, 1, 18), kBigint, true, false, kOk, "BIGINT 43832"},
      // BIGINT to INT: in range, or with force its low 32 bits.
      {Op::Change, BigintCell(4294967301), kInt, false, false, kOk, "BIGINT 4294967301"},
      {Op::Change, BigintCell(4294967301), kInt, false, true, kOk, "INT 5"},
      {Op::Change, BigintCell(-5), kInt, false, false, kOk, "INT -5"},
      {Op::Coerce, BigintCell(4294967301), kInt, false, false, kOk, "INT 5"},
      {Op::Change, IntCell(-7), kBigint, false, false, kOk, "BIGINT -7"},
      // TINYINT and SMALLINT targets give INT cells.
      {Op::Change, DoubleCell(7.0), ValueType::TinyInt, false, false, kOk, "INT 7"},
      {Op::Change, TextCell("300"), ValueType::SmallInt, false, false, kOk, "INT 300"},
      // DECIMAL: force gives NULL beyond the range; without force only an
      // exact integer in range converts.
      {Op::Change, DecimalCell("1e19"), kBigint, false, true, kOk, "NULL"},
      {Op::Change, DecimalCell("2147483648"), kInt, false, true, kOk, "NULL"},
      {Op::Change, DecimalCell("2.5"), kInt, true, true, kOk, "INT 3"},
      {Op::Change, DecimalCell("2.5"), kInt, false, true, kOk, "INT 2"},
      {Op::Change, DecimalCell("7.00"), kInt, false, false, kOk, "INT 7"},
      {Op::Change, DecimalCell("7.5"), kInt, true, false, kOk, "DECIMAL 7.5"},
      {Op::Change, DecimalCell("2147483648"), kInt, false, false, kOk, "DECIMAL 2147483648"},
      {Op::Column, DecimalCell("-2.5"), kInt, true, false, kOk, "INT -2"},
      {Op::Coerce, DecimalCell("-2.5"), kInt, true, false, kOk, "INT -3"},
      {Op::Operand, DecimalCell("2.5"), kInt, false, false, kOk, "INT 2"},
      {Op::Operand, DecimalCell("2.5"), kBigint, false, false, kOk, "BIGINT 3"},  // always rounds
      // A DATE counts as its day number; 2020-01-01 is day 43831.
      {Op::Change, DateCell(2020, 1, 1), kInt, false, false, kOk, "INT 43831"},
      {Op::Operand, DateCell(2020, 1, 1), kBigint, false, false, kOk, "BIGINT 43831"},
      // Text reads as the integer it begins with.
      {Op::Change, TextCell("12.7abc"), kInt, true, false, kOk, "INT 12"},
      {Op::Column, TextCell("-9000000000"), kBigint, false, false, kOk, "BIGINT -9000000000"},
      {Op::Change, TextCell("abc"), kInt, false, false, kOk, "INT 0"},
      // Binary strings (X'..') are big-endian numbers in place, into a
      // column, for ConvertValueTo and ConvertOperand; a function's common
      // result type reads their text.
      {Op::Column, BinaryStringCell("\x41", 1), kInt, false, false, kOk, "INT 65"},
      {Op::Change, BinaryStringCell("\x01\x00", 2), kBigint, false, false, kOk, "BIGINT 256"},
      {Op::ConvertTo, BinaryStringCell("\x01\x00", 2), kInt, false, false, kOk, "INT 256"},
      {Op::Operand, BinaryStringCell("\x01\x00\x00\x00\x00", 5), kBigint, false, false, kOk, "BIGINT 4294967296"},
      {Op::Operand, BinaryStringCell("\x01\x00\x00\x00\x05", 5), kInt, false, false, kOk, "INT 5"},
      {Op::Coerce, BinaryStringCell("\x01\x00", 2), kInt, false, false, kOk, "INT 0"},
      // A hexadecimal literal is the unsigned number of its bytes.
      {Op::Change, HexLiteralCell("X'0102'"), kInt, false, false, kOk, "INT 258"},
      {Op::ConvertTo, HexLiteralCell("X'FFFFFFFFFFFFFFFF'"), kBigint, false, false, kOk, "BIGINT -1"},
  };
  RunCases(cases, std::size(cases));
}

TEST(ConversionMatrix, ToDoublesAndDateTimes) {
  // TIME becomes a fraction of a day: 6 hours are 6 / 24 = 0.25, and a days byte of -128 marks a
  // negative span under a day, hence -0.25. The BIGINT 2^53 is 9007199254740992; the shorter
  // expected text comes from Show printing 15 digits, not from a loss in the conversion. The byte
  // 0x41 is the number 65 for a column, while CoerceValueTo reads the byte "1" as a digit and
  // gives 1.
  const Case cases[] = {
      {Op::Change, IntCell(-3), kDouble, false, false, kOk, "DOUBLE -3"},
      {Op::Coerce, BigintCell(1LL << 53), kDouble, false, false, kOk, "DOUBLE 9.00719925474099e+15"},
      {Op::Change, DoubleCell(43831.5), kDateTime, false, false, kOk, "DATETIME 2020-01-01 12:00:00"},
      {Op::Operand, DateTimeCell(2020, 1, 1, 12), kDouble, false, false, kOk, "DOUBLE 43831.5"},
      {Op::ConvertTo, DecimalCell("-1.25"), kDouble, false, false, kOk, "DOUBLE -1.25"},
      {Op::Change, HexLiteralCell("X'10'"), kDouble, false, false, kOk, "DOUBLE 16"},
      {Op::Change, DateCell(2020, 1, 1), kDouble, false, false, kOk, "DOUBLE 43831"},
      {Op::Change, TimeCell(6, 0, 0), kDouble, false, false, kOk, "DOUBLE 0.25"},
      {Op::Change, TimeCell(6, 0, 0, -128), kDouble, false, false, kOk, "DOUBLE -0.25"},
      {Op::Change, IntCell(43831), kDateTime, false, false, kOk, "DATETIME 2020-01-01 00:00:00"},
      // Text to DOUBLE reads the number it begins with, 0 when none.
      {Op::Change, TextCell("  -3.5e2xyz"), kDouble, false, false, kOk, "DOUBLE -350"},
      {Op::Column, TextCell("abc"), kDouble, false, false, kOk, "DOUBLE 0"},
      {Op::ConvertTo, BinaryStringCell("\x01\x00", 2), kDouble, false, false, kOk, "DOUBLE 256"},
      {Op::Column, BinaryStringCell("\x41", 1), kDouble, false, false, kOk, "DOUBLE 65"},
      {Op::Coerce, BinaryStringCell("1", 1), kDouble, false, false, kOk, "DOUBLE 1"},
      // Text to DATETIME: strict in place and for comparisons, by fields into
      // a destination; rejected text gives NULL, not an error.
      {Op::Change, TextCell("2020-01-02 06:00:00"), kDateTime, false, false, kOk, "DATETIME 2020-01-02 06:00:00"},
      {Op::Change, TextCell("2024-02-30"), kDateTime, false, false, kOk, "NULL"},
      {Op::Operand, TextCell("not a date"), kDateTime, false, false, kOk, "NULL"},
      {Op::Coerce, TextCell("2020-01-02"), kDateTime, false, false, kOk, "DATETIME 2020-01-02 00:00:00"},
      {Op::ConvertTo, TextCell("0000-00-00 10:00:00"), kDateTime, false, false, kOk, "NULL"},
      {Op::ConvertTo, TextCell("2024-02-30"), kDateTime, false, false, kOk, "NULL"},
  };
  RunCases(cases, std::size(cases));
}

TEST(ConversionMatrix, ToText) {
  // The number after the text is the cell length. VARCHAR counts the NUL, so '-42' has 4 and an
  // empty text has 1, while BLOB '5' has 1. CHAR and CLOB targets also give VARCHAR cells where
  // they convert. The smallest BIGINT is written as a subtraction because its positive digits do
  // not fit a signed 64-bit literal. INT to BLOB works only for a column; in place it is refused
  // and the cell stays INT 5.
  const Case cases[] = {
      {Op::Change, IntCell(-42), kVarchar, false, false, kOk, "VARCHAR '-42' 4"},
      {Op::Change, BigintCell(-9223372036854775807LL - 1), ValueType::Char, false, false, 0,
       "VARCHAR '-9223372036854775808' 21"},
      // Doubles: fixed notation, trailing zeros and point removed.
      {Op::Change, DoubleCell(2.0), kVarchar, false, false, kOk, "VARCHAR '2' 2"},
      {Op::Change, DoubleCell(0.1), kVarchar, false, false, kOk, "VARCHAR '0.1' 4"},
      {Op::Change, DoubleCell(1e-7), kVarchar, false, false, kOk, "VARCHAR '0.0000001' 10"},
      {Op::Change, DoubleCell(-0.0000001), kVarchar, false, false, kOk, "VARCHAR '-0.0000001' 11"},
      {Op::ConvertTo, DoubleCell(1e20), kVarchar, false, false, kOk, "VARCHAR '1e20' 5"},
      // DATETIME never carries a fraction of a second.
      {Op::Change, DoubleCell(43831.5 + 0.3 / 86400, kDateTime), kVarchar, false, false, 0,
       "VARCHAR '2020-01-01 12:00:00' 20"},
      {Op::Coerce, DateCell(2020, 1, 2), kVarchar, false, false, kOk, "VARCHAR '2020-01-02' 11"},
      {Op::ConvertTo, TimeCell(10, 0, 0, 1), ValueType::Clob, false, false, kOk, "VARCHAR '34:00:00' 9"},
      {Op::Column, DecimalCell("12.50"), kVarchar, false, false, kOk, "VARCHAR '12.50' 6"},
      {Op::Change, HexLiteralCell("X'4142'"), kVarchar, false, false, kOk, "VARCHAR 'AB' 3"},
      {Op::Coerce, HexLiteralCell("X''"), kVarchar, false, false, kOk, "VARCHAR '' 1"},
      // BLOB columns take text forms and literal bytes without a NUL counted.
      {Op::Column, IntCell(5), kBlob, false, false, kOk, "BLOB '5' 1"},
      {Op::Column, HexLiteralCell("X'414243'"), kBlob, false, false, kOk, "BLOB 'ABC' 3"},
      {Op::Change, IntCell(5), kBlob, false, false, kTypeConversionRefused, "INT 5"},
      {Op::Change, TextCell("abc"), kBlob, false, false, kOk, "BLOB 'abc' 3"},
      {Op::Column, BlobCell("abcde", 5), kVarchar, false, false, kOk, "VARCHAR 'abcde' 6"},
      // Codes 5 and 7 copy in CoerceValueTo.
      {Op::Coerce, IntCell(5), ValueType::Char, false, false, kOk, "INT 5"},
  };
  RunCases(cases, std::size(cases));
}

TEST(ConversionMatrix, ToTimesAndDates) {
  // The unit depends on source and operation. A DOUBLE is a fraction of a day: -1.75 leaves 0.75 *
  // 24 = 18 hours. An INT is a count of seconds: 86400 + 3661 is one day and 01:01:01. DECIMAL is
  // either: 0.25 is a quarter of a day for a column, but 59.5 is seconds for ConvertValueTo and
  // rounds to one minute. The signed days byte ends at 127, so 200 days give NULL. For DATE
  // targets the fraction is cut off, so 43831.99 stays on day 43831.
  const Case cases[] = {
      // The fraction of a day, sign and whole days dropped.
      {Op::Change, DoubleCell(-1.75), kTime, false, false, kOk, "TIME 0 18:00:00"},
      {Op::Coerce, DoubleCell(0.5 + 1.0 / 86400), kTime, false, false, kOk, "TIME 0 12:00:01"},
      {Op::Column, DecimalCell("0.25"), kTime, false, false, kOk, "TIME 0 06:00:00"},
      // Seconds: days byte signed, 0x80 for a negative span under a day.
      {Op::ConvertTo, IntCell(-(86400 + 3661)), kTime, false, false, kOk, "TIME -1 01:01:01"},
      {Op::ConvertTo, IntCell(-59), kTime, false, false, kOk, "TIME -128 00:00:59"},
      {Op::Operand, BigintCell(3661), kTime, false, false, kOk, "TIME 0 01:01:01"},
      {Op::ConvertTo, IntCell(200 * 86400), kTime, false, false, kOk, "NULL"},  // days beyond the byte
      {Op::Coerce, IntCell(3661), kTime, false, false, kTypeConversionRefused, "NONE"},
      {Op::ConvertTo, DecimalCell("59.5"), kTime, false, false, kOk, "TIME 0 00:01:00"},
      {Op::ConvertTo, BinaryStringCell("\x01\x00", 2), kTime, false, false, kOk, "TIME 0 00:04:16"},
      {Op::Change, TextCell("10:20:30"), kTime, false, false, kOk, "TIME 0 10:20:30"},
      {Op::Change, TextCell("-10:00:00"), kTime, false, false, kOk, "TIME -128 10:00:00"},
      {Op::Column, TextCell("abc"), kTime, false, false, kOk, "NULL"},
      {Op::Change, DateCell(2020, 1, 1), kTime, false, false, kTypeConversionRefused, "DATE 2020-01-01"},
      // Numbers are day numbers.
      {Op::Change, IntCell(43831), kDate, false, false, kOk, "DATE 2020-01-01"},
      {Op::Coerce, DoubleCell(43831.99), kDate, false, false, kOk, "DATE 2020-01-01"},
      {Op::ConvertTo, BigintCell(1LL << 40), kDate, false, false, kOk, "NULL"},
      {Op::Operand, DecimalCell("43832"), kDate, false, false, kOk, "DATE 2020-01-02"},
      // Text: strict in place, by fields into a destination.
      {Op::Change, TextCell("2020-01-02 10:00:00"), kDate, false, false, kOk, "DATE 2020-01-02"},
      {Op::Change, TextCell("2024-02-30"), kDate, false, false, kOk, "NULL"},
      {Op::Coerce, TextCell("2024-02-30"), kDate, false, false, kOk, "DATE 2024-02-30"},
      {Op::ConvertTo, TextCell("tomorrow"), kDate, false, false, kOk, "NULL"},
      {Op::Operand, BinaryStringCell("\xab\x37", 2), kDate, false, false, kOk, "DATE 2020-01-01"},  // 0xAB37 = 43831
      {Op::Change, TimeCell(1, 0, 0), kDate, false, false, kTypeConversionRefused, "TIME 0 01:00:00"},
  };
  RunCases(cases, std::size(cases));
}

TEST(ConversionMatrix, ToDecimals) {
  // Text without a number gives NULL here, where INT and DOUBLE targets give 0. The scale of the
  // text is kept, so "12.50" does not become 12.5, and a DOUBLE of 0.1 gives 0.1 rather than its
  // long binary expansion. As with the integers, CoerceValueTo reads the byte 0x31 as the digit 1,
  // not as the number 49.
  const Case cases[] = {
      {Op::Change, IntCell(-5), kDecimal, false, false, kOk, "DECIMAL -5"},
      {Op::Coerce, BigintCell(9223372036854775807), kDecimal, false, false, kOk, "DECIMAL 9223372036854775807"},
      {Op::ConvertTo, DoubleCell(0.1), kDecimal, false, false, kOk, "DECIMAL 0.1"},
      {Op::Change, DateCell(2020, 1, 1), kDecimal, false, false, kOk, "DECIMAL 43831"},
      {Op::Change, HexLiteralCell("X'FF'"), kDecimal, false, false, kOk, "DECIMAL 255"},
      {Op::Column, TextCell("12.50"), kDecimal, false, false, kOk, "DECIMAL 12.50"},
      {Op::Change, TextCell("abc"), kDecimal, false, false, kOk, "NULL"},
      {Op::Change, TextCell("Nothing"), kDecimal, false, false, kOk, "NULL"},
      {Op::ConvertTo, BinaryStringCell("\x01\x00", 2), kDecimal, false, false, kOk, "DECIMAL 256"},
      {Op::Column, BinaryStringCell("\x41", 1), kDecimal, false, false, kOk, "DECIMAL 65"},
      {Op::Coerce, BinaryStringCell("\x31", 1), kDecimal, false, false, kOk, "DECIMAL 1"},
      {Op::Operand, DecimalCell("-0.005"), kDecimal, false, false, kOk, "DECIMAL -0.005"},
  };
  RunCases(cases, std::size(cases));
}

TEST(ConversionMatrix, NullsMarkersAndTargetsOutsideTheMatrix) {
  // A VARCHAR cell that carries no text. Conversions treat it as NULL and succeed, unlike a cell
  // of type NULL, which ChangeValueType refuses.
  ValueCell no_text = TypeOnlyCell(ValueType::Varchar);
  // Refusal and result are independent: ChangeValueType refuses a NULL and leaves it NULL, while
  // ConvertOperand refuses it and leaves its destination NONE. A NONE operand is accepted and
  // becomes NULL. A NOROW marker is passed on unchanged by ConvertValueTo, but CoerceValueTo does
  // so only for a target outside the matrix. ConvertOperand takes neither SMALLINT nor VARCHAR as
  // a target for an INT, though ChangeValueType accepts both.
  const Case cases[] = {
      {Op::Change, no_text, kInt, false, false, kOk, "NULL"},
      {Op::Change, TypeOnlyCell(ValueType::Null), kInt, false, false, kTypeConversionRefused, "NULL"},
      {Op::Coerce, no_text, kVarchar, false, false, kOk, "NULL"},
      {Op::ConvertTo, TypeOnlyCell(ValueType::Null), kTime, false, false, kOk, "NULL"},
      {Op::Operand, TypeOnlyCell(ValueType::Null), kInt, false, false, kTypeConversionRefused, "NONE"},
      {Op::Operand, TypeOnlyCell(ValueType::None), kInt, false, false, kOk, "NULL"},
      {Op::ConvertTo, TypeOnlyCell(ValueType::NoRow), kDecimal, false, false, kOk, "NOROW"},
      {Op::Coerce, TypeOnlyCell(ValueType::NoRow), kInt, false, false, kTypeConversionRefused, "NONE"},
      {Op::Coerce, TypeOnlyCell(ValueType::NoRow), ValueType::Json, false, false, kOk, "NOROW"},
      {Op::Change, IntCell(5), ValueType::Json, false, false, kOk, "INT 5"},
      {Op::Change, IntCell(5), ValueType::Enum, false, false, kOk, "INT 5"},
      {Op::Coerce, DoubleCell(1.5), ValueType::Json, false, false, kOk, "DOUBLE 1.5"},
      {Op::Operand, IntCell(5), ValueType::Json, false, false, kTypeConversionRefused, "NONE"},
      {Op::Operand, IntCell(5), ValueType::SmallInt, false, false, kTypeConversionRefused, "NONE"},
      {Op::Operand, IntCell(5), kVarchar, false, false, kTypeConversionRefused, "NONE"},
  };
  RunCases(cases, std::size(cases));
}

// When source and target are the same kind of bytes, the destination points at the source's bytes
// instead of a copy, so the source must stay alive and unchanged while the destination is in use.
TEST(ConversionResults, DestinationsReferToTheSourceBytes) {
  CTrelunBufferPool pool;
  const ValueCell text = TextCell("abc");
  ValueCell destination = IntCell(1);
  ASSERT_EQ(ConvertValueTo(text, &pool, ValueType::Varchar, destination, false), kOk);
  // This compares addresses, not characters; an equal copy elsewhere would fail.
  EXPECT_EQ(destination.Text(), text.Text());
  EXPECT_EQ(destination.length, 4u);
  const ValueCell blob = BlobCell("xyz", 3);
  // The destination still refers to the earlier text and is simply overwritten, since it does not
  // own those bytes.
  ASSERT_EQ(CoerceValueTo(blob, &pool, ValueType::Blob, destination, false), kOk);
  EXPECT_EQ(destination.type, ValueType::Blob);
  EXPECT_EQ(destination.Text(), blob.Text());
  // A destination that owned its text releases it (ASan reports a leak
  // otherwise).
  ValueCell owned_destination = OwnedTextCell("old");
  // The target equals the source type, so this also covers the plain copy of a number over a cell
  // that owned a buffer.
  ASSERT_EQ(ConvertValueTo(IntCell(7), &pool, ValueType::Int, owned_destination, false), kOk);
  EXPECT_EQ(Show(owned_destination), "INT 7");
}

TEST(ConversionResults, InPlaceConversionsReleaseOwnedTextAndMarks) {
  CTrelunBufferPool pool;
  ValueCell cell = OwnedTextCell("12");
  ASSERT_EQ(ChangeValueType(cell, &pool, ValueType::Int, false, false), kOk);
  EXPECT_EQ(Show(cell), "INT 12");
  // The byte must be zero once the cell holds a number, or a later release would treat the number
  // as a buffer to free.
  EXPECT_EQ(cell.owner, 0);
  // An ENUM mark (byte 7) does not survive a conversion.
  ValueCell member = IntCell(2);
  // The mark sits in the same byte as the ownership flag, so a conversion that kept the byte would
  // carry a mark over to a value that is no longer an ENUM member.
  member.owner = kEnumMark;
  ASSERT_EQ(ChangeValueType(member, &pool, ValueType::Bigint, false, false), kOk);
  EXPECT_EQ(member.owner, 0);
  // The same bytes change from text to BLOB and back; an owned buffer stays
  // with the cell.
  ValueCell bytes = OwnedTextCell("abcde");
  // Text to BLOB only drops the NUL from the length, 6 to 5, and needs no new buffer.
  ASSERT_EQ(ChangeValueType(bytes, &pool, ValueType::Blob, false, false), kOk);
  EXPECT_EQ(Show(bytes), "BLOB 'abcde' 5");
  EXPECT_EQ(bytes.owner, kOwnsBuffer);
  // The way back needs a NUL after the five bytes, which a BLOB does not promise, so the text is
  // written anew in the pool.
  ASSERT_EQ(ChangeValueType(bytes, &pool, ValueType::Varchar, false, false), kOk);
  EXPECT_EQ(Show(bytes), "VARCHAR 'abcde' 6");
  EXPECT_EQ(bytes.owner, 0);  // now a NUL-terminated copy from the pool
  // A hexadecimal literal that the cell owns is released when it becomes a
  // number.
  ValueCell literal = OwnedTextCell("X'10'");
  // The helper builds owned text, and changing the type makes the same characters a literal. They
  // are decoded only during the conversion: X'10' is one byte, 0x10, which is 16.
  literal.type = ValueType::HexLiteral;
  ASSERT_EQ(ConvertValueForColumn(literal, &pool, ValueType::Bigint, nullptr), kOk);
  EXPECT_EQ(Show(literal), "BIGINT 16");
}

// Memory must be obtained before the cell or the destination is touched; otherwise a failed call
// would leave a half-converted value.
TEST(ConversionResults, ExhaustedPoolLeavesTheValueAsItWas) {
  ExhaustedPool pool;
  ValueCell cell = DoubleCell(2.5);
  EXPECT_EQ(ChangeValueType(cell, &pool, ValueType::Varchar, false, false), kOutOfMemory);
  EXPECT_EQ(Show(cell), "DOUBLE 2.5");
  // A null pool is reported with the same code as an exhausted one.
  EXPECT_EQ(ChangeValueType(cell, nullptr, ValueType::Varchar, false, false), kOutOfMemory);
  ValueCell destination = IntCell(9);
  // A literal has to be decoded into new bytes, so unlike plain text it cannot be passed on by
  // reference and needs the pool. The destination keeps its earlier INT 9.
  EXPECT_EQ(ConvertValueTo(HexLiteralCell("X'41'"), &pool, ValueType::Varchar, destination, false), kOutOfMemory);
  EXPECT_EQ(Show(destination), "INT 9");
  // Conversions that need no memory work without a pool.
  EXPECT_EQ(ChangeValueType(cell, nullptr, ValueType::Int, true, true), kOk);
  // The cell still held 2.5 after the two failed calls. Rounding makes it 3, and force accepts the
  // difference.
  EXPECT_EQ(Show(cell), "INT 3");
}

// EnsureType is a separate entry point for columns; this checks that it turns text into a real
// DATE cell and not merely accepts it.
TEST(ConversionResults, ColumnWriterEnsureTypeUsesTheMatrix) {
  CTrelunBufferPool pool;
  ValueCell cell = TextCell("2020-01-02");
  ASSERT_EQ(EnsureType(cell, &pool, ValueType::Date, nullptr), kOk);
  EXPECT_EQ(Show(cell), "DATE 2020-01-02");
}

}  // namespace
}  // namespace trelun
