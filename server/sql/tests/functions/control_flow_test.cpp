// IF, IFNULL, COALESCE and INTERVAL(n, ...) against MySQL 5.7's results: the
// chosen value comes in the type the result arguments share.
#include <gtest/gtest.h>

#include <string>

#include "server/sql/tests/functions/function_oracle.h"

namespace trelun {
namespace {

using testing::OracleRow;

class ControlFlow : public testing::FunctionOracle {};

TEST_F(ControlFlow, AgreeWithMysql) {
  const OracleRow rows[] = {
      {"IF(1, 2, 3)", "2", kInt},
      {"IF(0, 2, 3)", "3", kInt},
      {"IF(0.4, 'a', 'b')", "a", kText},
      {"IF(NULL, 'a', 'b')", "b", kText},
      {"IF('0', 'a', 'b')", "b", kText},
      {"IF(1, 2, 'x')", "2", kText},
      {"IF(1, 1, 2.5)", "1.0", kDecimal},
      {"IF(0, NULL, 7)", "7", kInt},
      {"IF(1, NULL, 7)", "NULL", kNull},
      {"IFNULL(1, 2)", "1", kInt},
      {"IFNULL(NULL, 'a')", "a", kText},
      {"IFNULL(1, 'a')", "1", kText},
      {"IFNULL(NULL, NULL)", "NULL", kNull},
      {"IFNULL(NULL, 2.50)", "2.50", kDecimal},
      {"COALESCE(NULL, 2, 3.5)", "2.0", kDecimal},
      {"COALESCE(NULL, 2, 3.5e0)", "2", kDouble},
      {"COALESCE(NULL, NULL)", "NULL", kNull},
      {"COALESCE(NULL, 'x')", "x", kText},
      {"COALESCE(1)", "1", kInt},
      {"INTERVAL(23, 1, 15, 17, 30, 44, 200)", "3", kInt},
      {"INTERVAL(10, 1, 10, 100)", "2", kInt},
      {"INTERVAL(0, 1)", "0", kInt},
      {"INTERVAL(NULL, 1)", "-1", kInt},
      {"INTERVAL(5, NULL, 1)", "2", kInt},
      {"INTERVAL(500, 1, 10, 100)", "3", kInt},
      {"CASE WHEN 1 THEN 1 ELSE 2.5 END", "1.0", kDecimal},
      {"CASE 1 WHEN NULL THEN 'x' ELSE 'y' END", "y", kText},
      {"CASE NULL WHEN 1 THEN 'x' END", "NULL", kNull},
      {"CASE 2 WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'many' END", "two", kText},
      {"CASE 'B' WHEN 'b' THEN 'same' ELSE 'apart' END", "same", kText},
      {"CASE '1' WHEN 1.0 THEN 'number' ELSE 'text' END", "number", kText},
      {"CASE WHEN 0.4 THEN 'a' ELSE 'b' END", "a", kText},
      {"CASE WHEN NULL THEN 1 ELSE 2 END", "2", kInt},
      {"CASE WHEN 1 THEN CASE WHEN 0 THEN 'x' ELSE 'y' END ELSE 'z' END", "y", kText},
  };
  Check(rows, std::size(rows));
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

class CaseParse : public testing::FunctionOracle {};

// Branches out of order, empty ones and a CASE without END are refused at
// the parse, before anything runs.
TEST_F(CaseParse, MisplacedBranchesAreRefused) {
  const char* refused[] = {
      "CASE WHEN 1 WHEN 2 THEN 3 END", "CASE WHEN THEN 1 END",       "CASE WHEN 1 THEN 2",
      "CASE THEN 1 END",               "CASE WHEN 1 THEN 2 ELSE END", "CASE WHEN 1 THEN 2 ELSE 3 ELSE 4 END",
      "CASE WHEN 1 THEN END",          "CASE END",                    "CASE 1 END",
      "CASE WHEN 1 THEN 2 ELSE 3 WHEN 4 THEN 5 END",
  };
  for (const char* sql : refused) {
    ValueCell value{};
    EXPECT_EQ(Evaluate(sql, value), kExpectedExpression) << sql;
  }
}

// BINARY in the operand or a WHEN makes the comparisons binary; in a result
// it does not.
TEST_F(CaseParse, BinaryInAWhenComparesBytes) {
  EXPECT_EQ(Shown("CASE 'B' WHEN BINARY 'b' THEN 'same' ELSE 'apart' END"), "apart:VARCHAR");
  EXPECT_EQ(Shown("CASE BINARY 'B' WHEN 'b' THEN 'same' ELSE 'apart' END"), "apart:VARCHAR");
  EXPECT_EQ(Shown("CASE 'B' WHEN 'b' THEN BINARY 'same' ELSE 'apart' END"), "same:VARCHAR");
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

class DateSyntax : public testing::FunctionOracle {};

// The date calls with words inside, written as a client writes them.
TEST_F(DateSyntax, AgreeWithMysql) {
  const OracleRow rows[] = {
      {"DATE_ADD('2020-01-31', INTERVAL 1 MONTH)", "2020-02-29", kText},
      {"DATE_SUB('2020-03-01 00:00:00', INTERVAL '1:30' HOUR_MINUTE)", "2020-02-29 22:30:00", kText},
      {"EXTRACT(YEAR_MONTH FROM '2020-03-04')", "202003", kBigint},
      {"TIMESTAMPDIFF(MONTH, '2020-01-31', '2020-02-29')", "0", kBigint},
      {"TIMESTAMPADD(MICROSECOND, 1500, '2020-01-01 00:00:00')", "2020-01-01 00:00:00.001500", kText},
      {"GET_FORMAT(DATE, 'EUR')", "%d.%m.%Y", kText},
      {"DATE '2021-01-01'", "2021-01-01", ValueType::Date},
      {"TIME '10:11:12'", "10:11:12", ValueType::Time},
  };
  Check(rows, std::size(rows));
}

}  // namespace
}  // namespace trelun
