/*
 * Checks a base-2 logarithm that rounds up and the assembly of big-endian bytes, both at the edges
 * of their ranges.
 */
#include "core/values/cell/integer_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace trelun {
namespace {

TEST(IntegerHelpers, CeilLog2AndBigEndian) {
  // 1024 is exactly 2^10 and gives 10, while 1025 needs 11. Values below 1 give 0.
  const std::pair<int64_t, int> cases[] = {{-5, 0}, {1, 0}, {2, 1}, {3, 2}, {5, 3}, {1024, 10},
                                           {1025, 11}, {int64_t{1} << 62, 62},
                                           {(int64_t{1} << 62) + 1, 63}, {INT64_MAX, 63}};
  for (auto [n, k] : cases) EXPECT_EQ(CeilLog2(n), k) << n;

  const unsigned char bytes[9] = {0x01, 0x02, 3, 4, 5, 6, 7, 8, 9};
  // 1 * 256 + 2 = 258. Of nine bytes the first eight are used.
  EXPECT_EQ(BigEndianToInteger(bytes, 2), 258u);
  EXPECT_EQ(BigEndianToInteger(bytes, 0), 0u);
  EXPECT_EQ(BigEndianToInteger(bytes, 9), 0x0102030405060708u);
}

}  // namespace
}  // namespace trelun
