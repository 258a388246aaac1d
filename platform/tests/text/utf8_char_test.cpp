/*
 * Pins down the inline UTF-8 primitives at the edges of their ranges. The strict decoder is tried
 * on the first and last code points of the sequence lengths and on malformed forms next to them,
 * and the two lead-byte ladders are compared side by side to show where they part.
 */
#include "platform/utf8_char.h"

#include <gtest/gtest.h>

#include <string_view>

namespace trelun::platform {
namespace {

const uint8_t* Bytes(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

TEST(Utf8Char, StrictDecodingTakesShortestFormsUpToU10FFFFWithinTheSize) {
  struct Case {
    std::string_view text;
    // Kept apart from text.size() so that a row can hide bytes that are really there: with size 2,
    // the complete three-byte E4 B8 AD must be refused.
    size_t size;    // bytes the decoder may see
    size_t length;  // 0: not a well-formed character
    char32_t code;
  };
  const Case cases[] = {
      {"A", 1, 1, 'A'},
      {"\xC2\x80", 2, 2, 0x80},
      {"\xDF\xBF", 2, 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 3, 0x800},
      {"\xED\x9F\xBF", 3, 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 3, 0xE000},
      {"\xF0\x90\x80\x80", 4, 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF},
      {"\xE4\xB8\xAD", 2, 0, 0},          // cut off by the size, not by the bytes
      {"", 0, 0, 0},
      {"\xC1\xBF", 2, 0, 0},              // overlong
      {"\xE0\x9F\xBF", 3, 0, 0},          // overlong
      {"\xF0\x8F\xBF\xBF", 4, 0, 0},      // overlong
      {"\xED\xA0\x80", 3, 0, 0},          // surrogate
      {"\xF4\x90\x80\x80", 4, 0, 0},      // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", 5, 0, 0},  // a long form
      {"\xE4\x41\xAD", 3, 0, 0},          // continuation missing
      {"\x80", 1, 0, 0},                  // stray continuation
  };
  for (const Case& c : cases) {
    char32_t code = 0xFFFFFFFF;
    EXPECT_EQ(DecodeUtf8Strict(Bytes(c.text), c.size, code), c.length) << testing::PrintToString(c.text);
    // The code point is compared only on success, as the decoder sets it only then.
    if (c.length != 0) {
      EXPECT_EQ(code, c.code) << testing::PrintToString(c.text);
    }
  }
}

TEST(Utf8Char, LeadLengthsOfTheStrictAndTheLongForms) {
  struct Case {
    uint8_t lead;
    size_t strict;
    size_t long_form;
  };
  const Case cases[] = {
      {0x00, 1, 1}, {0x7F, 1, 1}, {0x80, 0, 0}, {0xBF, 0, 0}, {0xC0, 0, 2}, {0xC1, 0, 2},
      {0xC2, 2, 2}, {0xDF, 2, 2}, {0xE0, 3, 3}, {0xEF, 3, 3}, {0xF0, 4, 4}, {0xF4, 4, 4},
      {0xF5, 0, 4}, {0xF7, 0, 4}, {0xF8, 0, 5}, {0xFB, 0, 5}, {0xFC, 0, 6}, {0xFD, 0, 6},
      {0xFE, 0, 0}, {0xFF, 0, 0},
  };
  for (const Case& c : cases) {
    // Cast to int so that a failure prints the byte as a number and not as a character.
    EXPECT_EQ(Utf8LeadLength(c.lead), c.strict) << int(c.lead);
    EXPECT_EQ(Utf8LongFormLength(c.lead), c.long_form) << int(c.lead);
  }
  // The largest long form: the lead 0xFD keeps one payload bit (0xFD & 0x01), and five following
  // bytes add 30 more, giving 31 one bits.
  EXPECT_EQ(Utf8SequenceValue(Bytes("\xFD\xBF\xBF\xBF\xBF\xBF"), 6), 0x7FFFFFFFu);
}

}  // namespace
}  // namespace trelun::platform
