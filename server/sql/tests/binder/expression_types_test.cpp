// The type the binder declares for an expression is the type the
// evaluator produces for it: every arithmetic operator over every pair of
// operand types, and the shapes MySQL 5.7 gives a fixed type.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/conversions/value_accessors.h"
#include "server/sql/exec/expr_evaluator.h"
#include "server/sql/tests/binder/binder_fixture.h"

namespace trelun::testing {
namespace {

class ExpressionTypes : public BinderFixture {
 protected:
  // Binds SELECT `expression`; the declared type of its item and the
  // value the evaluator computes for it.
  void Declare(const std::string& expression, ValueType& declared, ValueCell& value) {
    const std::string sql = "SELECT " + expression;
    ASSERT_EQ(BindAsSystem(sql), kOk) << sql << " " << message_;
    const uint32_t root = Items(Block()).at(0).expression;
    declared = static_cast<ValueType>(TypeOf(root));
    evaluator_.arena = &document_;
    evaluator_.folding = true;
    ASSERT_EQ(evaluator_.EvaluateExpression(root, value), kOk) << sql;
  }
  ExprEvaluator evaluator_;
};

TEST_F(ExpressionTypes, ArithmeticOverEveryPairOfOperandTypes) {
  struct Operand {
    const char* text;
    const char* name;
  } const operands[] = {
      {"7", "INT"},          {"-7", "INT"},          {"7.5e0", "DOUBLE"}, {"7.25", "DECIMAL"},
      {"'6'", "integer text"}, {"'2.5'", "point text"}, {"-'6'", "negated text"},
  };
  const char* const operators[] = {"+", "-", "*", "/", "MOD", "DIV"};
  for (const Operand& left : operands) {
    for (const Operand& right : operands) {
      for (const char* op : operators) {
        const std::string expression = std::string(left.text) + " " + op + " " + right.text;
        ValueType declared = ValueType::None;
        ValueCell value{};
        Declare(expression, declared, value);
        EXPECT_EQ(static_cast<int>(declared), static_cast<int>(value.type))
            << expression << " (" << left.name << " " << op << " " << right.name << ")";
      }
    }
  }
}

TEST_F(ExpressionTypes, FixedTypesOfMySql) {
  struct Case {
    const char* expression;
    ValueType type;
  } const cases[] = {
      {"1 = 'x'", ValueType::Int},           {"'a' LIKE 'b'", ValueType::Int},  {"1 IN (1, 2)", ValueType::Int},
      {"1 BETWEEN 0 AND 2", ValueType::Int}, {"1 IS NULL", ValueType::Int},     {"NOT 1", ValueType::Int},
      {"1 AND 0", ValueType::Int},           {"1 OR 0", ValueType::Int},        {"1 XOR 0", ValueType::Int},
      {"7 DIV 2", ValueType::Bigint},        {"2.5 * 1.5", ValueType::Decimal}, {"7.5 MOD 2", ValueType::Decimal},
      {"1.5e0 + 2.5", ValueType::Double},    {"1 + 2", ValueType::Bigint},      {"1 / 2", ValueType::Decimal},
      {"7 MOD 2", ValueType::Bigint},        {"'6' / 2", ValueType::Double},    {"'0x1F' + 7", ValueType::Double},
      {"'2' * 2.5", ValueType::Double},      {"3000000000 * 2", ValueType::Bigint},
  };
  for (const Case& c : cases) {
    ValueType declared = ValueType::None;
    ValueCell value{};
    Declare(c.expression, declared, value);
    EXPECT_EQ(static_cast<int>(declared), static_cast<int>(c.type)) << c.expression;
    EXPECT_EQ(static_cast<int>(value.type), static_cast<int>(c.type)) << c.expression;
  }
  // Declared before any row: text in arithmetic is DOUBLE, JSON_LENGTH INT,
  // JSON_EXTRACT VARCHAR.
  ASSERT_EQ(BindAsSystem("SELECT a * 1.5e0, a = 'x', a + a, '6' / 2, JSON_LENGTH('[1]'), "
                         "JSON_EXTRACT('[1]', '$[0]') FROM t"),
            kOk)
      << message_;
  const std::vector<BoundSelectItem> shown = Items(Block());
  const ValueType expected[] = {ValueType::Double, ValueType::Int, ValueType::Bigint,
                                ValueType::Double, ValueType::Int, ValueType::Varchar};
  ASSERT_EQ(shown.size(), std::size(expected));
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(TypeOf(shown[i].expression), static_cast<uint8_t>(expected[i])) << i;
  }
}

TEST_F(ExpressionTypes, SubqueriesTakeTheirFirstVisibleItemsType) {
  ASSERT_EQ(BindAsSystem("SELECT (SELECT MAX(price) FROM k) + 1, (SELECT name FROM k) FROM t"), kOk) << message_;
  const std::vector<BoundSelectItem> shown = Items(Block());
  EXPECT_EQ(TypeOf(shown[0].expression), static_cast<uint8_t>(ValueType::Decimal));
  EXPECT_EQ(TypeOf(shown[1].expression), static_cast<uint8_t>(ValueType::Varchar));
}

TEST_F(ExpressionTypes, QuotientsKeepTheDividendsScalePlusFour) {
  struct Case {
    const char* expression;
    const char* text;
  } const cases[] = {
      {"1/2", "0.5000"}, {"7/3", "2.3333"}, {"1.00/3", "0.333333"},
  };
  for (const Case& c : cases) {
    ValueType declared = ValueType::None;
    ValueCell value{};
    Declare(c.expression, declared, value);
    EXPECT_EQ(declared, ValueType::Decimal) << c.expression;
    char text[kValueTextSize] = {};
    (void)ValueToText(value, text);
    EXPECT_STREQ(text, c.text) << c.expression;
  }
  ValueType declared = ValueType::None;
  ValueCell value{};
  Declare("1/0", declared, value);
  EXPECT_EQ(value.type, ValueType::Null);
}

}  // namespace
}  // namespace trelun::testing
