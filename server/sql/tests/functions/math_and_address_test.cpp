// Trigonometry, BIT_COUNT, CRC32 and the IPv4 address functions against
// MySQL 5.7's results; CRC32 also against zlib over random texts.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "server/sql/functions/inet_functions.h"
#include "server/sql/tests/functions/function_oracle.h"

namespace trelun {
namespace {

using testing::OracleRow;

class MathAndAddress : public testing::FunctionOracle {};

TEST_F(MathAndAddress, AgreeWithMysql) {
  const OracleRow rows[] = {
      {"DEGREES(PI())", "180", kDouble},
      {"RADIANS(180)", "3.141592653589793", kDouble},
      {"ASIN(2)", "NULL", kNull},
      {"ACOS(1)", "0", kDouble},
      {"SIN(0)", "0", kDouble},
      {"COS(0)", "1", kDouble},
      {"ATAN(1)", "0.7853981633974483", kDouble},
      {"ATAN2(1, 1)", "0.7853981633974483", kDouble},
      {"ATAN(1, 1)", "0.7853981633974483", kDouble},
      {"ATAN(NULL)", "NULL", kNull},
      {"BIT_COUNT(7)", "3", kInt},
      {"BIT_COUNT(-1)", "64", kInt},
      {"BIT_COUNT(NULL)", "NULL", kNull},
      {"CRC32('abc')", "891568578", kBigint},
      {"CRC32('')", "0", kBigint},
      {"CRC32(NULL)", "NULL", kNull},
      {"CRC32(12)", "1330857165", kBigint},
      {"INET_ATON('10.0.0.1')", "167772161", kBigint},
      {"INET_ATON('010.0.0.1')", "167772161", kBigint},
      {"INET_ATON('255.255.255.255')", "4294967295", kBigint},
      {"INET_ATON('127.1')", "2130706433", kBigint},
      {"INET_ATON('127.2.1')", "2130837505", kBigint},
      {"INET_ATON('1.2.3.256')", "NULL", kNull},
      {"INET_ATON('1.2.3.')", "NULL", kNull},
      {"INET_ATON('0x1.2.3.4')", "NULL", kNull},
      {"INET_ATON('1.2.3.4.5')", "NULL", kNull},
      {"INET_NTOA(167772161)", "10.0.0.1", kText},
      {"INET_NTOA(4294967295)", "255.255.255.255", kText},
      {"INET_NTOA(4294967297)", "NULL", kNull},
      {"INET_NTOA(-1)", "NULL", kNull},
  };
  Check(rows, std::size(rows));
  ValueCell value{};
  EXPECT_EQ(Evaluate("COT(0)", value), kDoubleOutOfRange);
}

TEST_F(MathAndAddress, Crc32IsZlibs) {
  std::mt19937 random(3);
  for (int i = 0; i < 50; ++i) {
    std::string text(random() % 40, 'a');
    for (char& c : text) c = static_cast<char>('a' + random() % 26);
    const uLong expected = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                                 static_cast<uInt>(text.size()));
    EXPECT_EQ(Shown("CRC32('" + text + "')"), std::to_string(expected) + ":BIGINT") << text;
  }
}

// Every address prints back as the number it was read as.
TEST(Ipv4Text, EveryFullFormRoundTrips) {
  std::mt19937 random(5);
  for (int i = 0; i < 1000; ++i) {
    const uint32_t address = static_cast<uint32_t>(random());
    const std::string text = std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
                             std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
    uint32_t read = 0;
    ASSERT_TRUE(ReadIpv4Text(text, read)) << text;
    EXPECT_EQ(read, address) << text;
  }
}

}  // namespace
}  // namespace trelun
