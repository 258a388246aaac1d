// Lists of texts, CHAR, and the functions that choose an argument, against
// MySQL 5.7's results.
#include <gtest/gtest.h>

#include <string>

#include "server/sql/tests/functions/function_oracle.h"

namespace trelun {
namespace {

using testing::OracleRow;

class ListAndChoice : public testing::FunctionOracle {};

TEST_F(ListAndChoice, AgreeWithMysql) {
  const OracleRow rows[] = {
      {"FIND_IN_SET('B', 'a,b,c')", "2", kInt},
      {"FIND_IN_SET('d', 'a,b,c')", "0", kInt},
      {"FIND_IN_SET('', 'a,,c')", "2", kInt},
      {"FIND_IN_SET('a', '')", "0", kInt},
      {"FIND_IN_SET('a,b', 'a,b')", "0", kInt},
      {"FIND_IN_SET('5', 5)", "1", kInt},
      {"FIND_IN_SET(NULL, 'a')", "NULL", kNull},
      {"ELT(2, 'a', 'b')", "b", kText},
      {"ELT(0, 'a')", "NULL", kNull},
      {"ELT(2, 'a')", "NULL", kNull},
      {"ELT(1, 5)", "5", kText},
      {"FIELD('B', 'a', 'b')", "2", kInt},
      {"FIELD(NULL, 'a')", "0", kInt},
      {"FIELD(1, '1.0')", "1", kInt},
      {"FIELD('1', '1.0')", "0", kInt},
      {"MAKE_SET(5, 'a', 'b', 'c')", "a,c", kText},
      {"MAKE_SET(2, 'a', NULL)", "", kText},
      {"MAKE_SET(3, 7, 'x')", "7,x", kText},
      {"EXPORT_SET(5, 'Y', 'N', ',', 4)", "Y,N,Y,N", kText},
      {"EXPORT_SET(0, 'Y', 'N', ',', 3)", "N,N,N", kText},
      {"EXPORT_SET(6, '1', '0', '', 4)", "0110", kText},
      {"EXPORT_SET(6, '1', '0', ',', 0)", "", kText},
      {"CHAR(65, 66)", "AB", kText},
      {"CHAR(16706)", "AB", kText},
      {"CHAR(NULL, 67)", "C", kText},
      {"GREATEST('10', 9)", "10", kText},
      {"GREATEST(1, 2)", "2", kInt},
      {"GREATEST(1, 2.5)", "2.5", kDecimal},
      {"GREATEST(1, 2.5e0)", "2.5", kDouble},
      {"GREATEST('b', 'A', 'B')", "b", kText},
      {"GREATEST(1, NULL)", "NULL", kNull},
      {"LEAST(3, 1, 2)", "1", kInt},
      {"LEAST('b', 'a')", "a", kText},
      {"NULLIF(1, 1)", "NULL", kNull},
      {"NULLIF(1, 2)", "1", kInt},
      {"NULLIF(1, NULL)", "1", kInt},
      {"NULLIF(NULL, 1)", "NULL", kNull},
      {"NVL('', 'x')", "x", kText},
      {"NVL(NULL, 2)", "2", kInt},
      {"NVL('a', 'x')", "a", kText},
      {"ISNULL(NULL)", "1", kInt},
      {"ISNULL(0)", "0", kInt},
  };
  Check(rows, std::size(rows));
  ValueCell value{};
  ASSERT_EQ(Evaluate("CHAR(65, 0, 66)", value), 0);
  EXPECT_EQ(std::string(TextOf(value)), std::string("A\0B", 3));
  ASSERT_EQ(Evaluate("CHAR(0)", value), 0);
  EXPECT_EQ(std::string(TextOf(value)), std::string(1, '\0'));
  ASSERT_EQ(Evaluate("QUOTE(CONCAT('a', CHAR(26)))", value), 0);
  EXPECT_EQ(std::string(TextOf(value)), "'a\\Z'");
}

}  // namespace
}  // namespace trelun
