// CAST and CONVERT against MySQL 5.7's results, and the target clauses the
// parser accepts or refuses.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/tests/support/time_zone_scope.h"
#include "server/sql/tests/functions/fake_session.h"
#include "server/sql/tests/functions/function_oracle.h"

namespace trelun {
namespace {

using testing::OracleRow;

class Cast : public testing::FunctionOracle {};

TEST_F(Cast, AgreeWithMysql) {
  const OracleRow rows[] = {
      {"CAST(5000000000 AS SIGNED)", "5000000000", kBigint},
      {"CAST(-1 AS UNSIGNED)", "18446744073709551615", kBigint},
      {"CAST(-2.5 AS SIGNED)", "-3", kBigint},
      {"CAST(2.5 AS SIGNED INTEGER)", "3", kBigint},
      {"CAST(2.5e0 AS SIGNED)", "2", kBigint},
      {"CAST(3.5e0 AS SIGNED)", "4", kBigint},
      {"CAST('2.5' AS SIGNED)", "2", kBigint},
      {"CAST('  -7x' AS SIGNED)", "-7", kBigint},
      {"CAST('abc' AS UNSIGNED)", "0", kBigint},
      {"CAST('18446744073709551615' AS UNSIGNED)", "18446744073709551615", kBigint},
      {"CAST('18446744073709551615' AS SIGNED)", "-1", kBigint},
      {"CAST(1e30 AS SIGNED)", "9223372036854775807", kBigint},
      {"CAST(1e30 AS UNSIGNED)", "18446744073709551615", kBigint},
      {"CAST(1.5 AS DECIMAL)", "2", kDecimal},
      {"CAST(12345.67 AS DECIMAL(4,1))", "999.9", kDecimal},
      {"CAST(-12345 AS DECIMAL(4,1))", "-999.9", kDecimal},
      {"CAST(-12.3 AS DECIMAL(3,1))", "-12.3", kDecimal},
      {"CAST(0.5 AS DECIMAL(1,1))", "0.5", kDecimal},
      {"CAST(2 AS DECIMAL(5,2))", "2.00", kDecimal},
      {"CAST('1.005' AS DECIMAL(10,2))", "1.01", kDecimal},
      {"CAST(123 AS DECIMAL(2))", "99", kDecimal},
      {"CAST('abcdef' AS CHAR(3))", "abc", kText},
      {"CAST('héllo' AS CHAR(2))", "hé", kText},
      {"CAST(12 AS CHAR)", "12", kText},
      {"CAST('abc' AS BINARY(2))", "ab", kText},
      // BINARY(n) is n bytes: a shorter value is padded with zero bytes.
      {"HEX(CAST('a' AS BINARY(3)))", "610000", kText},
      {"HEX(CAST(1 AS BINARY(2)))", "3100", kText},
      {"CONVERT('abc', CHAR(1))", "a", kText},
      {"CONVERT('😀' USING gbk)", "?", kText},
      {"CONVERT('a😀b' USING gb2312)", "a?b", kText},
      {"CONVERT('中' USING gbk)", "中", kText},
      {"CONVERT(X'D6D0' USING gbk)", "中", kText},
      // MySQL's gbk has no euro sign (code page 936 has it at 0x80).
      {"CONVERT('€' USING gbk)", "?", kText},
      {"CONVERT('a€中' USING gbk)", "a?中", kText},
      {"CONVERT(X'4180D6D0' USING gbk)", "A?中", kText},
      {"CONVERT('€' USING gb18030)", "€", kText},
      // Bytes read as UTF-8: what is none becomes '?', byte by byte.
      {"CONVERT(X'7AFF' USING utf8)", "z?", kText},
      {"CAST(X'C3A9FFFE41' AS CHAR)", "é??A", kText},
      {"CAST(X'C3A9FF' AS BINARY)", "\xC3\xA9\xFF", kText},
      {"CONVERT('é' USING latin1)", "é", kText},
      {"CONVERT('中' USING latin1)", "?", kText},
      {"CAST('x' AS CHAR CHARACTER SET utf8mb4)", "x", kText},
      {"CAST('2020-01-02' AS DATE)", "2020-01-02", ValueType::Date},
      {"CAST('abc' AS DATE)", "NULL", kNull},
      // Days that do not exist are NULL; zero parts stand.
      {"CAST('2024-02-30' AS DATE)", "NULL", kNull},
      {"CAST('2024-13-01' AS DATE)", "NULL", kNull},
      {"CAST('2023-02-29 10:00:00' AS DATE)", "NULL", kNull},
      {"CAST('2024-02-29' AS DATE)", "2024-02-29", ValueType::Date},
      {"CAST('2024-00-10' AS DATE)", "2024-00-10", ValueType::Date},
      {"CAST(NULL AS SIGNED)", "NULL", kNull},
      {"CAST(1 + 2 AS CHAR)", "3", kText},
  };
  Check(rows, std::size(rows));
}

TEST_F(Cast, MalformedTargetsAreRefused) {
  struct Case {
    const char* sql;
    int32_t code;
  };
  const Case cases[] = {
      {"CAST(1 AS DECIMAL(40,31))", kTooBigScale},  // the scale is checked first
      {"CAST(1 AS DECIMAL(37,2))", kTooBigDecimalPrecision},
      {"CAST(1 AS DECIMAL(35,31))", kTooBigScale},
      {"CAST(1 AS DECIMAL(3,4))", kScaleAbovePrecision},
      {"CAST(1 AS DECIMAL(10,2,1))", kExpectedExpression},
      {"CAST(1 AS DECIMAL(10 2))", kExpectedNumber},
      {"CAST(1 AS INTEGER)", kFunctionError},
      {"CAST(1 AS)", kFunctionError},
      {"CAST(1)", kFunctionError},
      {"CAST(1 AS CHAR(x))", kFunctionError},
      {"CAST(1 AS CHAR CHARACTER utf8)", kFunctionError},
      {"CAST(1 AS CHAR CHARSET klingon)", kUnknownCharacterSet},
      {"CONVERT(1 USING klingon)", kUnknownCharacterSet},
      {"CAST(1 AS SIGNED) + CAST(2 AS UNSIGNED BOGUS)", kFunctionError},
  };
  for (const Case& c : cases) {
    ValueCell value{};
    EXPECT_EQ(Evaluate(c.sql, value), c.code) << c.sql;
  }
}

// A TIME made a DATE or DATETIME counts from the statement's own day, also
// past midnight either way.
TEST_F(Cast, TimeToMomentTakesTheStatementsDay) {
  trelun::testing::TimeZoneScope utc("UTC");
  testing::FakeSession session;
  session.statement_instant = static_cast<int64_t>(platform::FileTimeFromUnix(1705314600));  // 2024-01-15 10:30 UTC
  session_view_ = &session;
  const OracleRow rows[] = {
      {"CAST(TIME '10:00:00' AS DATE)", "2024-01-15", ValueType::Date},
      {"CAST(TIME '10:00:00' AS DATETIME)", "2024-01-15 10:00:00", ValueType::DateTime},
      {"CAST(TIME '00:00:01' AS DATETIME)", "2024-01-15 00:00:01", ValueType::DateTime},
      {"CAST(TIME '25:30:00' AS DATETIME)", "2024-01-16 01:30:00", ValueType::DateTime},
      {"CAST(TIME '25:30:00' AS DATE)", "2024-01-16", ValueType::Date},
      {"CAST(TIME '-01:00:00' AS DATETIME)", "2024-01-14 23:00:00", ValueType::DateTime},
      {"CAST(TIME '-49:00:00' AS DATE)", "2024-01-12", ValueType::Date},
      {"CAST(TIME '10:00:00' AS TIME)", "10:00:00", ValueType::Time},
      {"CAST(DATE '2020-01-31' AS TIME)", "00:00:00", ValueType::Time},  // a date's time of day is midnight
  };
  Check(rows, std::size(rows));
  session_view_ = nullptr;
}

}  // namespace
}  // namespace trelun
