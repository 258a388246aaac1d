// ENUM and SET values read where a text is wanted: the members' names, in
// every conversion to text, in concatenation and in the column writer when
// a value of one ENUM or SET column is stored into another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/catalog_base/table_field_info.h"
#include "core/memory/arena_pool.h"
#include "core/tests/support/cells.h"
#include "core/tests/support/member_column.h"
#include "core/values/conversions/member_text.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/conversions/value_text_form.h"

namespace trelun {
namespace {

using namespace testing;

// As the catalogue keeps a list: entry 0 is the empty text, members follow.
const char* const kStatus[] = {"", "new", "paid", "void"};
const TableFieldInfo kStatusColumn = testing_support::MemberColumn(kStatus, 4);
const char* const kTags[] = {"", "a", "b", "café"};
const TableFieldInfo kTagsColumn = testing_support::MemberColumn(kTags, 4);

ValueCell Member(ValueCell number, uint8_t mark, const TableFieldInfo& column) {
  number.owner = mark;
  number.SetColumnInfo(&column);
  return number;
}

std::string TextOfMember(const ValueCell& cell, CTrelunBufferPool* pool, size_t scratch_size = 64) {
  std::vector<char> scratch(scratch_size);
  std::string_view text;
  if (!ReadMemberText(cell, scratch.data(), scratch.size(), pool, &text)) return "refused";
  return std::string(text);
}

TEST(MemberText, EnumNumbersAndSetMasksReadAsTheirMembers) {
  struct Case {
    ValueCell cell;
    const char* text;
  };
  const Case cases[] = {
      {Member(IntCell(2), kEnumMark, kStatusColumn), "paid"},
      {Member(IntCell(0), kEnumMark, kStatusColumn), ""},    // the error value
      {Member(IntCell(4), kEnumMark, kStatusColumn), ""},    // past the last member
      {Member(IntCell(-1), kEnumMark, kStatusColumn), ""},   // a 16-bit number read back as 65535
      {Member(IntCell(5), kSetMark, kTagsColumn), "a,café"},  // bit m-1 for member m
      {Member(IntCell(0), kSetMark, kTagsColumn), ""},
      {Member(BigintCell(-1), kSetMark, kTagsColumn), "a,b,café"},  // bits past the members show nothing
      {Member(IntCell(static_cast<int32_t>(0xFFFF8002)), kSetMark, kTagsColumn), "b"},  // a sign-extended mask
  };
  CTrelunBufferPool pool;
  for (const Case& c : cases) {
    ASSERT_TRUE(IsMemberValue(c.cell));
    EXPECT_EQ(TextOfMember(c.cell, &pool), c.text) << Show(c.cell);
  }
  // Without its column, or without a mark, a number is only a number.
  ValueCell unmarked = IntCell(2);
  EXPECT_FALSE(IsMemberValue(unmarked));
  ValueCell no_column = IntCell(2);
  no_column.owner = kEnumMark;
  EXPECT_FALSE(IsMemberValue(no_column));
}

TEST(MemberText, ALongSetTextComesFromThePoolOrIsRefused) {
  const ValueCell all = Member(IntCell(7), kSetMark, kTagsColumn);
  CTrelunBufferPool pool;
  EXPECT_EQ(SetMemberTextSize(all), std::string("a,b,café").size());
  EXPECT_EQ(TextOfMember(all, &pool, 3), "a,b,café");
  EXPECT_EQ(TextOfMember(all, nullptr, 3), "refused");
  // An ENUM's text is the definition's own: no room is needed.
  EXPECT_EQ(TextOfMember(Member(IntCell(3), kEnumMark, kStatusColumn), nullptr, 0), "void");
}

TEST(MemberText, WidthIsTheLongestValueInCharacters) {
  EXPECT_EQ(MemberTextWidth(kStatusColumn, false), 4u);
  EXPECT_EQ(MemberTextWidth(kTagsColumn, false), 4u);  // "café" is four characters, five bytes
  EXPECT_EQ(MemberTextWidth(kTagsColumn, true), 8u);   // "a,b,café"
  const TableFieldInfo none = testing_support::MemberColumn(kStatus, 1);
  EXPECT_EQ(MemberTextWidth(none, true), 0u);
}

TEST(MemberText, ConversionsToTextGiveTheMembersAndNumbersStayNumbers) {
  CTrelunBufferPool pool;
  const ValueCell paid = Member(IntCell(2), kEnumMark, kStatusColumn);
  const ValueCell tags = Member(IntCell(3), kSetMark, kTagsColumn);
  struct Case {
    ValueCell source;
    ValueType target;
    std::string expected;
  };
  const Case cases[] = {
      {paid, ValueType::Varchar, "VARCHAR 'paid' 5"},
      {paid, ValueType::Char, "VARCHAR 'paid' 5"},
      {paid, ValueType::Blob, "BLOB 'paid' 4"},
      {Member(IntCell(0), kEnumMark, kStatusColumn), ValueType::Varchar, "VARCHAR '' 1"},
      {tags, ValueType::Varchar, "VARCHAR 'a,b' 4"},
      {paid, ValueType::Double, "DOUBLE 2"},
      {tags, ValueType::Bigint, "BIGINT 3"},
  };
  for (const Case& c : cases) {
    ValueCell out{};
    ASSERT_EQ(ConvertValueTo(c.source, &pool, c.target, out, false), kOk) << Show(c.source);
    EXPECT_EQ(Show(out), c.expected) << Show(c.source);
  }
  ValueCell joined{};
  ASSERT_EQ(ValueConcat(paid, pool, tags, joined), kOk);
  EXPECT_EQ(Show(joined), "VARCHAR 'paida,b' 8");
}

TEST(MemberText, StoringIntoAnotherMemberColumnGoesByName) {
  CTrelunBufferPool pool;
  const char* const kOther[] = {"", "void", "new", "paid"};
  const TableFieldInfo other = testing_support::MemberColumn(kOther, 4);
  // Into its own column: the number as it is; into another: by the name.
  ValueCell same = Member(IntCell(2), kEnumMark, kStatusColumn);
  ASSERT_EQ(ConvertValueForColumn(same, &pool, ValueType::Enum, &kStatusColumn), kOk);
  EXPECT_EQ(Show(same), "INT 2");
  ValueCell moved = Member(IntCell(2), kEnumMark, kStatusColumn);
  ASSERT_EQ(ConvertValueForColumn(moved, &pool, ValueType::Enum, &other), kOk);
  EXPECT_EQ(Show(moved), "INT 3");
  // A SET mask of one byte keeps its bits in its own column.
  ValueCell mask = Member(IntCell(5), kSetMark, kTagsColumn);
  ASSERT_EQ(ConvertValueForColumn(mask, &pool, ValueType::Set, &kTagsColumn), kOk);
  EXPECT_EQ(Show(mask), "BIGINT 5");
  ValueCell unknown = Member(IntCell(1), kEnumMark, kStatusColumn);  // 'new' is no member of kTags
  EXPECT_EQ(ConvertValueForColumn(unknown, &pool, ValueType::Set, &kTagsColumn), kDataTruncated);
  // Into a text column: the name.
  ValueCell text = Member(IntCell(1), kEnumMark, kStatusColumn);
  ASSERT_EQ(ConvertValueForColumn(text, &pool, ValueType::Varchar, nullptr), kOk);
  EXPECT_EQ(Show(text), "VARCHAR 'new' 4");
}

}  // namespace
}  // namespace trelun
