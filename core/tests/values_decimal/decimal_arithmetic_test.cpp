/*
 * Runs DECIMAL arithmetic on operands written as text and compares the results as raw digits with
 * a scale, as display text, or as type and code. Most tests are tables of worked cases, and the
 * binary operations in them go through one helper that parses both operands and returns the result
 * cell. The cases gather around the limits: 36 digits, scales from -127 to 127, a zero divisor and
 * the empty DECIMAL. Overflow often shows in the type of the cell rather than in the code, so many
 * checks look at the cell.
 */
#include <gtest/gtest.h>

#include "core/common/dcheck.h"
#include "core/common/result_codes.h"
#include "core/tests/support/cells.h"
#include "core/values/decimal/decimal.h"

namespace trelun {
namespace {

using testing::DecimalCell;
using testing::DecRaw;
using testing::DecText;

enum class Op { Add, Subtract, Multiply, Divide, Modulo };

// The code is handed back just when a pointer is given; otherwise a caller judges the operation by
// the cell alone. The result goes to a third cell because the remainder may not overwrite an
// operand.
ValueCell Apply(Op op, const char* a, const char* b, int32_t* code = nullptr) {
  ValueCell x = DecimalCell(a);
  ValueCell y = DecimalCell(b);
  ValueCell r{};
  int32_t rc = 0;
  switch (op) {
    case Op::Add: rc = DecimalAdd(x, y, r); break;
    case Op::Subtract: rc = DecimalSubtract(x, y, r); break;
    case Op::Multiply: rc = DecimalMultiply(x, y, r); break;
    case Op::Divide: rc = DecimalDivide(x, y, r); break;
    case Op::Modulo: rc = DecimalModulo(x, y, r); break;
  }
  if (code != nullptr) *code = rc;
  return r;
}

// The largest magnitude of 36 digits: adding 1 makes 37 digits, so the result has to move to scale
// -1.
const std::string k36Nines(36, '9');

TEST(DecimalArithmetic, WorkedExamples) {
  // The raw form is digits@scale, worth digits / 10^scale: 25@2 is 0.25, and 1 with 35 zeros @-1
  // is 10^36.
  struct Case { Op op; std::string a, b, raw; };
  // Quotients fill 36 digits, so 10 / 4 keeps its trailing zeros, while sums and products are
  // exact until they need more. A remainder takes the sign of the dividend: -7.5 % 2 is -1.5, and
  // 7 % -2 is 1.
  const Case cases[] = {
      {Op::Divide, "1", "3", std::string(36, '3') + "@36"},
      {Op::Divide, "10", "4", "25" + std::string(34, '0') + "@35"},
      {Op::Add, k36Nines, "1", "1" + std::string(35, '0') + "@-1"},
      {Op::Multiply, "1" + std::string(30, '0'), "1" + std::string(10, '0'), "1" + std::string(35, '0') + "@-5"},
      {Op::Multiply, "0.00001", "0.00001", "1@10"},
      {Op::Multiply, "0.5", "0.5", "25@2"},
      {Op::Subtract, "1.5", "1.5", "0@0"},
      {Op::Modulo, "7.5", "2", "15@1"},
      {Op::Modulo, "-7.5", "2", "-15@1"},
      {Op::Modulo, "7", "-2", "1@0"},
      {Op::Modulo, "1.000000005", "1", "5@9"},
      {Op::Add, "1.25", "-0.5", "75@2"},
      {Op::Subtract, "-1", "0.001", "-1001@3"},
      {Op::Multiply, "-2", "3", "-6@0"},
      // Unequal scales whose exact sum needs 37 digits: the sum is rounded
      // once.
      {Op::Add, "1" + std::string(30, '0'), "0.000005", "1" + std::string(30, '0') + "00001@5"},
      {Op::Add, "1" + std::string(30, '0'), "0.000004", "1" + std::string(30, '0') + "00000@5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecRaw(Apply(c.op, c.a.c_str(), c.b.c_str())), c.raw) << c.a << " op" << static_cast<int>(c.op) << " " << c.b;
  }
}

// The 37th digit of 2 / 3 is a 6, so the 36th goes up from 6 to 7. The sign plays no part in this:
// -2 / 3 has the same digits.
TEST(DecimalArithmetic, QuotientsArePrecision255AndRoundHalfUp) {
  ValueCell q = Apply(Op::Divide, "2", "3");
  EXPECT_EQ(q.Precision(), kQuotientPrecision);
  EXPECT_EQ(DecRaw(q), std::string(35, '6') + "7@36");
  EXPECT_EQ(DecRaw(Apply(Op::Divide, "-2", "3")), "-" + std::string(35, '6') + "7@36");
  EXPECT_EQ(DecText(Apply(Op::Divide, "6", "3")), "2");
}

// Digits stop at the 127th decimal place. 1e-120 / -3 has 120 zeros after the point and so room
// for seven threes; 2e-127 / 3 is 0.67 units of the last place and becomes 1, while 1e-127 / 3 is
// 0.33 units and becomes 0 without a minus sign.
TEST(DecimalArithmetic, QuotientsTooSmallForTheLargestScaleAreRoundedThere) {
  struct Case { const char* a; const char* b; std::string text; };
  const Case cases[] = {
      {"1e-50", "1e50", "0." + std::string(99, '0') + "1"},
      {"1e-120", "-3", "-0." + std::string(120, '0') + "3333333"},
      {"2e-127", "3", "0." + std::string(126, '0') + "1"},
      {"1e-100", "1e50", "0"},
      {"-1e-127", "3", "0"},
  };
  for (const Case& c : cases) {
    ValueCell q = Apply(Op::Divide, c.a, c.b);
    ASSERT_EQ(q.type, ValueType::Decimal) << c.a << " / " << c.b;
    // A quotient rounded to zero still has a limb, since a cell without limbs is the empty
    // DECIMAL.
    EXPECT_NE(q.LimbCount(), 0) << c.a << " / " << c.b;
    EXPECT_EQ(q.scale, kDecimalMaxScale) << c.a << " / " << c.b;
    EXPECT_EQ(q.Precision(), kQuotientPrecision);
    EXPECT_EQ(DecText(q), c.text) << c.a << " / " << c.b;
  }
}

TEST(DecimalArithmetic, ZeroDivisorAndEmptyOperands) {
  // Dividing by zero gives NULL whatever the scale of the zero, whereas a zero dividend is an
  // ordinary value and keeps its scale.
  EXPECT_EQ(Apply(Op::Divide, "1", "0").type, ValueType::Null);
  EXPECT_EQ(Apply(Op::Modulo, "1", "0.00").type, ValueType::Null);
  EXPECT_EQ(DecRaw(Apply(Op::Divide, "0.00", "7")), "0@2");

  ValueCell empty{};
  SetDecimalEmpty(empty);
  ValueCell one = DecimalCell("1");
  ValueCell r{};
  // Operations differ on an empty operand: the remainder reports an error, comparison is unordered
  // from either side, and addition succeeds with an empty result.
  EXPECT_EQ(DecimalModulo(empty, one, r), kInvalidData);
  EXPECT_EQ(DecimalCompare(empty, one), kDecimalCompareUnordered);
  EXPECT_EQ(DecimalCompare(one, empty), kDecimalCompareUnordered);
  EXPECT_EQ(DecimalAdd(one, empty, r), kOk);
  EXPECT_EQ(DecRaw(r), "empty");
  char text[kDecimalTextSize];
  EXPECT_EQ(DecimalToText(empty, text), 0);
}

// The two ends of the range differ for products: 1e-200 is too small and becomes zero, while 1e240
// is too large and becomes empty.
TEST(DecimalArithmetic, ScaleOutOfRangeGivesEmptyOrNull) {
  // A product whose scale leaves -127..127 is the empty DECIMAL.
  EXPECT_EQ(DecRaw(Apply(Op::Multiply, "1e-100", "1e-100")), "0@100");
  EXPECT_EQ(DecRaw(Apply(Op::Multiply, "1e120", "1e120")), "empty");
  // A carry out of 36 digits at the lowest scale is NULL.
  std::string big = k36Nines + "e127";
  EXPECT_EQ(DecRaw(DecimalCell(big.c_str())), k36Nines + "@-127");
  // A rounding carry past the smallest scale is an overflow.
  EXPECT_EQ(Apply(Op::Add, big.c_str(), "1e127").type, ValueType::Null);
  // 5e126 is half a unit at scale -127, so it rounds up and carries into a 37th digit, which would
  // need scale -128. 4e126 is below half and is dropped.
  EXPECT_EQ(Apply(Op::Add, big.c_str(), "5e126").type, ValueType::Null);
  EXPECT_EQ(DecRaw(Apply(Op::Add, big.c_str(), "4e126")), k36Nines + "@-127");
  ValueCell lowest = DecimalCell(k36Nines.c_str());
  // The scale is set by hand to one past the range. Doubling the value still returns kOk, so only
  // the NULL type tells of the overflow.
  lowest.scale = -128;
  ValueCell twice{};
  EXPECT_EQ(DecimalAdd(lowest, lowest, twice), kOk);
  EXPECT_EQ(twice.type, ValueType::Null);
}

// Each step overwrites one of its own operands and feeds the next, so the order matters: 1.5 +
// 2.25 = 3.75, less 2.25 is 1.50, squared is 2.2500, and 2.25 / 2.2500 is 1.
TEST(DecimalArithmetic, ResultMayBeAnOperand) {
  ValueCell a = DecimalCell("1.5");
  ValueCell b = DecimalCell("2.25");
  EXPECT_EQ(DecimalAdd(a, b, a), kOk);
  EXPECT_EQ(DecText(a), "3.75");
  EXPECT_EQ(DecimalSubtractFrom(a, b), kOk);
  EXPECT_EQ(DecText(a), "1.50");
  EXPECT_EQ(DecimalMultiply(a, a, a), kOk);
  EXPECT_EQ(DecText(a), "2.2500");
  EXPECT_EQ(DecimalDivide(b, a, b), kOk);
  EXPECT_EQ(DecText(b), "1");
}

#if TRELUN_DCHECK_IS_ON
// What the header leaves to the caller is checked in Debug and sanitizer
// builds: the remainder needs a third cell, and a scale-up must fit.
TEST(DecimalArithmeticDeathTest, BrokenPreconditionsStopTheProgram) {
  ValueCell a = DecimalCell("7");
  ValueCell b = DecimalCell("2");
  EXPECT_DEATH((void)DecimalModulo(a, b, a), "check failed");
  EXPECT_DEATH((void)DecimalModulo(a, b, b), "check failed");
  ValueCell r{};
  // One more decimal place multiplies the digits by ten: 36 nines would need a 37th digit, and
  // 1e-127 already has the largest scale.
  EXPECT_DEATH(DecimalScaleUp(DecimalCell(k36Nines.c_str()), r, 1), "check failed");
  EXPECT_DEATH(DecimalScaleUp(DecimalCell("1e-127"), r, 1), "check failed");
}
#endif

TEST(DecimalArithmetic, Compare) {
  struct Case { const char* a; const char* b; int order; };
  const Case cases[] = {
      {"1.0", "1.00", 0},  {"-0", "0", 0},          {"0.1", "-5", 1},     {"-5", "0.1", -1},
      {"-1.5", "-1.25", -1}, {"12", "9.99", 1},     {"0.001", "0.01", -1}, {"100", "1e2", 0},
      {"-100", "-1e3", 1},  {"123456789012", "123456789012.0000001", -1},
  };
  for (const Case& c : cases) {
    ValueCell a = DecimalCell(c.a);
    ValueCell b = DecimalCell(c.b);
    EXPECT_EQ(DecimalCompare(a, b), c.order) << c.a << " vs " << c.b;
    // The swapped pair must give the opposite order, which also tests unequal scales from both
    // sides.
    EXPECT_EQ(DecimalCompare(b, a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(DecimalArithmetic, Rescale) {
  // Without rounding the dropped digits are cut off, so 1.25 gives 12@1; with it a half goes away
  // from zero, so -1.25 gives -13@1. A negative scale drops whole digits: 123 at -1 is 12@-1, or
  // 120.
  struct Case { const char* value; int scale; bool round; const char* raw; };
  const Case cases[] = {
      {"1.25", 1, true, "13@1"},   {"1.25", 1, false, "12@1"}, {"-1.25", 1, true, "-13@1"},
      {"1.5", 4, true, "15000@4"}, {"123", -1, true, "12@-1"}, {"0.0004", 3, true, "0@3"},
      {"0.9996", 3, true, "1000@3"},
  };
  for (const Case& c : cases) {
    ValueCell r{};
    EXPECT_EQ(DecimalRescale(DecimalCell(c.value), r, static_cast<int8_t>(c.scale), c.round), kOk);
    EXPECT_EQ(DecRaw(r), c.raw) << c.value << " to " << c.scale;
    EXPECT_EQ(r.Precision(), 0);
  }
  ValueCell r{};
  // Scale 1 would need 37 digits. Unlike addition, which returns kOk with a NULL cell, rescaling
  // also returns an error code.
  EXPECT_EQ(DecimalRescale(DecimalCell(k36Nines.c_str()), r, 1, true), kDecimalPrecisionError);
  EXPECT_EQ(r.type, ValueType::Null);
}

// Negative values show the direction: -1.2 goes up to -1 and down to -2. The ceiling of -0.5 is 0
// without a minus sign.
TEST(DecimalArithmetic, CeilingAndFloor) {
  struct Case { const char* value; const char* ceiling; const char* floor; };
  const Case cases[] = {
      {"1.2", "2", "1"}, {"-1.2", "-1", "-2"}, {"5", "5", "5"}, {"-0.5", "0", "-1"},
      {"2.000", "2", "2"}, {"1e3", "1000", "1000"},
  };
  for (const Case& c : cases) {
    ValueCell r{};
    EXPECT_EQ(DecimalCeiling(DecimalCell(c.value), r), kOk);
    EXPECT_EQ(DecText(r), c.ceiling) << c.value;
    EXPECT_EQ(DecimalFloor(DecimalCell(c.value), r), kOk);
    EXPECT_EQ(DecText(r), c.floor) << c.value;
  }
}

// The size of the step follows the scale while the signs agree: 1 added to 1.25 is 0.01. With
// opposite signs it is a whole number, so 1.5 and -2 give -0.5, not 1.3.
TEST(DecimalArithmetic, AddSmallAddsUnitsInTheLastPlace) {
  ValueCell v = DecimalCell("1.25");
  EXPECT_EQ(DecimalAddSmall(v, 1), kOk);
  EXPECT_EQ(DecText(v), "1.26");
  v = DecimalCell("-1.25");
  EXPECT_EQ(DecimalAddSmall(v, -1), kOk);
  EXPECT_EQ(DecText(v), "-1.26");
  v = DecimalCell(k36Nines.c_str());
  EXPECT_EQ(DecimalAddSmall(v, 1), kOk);
  EXPECT_EQ(DecRaw(v), "1" + std::string(35, '0') + "@-1");
  v = DecimalCell("1.5");
  EXPECT_EQ(DecimalAddSmall(v, -2), kOk);  // other sign: added as an integer
  EXPECT_EQ(DecText(v), "-0.5");
}

TEST(DecimalArithmetic, DigitCountAndTrim) {
  // Zero has no digits by this count. A limb holds nine digits, so the step from 9 to 10 digits
  // crosses into a second limb.
  EXPECT_EQ(DecimalGetDigitCount(DecimalCell("0")), 0);
  EXPECT_EQ(DecimalGetDigitCount(DecimalCell("123456789")), 9);
  EXPECT_EQ(DecimalGetDigitCount(DecimalCell("1234567890")), 10);
  EXPECT_EQ(DecimalGetDigitCount(DecimalCell(k36Nines.c_str())), 36);
  ValueCell v = DecimalCell("5");
  // The raised count claims four limbs for a value that needs one; trimming must bring it back to
  // 1.
  v.SetLimbCount(4);
  DecimalTrimLimbs(v);
  EXPECT_EQ(v.LimbCount(), 1);
}

}  // namespace
}  // namespace trelun
