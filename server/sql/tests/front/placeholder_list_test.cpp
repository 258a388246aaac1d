#include "server/sql/front/placeholder_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace trelun {
namespace {

// UPDATE t SET a = ? WHERE b = ?: the parser reads WHERE first, and a range
// it reads twice records the mark again.
TEST(PlaceholderList, RecordsComeInTextOrderOnePerMarkTheLastReadWinning) {
  const char text[] = "UPDATE t SET a = ? WHERE b = ? AND c = ?";
  const char* first = text + 17;
  const char* second = text + 29;
  const char* third = text + 39;
  ASSERT_EQ(*first, '?');
  ASSERT_EQ(*second, '?');
  ASSERT_EQ(*third, '?');
  PlaceholderList list;
  list.Add(second, 100);
  list.Add(third, 101);
  list.Add(second, 102);  // WHERE read again as one expression
  list.Add(third, 103);
  list.Add(first, 104);
  EXPECT_EQ(list.InTextOrder(), (std::vector<uint32_t>{104, 102, 103}));
  list.Clear();
  EXPECT_TRUE(list.InTextOrder().empty());
}

}  // namespace
}  // namespace trelun
