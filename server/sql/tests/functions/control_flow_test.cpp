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
  };
  Check(rows, std::size(rows));
}

}  // namespace
}  // namespace trelun
