// Truth of values, the logical primitives and SQL's three-valued AND, OR,
// XOR and NOT composed from them.
#include <gtest/gtest.h>

#include <cmath>

#include "core/tests/support/value_samples.h"
#include "core/values/operators/truth_values.h"

namespace trelun {
namespace {

using namespace testing;

ValueCell Null() { return TypedValue(ValueType::Null); }

TEST(TruthValues, TruthOfOneValue) {
  struct Case {
    ValueCell value;
    uint8_t truth;
  };
  const Case cases[] = {
      {IntValue(0), 0},
      {BigintValue(1LL << 40), 1},
      {DoubleValue(1e-9), 1},  // exact: only zero is false
      {DoubleValue(-0.0), 0},
      {DoubleValue(NAN), 1},
      {DoubleValue(1e-9, ValueType::DateTime), 0},  // a DATETIME keeps the 1e-8 band
      {TextValue("0"), 0},     // text is true by its number
      {TextValue("abc"), 0},
      {TextValue(""), 0},
      {TextValue(" 2x"), 1},
      {TextValue("0.0001"), 1},
      {BlobValue("", 0), 0},
      {BlobValue("0", 1), 1},
      {Null(), 2},
      {TypedValue(ValueType::NoRow), 1},
      {DecimalValueOf("0.000"), 0},
      {DecimalValueOf("-0.001"), 1},
      {TimeValue(0, 0, 0, 0), 0},
      {TimeValue(-128, 0, 0, 1), 1},
      {DateValue(0, 0, 0), 0},
      {DateValue(2020, 1, 1), 1},
      {TypedValue(ValueType::Json), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetValueBoolean(c.value), c.truth) << Show(c.value);
}

TEST(TruthValues, LogicalPrimitives) {
  EXPECT_EQ(ValueLogicalOr(DoubleValue(1e-9), IntValue(0)), 1);
  EXPECT_EQ(ValueLogicalNot(DoubleValue(1e-9)), 0);
  EXPECT_EQ(ValueLogicalNot(DoubleValue(NAN)), 0);
  EXPECT_EQ(ValueLogicalOr(TextValue("0"), IntValue(0)), 0);
  EXPECT_EQ(ValueLogicalNot(TextValue("0")), 1);
  EXPECT_EQ(ValueLogicalAnd(TextValue("3"), TextValue("0.5")), 1);
  // A type without a truth makes OR and AND false; a NULL right operand
  // gives unknown, a NULL left operand false.
  EXPECT_EQ(ValueLogicalOr(IntValue(1), BlobValue("a", 1)), 0);
  EXPECT_EQ(ValueLogicalOr(IntValue(1), Null()), 2);
  EXPECT_EQ(ValueLogicalOr(Null(), IntValue(1)), 0);
  EXPECT_EQ(ValueLogicalNot(Null()), 2);
  EXPECT_EQ(ValueLogicalNot(BlobValue("", 0)), 0);
  // A DECIMAL on the left decides alone when it can.
  EXPECT_EQ(ValueLogicalAnd(DecimalValueOf("0.5"), DecimalValueOf("2")), 1);
  EXPECT_EQ(ValueLogicalAnd(DecimalValueOf("0"), IntValue(1)), 0);
  EXPECT_EQ(ValueLogicalOr(DecimalValueOf("0"), DecimalValueOf("2")), 1);
  EXPECT_EQ(ValueLogicalOr(DecimalValueOf("0"), DoubleValue(2.5)), 1);
  EXPECT_EQ(ValueLogicalOr(DecimalValueOf("1"), BlobValue("a", 1)), 1);
  // Dates and times.
  EXPECT_EQ(ValueLogicalNot(DateValue(0, 0, 0)), 1);
  EXPECT_EQ(ValueLogicalNot(DateValue(2020, 1, 1)), 0);
  EXPECT_EQ(ValueLogicalNot(TimeValue(0, 0, 0, 0)), 1);
  EXPECT_EQ(ValueLogicalAnd(TimeValue(0, 1, 0, 0), DateValue(2020, 1, 1)), 1);
  EXPECT_EQ(ValueLogicalOr(DateValue(0, 0, 0), TimeValue(0, 0, 0, 0)), 0);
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
      {LogicalAnd, Null(), IntValue(0), "INT 0"},
      {LogicalAnd, IntValue(0), Null(), "INT 0"},
      {LogicalAnd, Null(), IntValue(1), "NULL"},
      {LogicalAnd, Null(), Null(), "NULL"},
      {LogicalAnd, TextValue("abc"), IntValue(1), "INT 0"},
      {LogicalAnd, DoubleValue(0.5), TextValue("2"), "INT 1"},
      {LogicalOr, Null(), IntValue(1), "INT 1"},
      {LogicalOr, IntValue(1), Null(), "INT 1"},
      {LogicalOr, Null(), IntValue(0), "NULL"},
      {LogicalOr, Null(), Null(), "NULL"},
      {LogicalOr, IntValue(0), DoubleValue(0), "INT 0"},
      {LogicalXor, Null(), IntValue(1), "NULL"},
      {LogicalXor, IntValue(1), Null(), "NULL"},
      {LogicalXor, IntValue(1), IntValue(0), "INT 1"},
      {LogicalXor, IntValue(7), TextValue("1"), "INT 0"},
      {LogicalXor, TextValue("0"), IntValue(0), "INT 0"},
  };
  for (const Case& c : cases) {
    ValueCell result = OwnedTextValue("old");  // released by the result
    c.op(c.a, c.b, result);
    EXPECT_EQ(Show(result), c.expected) << Show(c.a) << ", " << Show(c.b);
  }
  ValueCell result{};
  LogicalNot(Null(), result);
  EXPECT_EQ(Show(result), "NULL");
  LogicalNot(IntValue(0), result);
  EXPECT_EQ(Show(result), "INT 1");
  LogicalNot(TextValue("2"), result);
  EXPECT_EQ(Show(result), "INT 0");
}

}  // namespace
}  // namespace trelun
