// Values brought to the type of the column they are stored in.

#include <gtest/gtest.h>

#include <string>

#include "core/encoding/column_type_fit.h"
#include "core/tests/support/member_column.h"
#include "core/tests/support/value_samples.h"
#include "core/values/cell/value_codes.h"

namespace trelun {
namespace {

using namespace testing;

struct Case {
  ValueType target;
  bool blobSource;
  const TableFieldInfo* column;
  ValueCell cell;
  int32_t code;
  std::string expected;
};

const char* const kMembers[] = {"", "a", "b"};
const TableFieldInfo kEnumColumn = testing_support::MemberColumn(kMembers, 3);
TableFieldInfo BitColumn() {
  TableFieldInfo column{};
  column.m_nMySQLType = kMySqlTypeBit;
  return column;
}
const TableFieldInfo kBitColumn = BitColumn();

TEST(ColumnTypeFit, ConvertValueToFieldType) {
  const char bits[] = {1, 2, 0};  // b'0000000100000010' as a parsed literal
  const char ab_without_nul[] = {'a', 'b'};
  ValueCell unterminated = TextValue("");
  unterminated.StoreText(ab_without_nul);
  unterminated.length = 2;
  const Case cases[] = {
      // BLOB columns fed from a binary source.
      {ValueType::Blob, true, nullptr, TextValue("ab"), kOk, "BLOB 'ab' 2"},
      {ValueType::Blob, true, nullptr, unterminated, kOk, "BLOB 'ab' 2"},
      {ValueType::Blob, true, nullptr, IntValue(42), kOk, "BLOB '42' 2"},
      {ValueType::Blob, true, nullptr, TypedValue(ValueType::Json), kOk, "type 30"},
      {ValueType::Blob, true, nullptr, TypedValue(ValueType::Null), kOk, "NULL"},
      // BLOB columns otherwise.
      {ValueType::Blob, false, nullptr, TypedValue(ValueType::Null), kOk, "NULL"},
      {ValueType::Blob, false, nullptr, BlobValue("xy", 2), kOk, "BLOB 'xy' 2"},
      {ValueType::Blob, false, nullptr, TextValue("ab"), kOk, "BLOB 'ab' 2"},
      // BIT columns read bytes as a big-endian number.
      {ValueType::SmallInt, false, &kBitColumn, BinaryValue(bits, 2), kOk, "INT 258"},
      {ValueType::TinyInt, false, &kBitColumn, BinaryValue(bits, 2), kOk, "INT 2"},
      {ValueType::Bigint, false, &kBitColumn, BigintValue(-1), kOk, "BIGINT -1"},
      {ValueType::Int, false, &kBitColumn, TypedValue(ValueType::Null), kOk, "NULL"},
      // Other columns with a definition resolve members.
      {ValueType::Enum, false, &kEnumColumn, TextValue("B"), kOk, "INT 2"},
      {ValueType::Enum, false, &kEnumColumn, TextValue("c"), kDataTruncated, "NULL"},
      {ValueType::Enum, false, nullptr, TextValue("b"), kNullArgument, "VARCHAR 'b' 2"},
      // Without a definition: what already serves the column stays.
      {ValueType::TinyInt, false, nullptr, IntValue(300), kOk, "INT 300"},
      {ValueType::Clob, false, nullptr, TextValue("t"), kOk, "VARCHAR 't' 2"},
      {ValueType::Json, false, nullptr, IntValue(1), kOk, "INT 1"},
      {ValueType::Int, false, nullptr, TextValue("12"), kOk, "INT 12"},
      {ValueType::Varchar, false, nullptr, IntValue(-3), kOk, "VARCHAR '-3' 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.cell) + " -> " + std::to_string(int(c.target)));
    CTrelunBufferPool arena;
    ValueCell cell = c.cell;
    EXPECT_EQ(ConvertValueToFieldType(&arena, c.target, c.blobSource, c.column, cell), c.code);
    EXPECT_EQ(Show(cell), c.expected);
  }
}

TEST(ColumnTypeFit, EnsureTypePool) {
  const struct {
    ValueCell cell;
    ValueType target;
    bool round;
    bool force;
    std::string expected;
  } cases[] = {
      {DoubleValue(2.9999999999), ValueType::Int, false, false, "DOUBLE 2.9999999999"},
      {DoubleValue(2.9999999999), ValueType::Int, true, false, "INT 3"},
      {DoubleValue(2.9999999999), ValueType::Int, false, true, "INT 2"},
      {TextValue("7"), ValueType::Bigint, false, false, "BIGINT 7"},
      {TextValue("7"), ValueType::Char, false, false, "VARCHAR '7' 2"},
      {IntValue(9), ValueType::SmallInt, false, false, "INT 9"},
      {TypedValue(ValueType::Null), ValueType::Int, false, false, "NULL"},
      {IntValue(9), ValueType::Varchar, false, false, "VARCHAR '9' 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.cell));
    CTrelunBufferPool pool;
    ValueCell cell = c.cell;
    EXPECT_EQ(EnsureTypePool(cell, &pool, c.target, c.round, c.force), kOk);
    EXPECT_EQ(Show(cell), c.expected);
  }
}

}  // namespace
}  // namespace trelun
