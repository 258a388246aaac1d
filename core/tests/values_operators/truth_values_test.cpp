// Truth of values, the logical primitives and SQL's three-valued AND, OR,
// XOR and NOT composed from them.
#include <gtest/gtest.h>

#include <cmath>

#include "core/dates/zero_date.h"
#include "core/tests/support/cells.h"
#include "core/values/operators/truth_values.h"

namespace trelun {
namespace {

using namespace testing;

TEST(TruthValues, TruthOfOneValue) {
  struct Case {
    ValueCell value;
    uint8_t truth;
  };
  const Case cases[] = {
      {IntCell(0), 0},
      {BigintCell(1LL << 40), 1},
      {DoubleCell(1e-9), 1},  // exact: only zero is false
      {DoubleCell(-0.0), 0},
      {DoubleCell(NAN), 1},
      {DoubleCell(1e-9, ValueType::DateTime), 0},  // a DATETIME keeps the 1e-8 band
      {TextCell("0"), 0},     // text is true by its number
      {TextCell("abc"), 0},
      {TextCell(""), 0},
      {TextCell(" 2x"), 1},
      {TextCell("0.0001"), 1},
      {BlobCell("", 0), 0},
      {BlobCell("0", 1), 1},
      {NullCell(), 2},
      {TypeOnlyCell(ValueType::NoRow), 1},
      {DecimalCell("0.000"), 0},
      {DecimalCell("-0.001"), 1},
      {TimeCell(0, 0, 0), 0},
      {TimeCell(0, 0, 1, -128), 1},
      {DateCell(0, 0, 0), 0},
      {DateCell(2020, 1, 1), 1},
      {TypeOnlyCell(ValueType::Json), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetValueBoolean(c.value), c.truth) << Show(c.value);
}

TEST(TruthValues, LogicalPrimitives) {
  EXPECT_EQ(ValueLogicalOr(DoubleCell(1e-9), IntCell(0)), 1);
  EXPECT_EQ(ValueLogicalNot(DoubleCell(1e-9)), 0);
  EXPECT_EQ(ValueLogicalNot(DoubleCell(NAN)), 0);
  EXPECT_EQ(ValueLogicalOr(TextCell("0"), IntCell(0)), 0);
  EXPECT_EQ(ValueLogicalNot(TextCell("0")), 1);
  EXPECT_EQ(ValueLogicalAnd(TextCell("3"), TextCell("0.5")), 1);
  // A type without a truth makes OR and AND false; a NULL right operand
  // gives unknown, a NULL left operand false.
  EXPECT_EQ(ValueLogicalOr(IntCell(1), BlobCell("a", 1)), 0);
  EXPECT_EQ(ValueLogicalOr(IntCell(1), NullCell()), 2);
  EXPECT_EQ(ValueLogicalOr(NullCell(), IntCell(1)), 0);
  EXPECT_EQ(ValueLogicalNot(NullCell()), 2);
  EXPECT_EQ(ValueLogicalNot(BlobCell("", 0)), 0);
  // A DECIMAL on the left decides alone when it can.
  EXPECT_EQ(ValueLogicalAnd(DecimalCell("0.5"), DecimalCell("2")), 1);
  EXPECT_EQ(ValueLogicalAnd(DecimalCell("0"), IntCell(1)), 0);
  EXPECT_EQ(ValueLogicalOr(DecimalCell("0"), DecimalCell("2")), 1);
  EXPECT_EQ(ValueLogicalOr(DecimalCell("0"), DoubleCell(2.5)), 1);
  EXPECT_EQ(ValueLogicalOr(DecimalCell("1"), BlobCell("a", 1)), 1);
  // Dates and times.
  EXPECT_EQ(ValueLogicalNot(DateCell(0, 0, 0)), 1);
  EXPECT_EQ(ValueLogicalNot(DateCell(2020, 1, 1)), 0);
  EXPECT_EQ(ValueLogicalNot(TimeCell(0, 0, 0)), 1);
  EXPECT_EQ(ValueLogicalAnd(TimeCell(1, 0, 0), DateCell(2020, 1, 1)), 1);
  EXPECT_EQ(ValueLogicalOr(DateCell(0, 0, 0), TimeCell(0, 0, 0)), 0);
  // The zero DATETIME is false as the zero DATE is.
  const ValueCell zero_datetime = DoubleCell(kZeroDateTime, ValueType::DateTime);
  EXPECT_EQ(ValueLogicalNot(zero_datetime), 1);
  EXPECT_EQ(ValueLogicalOr(zero_datetime, IntCell(0)), 0);
  EXPECT_EQ(ValueLogicalAnd(IntCell(1), zero_datetime), 0);
  EXPECT_EQ(ValueLogicalOr(DecimalCell("0"), zero_datetime), 0);
  EXPECT_EQ(GetValueBoolean(zero_datetime), kTruthFalse);
  EXPECT_EQ(GetValueBoolean(DateTimeCell(1500, 1, 1)), kTruthTrue);
}

// The three-valued operators, as the evaluator composes them.
TEST(TruthValues, ThreeValuedOperators) {
  using Operator = void (*)(const ValueCell&, const ValueCell&, ValueCell&);
  struct Case {
    Operator op;
    ValueCell a;
    ValueCell b;
    const char* expected;
  };
  const Case cases[] = {
      {LogicalAnd, NullCell(), IntCell(0), "INT 0"},
      {LogicalAnd, IntCell(0), NullCell(), "INT 0"},
      {LogicalAnd, NullCell(), IntCell(1), "NULL"},
      {LogicalAnd, NullCell(), NullCell(), "NULL"},
      {LogicalAnd, TextCell("abc"), IntCell(1), "INT 0"},
      {LogicalAnd, DoubleCell(0.5), TextCell("2"), "INT 1"},
      {LogicalOr, NullCell(), IntCell(1), "INT 1"},
      {LogicalOr, IntCell(1), NullCell(), "INT 1"},
      {LogicalOr, NullCell(), IntCell(0), "NULL"},
      {LogicalOr, NullCell(), NullCell(), "NULL"},
      {LogicalOr, IntCell(0), DoubleCell(0), "INT 0"},
      {LogicalXor, NullCell(), IntCell(1), "NULL"},
      {LogicalXor, IntCell(1), NullCell(), "NULL"},
      {LogicalXor, IntCell(1), IntCell(0), "INT 1"},
      {LogicalXor, IntCell(7), TextCell("1"), "INT 0"},
      {LogicalXor, TextCell("0"), IntCell(0), "INT 0"},
  };
  for (const Case& c : cases) {
    ValueCell result = OwnedTextCell("old");  // released by the result
    c.op(c.a, c.b, result);
    EXPECT_EQ(Show(result), c.expected) << Show(c.a) << ", " << Show(c.b);
  }
  ValueCell result{};
  LogicalNot(NullCell(), result);
  EXPECT_EQ(Show(result), "NULL");
  LogicalNot(IntCell(0), result);
  EXPECT_EQ(Show(result), "INT 1");
  LogicalNot(TextCell("2"), result);
  EXPECT_EQ(Show(result), "INT 0");
}

}  // namespace
}  // namespace trelun
