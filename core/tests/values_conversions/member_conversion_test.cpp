// ENUM and SET columns: member texts and numbers as the column writer stores
// them.
#include <gtest/gtest.h>

#include <string>

#include "core/catalog_base/table_field_info.h"
#include "core/memory/arena_pool.h"
#include "core/tests/support/cells.h"
#include "core/tests/support/member_column.h"
#include "core/values/conversions/value_conversions.h"

namespace trelun {
namespace {

using namespace testing;

const char* const kMembers[] = {"a", "b", "c"};
const TableFieldInfo kColumn = testing_support::MemberColumn(kMembers, 3);

struct Case {
  ValueType target;
  ValueCell source;
  int32_t code;
  std::string expected;
};

TEST(MemberConversion, EnumAndSetValues) {
  const Case cases[] = {
      {ValueType::Enum, TextCell("B"), kOk, "INT 1"},  // letter case ignored, positions from 0
      {ValueType::Enum, TextCell("x"), kDataTruncated, "NULL"},
      {ValueType::Enum, IntCell(-5), kOk, "INT -5"},
      {ValueType::Enum, IntCell(70000), kTypeConversionRefused, "INT 70000"},
      {ValueType::Enum, BigintCell(7), kOk, "INT 7"},
      {ValueType::Enum, BigintCell(65536), kTypeConversionRefused, "BIGINT 65536"},
      {ValueType::Enum, DoubleCell(3.9), kOk, "INT 3"},
      {ValueType::Enum, DoubleCell(70000.0), kTypeConversionRefused, "DOUBLE 70000"},
      {ValueType::Enum, DecimalCell("2.7"), kOk, "INT 2"},
      {ValueType::Enum, DateTimeCell(2020, 1, 1), kTypeConversionRefused, "DATETIME 2020-01-01 00:00:00"},
      {ValueType::Enum, TypeOnlyCell(ValueType::Null), kOk, "NULL"},
      // The first member is bit 63, the member at position p >= 1 bit p - 1.
      {ValueType::Set, TextCell("a,b"), kOk, "BIGINT -9223372036854775807"},
      {ValueType::Set, TextCell("b,c"), kOk, "BIGINT 3"},
      {ValueType::Set, TextCell("c"), kOk, "BIGINT 2"},
      {ValueType::Set, TextCell("a,x"), kDataTruncated, "NULL"},
      {ValueType::Set, TextCell("b,"), kDataTruncated, "NULL"},  // an empty element is no member
      {ValueType::Set, TextCell(""), kOk, "BIGINT 0"},   // the empty set
      {ValueType::Set, IntCell(5), kOk, "BIGINT 5"},  // a number is the mask, as a BIGINT is
      {ValueType::Set, IntCell(-1), kOk, "BIGINT -1"},
      {ValueType::Set, DoubleCell(1.5), kOk, "DOUBLE 1.5"},
      {ValueType::Set, TypeOnlyCell(ValueType::None), kOk, "NULL"},
  };
  CTrelunBufferPool pool;
  for (const Case& c : cases) {
    ValueCell cell = c.source;
    EXPECT_EQ(ConvertValueForColumn(cell, &pool, c.target, &kColumn), c.code) << Show(c.source);
    EXPECT_EQ(Show(cell), c.expected) << Show(c.source);
    EXPECT_EQ(cell.owner, 0) << Show(c.source);
  }
}

TEST(MemberConversion, NeedsTheColumnDefinition) {
  CTrelunBufferPool pool;
  ValueCell cell = TextCell("a");
  EXPECT_EQ(ConvertValueForColumn(cell, &pool, ValueType::Enum, nullptr), kNullArgument);
  EXPECT_EQ(ConvertValueForColumn(cell, &pool, ValueType::Set, nullptr), kNullArgument);
  EXPECT_EQ(Show(cell), "VARCHAR 'a' 2");
}

TEST(MemberConversion, OwnedTextIsReleasedAndSharedTextNeverWritten) {
  CTrelunBufferPool pool;
  ValueCell owned = OwnedTextCell("c,a");
  ASSERT_EQ(ConvertValueForColumn(owned, &pool, ValueType::Set, &kColumn), kOk);
  EXPECT_EQ(Show(owned), "BIGINT -9223372036854775806");
  ValueCell rejected = OwnedTextCell("zzz");
  EXPECT_EQ(ConvertValueForColumn(rejected, &pool, ValueType::Enum, &kColumn), kDataTruncated);
  // The list lives in read-only memory: splitting it by writing NULs over
  // the commas would crash.
  static const char kShared[] = "a,b,c";
  ValueCell shared = TextCell(kShared);
  ASSERT_EQ(ConvertValueForColumn(shared, &pool, ValueType::Set, &kColumn), kOk);
  EXPECT_EQ(Show(shared), "BIGINT -9223372036854775805");
}

}  // namespace
}  // namespace trelun
