#include "core/values/conversions/size_text.h"

#include <gtest/gtest.h>

#include <string>

namespace trelun {
namespace {

TEST(NumberText, Sizes) {
  struct Case { const char* text; int64_t bytes; };
  const Case cases[] = {{"10K", 10240},     {"10kb", 10240}, {"2G", 2147483648}, {"1.5M", 1048576},
                        {"0x10K", 16384},   {"1T", int64_t{1} << 40}, {"512", 512}, {"1F", 1},
                        {"0x1F", 31},       {"", 0},         {"xyz", 0},          {"5B", 5}};
  for (const Case& c : cases) EXPECT_EQ(ParseSizeValue(c.text), c.bytes) << c.text;
  EXPECT_EQ(ParseSizeValue(std::string(63, '1')), 0);
  EXPECT_EQ(ParseSizeValue("99999999999T"), 0);  // beyond 64 bits
}

}  // namespace
}  // namespace trelun
