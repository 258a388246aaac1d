// Values brought to the type of the column they are stored in.

#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "core/encoding/column_type_fit.h"
#include "core/memory/arena_pool.h"
#include "core/tests/support/cells.h"
#include "core/tests/support/member_column.h"

namespace trelun {
namespace {

using namespace testing;

// One conversion and its outcome. Both the code and the cell are checked, because a failure may
// turn the cell into NULL, as for an unknown ENUM member, or leave it as it was, as for an ENUM
// without a column.
struct Case {
  ValueType target;
  bool blobSource;
  const TableFieldInfo* column;
  ValueCell cell;
  int32_t code;
  std::string expected;
};

// Member numbers start at 1, so slot 0 is an empty filler that is included in the count of 3. "b"
// is member 2, and "B" finds it too.
const char* const kMembers[] = {"", "a", "b"};
const TableFieldInfo kEnumColumn = testing_support::MemberColumn(kMembers, 3);
TableFieldInfo BitColumn() {
  TableFieldInfo column{};
  column.m_nMySQLType = kMySqlTypeBit;
  return column;
}
const TableFieldInfo kBitColumn = BitColumn();

TEST(ColumnTypeFit, ConvertValueToFieldType) {
  // Only the first two bytes belong to the value: 1 * 256 + 2 = 258. A TinyInt target keeps the
  // low byte, which is 2.
  const char bits[] = {1, 2, 0};  // b'0000000100000010' as a parsed literal
  const char ab_without_nul[] = {'a', 'b'};
  // Text cells normally count their terminating NUL in the length, so "ab" has length 3. This one
  // has length 2 and no NUL behind it. Both must become a 2-byte BLOB, so the conversion may drop
  // a NUL only where there is one and may not search past the length.
  ValueCell unterminated = TextCell("");
  unterminated.StoreText(ab_without_nul);
  unterminated.length = 2;
  // Without a column definition an integer isn't checked against the target's range, so 300 passes
  // unchanged for TinyInt.
  const Case cases[] = {
      // BLOB columns fed from a binary source.
      {ValueType::Blob, true, nullptr, TextCell("ab"), kOk, "BLOB 'ab' 2"},
      {ValueType::Blob, true, nullptr, unterminated, kOk, "BLOB 'ab' 2"},
      {ValueType::Blob, true, nullptr, IntCell(42), kOk, "BLOB '42' 2"},
      {ValueType::Blob, true, nullptr, TypeOnlyCell(ValueType::Json), kOk, "type 30"},
      {ValueType::Blob, true, nullptr, TypeOnlyCell(ValueType::Null), kOk, "NULL"},
      // BLOB columns otherwise.
      {ValueType::Blob, false, nullptr, TypeOnlyCell(ValueType::Null), kOk, "NULL"},
      {ValueType::Blob, false, nullptr, BlobCell("xy", 2), kOk, "BLOB 'xy' 2"},
      {ValueType::Blob, false, nullptr, TextCell("ab"), kOk, "BLOB 'ab' 2"},
      // BIT columns read bytes as a big-endian number.
      {ValueType::SmallInt, false, &kBitColumn, BinaryStringCell(bits, 2), kOk, "INT 258"},
      {ValueType::TinyInt, false, &kBitColumn, BinaryStringCell(bits, 2), kOk, "INT 2"},
      {ValueType::Bigint, false, &kBitColumn, BigintCell(-1), kOk, "BIGINT -1"},
      {ValueType::Int, false, &kBitColumn, TypeOnlyCell(ValueType::Null), kOk, "NULL"},
      // Other columns with a definition resolve members.
      {ValueType::Enum, false, &kEnumColumn, TextCell("B"), kOk, "INT 2"},
      {ValueType::Enum, false, &kEnumColumn, TextCell("c"), kDataTruncated, "NULL"},
      {ValueType::Enum, false, nullptr, TextCell("b"), kNullArgument, "VARCHAR 'b' 2"},
      // Without a definition: what already serves the column stays.
      {ValueType::TinyInt, false, nullptr, IntCell(300), kOk, "INT 300"},
      {ValueType::Clob, false, nullptr, TextCell("t"), kOk, "VARCHAR 't' 2"},
      {ValueType::Json, false, nullptr, IntCell(1), kOk, "INT 1"},
      {ValueType::Int, false, nullptr, TextCell("12"), kOk, "INT 12"},
      {ValueType::Varchar, false, nullptr, IntCell(-3), kOk, "VARCHAR '-3' 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.cell) + " -> " + std::to_string(int(c.target)));
    // Must live until Show has run, since the converted text may lie in its memory.
    CTrelunBufferPool arena;
    // The conversion rewrites the cell in place, so it works on a copy of the constant case.
    ValueCell cell = c.cell;
    EXPECT_EQ(ConvertValueToFieldType(&arena, c.target, c.blobSource, c.column, cell), c.code);
    EXPECT_EQ(Show(cell), c.expected);
  }
}

TEST(ColumnTypeFit, EnsureTypePool) {
  // The flags matter for a double bound for an integer type. With neither set it stays a double,
  // round gives 3 for 2.9999999999, and force cuts it to 2. Text "7" converts without any flag.
  const struct {
    ValueCell cell;
    ValueType target;
    bool round;
    bool force;
    std::string expected;
  } cases[] = {
      {DoubleCell(2.9999999999), ValueType::Int, false, false, "DOUBLE 2.9999999999"},
      {DoubleCell(2.9999999999), ValueType::Int, true, false, "INT 3"},
      {DoubleCell(2.9999999999), ValueType::Int, false, true, "INT 2"},
      {TextCell("7"), ValueType::Bigint, false, false, "BIGINT 7"},
      {TextCell("7"), ValueType::Char, false, false, "VARCHAR '7' 2"},
      {IntCell(9), ValueType::SmallInt, false, false, "INT 9"},
      {TypeOnlyCell(ValueType::Null), ValueType::Int, false, false, "NULL"},
      {IntCell(9), ValueType::Varchar, false, false, "VARCHAR '9' 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.cell));
    CTrelunBufferPool pool;
    ValueCell cell = c.cell;
    // The result is kOk even where the double was left alone, so a caller can't tell from the code
    // that the cell now has the target type.
    EXPECT_EQ(EnsureTypePool(cell, &pool, c.target, c.round, c.force), kOk);
    EXPECT_EQ(Show(cell), c.expected);
  }
}

}  // namespace
}  // namespace trelun
