// The type the binder declares for an expression is the type the
// evaluator produces for it: every arithmetic operator over every pair of
// operand types, and the shapes MySQL 5.7 gives a fixed type.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/conversions/value_accessors.h"
#include "server/sql/evaluator/expr_evaluator.h"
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
  // Declares `expression`, expecting `type` both declared and evaluated;
  // the value.
  ValueCell ExpectType(const char* expression, ValueType type) {
    ValueType declared = ValueType::None;
    ValueCell value{};
    Declare(expression, declared, value);
    EXPECT_EQ(static_cast<int>(declared), static_cast<int>(type)) << expression;
    EXPECT_EQ(static_cast<int>(value.type), static_cast<int>(type)) << expression;
    return value;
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
      // Hexadecimal literals, 0x.. and X'..', are exact numbers in
      // arithmetic and never stop the bind-time evaluator.
      {"0x10 + 1", ValueType::Bigint},       {"X'0A' * 2", ValueType::Bigint},  {"0x10 / 4", ValueType::Decimal},
      {"0x10 MOD 3", ValueType::Bigint},     {"1.5 - 0x01", ValueType::Decimal}, {"0x10 * 1e0", ValueType::Double},
      {"7 / X'0A'", ValueType::Decimal},     {"X'0A' / 0x02", ValueType::Decimal}, {"7 DIV X'0A'", ValueType::Bigint},
      {"X'0A' DIV 3", ValueType::Bigint},    {"X'0A' MOD 0x03", ValueType::Bigint}, {"X'0A' + 7.25", ValueType::Decimal},
      {"0x1F + X'0A'", ValueType::Bigint},   {"X'0A' - 1e0", ValueType::Double}, {"X'0A' * '2'", ValueType::Double},
      // UNIX_TIMESTAMP keeps a fraction its argument may have.
      {"UNIX_TIMESTAMP('2020-01-01 00:00:00.5')", ValueType::Decimal},
      {"UNIX_TIMESTAMP(20200101000000.5)", ValueType::Decimal},
      {"UNIX_TIMESTAMP(20200101)", ValueType::Int},
      {"UNIX_TIMESTAMP(DATE '2020-01-01')", ValueType::Int},
      // A moment of declared fraction digits keeps them.
      {"UNIX_TIMESTAMP(NOW(3))", ValueType::Decimal},  {"UNIX_TIMESTAMP(SYSDATE(6))", ValueType::Decimal},
      {"UNIX_TIMESTAMP(NOW())", ValueType::Int},       {"UNIX_TIMESTAMP(NOW(0))", ValueType::Int},
      {"UNIX_TIMESTAMP(UTC_TIMESTAMP())", ValueType::Int},
  };
  for (const Case& c : cases) (void)ExpectType(c.expression, c.type);
  EXPECT_EQ(ExpectType("UNIX_TIMESTAMP(NOW(3))", ValueType::Decimal).scale, 3);
  // Declared before any row: text in arithmetic is DOUBLE, JSON_LENGTH INT,
  // JSON_EXTRACT JSON.
  ASSERT_EQ(BindAsSystem("SELECT a * 1.5e0, a = 'x', a + a, '6' / 2, JSON_LENGTH('[1]'), "
                         "JSON_EXTRACT('[1]', '$[0]') FROM t"),
            kOk)
      << message_;
  const std::vector<BoundSelectItem> shown = Items(Block());
  const ValueType expected[] = {ValueType::Double, ValueType::Int, ValueType::Bigint,
                                ValueType::Double, ValueType::Int, ValueType::Json};
  ASSERT_EQ(shown.size(), std::size(expected));
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(TypeOf(shown[i].expression), static_cast<uint8_t>(expected[i])) << i;
  }
}

// UNIX_TIMESTAMP of a DATETIME(n) column is a DECIMAL of n digits, of a
// DATETIME(0) column an INT; the call carries the digits to its body.
TEST_F(ExpressionTypes, UnixTimestampOfADatetimeColumnKeepsItsDeclaredDigits) {
  ObjectInfo* stamps = catalogue_.MakeTable(kTableK + 10, 7, "stamps", kShop, {"whole", "milli", "micro", "n"});
  const uint8_t digits[] = {0, 3, 6, 2};
  for (uint8_t i = 0; i < 3; ++i) {
    stamps->m_pFieldInfo[i].m_nValueType = static_cast<uint8_t>(ValueType::DateTime);
    stamps->m_pFieldInfo[i].m_nScale = digits[i];
  }
  stamps->m_pFieldInfo[3].m_nValueType = static_cast<uint8_t>(ValueType::Decimal);  // digits of no DATETIME
  stamps->m_pFieldInfo[3].m_nScale = digits[3];
  catalogue_.Register(stamps);
  ASSERT_TRUE(catalogue_.ok());
  ASSERT_EQ(BindAsSystem("SELECT UNIX_TIMESTAMP(whole), UNIX_TIMESTAMP(milli), UNIX_TIMESTAMP(micro), "
                         "UNIX_TIMESTAMP(n), UNIX_TIMESTAMP(DATE(milli)) FROM stamps"),
            kOk)
      << message_;
  struct Expected {
    ValueType type;
    uint8_t sub_code;
  } const expected[] = {{ValueType::Int, 0},     {ValueType::Decimal, 3}, {ValueType::Decimal, 6},
                        {ValueType::Decimal, 0}, {ValueType::Int, 0}};
  const std::vector<BoundSelectItem> shown = Items(Block());
  ASSERT_EQ(shown.size(), std::size(expected));
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(TypeOf(shown[i].expression), static_cast<uint8_t>(expected[i].type)) << i;
    const ExprNodeRecord call = Read<ExprNodeRecord>(shown[i].expression);
    ASSERT_EQ(call.left_kind, kOperandIsCall) << i;
    EXPECT_EQ(Read<FunctionArgList>(call.left).sub_code, expected[i].sub_code) << i;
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
      {"1/2", "0.5000"},         {"7/3", "2.3333"},       {"1.00/3", "0.333333"},  {"2/3", "0.6667"},
      // The quotient computes with nine fraction digits and is shown at
      // its declared scale, which products and sums carry on.
      {"1/3*3", "1.0000"},       {"3*(1/3)", "1.0000"},   {"1/3+1/3+1/3", "1.0000"}, {"1/3*1.5", "0.50000"},
      {"1/3/3", "0.11111111"},   {"-(1/3)*3", "-1.0000"}, {"1/3 - 1/3", "0.0000"},   {"(1/3) MOD 1", "0.3333"},
      {"10/4*2.00", "5.000000"}, {"1.0000000000/3", "0.33333333333333"},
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
  // Comparisons see every digit the quotient keeps, as in MySQL.
  for (const char* truth : {"1/3*3 = 1", "1/3*3 < 1"}) {
    Declare(truth, declared, value);
    ASSERT_EQ(value.type, ValueType::Int) << truth;
    EXPECT_EQ(value.Int(), truth[6] == '<' ? 1 : 0) << truth;
  }
}

