/*
 * Feeds cells to CChunkWriter::WriteField and reads the gathered bytes back with CopyOut. Numbers
 * go out as their raw payload and text as its bare bytes, one field right after the other, while a
 * NULL adds nothing and unsupported types are refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory/chunk_writer.h"
#include "core/values/cell/fresh_cells.h"

namespace trelun {
namespace {

// WriteField takes the type as a separate number, one less than the cell's own type value.
int WriteByOwnType(CChunkWriter& writer, const ValueCell& cell) {
  return writer.WriteField(cell, static_cast<int>(cell.type) - 1);
}

TEST(ChunkWriterField, WritesEachTypeByItsPayloadOrText) {
  CChunkWriter writer;
  const ValueCell number = IntCell(0x01020304);
  const ValueCell big = BigintCell(0x1122334455667788LL);
  const char text[] = "hello";
  const ValueCell varchar = BytesCell(ValueType::Varchar, text, 5);

  ASSERT_EQ(WriteByOwnType(writer, number), kOk);
  ASSERT_EQ(WriteByOwnType(writer, big), kOk);
  ASSERT_EQ(WriteByOwnType(writer, varchar), kOk);
  EXPECT_EQ(writer.FieldBytes(), 4u + 8u + 5u);

  std::vector<uint8_t> out(64);
  // Goes in as the room available and comes back as the bytes written, 4 + 8 + 5 = 17.
  uint32_t size = static_cast<uint32_t>(out.size());
  ASSERT_EQ(writer.CopyOut(out.data(), size), kOk);
  ASSERT_EQ(size, 17u);
  int32_t i;
  int64_t b;
  std::memcpy(&i, out.data(), 4);
  // The 8-byte number starts at offset 4, so it is copied out rather than read through a cast
  // pointer.
  std::memcpy(&b, out.data() + 4, 8);
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(b, 0x1122334455667788LL);
  EXPECT_EQ(std::memcmp(out.data() + 12, "hello", 5), 0);
}

TEST(ChunkWriterField, NullWritesNothingAndOtherTypesAreRefused) {
  struct Case { ValueType type; int result; };
  const Case cases[] = {
      {ValueType::Null, kOk},                 {ValueType::Char, kInvalidDataType}, {ValueType::Clob, kInvalidDataType},
      {ValueType::Decimal, kInvalidDataType}, {ValueType::None, kInvalidDataType}, {ValueType::NoRow, kInvalidDataType},
  };
  for (const Case& c : cases) {
    // A new writer per case keeps the zero byte counts independent of earlier cases.
    CChunkWriter writer;
    EXPECT_EQ(WriteByOwnType(writer, TypeOnlyCell(c.type)), c.result) << static_cast<int>(c.type);
    EXPECT_EQ(writer.FieldBytes(), 0u);
    uint32_t size = 16;
    uint8_t out[16];
    ASSERT_EQ(writer.CopyOut(out, size), kOk);
    EXPECT_EQ(size, 0u);
  }
}

}  // namespace
}  // namespace trelun
