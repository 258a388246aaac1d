// Stored payloads: every type written and read back, and the refusals.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/encoding/field_sizes.h"
#include "core/encoding/stored_payload.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

// Writes a cell into a buffer one byte longer than its reported size, then checks and removes the
// guard byte, so callers get exactly the stored bytes. It uses EXPECT because ASSERT macros cannot
// be used in a function that returns a value.
std::vector<unsigned char> Store(const ValueCell& cell) {
  std::vector<unsigned char> bytes(static_cast<size_t>(GetValueDataSize(cell)) + 1, 0xEE);
  // Starting at -1 makes a count that was never set differ from a genuine size of 0, as NULL has.
  int32_t written = -1;
  EXPECT_EQ(StoreToBuffer(bytes.data(), cell, &written), kOk);
  EXPECT_EQ(written, GetValueDataSize(cell));
  EXPECT_EQ(bytes.back(), 0xEE) << "wrote past the stored size";
  bytes.pop_back();
  return bytes;
}

TEST(StoredPayload, NumbersDatesAndTimesRoundTrip) {
  ValueCell cells[6]{};
  SetValueInt(cells[0], -123456);
  SetValueBigint(cells[1], -1234567890123LL);
  cells[2].SetDouble(-2.5e-300, ValueType::Double);
  cells[3].SetDouble(45292.75, ValueType::DateTime);
  cells[4].SetTime(TimeParts{59, 30, 23, -3});
  cells[5].SetDate(DateParts{29, 2, 2024});
  const size_t widths[] = {4, 8, 8, 8, 4, 4};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    std::vector<unsigned char> bytes = Store(cells[i]);
    ASSERT_EQ(bytes.size(), widths[i]);
    ValueCell back{};
    ASSERT_EQ(LoadFromBuffer(cells[i].type, bytes.data(), static_cast<uint32_t>(bytes.size()), back), kOk);
    EXPECT_EQ(back.type, cells[i].type);
    // Only the bytes that the type uses are compared, 4 or 8; the rest of the payload is not part
    // of the stored value.
    EXPECT_EQ(std::memcmp(back.payload, cells[i].payload, widths[i] > 4 ? 8 : 4), 0);
  }
  // Little-endian on disk, whatever the host.
  std::vector<unsigned char> bytes = Store(cells[0]);
  // -123456 is 0xFFFE1DC0, so the lowest byte C0 comes first and FF last.
  EXPECT_EQ(bytes[0], 0xC0);
  EXPECT_EQ(bytes[3], 0xFF);
}

TEST(StoredPayload, TextBlobAndJsonReferToTheirBytes) {
  const char text[] = "abc";  // length 4 counts the NUL
  const unsigned char blob[] = {0, 1, 2, 0xFF};
  const char json[] = "{\"k\":1}";
  // The length is whatever the cell says: the VARCHAR counts its NUL and has 4 bytes, while the
  // JSON leaves it out and has 7. The blob holds a zero byte in front, so nothing here may stop at
  // a NUL.
  const ValueCell cells[3] = {BytesCell(ValueType::Varchar, text, sizeof text),
                              BytesCell(ValueType::Blob, reinterpret_cast<const char*>(blob), sizeof blob),
                              BytesCell(ValueType::Json, json, sizeof json - 1)};
  for (const ValueCell& cell : cells) {
    std::vector<unsigned char> bytes = Store(cell);
    ASSERT_EQ(bytes.size(), cell.length);
    EXPECT_EQ(std::memcmp(bytes.data(), cell.Text(), cell.length), 0);
    ValueCell back{};
    ASSERT_EQ(LoadFromBuffer(cell.type, bytes.data(), static_cast<uint32_t>(bytes.size()), back), kOk);
    EXPECT_EQ(back.type, cell.type);
    EXPECT_EQ(back.length, cell.length);
    // Loading text, blob or JSON does not copy; `bytes` owns the data and has to live as long as
    // `back` is read.
    EXPECT_EQ(static_cast<const void*>(back.Text()), static_cast<const void*>(bytes.data()));
    EXPECT_FALSE(back.OwnsBuffer());
  }
}