TEST_F(ExpressionTypes, MovedDatesAreTypedByTheirUnit) {
  // A DATE moved by whole days or longer stays a DATE, by a shorter unit it
  // becomes a DATETIME; a DATETIME and a TIME stay themselves; text and
  // numbers give text, as MySQL shows them.
  struct Case {
    const char* expression;
    ValueType type;
    const char* text;
  } const cases[] = {
      {"DATE '2020-01-31' + INTERVAL 1 DAY", ValueType::Date, "2020-02-01"},
      {"DATE '2020-01-31' + INTERVAL 1 MONTH", ValueType::Date, "2020-02-29"},
      {"DATE '2020-03-01' - INTERVAL 1 DAY", ValueType::Date, "2020-02-29"},
      {"INTERVAL 1 WEEK + DATE '2020-01-01'", ValueType::Date, "2020-01-08"},
      {"DATE '2020-01-01' + INTERVAL '1-2' YEAR_MONTH", ValueType::Date, "2021-03-01"},
      {"DATE '2020-01-31' + INTERVAL 1 HOUR", ValueType::DateTime, "2020-01-31 01:00:00"},
      {"DATE '2020-01-31' - INTERVAL '1 1' DAY_HOUR", ValueType::DateTime, "2020-01-29 23:00:00"},
      {"TIMESTAMP '2020-01-01 10:00:00' + INTERVAL 1 DAY", ValueType::DateTime, "2020-01-02 10:00:00"},
      {"TIME '10:00:00' + INTERVAL 1 HOUR", ValueType::Time, "11:00:00"},
      {"'2020-01-01' + INTERVAL 1 DAY", ValueType::Varchar, "2020-01-02"},
      {"'2020-01-01 10:00:00' - INTERVAL 1 MONTH", ValueType::Varchar, "2019-12-01 10:00:00"},
      {"DATE_ADD(DATE '2020-01-31', INTERVAL 1 MONTH)", ValueType::Date, "2020-02-29"},
      {"DATE_SUB(DATE '2020-01-01', INTERVAL 1 QUARTER)", ValueType::Date, "2019-10-01"},
      {"DATE_ADD(DATE '2020-01-31', INTERVAL 90 MINUTE)", ValueType::DateTime, "2020-01-31 01:30:00"},
      {"ADDDATE(DATE '2020-02-28', 2)", ValueType::Date, "2020-03-01"},
      {"DATE_SUB('2020-01-01', INTERVAL 1 DAY)", ValueType::Varchar, "2019-12-31"},
      {"DATE_ADD(20200101, INTERVAL 1 DAY)", ValueType::Varchar, "2020-01-02"},
      {"TIMESTAMPADD(DAY, 1, DATE '2020-01-01')", ValueType::Date, "2020-01-02"},
      {"TIMESTAMPADD(SECOND, 1, DATE '2020-01-01')", ValueType::DateTime, "2020-01-01 00:00:01"},
  };
  for (const Case& c : cases) {
    const ValueCell value = ExpectType(c.expression, c.type);
    char text[kValueTextSize] = {};
    (void)ValueToText(value, text);
    EXPECT_STREQ(value.type == ValueType::Varchar ? value.Text() : text, c.text) << c.expression;
  }
  // Over a DATE column the type is known before any row.
  ASSERT_EQ(BindAsSystem("SELECT born + INTERVAL 1 DAY, born - INTERVAL 1 SECOND, DATE_ADD(born, INTERVAL 2 YEAR), "
                         "born + INTERVAL 1 DAY + 1 FROM k"),
            kOk)
      << message_;
  const std::vector<BoundSelectItem> shown = Items(Block());
  const ValueType expected[] = {ValueType::Date, ValueType::DateTime, ValueType::Date, ValueType::Bigint};
  ASSERT_EQ(shown.size(), std::size(expected));
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(TypeOf(shown[i].expression), static_cast<uint8_t>(expected[i])) << i;
  }
}

}  // namespace
}  // namespace trelun::testing
