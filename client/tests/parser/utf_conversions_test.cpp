/*
 * Pins down the return values and the edge cases of the conversions between UTF-8 and UTF-16. A
 * call with a null output and size 0 only measures, while a call with a buffer writes as much as
 * fits and returns the count written. The two counts can differ for the same input, so both forms
 * are checked side by side.
 */
#include "client/parser/utf_conversions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory/arena_pool.h"

namespace trelun::client {
namespace {

TEST(ClientUtf, Utf8ToWide) {
  const uint8_t zhe[] = {0xD0, 0x96, 0x78, 0x00};
  char16_t out[4] = {0x1111, 0x1111, 0x1111, 0x1111};
  // The count includes the terminator: two units and the 0 make 3. The bytes D0 96 carry the bits
  // 10000 and 010110, which join to 0x0416.
  EXPECT_EQ(Utf8ToWide(zhe, out, 4), 3);
  EXPECT_EQ(out[0], 0x0416);
  EXPECT_EQ(out[1], 0x0078);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(Utf8ToWide(zhe, nullptr, 0), 3);

  const uint8_t bad[] = {'a', 0xF8, 'b', 0};
  // A byte that cannot start a sequence fails the whole call, even with good text around it, and
  // measuring fails the same way.
  EXPECT_EQ(Utf8ToWide(bad, out, 4), -1);
  EXPECT_EQ(Utf8ToWide(bad, nullptr, 0), -1);

  // Room for the units but not the terminator: no 0 unit.
  char16_t two[2] = {0x1111, 0x1111};
  const uint8_t ab[] = {'a', 'b', 'c', 0};
  // Three units and a terminator do not fit in two places, so the result is 'a' and a 0, and the
  // returned 2 counts that 0.
  EXPECT_EQ(Utf8ToWide(ab, two, 2), 2);
  EXPECT_EQ(two[0], 'a');
  EXPECT_EQ(two[1], 0);

  // A 4-byte sequence as a surrogate pair.
  const uint8_t smile[] = {0xF0, 0x9F, 0x98, 0x80, 0};
  char16_t pair[3] = {};
  EXPECT_EQ(Utf8ToWide(smile, pair, 3), 3);
  // 0x1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, go into the high unit and the lower
  // ten, 0x200, into the low one.
  EXPECT_EQ(pair[0], 0xD83D);
  EXPECT_EQ(pair[1], 0xDE00);
}

TEST(ClientUtf, NothingIsReadPastATerminator) {
  // The NUL cuts the last sequence short: the buffer ends right there.
  std::vector<uint8_t> cut = {'a', 0xE2, 0x82};
  cut.push_back(0);
  char16_t out[8] = {};
  // The unfinished sequence gives no unit at all, so only 'a' and the terminator are counted.
  EXPECT_EQ(Utf8ToWide(cut.data(), out, 8), 2);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(Utf8ToWide(cut.data(), nullptr, 0), 2);

  // A high surrogate just before the 0 unit.
  const char16_t high[] = {'x', 0xD83D, 0};
  uint8_t bytes[8] = {};
  // Measuring adds two bytes for the terminator, but writing adds one, hence 6 here and 5 below. A
  // lone surrogate is encoded in three bytes like any other unit of its range.
  EXPECT_EQ(WideStringToUtf8(high, nullptr, 0), 1 + 3 + 2);
  EXPECT_EQ(WideStringToUtf8(high, bytes, 8), 5);
  EXPECT_EQ(bytes[4], 0);

  // A refused two-byte sequence still takes its unit.
  const uint8_t refused[] = {0xC0, 0x41, 'z', 0};
  // C0 and 41 are consumed together and become one 0xFFFD, so the 'A' is not seen as a letter of
  // its own.
  EXPECT_EQ(Utf8ToWide(refused, out, 8), 3);
  EXPECT_EQ(out[0], 0xFFFD);
  EXPECT_EQ(out[1], 'z');
}

TEST(ClientUtf, WideStringToUtf8) {
  const char16_t e[] = {0x00E9, 0};
  EXPECT_EQ(WideStringToUtf8(e, nullptr, 0), 4);
  uint8_t three[3] = {0xFF, 0xFF, 0xFF};
  EXPECT_EQ(WideStringToUtf8(e, three, 3), 3);
  EXPECT_EQ(three[0], 0xC3);
  EXPECT_EQ(three[1], 0xA9);
  EXPECT_EQ(three[2], 0);
  uint8_t two[2] = {0xFF, 0xFF};
  // Both bytes of the character fit exactly, so there is no NUL and the caller must rely on the
  // returned count.
  EXPECT_EQ(WideStringToUtf8(e, two, 2), 2);
  EXPECT_EQ(two[1], 0xA9);

  const char16_t pair[] = {0xD83D, 0xDE00, 0};
  EXPECT_EQ(WideStringToUtf8(pair, nullptr, 0), 6);
  uint8_t three_for_pair[3] = {0xFF, 0xFF, 0xFF};
  EXPECT_EQ(WideStringToUtf8(pair, three_for_pair, 3), 1) << "a pair needs four bytes: only the NUL";
  EXPECT_EQ(three_for_pair[0], 0);
  uint8_t four[4] = {};
  EXPECT_EQ(WideStringToUtf8(pair, four, 4), 4) << "filled exactly: no NUL";
  uint8_t five[5] = {};
  EXPECT_EQ(WideStringToUtf8(pair, five, 5), 5);
  EXPECT_EQ(std::memcmp(five, "\xF0\x9F\x98\x80", 5), 0);
  // A character that does not fit whole is not cut.
  const char16_t euro[] = {'a', 0x20AC, 0};
  uint8_t small[3] = {};
  // After 'a' two bytes are left and the euro sign needs three, so only the NUL follows and the
  // count is 2.
  EXPECT_EQ(WideStringToUtf8(euro, small, 3), 2);
  EXPECT_EQ(small[1], 0);
}

TEST(ClientUtf, SingleConversions) {
  uint8_t out[4];
  EXPECT_EQ(EncodeUtf8(0x110000, out), -1);
  EXPECT_EQ(EncodeUtf8(0x10FFFF, out), 4);
  EXPECT_EQ(EncodeUtf8(0xD800, out), 3);
  EXPECT_EQ(EncodeUtf8(0x7F, out), 1);
  char16_t units[2];
  // The sequence is passed as one number with its lead byte highest: the bytes C3 A9 become
  // 0xC3A9.
  EXPECT_EQ(Utf8SequenceToUtf16(0xC3A9, units), 1);
  EXPECT_EQ(units[0], 0x00E9);
  EXPECT_EQ(Utf8SequenceToUtf16(0xE282AC, units), 1);
  EXPECT_EQ(units[0], 0x20AC);
  EXPECT_EQ(Utf8SequenceToUtf16(0xF09F9880, units), 2);
  // The single conversion reports a refused sequence as -1, where Utf8ToWide puts 0xFFFD in its
  // place.
  EXPECT_EQ(Utf8SequenceToUtf16(0xC041, units), -1);
  EXPECT_EQ(Utf8SequenceToUtf16(0xF8808080, units), -1);
  char text[] = "abc-Xyz";
  UpperCaseInPlace(text);
  EXPECT_STREQ(text, "ABC-XYZ");
}

TEST(ClientUtf, Utf8ToWideAlloc) {
  CTrelunBufferPool pool;
  const uint8_t zhe[] = {0xD0, 0x96, 0x78, 0x00};
  const char16_t* wide = Utf8ToWideAlloc(zhe, pool);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide[0], 0x0416);
  EXPECT_EQ(wide[1], 0x0078);
  EXPECT_EQ(wide[2], 0);
  const uint8_t bad[] = {0x80, 0};
  // A continuation byte with no lead byte fails the conversion, which the allocating form reports
  // as null.
  EXPECT_EQ(Utf8ToWideAlloc(bad, pool), nullptr);
}

}  // namespace
}  // namespace trelun::client
