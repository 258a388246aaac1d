/*
 * Checks four size calculations for values: the plain data size, the size of a field's data, the
 * size of a value kept for statistics and the length of a field in a row. The first two go by the
 * cell's own type, the other two by a column type passed in. The stored forms add prefix bytes
 * whose number depends on the text length, so the cases sit on both sides of that step.
 */
#include "core/encoding/field_sizes.h"

#include <gtest/gtest.h>

#include "core/common/result_codes.h"
#include "core/tests/support/cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

// A cell of the type with only its length set, which is all the sizes read.
ValueCell Cell(ValueType type, uint32_t length = 0) { return BytesCell(type, nullptr, length); }

// Sets the declared precision after parsing, so the same digits can be sized with and without one:
// "123.45" takes 14 bytes at precision 20 and 4 at precision 0.
ValueCell Decimal(const char* text, uint8_t precision) {
  ValueCell cell{};
  EXPECT_EQ(DecimalFromText(text, cell), kOk);
  cell.SetPrecision(precision);
  return cell;
}

TEST(FieldSizesTest, ValueDataSize) {
  ValueCell cell{};
  SetValueInt(cell, 1);
  EXPECT_EQ(GetValueDataSize(cell), 4);
  // A DateTime is held as a double, hence 8 bytes.
  cell.SetDouble(1, ValueType::DateTime);
  EXPECT_EQ(GetValueDataSize(cell), 8);
  // A hex literal counts as 0 bytes although its length is 6, whereas JSON answers with its
  // length.
  EXPECT_EQ(GetValueDataSize(Cell(ValueType::HexLiteral, 6)), 0);
  EXPECT_EQ(GetValueDataSize(Cell(ValueType::Json, 6)), 6);
  EXPECT_EQ(GetValueDataSize(testing::DecimalCell("123.45")), 4);
}

TEST(FieldSizesTest, DataSizeByValueType) {
  struct Case {
    ValueCell cell;
    int32_t size;
  } cases[] = {
      {Cell(ValueType::Int), 4},          {Cell(ValueType::Time), 4},       {Cell(ValueType::Date), 4},
      {Cell(ValueType::Bigint), 8},       {Cell(ValueType::Double), 8},     {Cell(ValueType::DateTime), 8},
      {Cell(ValueType::Varchar, 11), 11}, {Cell(ValueType::Char, 3), 3},    {Cell(ValueType::Clob, 9), 9},
      {Cell(ValueType::Blob, 7), 7},      {Cell(ValueType::Json, 20), 20},  {Cell(ValueType::JsonArray, 5), 5},
      {Cell(ValueType::Null), 0},         {Cell(ValueType::Enum), 0},
      // A declared precision decides; without one (or for a quotient) the digits do.
      {Decimal("123.45", 20), 14},        {Decimal("123.45", 0), 4},        {Decimal("1", kQuotientPrecision), 18},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFieldDataSize(c.cell), c.size) << static_cast<int>(c.cell.type);
  }
}

// The column type decides, so the same Int cell takes 4 bytes for Date, 8 for DateTime and 1 for
// TinyInt. A cell without a value takes 0 whatever the column.
TEST(FieldSizesTest, StatisticsValueSizeByColumnType) {
  const ValueCell text250 = Cell(ValueType::Varchar, 250);
  const ValueCell text251 = Cell(ValueType::Varchar, 251);
  const ValueCell number = Cell(ValueType::Int);
  EXPECT_EQ(GetStatValueStoreSize(Cell(ValueType::Null), ValueType::Int), 0);
  EXPECT_EQ(GetStatValueStoreSize(Cell(ValueType::None), ValueType::Varchar), 0);
  EXPECT_EQ(GetStatValueStoreSize(number, ValueType::Date), 4);
  EXPECT_EQ(GetStatValueStoreSize(number, ValueType::DateTime), 8);
  EXPECT_EQ(GetStatValueStoreSize(number, ValueType::TinyInt), 1);
  EXPECT_EQ(GetStatValueStoreSize(number, ValueType::SmallInt), 1);
  // Text up to 250 bytes has a one-byte prefix, 250 + 1 = 251. From 251 on the prefix is five
  // bytes, 251 + 5 = 256.
  EXPECT_EQ(GetStatValueStoreSize(text250, ValueType::Varchar), 251);
  EXPECT_EQ(GetStatValueStoreSize(text251, ValueType::Clob), 256);
  EXPECT_EQ(GetStatValueStoreSize(text250, ValueType::Json), 251);
  EXPECT_EQ(GetStatValueStoreSize(Cell(ValueType::Blob, 10), ValueType::Blob), 0);
  EXPECT_EQ(GetStatValueStoreSize(Decimal("123.45", 0), ValueType::Decimal), 4);
}

TEST(FieldSizesTest, RowFieldLengthByColumnType) {
  // Fixed-size types take one byte more than their data, so Int is 4 + 1. Varchar text gets one
  // extra byte before the prefix is chosen, which moves the step down by one: 249 gives 250 + 1 =
  // 251, while 250 gives 251 + 5 = 256. JSON adds a single byte even at length 300.
  struct Case {
    ValueType type;
    uint8_t precision;
    uint32_t length;
    int32_t size;
  } cases[] = {
      {ValueType::Int, 0, 0, 5},        {ValueType::Time, 0, 0, 5},       {ValueType::Date, 0, 0, 5},
      {ValueType::Bigint, 0, 0, 9},     {ValueType::Double, 0, 0, 9},     {ValueType::DateTime, 0, 0, 9},
      {ValueType::Varchar, 0, 249, 251}, {ValueType::Varchar, 0, 250, 256}, {ValueType::Char, 0, 0, 2},
      {ValueType::Clob, 0, 1000, 1006}, {ValueType::Blob, 0, 10, 12},     {ValueType::Json, 0, 300, 301},
      {ValueType::TinyInt, 0, 0, 2},    {ValueType::SmallInt, 0, 0, 3},   {ValueType::Enum, 0, 0, 3},
      {ValueType::Decimal, 5, 0, 6},    {ValueType::Decimal, 36, 0, 19},
  };
  for (const Case& c : cases) {
    // No valid length is negative, so an output left unwritten would show.
    int32_t size = -1;
    EXPECT_EQ(GetRowFieldLength(c.precision, c.length, &size, c.type), kOk) << static_cast<int>(c.type);
    EXPECT_EQ(size, c.size) << static_cast<int>(c.type) << " " << c.length;
  }
  // NULL succeeds without writing the size, so a caller must set it beforehand. The refused types
  // below leave it alone as well.
  int32_t size = 77;
  EXPECT_EQ(GetRowFieldLength(0, 10, &size, ValueType::Null), kOk);
  EXPECT_EQ(size, 77);
  for (ValueType refused : {ValueType::None, ValueType::HexLiteral, ValueType::JsonArray, ValueType::Set}) {
    EXPECT_EQ(GetRowFieldLength(0, 10, &size, refused), kInvalidDataType);
    EXPECT_EQ(size, 77);
  }
}

}  // namespace
}  // namespace trelun
