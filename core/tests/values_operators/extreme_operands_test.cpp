// Every operator over the edges of every operand class: nothing may trap,
// overflow or read out of range (the sanitizer build is the judge), and the
// results keep the promised types.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <vector>

#include "core/common/result_codes.h"
#include "core/tests/support/cells.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/compare/value_hash.h"
#include "core/values/conversions/value_accessors.h"
#include "core/values/operators/value_add.h"
#include "core/values/operators/value_bitwise.h"
#include "core/values/operators/value_multiply.h"

namespace trelun {
namespace {

using namespace testing;

// Operands sit at or just past a type boundary, so conversions between classes are stressed too:
// 1e19 exceeds INT64_MAX yet fits an unsigned 64-bit integer, -9.3e18 lies just below INT64_MIN,
// and the text 18446744073709551616 is UINT64_MAX plus one. A value added here is paired with all
// the others, in both orders.
std::vector<ValueCell> EdgeOperands() {
  // Longer than eight bytes, so it cannot fit a 64-bit integer. Static storage keeps the bytes
  // valid after the return; the closing 0 is left out of the length passed below.
  static const char kLongBinary[] = {'\x7F', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', 0};
  return {
      IntCell(INT32_MIN),
      IntCell(INT32_MAX),
      IntCell(-1),
      IntCell(0),
      BigintCell(INT64_MIN),
      BigintCell(INT64_MAX),
      UnsignedBigintCell(UINT64_MAX),
      DoubleCell(DBL_MAX),
      DoubleCell(-DBL_MAX),
      DoubleCell(1e19),
      DoubleCell(-9.3e18),
      DoubleCell(DBL_MIN),
      DoubleCell(1e300, ValueType::DateTime),
      DoubleCell(-1e300, ValueType::DateTime),
      DateCell(INT16_MAX, 12, 31),
      DateCell(INT16_MIN, 1, 1),
      TimeCell(23, 59, 59, INT8_MAX),
      TimeCell(23, 59, 59, INT8_MIN),
      DecimalCell("99999999999999999999999999999999999"),
      DecimalCell("-99999999999999999999999999999999999"),
      DecimalCell("0.000000000000000000000000000001"),
      TextCell("0xFFFFFFFFFFFFFFFF"),
      TextCell("-9223372036854775808"),
      TextCell("18446744073709551616"),
      TextCell("1e308"),
      TextCell("-1e309"),
      TextCell("2147483648"),
      TextCell("9999-12-31 23:59:59"),
      TextCell("838:59:59"),
      HexLiteralCell("0xFFFFFFFFFFFFFFFFFF"),
      BinaryStringCell(kLongBinary, sizeof kLongBinary - 1),
  };
}

// Range refusals count as promised outcomes, so this check catches only codes outside the list; it
// says nothing about the value computed.
bool IsPromisedCode(int32_t code) {
  return code == kOk || code == kInvalidDataType || code == kBigintOutOfRange || code == kDoubleOutOfRange ||
         code == kFunctionError;
}

// A DOUBLE result past the range is refused, never an infinity a client
// would read as "inf".
TEST(ExtremeOperands, ADoubleResultPastTheRangeIsRefused) {
  CTrelunBufferPool pool;
  const ValueCell big = DoubleCell(DBL_MAX);
  ValueCell r{};
  EXPECT_EQ(MultiplyValues(big, DoubleCell(10), r), kDoubleOutOfRange);
  // A refused product leaves NULL in the destination, not a partial result.
  EXPECT_EQ(r.type, ValueType::Null);
  EXPECT_EQ(ValueAdd(r, pool, big, big, static_cast<int32_t>(big.type)), kDoubleOutOfRange);
  EXPECT_EQ(ValueSubtract(r, pool, DoubleCell(-DBL_MAX), big, static_cast<int32_t>(big.type)), kDoubleOutOfRange);
  // Dividing by a tiny normal number overflows as well: about 1.8e308 / 2.2e-308 is near 8e615.
  EXPECT_EQ(DivideValues(big, DoubleCell(DBL_MIN), r), kDoubleOutOfRange);
  // The counter-case: 1e307 is large but still below DBL_MAX, so a check that refuses too early
  // fails here.
  ASSERT_EQ(MultiplyValues(DoubleCell(1e300), DoubleCell(1e7), r), kOk);
  EXPECT_EQ(r.type, ValueType::Double);
}

TEST(ExtremeOperands, EveryOperatorOverEveryPair) {
  CTrelunBufferPool pool;
  const std::vector<ValueCell> operands = EdgeOperands();
  uint64_t hash_sum = 0;
  for (const ValueCell& a : operands) {
    for (const ValueCell& b : operands) {
      // Subtraction overwrites the sum in the same cell, so it also runs with a destination that
      // already holds a result.
      ValueCell r{};
      EXPECT_TRUE(IsPromisedCode(ValueAdd(r, pool, a, b, static_cast<int32_t>(a.type))));
      EXPECT_TRUE(IsPromisedCode(ValueSubtract(r, pool, a, b, static_cast<int32_t>(a.type))));
      for (auto op : {&MultiplyValues, &DivideValues, &ModuloValues}) {
        ValueCell q{};
        EXPECT_TRUE(IsPromisedCode(op(a, b, q)));
      }
      for (auto op : {&ValueBitAnd, &ValueBitOr, &ValueBitXor, &ValueShiftLeft, &ValueShiftRight}) {
        // These return the cell itself and no code, so the result type is what can be checked.
        const ValueCell bits = op(a, b);
        EXPECT_TRUE(bits.type == ValueType::Bigint || bits.type == ValueType::Null);
      }
      // The predicates order every pair one way only.
      const int32_t less = CompareLess(a, b);
      const int32_t greater = CompareGreater(a, b);
      const int32_t equal = CompareEqual(a, b);
      // At most one predicate may hold; a sum of 0 is allowed for pairs that none of them accepts.
      EXPECT_LE(less + greater + equal, 1);
      EXPECT_EQ(CompareLess(b, a) == 1 && less == 1, false);
    }
    hash_sum += HashValue(a);
    AddValueHash(a, hash_sum, static_cast<int>(a.type) - 1);
    AddValueHashPrefix(a, hash_sum);
    // From here on the results are dropped: these calls fail the test only by crashing or through
    // a sanitizer report, such as a write past this buffer.
    char text[kValueTextSize];
    ValueToText(a, text);
    ValueToInt(a);
    ValueToBigint(a);
    ValueToDouble(a);
    ValueBitNot(a);
  }
  (void)hash_sum;
}

}  // namespace
}  // namespace trelun
