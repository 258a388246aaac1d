#include "core/text/sql_escape.h"

#include <gtest/gtest.h>

namespace trelun {
namespace {

TEST(EscapeSqlString, EscapesSpecialBytes) {
  char out[64];
  EXPECT_EQ(EscapeSqlString("it's", out), 5u);
  EXPECT_STREQ(out, "it\\'s");
  EXPECT_EQ(EscapeSqlString("it's", nullptr), 5u);
  EXPECT_EQ(EscapeSqlString("\b\t\n\r\x1A\"\\x", out), 15u);
  EXPECT_STREQ(out, "\\b\\t\\n\\r\\Z\\\"\\\\x");
  EXPECT_EQ(EscapeSqlString("", out), 0u);
  EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace trelun
