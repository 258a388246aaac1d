// FORMAT and radix text against MySQL 5.7's results.
#include <gtest/gtest.h>

#include <string>

#include "server/sql/tests/functions/function_oracle.h"

namespace trelun {
namespace {

using testing::OracleRow;

class NumberText : public testing::FunctionOracle {};

TEST_F(NumberText, AgreeWithMysql) {
  const std::string ones(64, '1');
  const std::string thirty_places = "1." + std::string(1, '5') + std::string(29, '0');
  const OracleRow rows[] = {
      {"FORMAT(-1234.5, 0)", "-1,235", kText},
      {"FORMAT(2.5e0, 0)", "2", kText},
      {"FORMAT(3.5e0, 0)", "4", kText},
      {"FORMAT(0.1234567891, 10)", "0.1234567891", kText},
      {"FORMAT(1.5, 40)", thirty_places.c_str(), kText},
      {"FORMAT(1234567.891, 2)", "1,234,567.89", kText},
      {"FORMAT(-123456, 2)", "-123,456.00", kText},
      {"FORMAT(123, 0)", "123", kText},
      {"FORMAT(999.5, 0)", "1,000", kText},
      {"FORMAT(12345.678e0, 1)", "12,345.7", kText},
      {"FORMAT(1, -2)", "1", kText},
      {"FORMAT(NULL, 2)", "NULL", kNull},
      {"FORMAT(1, NULL)", "NULL", kNull},
      {"BIN(5.6)", "101", kText},
      {"BIN(5)", "101", kText},
      {"BIN(0)", "0", kText},
      {"BIN(-1)", ones.c_str(), kText},
      {"OCT(8)", "10", kText},
      {"HEX(255)", "FF", kText},
      {"HEX('abc')", "616263", kText},
      {"HEX(-1)", "FFFFFFFFFFFFFFFF", kText},
      {"UNHEX('616263')", "abc", kText},
      {"UNHEX('6')", "\x06", kText},
      {"UNHEX('zz')", "NULL", kNull},
      {"CONV('ff', 16, 10)", "255", kText},
      {"CONV('-1', 10, -10)", "-1", kText},
      {"CONV(255, 10, 16)", "FF", kText},
      {"CONV('z', 36, 10)", "35", kText},
      {"CONV(10, 1, 10)", "NULL", kNull},
      {"CONV(10, 10, 37)", "NULL", kNull},
  };
  Check(rows, std::size(rows));
}

}  // namespace
}  // namespace trelun