TEST(StoredPayload, DecimalAndNullRoundTrip) {
  ValueCell value{};
  ASSERT_EQ(DecimalFromText("-123.45", value), kOk);
  std::vector<unsigned char> bytes = Store(value);
  // The last two bytes are 0x3039 = 12345, low byte first, and the second byte is the two
  // decimals. The first byte is C2 for this negative value, where the log record test has 42 for
  // the positive one: the top bit is the sign.
  EXPECT_EQ(bytes, (std::vector<unsigned char>{0xC2, 0x02, 0x39, 0x30}));
  ValueCell back{};
  ASSERT_EQ(LoadFromBuffer(ValueType::Decimal, bytes.data(), 4, back), kOk);
  EXPECT_EQ(DecimalCompare(back, value), 0);

  ValueCell null{};
  SetValueNull(null);
  // NULL takes no bytes at all, so loading it accepts a null source with length 0. `back` still
  // holds the decimal at that point and must change to NULL.
  EXPECT_TRUE(Store(null).empty());
  ASSERT_EQ(LoadFromBuffer(ValueType::Null, nullptr, 0, back), kOk);
  EXPECT_EQ(back.type, ValueType::Null);
}

TEST(StoredPayload, EmptyBlobWritesNothing) {
  ValueCell cell{};
  SetBlobValue(cell, nullptr, 0);
  // The target is this single byte, so any write at all would change it.
  unsigned char guard = 0xEE;
  int32_t written = -1;
  EXPECT_EQ(StoreToBuffer(&guard, cell, &written), kOk);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(guard, 0xEE);
}

TEST(StoredPayload, RefusesTypesWithoutAPayloadAndShortSources) {
  const char hex[] = "AB";
  const ValueCell cell = BytesCell(ValueType::HexLiteral, hex, 2);
  unsigned char out[8];
  // The written count is optional; null is passed for it here.
  EXPECT_EQ(StoreToBuffer(out, cell, nullptr), kInvalidDataType);

  const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ValueCell back{};
  EXPECT_EQ(LoadFromBuffer(ValueType::HexLiteral, bytes, 8, back), kInvalidDataType);
  // CHAR is a column type, held in cells as VARCHAR; the loader refuses the column type itself.
  EXPECT_EQ(LoadFromBuffer(ValueType::Char, bytes, 8, back), kInvalidDataType);
  EXPECT_EQ(LoadFromBuffer(ValueType::Bigint, bytes, 7, back), kInvalidData);
  EXPECT_EQ(LoadFromBuffer(ValueType::Int, bytes, 3, back), kInvalidData);
  // A decimal finds its length in its own bytes, and with none to read it reports its own code in
  // place of kInvalidData.
  EXPECT_EQ(LoadFromBuffer(ValueType::Decimal, bytes, 0, back), kDecimalLoadFailed);
}

TEST(StoredPayload, LoadReleasesAnOwnedTextFirst) {
  ValueCell cell{};
  char* heap = static_cast<char*>(std::malloc(4));
  std::memcpy(heap, "xyz", 4);
  // The cell takes over the malloc block, which the test itself does not free. Loading an INT over
  // it must release the block before the payload is replaced.
  SetTextValue(cell, heap, 4);
  const unsigned char bytes[4] = {7, 0, 0, 0};
  ASSERT_EQ(LoadFromBuffer(ValueType::Int, bytes, 4, cell), kOk);  // ASan reports a leak otherwise
  EXPECT_EQ(cell.Int(), 7);
}

// Small integer types are held as INT, and the text types as VARCHAR. BLOB maps to VARCHAR here
// too, although a BLOB cell is stored and loaded under its own type, as the test above on text,
// blob and JSON shows.
TEST(StoredPayload, BaseValueTypeOfColumnTypes) {
  const struct {
    ValueType column;
    ValueType held;
  } cases[] = {
      {ValueType::Char, ValueType::Varchar},  {ValueType::Varchar, ValueType::Varchar},
      {ValueType::Clob, ValueType::Varchar},  {ValueType::Blob, ValueType::Varchar},
      {ValueType::TinyInt, ValueType::Int},   {ValueType::SmallInt, ValueType::Int},
      {ValueType::Int, ValueType::Int},       {ValueType::Decimal, ValueType::Decimal},
      {ValueType::Enum, ValueType::Enum},     {ValueType::Json, ValueType::Json},
  };
  for (const auto& c : cases) EXPECT_EQ(GetBaseValueType(c.column), c.held) << int(c.column);
}

}  // namespace
}  // namespace trelun
