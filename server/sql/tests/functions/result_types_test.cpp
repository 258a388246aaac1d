#include <gtest/gtest.h>

#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/decimal/decimal_text.h"
#include "server/sql/functions/call_function.h"
#include "server/sql/functions/function_results.h"
#include "server/sql/functions/function_table.h"
#include "server/sql/functions/result_types.h"
#include "server/sql/tests/functions/fake_session.h"

namespace trelun {
namespace {

constexpr ValueType I = ValueType::Int, B = ValueType::Bigint, D = ValueType::Double, T = ValueType::DateTime,
                    V = ValueType::Varchar, N = ValueType::Null, M = ValueType::Decimal, DA = ValueType::Date,
                    TI = ValueType::Time;

int32_t TypeOf(uint8_t code, std::vector<ValueType> args, ValueType& type, uint8_t sub_code = 0) {
  return GetFunctionResultType(code, sub_code, args.data(), static_cast<uint8_t>(args.size()), type);
}

TEST(ResultTypes, RulesOnTheArguments) {
  const struct {
    const char* what;
    uint8_t code;
    std::vector<ValueType> args;
    uint8_t sub_code;
    int32_t code_expected;
    ValueType expected;
  } cases[] = {
      {"MOD(INT, INT)", 65, {I, I}, 0, kOk, B},
      {"MOD(INT, BIGINT)", 65, {I, B}, 0, kOk, B},
      {"MOD(BIGINT, DOUBLE)", 65, {B, D}, 0, kOk, D},
      {"MOD(DECIMAL, INT)", 65, {M, I}, 0, kOk, M},
      {"MOD(DECIMAL, DOUBLE)", 65, {M, D}, 0, kOk, D},
      {"NVL(INT, VARCHAR)", 67, {I, V}, 0, kParameterTypesInconsistent, N},
      {"NVL(NULL, VARCHAR)", 67, {N, V}, 0, kOk, V},
      {"NVL(INT, BIGINT)", 67, {I, B}, 0, kOk, B},
      {"ROUND(DATE, 2)", 70, {DA, I}, 0, kOk, B},  // the number it spells
      {"ROUND(DATE, 'MM')", 70, {T, V}, 0, kOk, T},
      {"ROUND(DOUBLE, 0)", 70, {D, I}, 0, kOk, D},
      {"ROUND(DECIMAL, 1)", 70, {M, I}, 0, kOk, M},
      {"TRUNCATE(BIGINT, 1)", 72, {B, I}, 0, kOk, B},
      {"ABS(DECIMAL)", 61, {M}, 0, kOk, M},
      {"SUM(INT)", 84, {I}, 0, kOk, M},
      {"SUM(DOUBLE)", 84, {D}, 0, kOk, D},
      {"AVG(BIGINT)", 81, {B}, 0, kOk, M},
      {"AVG(DOUBLE)", 81, {D}, 0, kOk, D},
      {"TO_DATE(DATE, f)", 55, {DA, V}, 0, kOk, DA},
      {"TO_DATE(text, f)", 55, {V, V}, 0, kOk, T},
      {"HOUR", 168, {T}, 12, kOk, I},
      {"MONTHNAME", 168, {T}, 1, kOk, V},
      {"168 sub-code 20", 168, {T}, 20, kInvalidFunctionType, N},
      {"LEAST(INT, DECIMAL)", 152, {I, M}, 0, kOk, M},
      {"GREATEST(DATE, DATE)", 151, {DA, DA}, 0, kOk, DA},
      {"GREATEST(DATE, TIME)", 151, {DA, TI}, 0, kOk, T},
      {"COALESCE(NULL, INT)", 233, {N, I}, 0, kOk, I},
      {"COALESCE(INT, VARCHAR)", 233, {I, V}, 0, kOk, V},
      {"IFNULL(NULL, BIGINT)", 232, {N, B}, 0, kOk, B},
      {"IF(c, INT, DOUBLE)", 196, {I, I, D}, 0, kOk, D},
      {"POSITION", 142, {V, V}, 0, kOk, I},
      {"SQRT(NULL)", 71, {N}, 0, kOk, N},
      {"CHECKCHILD", 56, {}, 0, kInvalidFunctionType, N},
      {"unused 57", 57, {}, 0, kInvalidFunctionType, N},
      {"JSON_EXTRACT", 106, {V, V}, 0, kOk, ValueType::Json},
      {"JSON_LENGTH", 116, {V}, 0, kOk, ValueType::Int},
      {"JSON_UNQUOTE", 126, {V}, 0, kOk, V},
  };
  for (const auto& c : cases) {
    ValueType type = ValueType::None;
    EXPECT_EQ(TypeOf(c.code, c.args, type, c.sub_code), c.code_expected) << c.what;
    if (c.code_expected == kOk) {
      EXPECT_EQ(type, c.expected) << c.what;
    }
  }
}

// Every code that the dispatch serves has a type, except the codes below 50.
TEST(ResultTypes, EveryDispatchedCodeHasAType) {
  const std::vector<ValueType> args(6, ValueType::Int);
  for (int code = 50; code < 256; ++code) {
    if (CallGroupOf(static_cast<uint8_t>(code)) == CallGroup::kNone) continue;
    ValueType type = ValueType::None;
    const uint8_t sub_code = code == 168 ? 3 : 0;
    EXPECT_EQ(GetFunctionResultType(static_cast<uint8_t>(code), sub_code, args.data(), 6, type), kOk) << code;
  }
}

// The bodies that exist produce the type declared for them.
TEST(ResultTypes, BodiesProduceTheDeclaredType) {
  const ValueCell text = BytesCell(ValueType::Varchar, "Ab", 3);
  const struct {
    uint8_t code;
    std::vector<ValueCell> args;
  } calls[] = {
      {59, {}}, {60, {}}, {74, {}}, {75, {}}, {76, {}}, {78, {}}, {79, {}}, {137, {}},
      {137, {IntCell(3)}}, {138, {}}, {64, {text}}, {73, {text}}, {227, {IntCell(1)}}, {230, {text}},
  };
  for (const auto& c : calls) {
    CTrelunBufferPool pool;
    testing::FakeSession session;
    ValueCell result{};
    const FunctionArgList list{static_cast<uint8_t>(c.args.size()), 0, 0, 0};
    ASSERT_EQ(CallFunction(pool, &session, c.code, list, c.args.data(), result), kOk) << int(c.code);
    std::vector<ValueType> types;
    for (const ValueCell& a : c.args) types.push_back(a.type);
    ValueType declared = ValueType::None;
    ASSERT_EQ(GetFunctionResultType(c.code, 0, types.data(), static_cast<uint8_t>(types.size()), declared), kOk);
    EXPECT_EQ(result.type, declared) << int(c.code);
  }
}

}  // namespace
}  // namespace trelun
