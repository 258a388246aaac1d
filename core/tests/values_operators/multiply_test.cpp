// Multiplication, division and modulo: result types over every operand pair,
// promotion of large integer products, zero divisors and the remainder
// rules.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/tests/support/cells.h"
#include "core/values/conversions/value_text_form.h"
#include "core/values/decimal/decimal_shown_scale.h"
#include "core/values/decimal/packed_decimal.h"
#include "core/values/operators/value_add.h"
#include "core/values/operators/value_into.h"
#include "core/values/operators/value_multiply.h"

namespace trelun {
namespace {

using namespace testing;

// One operand of each column of the tables, with small values.
struct Operand {
  const char* name;
  ValueCell cell;
};
std::vector<Operand> TableOperands() {
  static const char kBinary[] = {0, 3, 0};
  return {
      {"INT", IntCell(3)},
      {"BIGINT", BigintCell(3)},
      {"DOUBLE", DoubleCell(2.5)},
      {"binary", BinaryStringCell(kBinary, 2)},
      {"text with letters", TextCell("3x")},  // its leading number
      {"point text", TextCell("1.5")},
      {"integer text", TextCell("12")},
      {"hex literal", HexLiteralCell("0x1F")},
      {"DECIMAL", DecimalCell("2.5")},
      {"date-like", TextCell("2020-01-02")},
  };
}

// Letters: B BIGINT, I INT, F DOUBLE, C DECIMAL, N NULL.
ValueType TypeOfLetter(char c) {
  switch (c) {
    case 'B': return ValueType::Bigint;
    case 'I': return ValueType::Int;
    case 'F': return ValueType::Double;
    case 'C': return ValueType::Decimal;
    default: return ValueType::Null;
  }
}

using Operator = ValueCell (*)(const ValueCell&, const ValueCell&);

void CheckTable(Operator op, const char* const rows[10]) {
  const std::vector<Operand> operands = TableOperands();
  for (size_t r = 0; r < operands.size(); ++r) {
    for (size_t c = 0; c < operands.size(); ++c) {
      const ValueCell result = op(operands[r].cell, operands[c].cell);
      EXPECT_EQ(TypeName(result.type), TypeName(TypeOfLetter(rows[r][c])))
          << operands[r].name << " with " << operands[c].name;
    }
  }
}

TEST(ValueMultiply, ResultTypeOfEveryPair) {
  // Columns in the order of TableOperands.
  const char* const rows[10] = {
      "BBFBFFFBCF",  // INT
      "BBFBFFFBCF",  // BIGINT
      "FFFFFFFFFF",  // DOUBLE
      "BBFBFFFBCF",  // binary string
      "FFFFFFFFFF",  // text with letters
      "FFFFFFFFFF",  // decimal-point number text
      "FFFFFFFFFF",  // integer number text
      "BBFBFFFBCF",  // hexadecimal literal
      "CCFCFFFCCF",  // DECIMAL
      "FFFFFFFFFF",  // date-like text: its leading number
  };
  CheckTable(ValueMultiply, rows);
}

// Exact by exact (hexadecimal literals in both spellings, 0x.. and the
// bytes of X'..', included) gives DECIMAL; any other number (a DOUBLE, a
// text) makes the quotient a DOUBLE.
TEST(ValueDivide, ResultTypeOfEveryPair) {
  const char* const rows[10] = {
      "CCFCFFFCCF",  // INT
      "CCFCFFFCCF",  // BIGINT
      "FFFFFFFFFF",  // DOUBLE
      "CCFCFFFCCF",  // binary string
      "FFFFFFFFFF",  // text with letters
      "FFFFFFFFFF",  // decimal-point number text
      "FFFFFFFFFF",  // integer number text
      "CCFCFFFCCF",  // hexadecimal literal
      "CCFCFFFCCF",  // DECIMAL
      "FFFFFFFFFF",  // date-like text: its leading number
  };
  CheckTable(ValueDivide, rows);
}

// An exact quotient keeps four fraction digits more than its dividend (at
// most 30), rounded half away from zero, so that what is computed from it
// keeps MySQL's scales too.
TEST(ValueDivide, ExactQuotientsKeepTheDividendsScalePlusFour) {
  struct Case {
    ValueCell a, b;
    const char* quotient;
  };
  const Case cases[] = {
      {IntCell(7), IntCell(2), "3.5000"},
      {IntCell(2), IntCell(3), "0.6667"},
      {IntCell(-2), BigintCell(3), "-0.6667"},
      {DecimalCell("7.5"), IntCell(2), "3.75000"},
      {DecimalCell("10.00"), DecimalCell("4"), "2.500000"},
      {IntCell(1), DecimalCell("0.003"), "333.3333"},
      {DecimalCell("1.00000000000000000000000000"), IntCell(3), "0.333333333333333333333333333333"},
      {IntCell(0), IntCell(5), "0.0000"},
  };
  for (const Case& c : cases) {
    const ValueCell q = ValueDivide(c.a, c.b);
    ASSERT_EQ(q.type, ValueType::Decimal) << c.quotient;
    EXPECT_EQ(DecText(q), c.quotient);
  }
  EXPECT_EQ(ValueDivide(IntCell(1), IntCell(0)).type, ValueType::Null);
  EXPECT_EQ(ValueDivide(DecimalCell("1.5"), DecimalCell("0.00")).type, ValueType::Null);
  // A product of a quotient keeps the sum of the scales.
  EXPECT_EQ(DecText(ValueMultiply(ValueDivide(DecimalCell("7.5"), IntCell(2)), IntCell(2))), "7.50000");
}

// A quotient computes with its declared scale rounded up to whole groups of
// nine digits and carries the declared one, which + - * MOD carry on; it is
// shown and packed rounded to that scale.
TEST(ValueDivide, QuotientsKeepNineDigitGroupsAndShowTheirDeclaredScale) {
  CTrelunBufferPool pool;
  const auto sum = [&pool](const ValueCell& a, const ValueCell& b, bool add) {
    ValueCell r{};
    const auto type = static_cast<int32_t>(a.type);
    EXPECT_EQ(add ? ValueAdd(r, pool, a, b, type) : ValueSubtract(r, pool, a, b, type), kOk);
    return r;
  };
  const ValueCell third = ValueDivide(IntCell(1), IntCell(3));
  ASSERT_EQ(third.type, ValueType::Decimal);
  EXPECT_EQ(third.scale, 9);
  EXPECT_TRUE(CarriesShownScale(third));
  EXPECT_EQ(DeclaredScale(third), 4);
  struct Case {
    const char* name;
    ValueCell value;
    const char* shown;
    int kept_scale;
  };
  const ValueCell tenth_of_third = ValueDivide(DecimalCell("1.000000"), IntCell(3));  // declared 10, kept 18
  const Case cases[] = {
      {"1/3*3", ValueMultiply(third, IntCell(3)), "1.0000", 9},
      {"3*(1/3)", ValueMultiply(IntCell(3), third), "1.0000", 9},
      {"1/3*1/3", ValueMultiply(third, third), "0.11111111", 18},
      {"1/3*0.50", ValueMultiply(third, DecimalCell("0.50")), "0.166667", 11},
      {"1/3+1", sum(third, IntCell(1), true), "1.3333", 9},
      {"2.00000-1/3", sum(DecimalCell("2.00000"), third, false), "1.66667", 9},
      {"1/3 MOD 0.1", ValueModulo(third, DecimalCell("0.1")), "0.0333", 9},
      {"1.000000/3", tenth_of_third, "0.3333333333", 18},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.value.type, ValueType::Decimal) << c.name;
    EXPECT_EQ(DecText(c.value), c.shown) << c.name;
    EXPECT_EQ(c.value.scale, c.kept_scale) << c.name;
    // Packed as shown: the stored value is the rounded one, unmarked.
    unsigned char packed[32] = {};
    int32_t length = 0;
    ASSERT_EQ(PackDecimal(c.value, packed, &length), kOk) << c.name;
    EXPECT_EQ(length, GetDecimalValueStoreSize(c.value)) << c.name;
    ValueCell unpacked{};
    ASSERT_EQ(UnpackDecimal(packed, static_cast<size_t>(length), unpacked), kOk) << c.name;
    EXPECT_EQ(DecText(unpacked), c.shown) << c.name;
  }
  // Exact operands without a quotient carry nothing.
  EXPECT_FALSE(CarriesShownScale(ValueMultiply(DecimalCell("2.5"), DecimalCell("1.5"))));
  EXPECT_EQ(DecText(ValueMultiply(DecimalCell("2.5"), DecimalCell("1.5"))), "3.75");
}

TEST(ValueModulo, ResultTypeFollowsTheDividend) {
  const char* const rows[10] = {
      "BBFBFFFBCF",  // INT
      "BBFBFFFBCF",  // BIGINT
      "FFFFFFFFFF",  // DOUBLE
      "BBFBFFFBCF",  // binary string
      "FFFFFFFFFF",  // text with letters
      "FFFFFFFFFF",  // decimal-point number text
      "FFFFFFFFFF",  // integer number text
      "BBFBFFFBCF",  // hexadecimal literal
      "CCFCFFFCCF",  // DECIMAL
      "FFFFFFFFFF",  // date-like text: its leading number
  };
  CheckTable(ValueModulo, rows);
}

std::string ValueText(const ValueCell& cell) {
  char text[kValueTextSize] = {};
  return WriteValueText(cell, text) < 0 ? std::string("no text") : std::string(text);
}

TEST(ValueMultiply, DatesMarkersAndNull) {
  const ValueCell two = IntCell(2);
  for (const ValueCell& other : {TypeOnlyCell(ValueType::Null), TypeOnlyCell(ValueType::None), TypeOnlyCell(ValueType::Json)}) {
    EXPECT_EQ(ValueMultiply(two, other).type, ValueType::Null);
    EXPECT_EQ(ValueDivide(other, two).type, ValueType::Null);
  }
  // A date or time is the number it spells: DATE 2020-01-02 is 20200102.
  struct DateCase {
    ValueCell date;
    const char* product;   // by 2
    const char* quotient;  // by 2
    const char* remainder;  // by 7
  };
  const DateCase dates[] = {
      {DateCell(2020, 1, 2), "40400204", "10100051.0000", "6"},
      {TimeCell(1, 2, 3), "20406", "5101.5000", "4"},
      {DoubleCell(43831.25, ValueType::DateTime), "40400202120000", "10100050530000.0000", "1"},
  };
  for (const DateCase& d : dates) {
    EXPECT_EQ(ValueText(ValueMultiply(d.date, two)), d.product);
    EXPECT_EQ(ValueText(ValueDivide(d.date, two)), d.quotient);
    EXPECT_EQ(ValueText(ValueModulo(d.date, IntCell(7))), d.remainder);
  }
  const ValueCell null = TypeOnlyCell(ValueType::Null), none = TypeOnlyCell(ValueType::None);
  const ValueCell m49 = TypeOnlyCell(ValueType::ForeignRow), m50 = TypeOnlyCell(ValueType::NoRow);
  EXPECT_EQ(ValueMultiply(null, m49).type, ValueType::Null);
  EXPECT_EQ(ValueMultiply(m49, null).type, ValueType::ForeignRow);
  EXPECT_EQ(ValueModulo(m50, two).type, ValueType::NoRow);
  EXPECT_EQ(ValueMultiply(none, m50).type, ValueType::NoRow);
  EXPECT_EQ(ValueMultiply(none, two).type, ValueType::Null);
  EXPECT_EQ(ValueMultiply(two, m50).type, ValueType::NoRow);
  EXPECT_EQ(ValueMultiply(DecimalCell("1"), m49).type, ValueType::ForeignRow);
  EXPECT_EQ(ValueMultiply(TextCell("2"), m50).type, ValueType::Null);
  // An interval value is only a text here, read as a number.
  const ValueCell interval = TextCell("\x01\x06\x01" "1");
  const ValueCell product = ValueMultiply(two, interval);
  EXPECT_EQ(product.type, ValueType::Double);
  EXPECT_EQ(product.Double(), 0.0);
}

// Integer factors multiply to BIGINT whatever their size; a text factor
// makes the product a DOUBLE.
TEST(ValueMultiply, LargeFactorsStayBigint) {
  struct Case {
    ValueCell a, b;
    ValueType type;
    const char* value;
  };
  const Case cases[] = {
      {IntCell(65536), IntCell(65536), ValueType::Bigint, "4294967296"},
      {IntCell(INT32_MAX), IntCell(INT32_MAX), ValueType::Bigint, "4611686014132420609"},
      {BigintCell(3000000000), IntCell(2), ValueType::Bigint, "6000000000"},
      {BigintCell(2147483646), IntCell(2), ValueType::Bigint, "4294967292"},
      {BigintCell(2147483647), IntCell(1), ValueType::Bigint, "2147483647"},
      {IntCell(2), BigintCell(-2147483648), ValueType::Bigint, "-4294967296"},
      {BigintCell(3000000000), BigintCell(3000000000), ValueType::Bigint, "9000000000000000000"},
      {HexLiteralCell("0x7FFFFFFF"), IntCell(2), ValueType::Bigint, "4294967294"},
      {IntCell(2), TextCell("0x7FFFFFFF"), ValueType::Double, "0"},  // text reads its leading number
      {IntCell(2), TextCell("3x"), ValueType::Double, "6"},
      {IntCell(3), TextCell("5000000000"), ValueType::Double, "15000000000"},
  };
  for (const Case& c : cases) {
    const ValueCell r = ValueMultiply(c.a, c.b);
    ASSERT_EQ(TypeName(r.type), TypeName(c.type)) << c.value;
    if (r.type == ValueType::Double) {
      EXPECT_EQ(r.Double(), std::stod(c.value));
    } else {
      EXPECT_EQ(std::to_string(r.Bigint()), c.value);
    }
  }
}

TEST(ValueMultiply, ProductsBeyondBigintAreOutOfRangeNotWrapped) {
  CTrelunBufferPool pool;
  static const char kBinary[] = {0x40, 0, 0, 0, 0, 0, 0, 0, 0};  // 2^62
  const ValueCell big_binary = BinaryStringCell(kBinary, 8);
  ValueCell out = IntCell(1);
  EXPECT_EQ(ValueMultiplyInto(out, pool, big_binary, IntCell(4)), kBigintOutOfRange);
  EXPECT_EQ(out.type, ValueType::Null);
  EXPECT_EQ(ValueMultiply(big_binary, IntCell(4)).type, ValueType::Null);
  EXPECT_EQ(ValueMultiplyInto(out, pool, big_binary, IntCell(-2)), kOk);
  EXPECT_EQ(out.Bigint(), INT64_MIN);
  EXPECT_EQ(ValueMultiplyInto(out, pool, BigintCell(INT64_MAX), IntCell(2)), kBigintOutOfRange);
  EXPECT_EQ(ValueMultiplyInto(out, pool, BigintCell(3000000000), BigintCell(4000000000)), kBigintOutOfRange);
  // An unsigned operand may give a result above the signed range.
  EXPECT_EQ(ValueMultiplyInto(out, pool, HexLiteralCell("0x03"), HexLiteralCell("0x4000000000000000")), kOk);
  EXPECT_EQ(static_cast<uint64_t>(out.Bigint()), 0xC000000000000000u);
  EXPECT_EQ(out.sign, 255);
  EXPECT_EQ(ValueMultiplyInto(out, pool, HexLiteralCell("0x04"), HexLiteralCell("0x4000000000000000")),
            kBigintOutOfRange);
  // Two full unsigned factors: a product near 2^128 is refused, not wrapped.
  EXPECT_EQ(ValueMultiplyInto(out, pool, HexLiteralCell("0xFFFFFFFFFFFFFFFF"), HexLiteralCell("0xFFFFFFFFFFFFFFFF")),
            kBigintOutOfRange);
}

TEST(ValueDivide, QuotientsAndZeroDivisors) {
  EXPECT_EQ(ValueDivide(IntCell(7), DoubleCell(2)).Double(), 3.5);
  EXPECT_EQ(ValueDivide(IntCell(7), IntCell(0)).type, ValueType::Null);
  EXPECT_EQ(ValueDivide(DoubleCell(1), DoubleCell(0)).type, ValueType::Null);
  // The DECIMAL division's own quotient, rounded to the dividend's scale
  // plus four.
  EXPECT_EQ(DecText(ValueDivide(DecimalCell("1"), IntCell(3))), DecText([] {
              ValueCell q{};
              ValueCell rounded{};
              EXPECT_EQ(DecimalDivide(DecimalCell("1"), DecimalCell("3"), q), kOk);
              EXPECT_EQ(DecimalRescale(q, rounded, 4, true), kOk);
              return rounded;
            }()));
  EXPECT_EQ(ValueDivide(DecimalCell("1"), DecimalCell("0")).type, ValueType::Null);
  EXPECT_EQ(ValueDivide(TextCell("1"), TextCell("0.0000001")).type, ValueType::Null);
  EXPECT_DOUBLE_EQ(ValueDivide(IntCell(1), TextCell("0.0000001")).Double(), 10000000.0);
  EXPECT_EQ(ValueDivide(TextCell("10x"), IntCell(4)).Double(), 2.5);
  EXPECT_EQ(ValueDivide(TextCell("0xFFFFFFFFFFFFFFFF"), IntCell(1)).Double(), 0.0);
}

TEST(ValueModulo, RemaindersTruncateTowardZero) {
  EXPECT_EQ(ValueModulo(IntCell(-7), IntCell(3)).Bigint(), -1);
  EXPECT_EQ(ValueModulo(IntCell(7), IntCell(-3)).Bigint(), 1);
  const ValueCell b = ValueModulo(BigintCell(-7), BigintCell(3));
  EXPECT_EQ(b.type, ValueType::Bigint);
  EXPECT_EQ(b.Bigint(), -1);
  EXPECT_EQ(ValueModulo(IntCell(7), IntCell(0)).type, ValueType::Null);
  EXPECT_EQ(ValueModulo(DoubleCell(7.5), IntCell(0)).type, ValueType::Null);
  EXPECT_EQ(ValueModulo(DoubleCell(7.5), IntCell(2)).Double(), 1.5);
  EXPECT_EQ(ValueModulo(IntCell(7), DoubleCell(2.5)).Double(), 2.0);
  EXPECT_EQ(ValueModulo(TextCell("12"), DecimalCell("5")).Double(), 2.0);
  // The most negative values by -1 are 0, and nothing traps.
  EXPECT_EQ(ValueModulo(IntCell(INT32_MIN), IntCell(-1)).Bigint(), 0);
  EXPECT_EQ(ValueModulo(BigintCell(INT64_MIN), BigintCell(-1)).Bigint(), 0);
  EXPECT_EQ(ValueModulo(BigintCell(INT64_MIN), IntCell(-1)).Bigint(), 0);
  // A text is its leading number in a DOUBLE remainder: '0x10' is 0.
  EXPECT_EQ(ValueModulo(IntCell(-1), TextCell("0x10")).type, ValueType::Null);
  EXPECT_EQ(ValueModulo(TextCell("17abc"), TextCell("10")).Double(), 7.0);
  EXPECT_EQ(ValueModulo(TextCell("12.5"), TextCell("0.0000001")).type, ValueType::Null);
}

TEST(ValueInto, DestinationMayBeAnOperandAndOwnedTextIsReleased) {
  CTrelunBufferPool pool;
  ValueCell a = IntCell(6);
  EXPECT_EQ(ValueMultiplyInto(a, pool, a, IntCell(7)), kOk);
  EXPECT_EQ(a.Bigint(), 42);
  char* heap = static_cast<char*>(std::malloc(3));
  std::memcpy(heap, "12", 3);
  ValueCell text{};
  SetTextValue(text, heap, 3);
  EXPECT_EQ(ValueDivideInto(text, pool, text, IntCell(4)), kOk);  // ASan: no leak, no use after free
  EXPECT_EQ(text.type, ValueType::Double);
  EXPECT_EQ(text.Double(), 3.0);
  ValueCell dec = DecimalCell("10");
  EXPECT_EQ(ValueModuloInto(dec, pool, dec, IntCell(4)), kOk);
  EXPECT_EQ(DecText(dec), "2");
}

TEST(FinishAverage, TakesTheMeanOnceMarked) {
  CTrelunBufferPool pool;
  ValueCell sum = BigintCell(3);
  sum.type = ValueType::Int;  // INT sums are held as 64-bit integers
  sum.average_mark = kAverageMark;
  sum.row_count = 2;
  FinishAverage(sum, pool);
  EXPECT_EQ(sum.type, ValueType::Double);
  EXPECT_EQ(sum.Double(), 1.5);
  EXPECT_EQ(sum.average_mark, 0);
  FinishAverage(sum, pool);  // no mark: unchanged
  EXPECT_EQ(sum.Double(), 1.5);

  // A DECIMAL mean keeps four fraction digits more than its sum (at most
  // 30), rounded half away from zero, and is no quotient that shows fewer.
  struct DecimalCase {
    const char* sum;
    uint32_t rows;
    const char* mean;
  };
  const DecimalCase decimals[] = {
      {"3", 2, "1.5000"},
      {"2", 3, "0.6667"},
      {"-2", 3, "-0.6667"},
      {"3.10", 2, "1.550000"},
      {"1", 7, "0.1429"},
      {"0.00000000000000000000000001", 3, "0.000000000000000000000000003333"},
      {"0", 4, "0.0000"},
  };
  for (const DecimalCase& c : decimals) {
    ValueCell dec = DecimalCell(c.sum);
    dec.average_mark = kAverageMark;
    dec.row_count = c.rows;
    dec.reserved1 = 1;
    FinishAverage(dec, pool);
    EXPECT_EQ(DecText(dec), c.mean) << c.sum;
    EXPECT_NE(dec.Precision(), kQuotientPrecision) << c.sum;
    EXPECT_EQ(dec.reserved1, 1) << c.sum;
    EXPECT_EQ(dec.average_mark, 0) << c.sum;
  }

  ValueCell empty = DoubleCell(0);
  empty.average_mark = kAverageMark;
  empty.row_count = 0;
  FinishAverage(empty, pool);
  EXPECT_EQ(empty.type, ValueType::Null);
}

}  // namespace
}  // namespace trelun
