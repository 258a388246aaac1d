// UTF-8 text cell helpers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/memory/arena_pool.h"
#include "core/tests/support/cells.h"
#include "core/tests/support/exhausted_pool.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/utf8_value.h"

namespace trelun {
namespace {

using testing::ExhaustedPool;
using testing::OwnedTextCell;
using testing::TextCell;

// The text of a cell as its length says, checked to end with its NUL.
std::string TextOf(const ValueCell& cell) {
  EXPECT_EQ(cell.type, ValueType::Varchar);
  EXPECT_GE(cell.length, 1u);
  EXPECT_EQ(cell.Text()[cell.length - 1], '\0');
  return std::string(cell.Text(), cell.length - 1);
}

// Three two-byte characters: é ü ñ.
const char* const kTwoByteTriple = "\xC3\xA9\xC3\xBC\xC3\xB1";

TEST(TruncateUtf8Value, CutsAtCharacterBoundaryInPlaceOrIntoThePool) {
  CTrelunBufferPool pool;
  ValueCell owned = OwnedTextCell(kTwoByteTriple);
  TruncateUtf8Value(owned, pool, 2);
  EXPECT_EQ(owned.length, 5u);
  EXPECT_EQ(TextOf(owned), "\xC3\xA9\xC3\xBC");
  EXPECT_TRUE(owned.OwnsBuffer());
  owned.Clear();

  const char* original = kTwoByteTriple;
  ValueCell referred = TextCell(original);
  TruncateUtf8Value(referred, pool, 2);
  EXPECT_EQ(TextOf(referred), "\xC3\xA9\xC3\xBC");
  EXPECT_NE(referred.Text(), original);
  EXPECT_STREQ(original, kTwoByteTriple);  // the shared text is untouched
}

TEST(TruncateUtf8Value, LeavesShortTextsAndBadCountsAlone) {
  CTrelunBufferPool pool;
  for (int32_t n : {0, -1, 3, 4}) {
    ValueCell cell = TextCell(kTwoByteTriple);
    TruncateUtf8Value(cell, pool, n);
    EXPECT_EQ(cell.Text(), kTwoByteTriple) << n;
    EXPECT_EQ(cell.length, 7u) << n;
  }
  ExhaustedPool empty;
  ValueCell cell = TextCell(kTwoByteTriple);
  TruncateUtf8Value(cell, empty, 1);
  EXPECT_EQ(cell.Text(), kTwoByteTriple);
}

TEST(Utf8Substring, TakesCharactersFromStart) {
  struct Case {
    const char* text;
    int32_t start, count;
    const char* expected;
  };
  const Case cases[] = {
      {"abc", 0, 2, "ab"}, {"abc", 1, 0, "bc"}, {"abc", 3, 1, ""}, {"abc", 4, 0, ""},
      {"abc", -1, 1, ""},  {"abc", 1, -1, ""},  {"abc", 2, 9, "c"}, {"", 0, 0, ""},
      {"a\xE4\xB8\xAD" "b", 1, 1, "\xE4\xB8\xAD"},
      {kTwoByteTriple, 1, 0, "\xC3\xBC\xC3\xB1"},
  };
  CTrelunBufferPool pool;
  for (const Case& c : cases) {
    ValueCell result{};
    Utf8Substring(TextCell(c.text), pool, c.start, c.count, result);
    EXPECT_EQ(TextOf(result), c.expected) << c.text << " " << c.start << " " << c.count;
  }
}

TEST(Utf8Substring, NonTextGivesNullAndResultMayBeTheSource) {
  CTrelunBufferPool pool;
  ValueCell number{};
  SetValueInt(number, 5);
  ValueCell result = TextCell("x");
  Utf8Substring(number, pool, 0, 1, result);
  EXPECT_EQ(result.type, ValueType::Null);

  ValueCell owned = OwnedTextCell("hello");
  Utf8Substring(owned, pool, 1, 3, owned);  // the owned buffer is released
  EXPECT_EQ(TextOf(owned), "ell");
  EXPECT_FALSE(owned.OwnsBuffer());
}

TEST(Utf8RightPart, TakesTrailingCharacters) {
  CTrelunBufferPool pool;
  struct Case {
    const char* text;
    int32_t n;
    const char* expected;
  };
  const Case cases[] = {
      {"ab\xE4\xB8\xAD", 1, "\xE4\xB8\xAD"}, {"ab\xE4\xB8\xAD", 2, "b\xE4\xB8\xAD"},
      {"abc", 0, "c"}, {"abc", 9, "abc"}, {"", 2, ""},
  };
  for (const Case& c : cases) {
    ValueCell result{};
    Utf8RightPart(TextCell(c.text), pool, c.n, result);
    EXPECT_EQ(TextOf(result), c.expected) << c.text << " " << c.n;
  }
}

TEST(Utf8ReverseValue, KeepsMultibyteSequencesInOrder) {
  CTrelunBufferPool pool;
  ValueCell cell = OwnedTextCell("a\xC3\xA9" "b\xE4\xB8\xAD");
  ASSERT_EQ(Utf8ReverseValue(cell, pool), kOk);
  EXPECT_EQ(TextOf(cell), "\xE4\xB8\xAD" "b\xC3\xA9" "a");
  EXPECT_FALSE(cell.OwnsBuffer());  // the heap buffer was released

  ExhaustedPool empty;
  ValueCell kept = TextCell("ab");
  EXPECT_EQ(Utf8ReverseValue(kept, empty), kOutOfMemory);
  EXPECT_EQ(TextOf(kept), "ab");
}

TEST(Utf8Helpers, MalformedBytesStayInsideTheText) {
  // A stray continuation byte first, then a lead byte cut off at the end:
  // the length says 4 and there is no NUL, so any read beyond byte 4 is a
  // fault that AddressSanitizer reports.
  auto* bytes = static_cast<char*>(std::malloc(4));
  std::memcpy(bytes, "\x80" "a\xE4\xB8", 4);
  ValueCell cell{};
  cell.SetStringRef(bytes, 4, 0);
  EXPECT_EQ(GetUtf8CharCount(cell), 2);  // "\x80" continues nothing: a, E4 B8

  CTrelunBufferPool pool;
  ValueCell right{};
  Utf8RightPart(cell, pool, 1, right);
  ASSERT_EQ(right.length, 3u);
  EXPECT_EQ(std::memcmp(right.Text(), "\xE4\xB8", 3), 0);

  ValueCell part{};
  Utf8Substring(cell, pool, 0, 5, part);  // begins at the first lead byte
  ASSERT_EQ(part.length, 4u);
  EXPECT_EQ(std::memcmp(part.Text(), "a\xE4\xB8", 4), 0);

  ASSERT_EQ(Utf8ReverseValue(cell, pool), kOk);
  EXPECT_EQ(std::memcmp(cell.Text(), "\xE4\xB8" "a\x80", 4), 0);
  std::free(bytes);
}

TEST(GetUtf8CharCount, CountsLeadBytes) {
  EXPECT_EQ(GetUtf8CharCount(TextCell("ab\xE4\xB8\xAD")), 3);
  EXPECT_EQ(GetUtf8CharCount(TextCell("")), 0);
  ValueCell number{};
  SetValueInt(number, 7);
  EXPECT_EQ(GetUtf8CharCount(number), 0);
}

}  // namespace
}  // namespace trelun
