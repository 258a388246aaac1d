/*
 * Checks the conversions between UTF-8 and UTF-16 in both forms, into strings and into caller
 * buffers. Valid text must survive both directions unchanged, malformed text must be refused at
 * the offset where the bad character starts, and a buffer that is too small must still yield the
 * size needed.
 */
#include "platform/utf.h"

#include <gtest/gtest.h>
#include <string>

namespace trelun::platform {
namespace {

TEST(Utf, Utf8AndUtf16RoundTrip) {
  // The row with a zero inside gives its length explicitly, because construction from a plain
  // literal would stop at the zero.
  struct Case { std::string utf8; std::u16string utf16; };
  const Case cases[] = {
      {"", u""},
      {"plain ascii", u"plain ascii"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"a\xF0\x9F\x98\x80z", u"a\U0001F600z"},  // a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {std::string("nul\0in", 6), std::u16string(u"nul\0in", 6)},
  };
  for (const Case& c : cases) {
    std::u16string utf16;
    std::string utf8;
    EXPECT_TRUE(Utf8ToUtf16(c.utf8, &utf16).ok()) << c.utf8;
    EXPECT_EQ(utf16, c.utf16) << c.utf8;
    EXPECT_TRUE(Utf16ToUtf8(c.utf16, &utf8).ok()) << c.utf8;
    EXPECT_EQ(utf8, c.utf8);
  }
}

TEST(Utf, InvalidUtf8IsRefusedAtItsOffset) {
  struct Case { std::string text; size_t offset; };
  const Case cases[] = {
      {"ab\x80", 2},                   // a lone continuation byte
      {"a\xC0\x80", 1},                // overlong NUL
      {"\xE0\x80\xAF", 0},             // overlong '/'
      {"ok\xED\xA0\x80", 2},           // a surrogate
      {"\xF4\x90\x80\x80", 0},         // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", 0},     // five-byte form
      {"abc\xE4\xB8", 3},              // cut off by the end
      {"\xE4\x41\xAD", 0},             // continuation missing
  };
  for (const Case& c : cases) {
    // The scanner and the converter must agree on the offset. It is the start of the malformed
    // character, not the byte that breaks it: "abc" followed by a cut-off sequence gives 3.
    EXPECT_EQ(FindInvalidUtf8(c.text), c.offset) << c.text;
    std::u16string utf16 = u"stale";
    TextResult result = Utf8ToUtf16(c.text, &utf16);
    EXPECT_EQ(result.status, TextStatus::kInvalidInput) << c.text;
    EXPECT_EQ(result.error_offset, c.offset) << c.text;
  }
}

TEST(Utf, UnpairedSurrogatesAreRefused) {
  struct Case { std::u16string text; size_t offset; };
  const Case cases[] = {
      {std::u16string(1, char16_t(0xD800)), 0},
      {u"ab" + std::u16string(1, char16_t(0xDC00)), 2},
      {u"a" + std::u16string(1, char16_t(0xD83D)) + u"b", 1},
  };
  for (const Case& c : cases) {
    std::string utf8;
    TextResult result = Utf16ToUtf8(c.text, &utf8);
    EXPECT_EQ(result.status, TextStatus::kInvalidInput);
    EXPECT_EQ(result.error_offset, c.offset);
  }
}

TEST(Utf, CallerBuffersReportTheSizeTheyNeed) {
  char16_t wide[8];
  // The first character takes one unit and the second a surrogate pair, three in all. With room
  // for two, the pair is not split, and written reports 3, which the next call uses as its
  // capacity.
  TextResult result = Utf8ToUtf16("\xE4\xB8\xAD\xF0\x9F\x98\x80", wide, 2);
  EXPECT_EQ(result.status, TextStatus::kBufferTooSmall);
  EXPECT_EQ(result.written, 3u);
  result = Utf8ToUtf16("\xE4\xB8\xAD\xF0\x9F\x98\x80", wide, 3);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(std::u16string(wide, result.written), u"\u4E2D\U0001F600");

  char narrow[8];
  // Two characters of three bytes each: five bytes hold only the first, and the size reported is
  // 6.
  result = Utf16ToUtf8(u"\u4E2D\u6587", narrow, 5);
  EXPECT_EQ(result.status, TextStatus::kBufferTooSmall);
  EXPECT_EQ(result.written, 6u);
}

}  // namespace
}  // namespace trelun::platform
