#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/decimal/decimal_text.h"
#include "server/sql/functions/function_results.h"
#include "core/values/operators/integer_division.h"
#include "core/values/operators/logic_operators.h"

namespace trelun {
namespace {

ValueCell Text(const char* s) { return BytesCell(ValueType::Varchar, s, static_cast<uint32_t>(std::strlen(s) + 1)); }
ValueCell Dec(const char* s) {
  ValueCell d{};
  EXPECT_EQ(DecimalFromText(s, d), 0);
  return d;
}
ValueCell Unsigned(uint64_t v) {
  ValueCell c = BigintCell(static_cast<int64_t>(v));
  c.sign = 1;
  return c;
}

// "NULL", or the INT/BIGINT value.
std::string Shown(const ValueCell& v) {
  if (v.type == ValueType::Null) return "NULL";
  if (v.type == ValueType::Int) return "INT " + std::to_string(v.Int());
  if (v.type == ValueType::Bigint && v.sign != 0) return "UBIGINT " + std::to_string(static_cast<uint64_t>(v.Bigint()));
  if (v.type == ValueType::Bigint) return "BIGINT " + std::to_string(v.Bigint());
  return "type " + std::to_string(static_cast<int>(v.type));
}

TEST(LogicOperators, ThreeValuedLogic) {
  CTrelunBufferPool pool;
  enum Op { kAnd, kOr, kXor };
  const struct {
    Op op;
    ValueCell left, right;
    const char* expected;
  } cases[] = {
      {kAnd, NullCell(), IntCell(0), "INT 0"},   {kAnd, NullCell(), IntCell(1), "NULL"},
      {kAnd, IntCell(0), NullCell(), "INT 0"},   {kAnd, NullCell(), NullCell(), "NULL"},
      {kAnd, IntCell(1), Text("abc"), "INT 0"},  {kAnd, IntCell(1), Text("2x"), "INT 1"},
      {kOr, NullCell(), IntCell(1), "INT 1"},    {kOr, NullCell(), IntCell(0), "NULL"},
      {kOr, Text("0"), Text("0.5"), "INT 1"},    {kOr, IntCell(0), IntCell(0), "INT 0"},
      {kXor, NullCell(), IntCell(1), "NULL"},    {kXor, IntCell(1), IntCell(1), "INT 0"},
      {kXor, IntCell(1), IntCell(0), "INT 1"},   {kXor, IntCell(0), IntCell(0), "INT 0"},
  };
  for (const auto& c : cases) {
    ValueCell result{};
    const int32_t code = c.op == kAnd  ? EvaluateAnd(pool, c.left, c.right, result)
                         : c.op == kOr ? EvaluateOr(pool, c.left, c.right, result)
                                       : EvaluateXor(pool, c.left, c.right, result);
    EXPECT_EQ(code, kOk);
    EXPECT_EQ(Shown(result), c.expected) << "case " << (&c - cases);
  }
  ValueCell result{};
  ASSERT_EQ(EvaluateNot(pool, NullCell(), result), kOk);
  EXPECT_EQ(Shown(result), "NULL");
  ASSERT_EQ(EvaluateNot(pool, Text("abc"), result), kOk);
  EXPECT_EQ(Shown(result), "INT 1");
}

TEST(IntegerDivision, AsMysqlDividesIt) {
  CTrelunBufferPool pool;
  const struct {
    ValueCell left, right;
    int32_t code;
    const char* expected;
  } cases[] = {
      {IntCell(7), IntCell(2), kOk, "BIGINT 3"},
      {IntCell(-7), IntCell(2), kOk, "BIGINT -3"},
      {IntCell(7), IntCell(0), kOk, "NULL"},
      {NullCell(), IntCell(2), kOk, "NULL"},
      {IntCell(7), NullCell(), kOk, "NULL"},
      {Dec("7.9"), Dec("0.5"), kOk, "BIGINT 15"},
      {DoubleCell(7.9, ValueType::Double), IntCell(2), kOk, "BIGINT 3"},
      {Dec("-7.9"), Dec("0.5"), kOk, "BIGINT -15"},
      {Dec("7.9"), Dec("0.0"), kOk, "NULL"},
      {Text("7.9"), Text("2"), kOk, "BIGINT 3"},
      {Text("abc"), IntCell(2), kOk, "BIGINT 0"},
      {Unsigned(UINT64_MAX), IntCell(2), kOk, "UBIGINT 9223372036854775807"},
      {Unsigned(10), IntCell(-3), kBigintOutOfRange, "NULL"},
      {BigintCell(INT64_MIN), IntCell(-1), kBigintOutOfRange, "NULL"},
      {BigintCell(INT64_MIN), IntCell(1), kOk, "BIGINT -9223372036854775808"},
      {Dec("1e30"), IntCell(3), kBigintOutOfRange, "NULL"},
  };
  for (const auto& c : cases) {
    ValueCell result = IntCell(42);
    EXPECT_EQ(EvaluateDiv(pool, c.left, c.right, result), c.code) << "case " << (&c - cases);
    EXPECT_EQ(Shown(result), c.expected) << "case " << (&c - cases);
  }
}

}  // namespace
}  // namespace trelun
