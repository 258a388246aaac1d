// FORMAT and radix text against MySQL 5.7's results.
#include <gtest/gtest.h>

#include <string>

#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/number_mask.h"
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

namespace trelun {
namespace {

std::string Masked(const ValueCell& value, const std::string& mask) {
  CTrelunBufferPool pool;
  ValueCell result{};
  EXPECT_EQ(FormatNumberByPattern(value, mask, pool, result), 0) << mask;
  return result.type == ValueType::Varchar ? std::string(TextOf(result)) : "NULL";
}

ValueCell Text(const char* s) { return BytesCell(ValueType::Varchar, s, static_cast<uint32_t>(std::strlen(s) + 1)); }

TEST(NumberMasks, RoundCutAndFill) {
  const struct {
    ValueCell value;
    const char* mask;
    const char* shown;
  } cases[] = {
      {DoubleCell(1.2345, ValueType::Double), "9.99", "1.23"},
      {DoubleCell(1.235, ValueType::Double), "9.99", "1.24"},
      {DoubleCell(9.996, ValueType::Double), "9.99", "10.00"},
      {DoubleCell(-9.996, ValueType::Double), "9.99", "-10.00"},
      {IntCell(12), "99.00", "12.00"},
      {IntCell(12), "99.99", "12"},
      {IntCell(12), "99.90", "12.00"},
      {IntCell(12), "99.09", "12.0"},
      {DoubleCell(1.5, ValueType::Double), "9.999", "1.500"},
      {Text("1.5"), "9.999", "1.5"},
      {Text("1.5"), "9.000", "1.500"},
      {DoubleCell(1.25, ValueType::Double), ".99", "1.250"},
      {DoubleCell(1.2345, ValueType::Double), "9.9.9", "NULL"},
      {DoubleCell(1.5, ValueType::Double), "9.", "2"},
      {NullCell(), "9.99", "NULL"},
  };
  for (const auto& c : cases) EXPECT_EQ(Masked(c.value, c.mask), c.shown) << c.mask;
}

// A mask longer than the work area gives NULL and writes nothing beyond it.
TEST(NumberMasks, ALongMaskIsNull) {
  std::string mask = "9." + std::string(298, '0');
  EXPECT_EQ(Masked(IntCell(1), mask), "NULL");
  EXPECT_EQ(Masked(DoubleCell(1.5, ValueType::Double), mask), "NULL");
  EXPECT_EQ(Masked(IntCell(1), "9." + std::string(254, '0')), "NULL");
  EXPECT_EQ(Masked(IntCell(1), "9." + std::string(252, '0')), "1." + std::string(252, '0'));
  EXPECT_EQ(Masked(IntCell(1), "9." + std::string(200, '0')), "1." + std::string(200, '0'));
}

TEST(NumberMasks, RoundForFormatWorksOnTheExactDigits) {
  const struct {
    double x;
    int32_t places;
    double rounded;
    int32_t places_after;
  } cases[] = {
      {2.5, 0, 3, 0},          {1.25, 5, 1.25, 2},     {0.125, 2, 0.13, 2},
      {1.005, 2, 1.00, 2},     {-2.5, 0, -3, 0},       {1234567890123.45678, 4, 1234567890123.4568, 4},
      {1e20, 3, 1e20, 0},
  };
  for (const auto& c : cases) {
    int32_t places = c.places;
    EXPECT_EQ(RoundForFormat(c.x, places), c.rounded) << c.x;
    EXPECT_EQ(places, c.places_after) << c.x;
  }
}

}  // namespace
}  // namespace trelun
