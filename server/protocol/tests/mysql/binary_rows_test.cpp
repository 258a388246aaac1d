// Binary-protocol rows byte for byte: the NULL bitmap and its width, and
// each value in the form its column definition announced, converted when a
// row's value has another type than the column's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/catalog_base/table_field_info.h"
#include "core/dates/day_number.h"
#include "core/tests/support/member_column.h"
#include "core/values/decimal/decimal_text.h"
#include "server/protocol/mysql/binary_row.h"
#include "server/protocol/tests/mysql/result_rows_fixture.h"

namespace trelun::mysql {
namespace {

using testing::Bytes;
using testing::CaptureSink;
using testing::CellRows;
using testing::Packet;
using testing::Packets;
using testing::TextCell;

ValueCell DecimalCell(const char* text) {
  ValueCell cell{};
  EXPECT_EQ(DecimalFromText(text, cell), kOk);
  return cell;
}

ValueCell DateTimeCell(int y, int m, int d, int h, int mi, int s, int us) {
  DateTimeValue value = 0;
  EXPECT_EQ(EncodeDateTime(&value, y, m, d, h, mi, s, us), kOk);
  return DoubleCell(value, ValueType::DateTime);
}

class BinaryRowsTest : public ::testing::Test {
 protected:
  // The row packets of a result whose columns take their types from the
  // first row (or `types` where it is NULL).
  std::vector<std::vector<uint8_t>> Rows(CellRows& rows, std::vector<ValueType> types) {
    const std::vector<Packet> packets = Result(rows, types);
    // Count, definitions, EOF, the rows, the closing EOF.
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 2 + types.size(); i + 1 < packets.size(); ++i) out.push_back(packets[i].payload);
    return out;
  }

  // Every packet of the result.
  std::vector<Packet> Result(CellRows& rows, const std::vector<ValueType>& types) {
    std::vector<ResultColumn> columns(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
      columns[i].definition.name = "c";
      columns[i].static_type = types[i];
    }
    uint8_t sequence = 1;
    CaptureSink sink;
    CRecordSetBson writer(session_, &sequence, sink, columns, 0x0002);
    writer.SetBinaryRows(true);
    EXPECT_EQ(writer.Write(rows, true), kOk);
    return Packets(sink.bytes);
  }

  ResultSessionView session_;
};

TEST_F(BinaryRowsTest, TheNullBitmapStartsAtItsThirdBitAndGrowsEveryEightColumns) {
  CellRows three(3);
  three.Add({IntCell(1), NullCell(), IntCell(3)});
  const auto row = Rows(three, {ValueType::Int, ValueType::Int, ValueType::Int});
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0], Bytes({0x00, 0x08, 1, 0, 0, 0, 3, 0, 0, 0}));

  struct Case {
    uint32_t columns;
    size_t bitmap_bytes;
  };
  for (const Case c : {Case{1, 1}, Case{6, 1}, Case{7, 2}, Case{14, 2}, Case{15, 3}}) {
    CellRows rows(c.columns);
    rows.Add(std::vector<ValueCell>(c.columns, NullCell()));
    const auto nulls = Rows(rows, std::vector<ValueType>(c.columns, ValueType::Int));
    ASSERT_EQ(nulls.size(), 1u);
    // Nothing but the header and the bitmap, every column's bit set.
    ASSERT_EQ(nulls[0].size(), 1 + c.bitmap_bytes) << c.columns;
    EXPECT_EQ(BinaryNullBitmapBytes(c.columns), c.bitmap_bytes);
    for (uint32_t k = 0; k < c.columns; ++k) {
      EXPECT_TRUE((nulls[0][1 + (k + 2) / 8] >> ((k + 2) % 8)) & 1) << c.columns << " column " << k;
    }
    EXPECT_EQ(nulls[0][1] & 0x03, 0);  // the two reserved bits
  }
}

