// The compiled-in reading table and the program's syllable list must agree:
// the collation ranks ideographs by position in the list.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/collation/char_compare.h"
#include "core/collation/collation.h"
#include "core/collation/pinyin_record.h"
#include "core/collation/pinyin_resource.h"
#include "core/collation/pinyin_syllables.h"
#include "core/text/text_field.h"

namespace trelun {
namespace {

// The width goes along with the field because a syllable that fills it has no zero byte to mark
// its end.
std::string SyllableOf(const PinyinRecord& record) {
  return std::string(ReadTextField(record.syllable, kPinyinSyllableWidth));
}

TEST(PinyinTable, RecordsAreSortedUniqueIdeographsWithListedSyllables) {
  const auto records = PinyinRecordsResource();
  ASSERT_EQ(records.size() % sizeof(PinyinRecord), 0u);
  const size_t count = PinyinRecordCount(records.size());
  ASSERT_GT(count, 20000u);  // nearly every ideograph of the block has a reading

  // A set hands its strings back in ascending order without duplicates, so the one comparison with
  // the list further down catches a misplaced, repeated, missing or unused syllable.
  std::set<std::string> used;
  char32_t previous = 0;
  for (size_t i = 0; i < count; ++i) {
    const PinyinRecord record = ReadPinyinRecord(records.data(), i);
    const char32_t codePoint = PinyinRecordCodePoint(record);
    // Strictly greater covers order and uniqueness at once: a repeated code point equals previous
    // and fails.
    ASSERT_GT(codePoint, previous) << "record " << i << " out of order or duplicated";
    ASSERT_GE(codePoint, CCharCompare::kFirstIdeograph);
    ASSERT_LE(codePoint, CCharCompare::kLastIdeograph);
    previous = codePoint;

    const std::string syllable = SyllableOf(record);
    ASSERT_FALSE(syllable.empty()) << "record " << i;
    for (char c : syllable) ASSERT_TRUE(c >= 'a' && c <= 'z') << syllable;
    // The syllable text ends before the padding, so stray bytes behind it would go unnoticed
    // without this loop.
    for (size_t k = syllable.size(); k < kPinyinSyllableWidth; ++k) {
      ASSERT_EQ(record.syllable[k], '\0') << "padding of " << syllable;
    }
    // Rank 0 means not listed, which is why listed syllables count from 1.
    ASSERT_NE(PinyinSyllableRank(record.syllable), 0) << syllable << " is not in the list";
    used.insert(syllable);
  }

  std::vector<std::string> list;
  for (std::string_view syllable : PinyinSyllables()) {
    EXPECT_LE(syllable.size(), kPinyinSyllableWidth);
    list.emplace_back(syllable);
  }
  // Sorted and unique, and exactly the syllables the records use.
  EXPECT_EQ(list, std::vector<std::string>(used.begin(), used.end()));
  EXPECT_EQ(list.front(), "a");
  EXPECT_EQ(list.back(), "zuo");
}

TEST(PinyinTable, RankIsPositionInList) {
  const auto list = PinyinSyllables();
  for (size_t i = 0; i < list.size(); ++i) {
    char field[kPinyinSyllableWidth] = {};
    // copy writes no terminator; the zeroed array supplies the padding, so "a" becomes 'a'
    // followed by zeros, the same form the records have.
    list[i].copy(field, kPinyinSyllableWidth);
    EXPECT_EQ(PinyinSyllableRank(field), static_cast<int16_t>(i + 1)) << list[i];
  }
  const char unknown[kPinyinSyllableWidth] = {'x', 'x', 'x'};
  const char notALetter[kPinyinSyllableWidth] = {'1'};
  EXPECT_EQ(PinyinSyllableRank(unknown), 0);
  EXPECT_EQ(PinyinSyllableRank(notALetter), 0);
}

TEST(PinyinTable, BuildRejectsPartialRecordsAndSkipsCodePointsPastTheBlock) {
  CCharCompare collation;
  // Each row is eight bytes: the code point, low byte first (0x2D, 0x4E is U+4E2D), then the
  // zero-padded syllable.
  const uint8_t records[] = {0x2D, 0x4E, 'z', 'h', 'o', 'n', 'g', 0,    // U+4E2D zhong
                             0xB0, 0x9F, 'a', 0,   0,   0,   0,   0,    // U+9FB0: past the table
                             0x41, 0x00, 'a', 0,   0,   0,   0,   0};   // not an ideograph
  // Seven bytes are one short of a whole record.
  EXPECT_EQ(collation.BuildPinyinTable(records, 7), kBadArgument);
  EXPECT_EQ(collation.BuildPinyinTable(nullptr, 0), kNullArgument);
  // The two rows outside the ideograph block are passed over and do not fail the build.
  ASSERT_EQ(collation.BuildPinyinTable(records, sizeof records), kOk);
  char zhong[kPinyinSyllableWidth] = {'z', 'h', 'o', 'n', 'g'};
  EXPECT_EQ(collation.Rank(0x4E2D), PinyinSyllableRank(zhong));
  // An ideograph inside the block that no record names ranks 0, the same answer as a code point
  // past the table.
  EXPECT_EQ(collation.Rank(0x4E2E), 0);
  EXPECT_EQ(collation.Rank(0x9FB0), 0);
}

}  // namespace
}  // namespace trelun
