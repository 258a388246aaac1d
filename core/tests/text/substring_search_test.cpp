#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/substring_search.h"

namespace trelun {
namespace {

int32_t Find(std::string_view text, std::string_view needle) {
  return FindSubstring(text.data(), static_cast<int32_t>(text.size()), needle.data(),
                       static_cast<int32_t>(needle.size()));
}

TEST(FindSubstring, FirstPositionAtTheEdges) {
  EXPECT_EQ(Find("abcabc", "ca"), 2);
  EXPECT_EQ(Find("abcabc", "abc"), 0);
  EXPECT_EQ(Find("abcabc", "bc"), 1);
  EXPECT_EQ(Find("abcabd", "bd"), 4);       // at the very end
  EXPECT_EQ(Find("abc", "abcd"), -1);       // longer than the text
  EXPECT_EQ(Find("abc", "x"), -1);
  EXPECT_EQ(Find("abc", ""), 0);            // the empty needle
  EXPECT_EQ(Find("", "a"), -1);
  EXPECT_EQ(Find("a\1c", "\1"), 1);         // bytes 1 and 2 are plain bytes here
  EXPECT_EQ(Find("abc", "\1"), -1);
  EXPECT_EQ(Find("中文中", "文"), 3);
}

struct Replaced {
  int code;
  std::string text;
  int32_t size;
};

// Asks for the size first, then replaces into a buffer of exactly that size.
Replaced Replace(std::string_view text, std::string_view from, std::string_view to) {
  const auto n = static_cast<int32_t>(text.size());
  const auto m = static_cast<int32_t>(from.size());
  const auto k = static_cast<int32_t>(to.size());
  int32_t size = 0;
  EXPECT_EQ(ReplaceSubstrings(text.data(), n, from.data(), m, to.data(), k, nullptr, size), kOk);
  std::vector<char> out(static_cast<size_t>(size));
  int32_t written = size;
  const int code = ReplaceSubstrings(text.data(), n, from.data(), m, to.data(), k, out.data(), written);
  EXPECT_EQ(written, size) << "the size query and the replacement disagree";
  return {code, written > 0 ? std::string(out.data()) : std::string(), written};
}

TEST(ReplaceSubstrings, ReplacesWithoutOverlap) {
  struct Case {
    std::string_view text, from, to, expected;
  } cases[] = {
      {"aaa", "aa", "x", "xa"},
      {"abcabc", "abc", "", ""},
      {"abcabc", "b", "XYZ", "aXYZcaXYZc"},
      {"abc", "", "x", "abc"},            // empty search text
      {"abc", "abcd", "x", "abc"},        // search longer than the text
      {"abc", "abc", "中文", "中文"},
      {"abc", "c", "", "ab"},
      {std::string_view("ab\0", 3), std::string_view("b\0", 2), "x", "ax"},
  };
  for (const Case& c : cases) {
    const Replaced r = Replace(c.text, c.from, c.to);
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(r.text, c.expected) << c.text << " " << c.from << " " << c.to;
    EXPECT_EQ(r.size, static_cast<int32_t>(c.expected.size() + 1));
  }
}

TEST(ReplaceSubstrings, SmallBufferIsRefusedWithoutOverrun) {
  char out[3] = {'#', '#', '#'};
  int32_t size = 2;
  EXPECT_EQ(ReplaceSubstrings("aaa", 3, "aa", 2, "x", 1, out, size), kBufferTooSmall);
  EXPECT_EQ(out[2], '#');
  size = 2;
  EXPECT_EQ(ReplaceSubstrings("abc", 3, "x", 1, "y", 1, out, size), kBufferTooSmall);  // no match, copy
  size = 3;
  EXPECT_EQ(ReplaceSubstrings("aaa", 3, "aa", 2, "x", 1, out, size), kOk);
  EXPECT_STREQ(out, "xa");
  EXPECT_EQ(size, 3);
}

TEST(ReplaceSubstrings, EmptyTextGivesSizeZero) {
  int32_t size = 5;
  EXPECT_EQ(ReplaceSubstrings("", 1, "a", 1, "b", 1, nullptr, size), kOk);
  EXPECT_EQ(size, 0);
}

}  // namespace
}  // namespace trelun
