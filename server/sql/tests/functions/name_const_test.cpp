// NAME_CONST as a client writes it: the value it gives, what the parser
// refuses, and the heading a result column gets from it.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "server/sql/tests/functions/function_oracle.h"

namespace trelun {
namespace {

using testing::OracleRow;

class NameConst : public testing::FunctionOracle {
 protected:
  // The expression text the parse leaves (a result column's heading), or
  // "error N".
  std::string Heading(const std::string& sql) {
    Rebind();
    const int32_t code = Parse(sql);
    if (code != kOk) return "error " + std::to_string(code);
    return std::string(state_.text, static_cast<size_t>(state_.text_length));
  }
};

TEST_F(NameConst, GivesItsValueInTheValuesType) {
  const OracleRow rows[] = {
      {"NAME_CONST('n', 5)", "5", kInt},
      {"NAME_CONST('n', 'abc')", "abc", kText},
      {"NAME_CONST('n', NULL)", "NULL", kNull},
      {"NAME_CONST('n', -1.50)", "-1.50", kDecimal},
      {"NAME_CONST('n', -7)", "-7", kBigint},
      {"NAME_CONST(1, 2.5e0)", "2.5", kDouble},
      {"NAME_CONST('a', '')", "", kText},
      {"NAME_CONST('x', TRUE)", "1", kInt},
      {"CONCAT(NAME_CONST('n', 'a'), 'b')", "ab", kText},
  };
  Check(rows, std::size(rows));
}

TEST_F(NameConst, RefusesWhatIsNoLiteral) {
  const struct {
    const char* sql;
    int32_t code;
  } cases[] = {
      {"NAME_CONST('n' 5)", kExpectedString},
      {"NAME_CONST('n')", kExpectedString},
      {"NAME_CONST(a, 1)", kTypeConversionRefused},
      {"NAME_CONST(NULL, 1)", kTypeConversionRefused},
      {"NAME_CONST('n', a)", kTypeConversionRefused},
      {"NAME_CONST('n', (1))", kTypeConversionRefused},
      {"NAME_CONST('n', -'a')", kTypeConversionRefused},
      {"NAME_CONST('n', )", kTypeConversionRefused},
      {"NAME_CONST('n', 1 + 2)", kFunctionError},
      {"NAME_CONST('n', 1, 2)", kFunctionError},
      {"NAME_CONST('n', 1", kFunctionError},
      {"NAME_CONST", 1502},  // a word without "(" is a column name, none here
      {"NAME_CONST(", kTypeConversionRefused},
  };
  for (const auto& c : cases) {
    ValueCell value{};
    EXPECT_EQ(Evaluate(c.sql, value), c.code) << c.sql;
  }
}

// Alone, the call is headed by its name as the value reads; inside a larger
// expression it is written as it stands.
TEST_F(NameConst, HeadingIsTheNameWhenTheCallIsTheWholeExpression) {
  const struct {
    const char* sql;
    const char* heading;
  } cases[] = {
      {"NAME_CONST('total', 5)", "total"},
      {"NAME_CONST(\"it's\", 5)", "it's"},
      {"NAME_CONST(12, 'x')", "12"},
      {"NAME_CONST(0x41, 'x')", "0x41"},
      {"NAME_CONST(TRUE, 1)", "1"},
      {"NAME_CONST(FALSE, 1)", "0"},
      {"NAME_CONST('', 1)", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Heading(c.sql), c.heading) << c.sql;
  }
  EXPECT_NE(Heading("NAME_CONST('n', 5) + 1").find("NAME_CONST"), std::string::npos);
  EXPECT_NE(Heading("1 + NAME_CONST('n', 5)").find("NAME_CONST"), std::string::npos);
}

}  // namespace
}  // namespace trelun
