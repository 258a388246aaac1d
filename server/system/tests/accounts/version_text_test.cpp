/*
 * Checks that a version text is kept, up to 15 characters, when it begins with a digit, and that
 * other settings, the empty one included, give the default.
 */
#include "server/system/version_text.h"

#include <gtest/gtest.h>

namespace trelun {
namespace {

TEST(ServerVersionText, DefaultUntilASettingThatBeginsWithADigit) {
  EXPECT_EQ(ServerVersionText(), kDefaultVersionText);
  SetServerVersionText("Trelun 3");
  EXPECT_EQ(ServerVersionText(), kDefaultVersionText);
  SetServerVersionText("8.0.33-custom-build-long");
  EXPECT_EQ(ServerVersionText(), "8.0.33-custom-b");  // cut to 15
  SetServerVersionText("");
  EXPECT_EQ(ServerVersionText(), kDefaultVersionText);
}

}  // namespace
}  // namespace trelun
