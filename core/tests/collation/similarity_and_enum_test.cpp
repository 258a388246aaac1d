/*
 * Checks text similarity and enum member lookup on small inputs. Similarity splits both texts into
 * UTF-8 characters, takes their longest common subsequence and returns 200 times its length over
 * the two character counts together. Its working memory comes from a pool the caller passes in.
 * Enum lookup reports a result code and writes the member's zero-based index.
 */
#include <gtest/gtest.h>

#include <memory_resource>

#include "core/collation/enum_member.h"
#include "core/collation/text_similarity.h"

namespace trelun {
namespace {

double Similarity(std::string_view a, std::string_view b) {
  std::pmr::monotonic_buffer_resource pool;
  return TextSimilarity(pool, a.data(), static_cast<int32_t>(a.size()), b.data(),
                        static_cast<int32_t>(b.size()));
}

TEST(TextSimilarity, TwiceCommonSubsequenceOverCharacterCount) {
  // "ab" is common: 200 * 2 / (3 + 3) = 66.67.
  EXPECT_NEAR(Similarity("abc", "abd"), 66.67, 0.005);
  EXPECT_DOUBLE_EQ(Similarity("abc", "xyz"), 0);
  EXPECT_DOUBLE_EQ(Similarity("", "abc"), 0);
  EXPECT_DOUBLE_EQ(Similarity("中文abc", "中文abc"), 100);
  // Characters, not bytes: 中 and 文 share their lead byte but are different.
  EXPECT_DOUBLE_EQ(Similarity("中", "文"), 0);
  EXPECT_DOUBLE_EQ(Similarity("中文", "文"), 200.0 / 3);
  // The trailing zero byte is not counted; as a third character it would give 200 * 2 / 5 = 80.
  EXPECT_DOUBLE_EQ(Similarity(std::string_view("ab\0", 3), "ab"), 100);
}

TEST(TextSimilarity, MissingTextOrFailingPoolGivesMinusOne) {
  std::pmr::monotonic_buffer_resource pool;
  EXPECT_DOUBLE_EQ(TextSimilarity(pool, nullptr, 0, "a", 1), -1);
  // This resource throws on every allocation, so the failure must come back as -1.
  EXPECT_DOUBLE_EQ(TextSimilarity(*std::pmr::null_memory_resource(), "a", 1, "a", 1), -1);
}

TEST(TextSimilarity, SplitPacksBytesAndSkipsStrayOrCutOffBytes) {
  std::pmr::monotonic_buffer_resource pool;
  const char text[] = "a\xC3\xA9\x80\xE4\xB8\xAD\xFF\xE4\xB8";  // a é stray 中 0xFF cut-off
  int32_t count = -1;
  const uint32_t* chars = SplitUtf8Chars(pool, text, sizeof text - 1, count);
  ASSERT_NE(chars, nullptr);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(chars[0], 0x61u);
  EXPECT_EQ(chars[1], 0xC3A9u);
  EXPECT_EQ(chars[2], 0xE4B8ADu);
}

TEST(FindEnumValue, FirstMemberEqualIgnoringAsciiCase) {
  const char* const members[] = {"red", "green", "Red"};
  int32_t index = -1;
  // The first match wins, even though the member at index 2 has the exact case.
  EXPECT_EQ(FindEnumValue(members, 3, "Red", 4, index), kOk);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(FindEnumValue(members, 3, "GREEN", 0, index), kOk);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(FindEnumValue(members, 3, "gree", 4, index), kNoSuchMember);
  // A miss resets index from 1 to 0, also a valid position, so only the result code tells them
  // apart.
  EXPECT_EQ(index, 0);
  EXPECT_EQ(FindEnumValue(members, 3, "blue", 4, index), kNoSuchMember);
  EXPECT_EQ(index, 0);
}

}  // namespace
}  // namespace trelun
