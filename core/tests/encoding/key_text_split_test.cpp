// The first literal word of a compiled LIKE pattern and its marks.

#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "core/encoding/key_text_split.h"
#include "core/tests/support/like_compiled.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

std::string Compiled(const char* pattern) { return CompileLike(pattern); }

// Each row is split twice, once borrowing the word from the compiled pattern and once copying it,
// and both passes must give the same word and marks. A row with no literal word, such as "%" or ",
// ", still returns kOk, with an empty word.
TEST(KeyTextSplit, WordAndMarks) {
  const struct {
    const char* pattern;
    // Under kKeySkipSeparators, separators before the word are dropped and reported as
    // kKeyLeadingOne. Under mode 1 they stay in the word, so "%, ab%" gives ", ab" and no such
    // mark.
    int32_t mode;
    const char* word;
    uint8_t marks;
  } cases[] = {
      {"%abc%", kKeySkipSeparators, "abc", kKeyLeadingAny | kKeyTrailingAny},
      {"abc%def", kKeySkipSeparators, "abc", kKeyTrailingAny | kKeyTrailingMore},
      {"abc", kKeySkipSeparators, "abc", 0},
      {"_abc_", kKeySkipSeparators, "abc", kKeyLeadingOne | kKeyTrailingOne},
      {"_%abc", kKeySkipSeparators, "abc", kKeyLeadingOne},  // "%" after "_" adds nothing
      {"%_abc", kKeySkipSeparators, "abc", kKeyLeadingAny | kKeyLeadingOne},
      {"%, ab cd%", kKeySkipSeparators, "ab cd", kKeyLeadingAny | kKeyLeadingOne | kKeyTrailingAny},
      {"%, ab%", 1, ", ab", kKeyLeadingAny | kKeyTrailingAny},
      {"%", kKeySkipSeparators, "", kKeyLeadingAny},
      {"%, %ab_", kKeySkipSeparators, "ab", kKeyLeadingAny | kKeyLeadingOne | kKeyTrailingOne},
      {", ", kKeySkipSeparators, "", kKeyLeadingOne},
      {"", kKeySkipSeparators, "", 0},
      // Bytes 0x01 and 0x02 are part of the word, never wildcards.
      {"%a\x01\x02" "b%", kKeySkipSeparators, "a\x01\x02" "b", kKeyLeadingAny | kKeyTrailingAny},
      {"a\\%b", kKeySkipSeparators, "a%b", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::string pattern = Compiled(c.pattern);
    for (bool copy : {false, true}) {
      ValueCell cell{};
      ASSERT_EQ(SplitKeyText(pattern.c_str(), static_cast<int32_t>(pattern.size()), true, cell, copy, c.mode),
                kOk);
      const std::string word(c.word);
      EXPECT_EQ(cell.type, ValueType::Varchar);
      EXPECT_EQ(cell.sign, c.marks);
      // The borrowed word has no terminator of its own, so exactly word.size() bytes are read.
      EXPECT_EQ(std::string(cell.Text(), word.size()), word);
      if (copy) {
        EXPECT_TRUE(cell.OwnsBuffer());
        // A copy counts its NUL in the length and a borrowed word does not: "abc" gives 4 here and
        // 3 below.
        EXPECT_EQ(cell.length, word.size() + 1);
        EXPECT_EQ(cell.Text()[word.size()], '\0');
      } else {
        EXPECT_FALSE(cell.OwnsBuffer());
        EXPECT_EQ(cell.length, word.size());
        EXPECT_GE(cell.Text(), pattern.c_str());
      }
      cell.Clear();
    }
    EXPECT_EQ(pattern, Compiled(c.pattern)) << "the pattern is only read";
  }
}

// With the presence argument false the call succeeds without touching the cell, even though "%a%"
// holds a word and a copy is asked for.
TEST(KeyTextSplit, NotPresentLeavesTheCell) {
  ValueCell cell{};
  SetValueInt(cell, 5);
  const std::string pattern = Compiled("%a%");
  ASSERT_EQ(SplitKeyText(pattern.c_str(), static_cast<int32_t>(pattern.size()), false, cell, true,
                         kKeySkipSeparators),
            kOk);
  EXPECT_EQ(cell.type, ValueType::Int);
  EXPECT_EQ(cell.Int(), 5);
}

}  // namespace
}  // namespace trelun