TEST_F(BinaryRowsTest, ValuesTakeTheirColumnsBinaryForm) {
  struct Case {
    const char* what;
    ValueType column;  // the static type of the column (the first row is NULL)
    ValueCell value;
    std::vector<uint8_t> bytes;  // the value's bytes behind header and bitmap
  };
  static const std::string kText = "abc";
  const Case cases[] = {
      {"MEDIUMINT 70000 in an INT column", ValueType::Int, IntCell(70000), Bytes({0x70, 0x11, 0x01, 0x00})},
      {"negative INT", ValueType::Int, IntCell(-2), Bytes({0xFE, 0xFF, 0xFF, 0xFF})},
      {"TINYINT", ValueType::TinyInt, IntCell(-1), Bytes({0xFF})},
      {"SMALLINT", ValueType::SmallInt, IntCell(300), Bytes({0x2C, 0x01})},
      {"BIGINT", ValueType::Bigint, BigintCell(-2), Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"INT 3 in a DOUBLE column", ValueType::Double, IntCell(3), Bytes({0, 0, 0, 0, 0, 0, 0x08, 0x40})},
      {"INT in a BIGINT column", ValueType::Bigint, IntCell(5), Bytes({5, 0, 0, 0, 0, 0, 0, 0})},
      {"DECIMAL 5", ValueType::Decimal, DecimalCell("5"), Bytes({0x01, 0x35})},
      {"DECIMAL -1.50", ValueType::Decimal, DecimalCell("-1.50"), Bytes({5, '-', '1', '.', '5', '0'})},
      {"text", ValueType::Varchar, TextCell(kText), Bytes({3, 'a', 'b', 'c'})},
      {"DATE", ValueType::Date, DateCell(DateParts{31, 12, 2024}), Bytes({4, 0xE8, 0x07, 12, 31})},
      {"DATETIME without fraction", ValueType::DateTime, DateTimeCell(2024, 2, 29, 13, 14, 15, 0),
       Bytes({7, 0xE8, 0x07, 2, 29, 13, 14, 15})},
      {"DATETIME with 500 microseconds", ValueType::DateTime, DateTimeCell(2024, 2, 29, 13, 14, 15, 500),
       Bytes({11, 0xE8, 0x07, 2, 29, 13, 14, 15, 0xF4, 0x01, 0, 0})},
      {"a DATE in a DATETIME column", ValueType::DateTime, DateCell(DateParts{1, 3, 2024}),
       Bytes({7, 0xE8, 0x07, 3, 1, 0, 0, 0})},
      {"TIME", ValueType::Time, TimeCell(TimeParts{3, 2, 1, 2}), Bytes({8, 0, 2, 0, 0, 0, 1, 2, 3})},
      {"negative TIME of days", ValueType::Time, TimeCell(TimeParts{0, 0, 5, -1}),
       Bytes({8, 1, 1, 0, 0, 0, 5, 0, 0})},
      {"negative TIME under a day", ValueType::Time, TimeCell(TimeParts{30, 0, 0, static_cast<int8_t>(0x80)}),
       Bytes({8, 1, 0, 0, 0, 0, 0, 0, 30})},
  };
  for (const Case& c : cases) {
    CellRows rows(1);
    rows.Add({NullCell()});  // the column keeps its static type
    rows.Add({c.value});
    const auto out = Rows(rows, {c.column});
    ASSERT_EQ(out.size(), 2u) << c.what;
    EXPECT_EQ(out[0], Bytes({0x00, 0x04})) << c.what;
    std::vector<uint8_t> expected = Bytes({0x00, 0x00});
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(out[1], expected) << c.what;
  }
}

// ENUM and SET values go out as the length-encoded texts of their members,
// also where an expression (MAX, a derived table) passes them on: such a
// column is described as text.
TEST_F(BinaryRowsTest, EnumAndSetValuesAreTheirMembersTexts) {
  static const char* const kMembers[] = {"", "new", "paid", "void"};
  static const TableFieldInfo kColumn = trelun::testing_support::MemberColumn(kMembers, 4);
  auto member = [](int32_t n, uint8_t mark) {
    ValueCell cell = IntCell(n);
    cell.owner = mark;
    cell.SetColumnInfo(&kColumn);
    return cell;
  };
  CellRows rows(2);
  rows.Add({member(2, kEnumMark), member(5, kSetMark)});
  rows.Add({member(0, kEnumMark), member(0, kSetMark)});
  const std::vector<Packet> packets = Result(rows, {ValueType::None, ValueType::None});
  ASSERT_EQ(packets.size(), 7u);
  for (size_t i = 1; i <= 2; ++i) EXPECT_EQ(packets[i].payload[packets[i].payload.size() - 13 + 7], 253) << i;
  EXPECT_EQ(packets[4].payload, Bytes({0x00, 0x00, 4, 'p', 'a', 'i', 'd', 8, 'n', 'e', 'w', ',', 'v', 'o', 'i', 'd'}));
  EXPECT_EQ(packets[5].payload, Bytes({0x00, 0x00, 0, 0}));
}

TEST_F(BinaryRowsTest, ValuesTheTextProtocolSendsAsNullAreNullInTheBitmap) {
  ValueCell empty_decimal{};
  empty_decimal.type = ValueType::Decimal;  // no limbs: NULL
  CellRows rows(3);
  rows.Add({IntCell(1), empty_decimal, TypeOnlyCell(ValueType::None)});
  const auto out = Rows(rows, {ValueType::Int, ValueType::Decimal, ValueType::Int});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], Bytes({0x00, 0x18, 1, 0, 0, 0}));
}

}  // namespace
}  // namespace trelun::mysql
