#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/tests/support/cells.h"
#include "server/catalog/dictionary/enum_set_values.h"
#include "server/catalog/tests/support/table_stand.h"

namespace trelun {
namespace {

using testing::MakeTable;
using testing::TableHolder;

constexpr uint32_t kEnumColumn = 0;
constexpr uint32_t kSetColumn = 1;
constexpr uint32_t kIntColumn = 2;

TableHolder MakeEnumSetTable() {
  return TableHolder(MakeTable({{"E", ValueType::Enum, {"a", "b"}},
                                {"S", ValueType::Set, {"a", "b", "c"}},
                                {"N", ValueType::Int, {}}}));
}

// What a converted cell holds: "NULL", "int:N", "mask:N" or "none".
std::string Stored(const ValueCell& cell) {
  switch (cell.type) {
    case ValueType::Null:
      return "NULL";
    case ValueType::Int:
      return "int:" + std::to_string(cell.Int());
    case ValueType::Bigint:
      return "mask:" + std::to_string(cell.Bigint());
    case ValueType::None:
      return "none";
    default:
      return "type " + std::to_string(static_cast<int>(cell.type));
  }
}

TEST(ConvertEnumSetValue, StoresWhatWasGivenOrRefuses) {
  TableHolder table = MakeEnumSetTable();
  struct Case {
    uint32_t column;
    ValueCell in;
    int32_t result;
    const char* stored;
  } cases[] = {
      {kEnumColumn, testing::TextCell("B"), kOk, "int:2"},
      {kEnumColumn, testing::TextCell("a"), kOk, "int:1"},
      {kEnumColumn, testing::TextCell(""), kOk, "int:0"},
      {kEnumColumn, testing::TextCell("c"), kTypeConversionRefused, "none"},
      {kEnumColumn, testing::TextCell("a,b"), kTypeConversionRefused, "none"},
      {kEnumColumn, testing::IntCell(2), kOk, "int:2"},
      {kEnumColumn, testing::IntCell(0), kOk, "int:0"},
      {kEnumColumn, testing::IntCell(3), kTypeConversionRefused, "none"},
      {kEnumColumn, testing::IntCell(-1), kTypeConversionRefused, "none"},
      {kEnumColumn, testing::IntCell(70000), kTypeConversionRefused, "none"},
      {kEnumColumn, testing::BigintCell(int64_t{1} << 32 | 1), kTypeConversionRefused, "none"},
      {kEnumColumn, testing::DoubleCell(2.9), kOk, "int:2"},
      {kEnumColumn, testing::DoubleCell(-0.5), kOk, "int:0"},
      {kEnumColumn, testing::DecimalCell("1.7"), kOk, "int:1"},
      {kEnumColumn, testing::DecimalCell("4294967297"), kTypeConversionRefused, "none"},
      {kEnumColumn, testing::NullCell(), kOk, "NULL"},
      {kEnumColumn, ValueCell{}, kOk, "NULL"},
      {kEnumColumn, testing::DateCell(2024, 1, 2), kTypeConversionRefused, "none"},
      {kSetColumn, testing::TextCell("a,c"), kOk, "mask:5"},
      {kSetColumn, testing::TextCell("c"), kOk, "mask:4"},
      {kSetColumn, testing::TextCell("a,b,c"), kOk, "mask:7"},
      {kSetColumn, testing::TextCell("C,A,a"), kOk, "mask:5"},
      {kSetColumn, testing::TextCell(""), kOk, "mask:0"},
      {kSetColumn, testing::TextCell("a,d"), kTypeConversionRefused, "none"},
      {kSetColumn, testing::TextCell("a,,c"), kTypeConversionRefused, "none"},
      {kSetColumn, testing::TextCell("a,"), kTypeConversionRefused, "none"},
      {kSetColumn, testing::IntCell(5), kOk, "mask:5"},
      {kSetColumn, testing::IntCell(7), kOk, "mask:7"},
      {kSetColumn, testing::IntCell(8), kTypeConversionRefused, "none"},
      {kSetColumn, testing::IntCell(-1), kTypeConversionRefused, "none"},
      {kSetColumn, testing::DoubleCell(3.5), kOk, "mask:3"},
      {kSetColumn, testing::NullCell(), kOk, "NULL"},
  };
  for (const Case& c : cases) {
    ValueCell out{};
    const std::string what = std::to_string(c.column) + " " + testing::Show(c.in);
    EXPECT_EQ(ConvertEnumSetValue(*table, c.column, c.in, out), c.result) << what;
    if (c.result == kOk) {
      EXPECT_EQ(Stored(out), c.stored) << what;
    }
    out.ReleaseBuffer();
  }
}

TEST(ConvertEnumSetValue, OtherColumnsAndMissingDefinitions) {
  TableHolder table = MakeEnumSetTable();
  ValueCell out = testing::IntCell(44);
  EXPECT_EQ(ConvertEnumSetValue(*table, kIntColumn, testing::TextCell("x"), out), kOk);
  EXPECT_EQ(Stored(out), "int:44");  // untouched
  EXPECT_EQ(ConvertEnumSetValue(*table, 9, testing::TextCell("a"), out), kInvalidFieldNumber);
  TableSchema* schema = table->m_pTableSchema;
  table->m_pTableSchema = nullptr;
  EXPECT_EQ(ConvertEnumSetValue(*table, kEnumColumn, testing::TextCell("a"), out), kNullArgument);
  ValueCell text{};
  EXPECT_EQ(GetEnumText(*table, kEnumColumn, 1, text), kNullArgument);
  EXPECT_EQ(GetSetText(*table, kSetColumn, 1, text), kNullArgument);
  table->m_pTableSchema = schema;
}

std::string TextOf(const ValueCell& cell) {
  if (cell.type == ValueType::Null) return "NULL";
  EXPECT_EQ(cell.type, ValueType::Varchar);
  EXPECT_GE(cell.length, 1u);  // the terminating zero is counted
  return std::string(cell.Text(), cell.length - 1);
}

TEST(GetEnumText, MemberNumbersToText) {
  TableHolder table = MakeEnumSetTable();
  struct Case {
    int32_t k;
    int32_t result;
    const char* text;
  } cases[] = {
      {1, kOk, "a"}, {2, kOk, "b"}, {0, kOk, ""}, {-1, kOk, "NULL"},
      {3, kTypeConversionRefused, ""}, {-2, kTypeConversionRefused, ""}, {70000, kTypeConversionRefused, ""},
  };
  for (const Case& c : cases) {
    ValueCell out{};
    EXPECT_EQ(GetEnumText(*table, kEnumColumn, c.k, out), c.result) << c.k;
    if (c.result == kOk) {
      EXPECT_EQ(TextOf(out), c.text) << c.k;
    }
    EXPECT_FALSE(out.OwnsBuffer());  // refers into the definition
  }
}

TEST(GetSetText, MasksToText) {
  TableHolder table = MakeEnumSetTable();
  struct Case {
    int64_t mask;
    const char* text;
  } cases[] = {{5, "a,c"}, {7, "a,b,c"}, {4, "c"}, {0, ""}, {-1, "NULL"}, {8 | 2, "b"}};
  for (const Case& c : cases) {
    ValueCell out{};
    EXPECT_EQ(GetSetText(*table, kSetColumn, c.mask, out), kOk) << c.mask;
    EXPECT_EQ(TextOf(out), c.text) << c.mask;
    out.ReleaseBuffer();
  }
  ValueCell out{};
  EXPECT_EQ(GetSetText(*table, kEnumColumn, 1, out), kInvalidFieldNumber);
}

TEST(GetSetText, SixtyFourMembersUseEveryBit) {
  std::vector<std::string> names;
  for (int m = 0; m < 65; ++m) names.push_back("m" + std::to_string(m));
  std::vector<const char*> members64;
  for (int m = 0; m < 64; ++m) members64.push_back(names[m].c_str());
  std::vector<const char*> members65 = members64;
  members65.push_back(names[64].c_str());
  TableHolder wide(MakeTable({{"S", ValueType::Set, members64}, {"T", ValueType::Set, members65}}));
  ValueCell out{};
  ASSERT_EQ(GetSetText(*wide, 0, int64_t{1} << 63, out), kOk);
  EXPECT_EQ(TextOf(out), "m63");
  ASSERT_EQ(GetSetText(*wide, 0, -1, out), kOk);
  EXPECT_EQ(TextOf(out).substr(0, 9), "m0,m1,m2,");
  EXPECT_EQ(TextOf(out).size(), 10 * 2 + 54 * 3 + 63u);
  ValueCell mask{};
  ASSERT_EQ(ConvertEnumSetValue(*wide, 0, testing::UnsignedBigintCell(~uint64_t{0}), mask), kOk);
  EXPECT_EQ(mask.Bigint(), -1);
  ASSERT_EQ(ConvertEnumSetValue(*wide, 0, testing::TextCell("m63,m0"), mask), kOk);
  EXPECT_EQ(static_cast<uint64_t>(mask.Bigint()), uint64_t{1} << 63 | 1);
  EXPECT_EQ(GetSetText(*wide, 1, 1, out), kInvalidData);
  EXPECT_EQ(ConvertEnumSetValue(*wide, 1, testing::TextCell("m0"), mask), kInvalidData);
  out.ReleaseBuffer();
}

}  // namespace
}  // namespace trelun
