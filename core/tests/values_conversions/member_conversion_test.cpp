// ENUM and SET columns: member texts and numbers as the column writer stores
// them.
#include <gtest/gtest.h>

#include <string>

#include "core/catalog_base/table_field_info.h"
#include "core/tests/support/member_column.h"
#include "core/tests/support/value_samples.h"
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
      {ValueType::Enum, TextValue("B"), kOk, "INT 1"},  // letter case ignored, positions from 0
      {ValueType::Enum, TextValue("x"), kDataTruncated, "NULL"},
      {ValueType::Enum, IntValue(-5), kOk, "INT -5"},
      {ValueType::Enum, IntValue(70000), kTypeConversionRefused, "INT 70000"},
      {ValueType::Enum, BigintValue(7), kOk, "INT 7"},
      {ValueType::Enum, BigintValue(65536), kTypeConversionRefused, "BIGINT 65536"},
      {ValueType::Enum, DoubleValue(3.9), kOk, "INT 3"},
      {ValueType::Enum, DoubleValue(70000.0), kTypeConversionRefused, "DOUBLE 70000"},
      {ValueType::Enum, DecimalValueOf("2.7"), kOk, "INT 2"},
      {ValueType::Enum, DateTimeValueOf(2020, 1, 1), kTypeConversionRefused, "DATETIME 2020-01-01 00:00:00"},
      {ValueType::Enum, TypedValue(ValueType::Null), kOk, "NULL"},
      // The first member is bit 63, the member at position p >= 1 bit p - 1.
      {ValueType::Set, TextValue("a,b"), kOk, "BIGINT -9223372036854775807"},
      {ValueType::Set, TextValue("b,c"), kOk, "BIGINT 3"},
      {ValueType::Set, TextValue("c"), kOk, "BIGINT 2"},
      {ValueType::Set, TextValue("a,x"), kDataTruncated, "NULL"},
      {ValueType::Set, TextValue("b,"), kDataTruncated, "NULL"},  // an empty element is no member
      {ValueType::Set, TextValue(""), kOk, "BIGINT 0"},   // the empty set
      {ValueType::Set, IntValue(65), kOk, "BIGINT 2"},
      {ValueType::Set, IntValue(-1), kOk, "BIGINT -9223372036854775808"},
      {ValueType::Set, DoubleValue(1.5), kOk, "DOUBLE 1.5"},
      {ValueType::Set, TypedValue(ValueType::None), kOk, "NULL"},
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
  ValueCell cell = TextValue("a");
  EXPECT_EQ(ConvertValueForColumn(cell, &pool, ValueType::Enum, nullptr), kNullArgument);
  EXPECT_EQ(ConvertValueForColumn(cell, &pool, ValueType::Set, nullptr), kNullArgument);
  EXPECT_EQ(Show(cell), "VARCHAR 'a' 2");
}

TEST(MemberConversion, OwnedTextIsReleasedAndSharedTextNeverWritten) {
  CTrelunBufferPool pool;
  ValueCell owned = OwnedTextValue("c,a");
  ASSERT_EQ(ConvertValueForColumn(owned, &pool, ValueType::Set, &kColumn), kOk);
  EXPECT_EQ(Show(owned), "BIGINT -9223372036854775806");
  ValueCell rejected = OwnedTextValue("zzz");
  EXPECT_EQ(ConvertValueForColumn(rejected, &pool, ValueType::Enum, &kColumn), kDataTruncated);
  // The list lives in read-only memory: splitting it by writing NULs over
  // the commas would crash.
  static const char kShared[] = "a,b,c";
  ValueCell shared = TextValue(kShared);
  ASSERT_EQ(ConvertValueForColumn(shared, &pool, ValueType::Set, &kColumn), kOk);
  EXPECT_EQ(Show(shared), "BIGINT -9223372036854775805");
}

}  // namespace
}  // namespace trelun
