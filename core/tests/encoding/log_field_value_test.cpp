// Column values of log and row-change records decoded by the column's type.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/encoding/log_field_value.h"
#include "core/tests/support/exhausted_pool.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

using Bytes = std::vector<unsigned char>;

// Bytes go in host order; on a little-endian host the uint32_t 300 becomes 2C 01 00 00.
template <typename T>
void Append(Bytes& bytes, T v) {
  unsigned char raw[sizeof v];
  std::memcpy(raw, &v, sizeof v);
  bytes.insert(bytes.end(), raw, raw + sizeof v);
}

// An object whose column k + 1 has the k-th type; SET columns get `members`
// members in their definition.
class Columns {
 public:
  // Fields and definitions are parallel arrays with the same numbers and types. Numbers start at
  // 1, as the column byte of a record does, so types[0] is read through column byte 1.
  explicit Columns(std::vector<ValueType> types, int32_t members = 0) : m_fields(types.size()), m_defs(types.size()) {
    for (size_t i = 0; i < types.size(); ++i) {
      m_fields[i].m_nFieldNo = static_cast<uint8_t>(i + 1);
      m_fields[i].m_nValueType = static_cast<uint8_t>(types[i]);
      m_defs[i].m_nFieldNo = static_cast<uint8_t>(i + 1);
      m_defs[i].m_nValueType = static_cast<uint8_t>(types[i]);
      // The stored count is one more than the number of members, so 8 members are written as 9. It
      // is set for every type, but only the SET tests depend on it.
      m_defs[i].m_nEnumCount = members + 1;
    }
  }
  // The view borrows the vectors' storage, so this object must outlive it. Without definitions the
  // last pointer is null, which the refusal test uses for a SET column.
  ObjectColumns View(bool withDefinitions = true) const {
    return ObjectColumns{static_cast<uint8_t>(m_fields.size()), m_fields.data(),
                         withDefinitions ? m_defs.data() : nullptr};
  }
  // Gives write access so that a test can make a definition disagree with the field of the same
  // number.
  TableFieldInfo& Definition(size_t i) { return m_defs[i]; }

 private:
  std::vector<FieldInfo> m_fields;
  std::vector<TableFieldInfo> m_defs;
};

// The cell and the decoded position are shared by all Decode calls of a test, so each result has
// to be checked before the next call replaces it.
class LogFieldValue : public ::testing::Test {
 protected:
  // A decoded text can point into `bytes`. Tests that read the text therefore keep a named vector
  // alive, while those that pass a temporary do not look at text afterwards.
  int32_t Decode(const ObjectColumns& object, const Bytes& bytes) {
    return DecodeLogFieldValue(arena, object, bytes.data(), bytes.size(), cell, &decoded);
  }
  CTrelunBufferPool arena{4096};
  ValueCell cell{};
  DecodedFieldValue decoded;
};

TEST_F(LogFieldValue, FixedWidthTypes) {
  const Columns columns({ValueType::Int, ValueType::Bigint, ValueType::Double, ValueType::DateTime,
                         ValueType::Time, ValueType::Date, ValueType::TinyInt, ValueType::SmallInt,
                         ValueType::Enum});
  struct Case {
    uint8_t column;
    Bytes value;
    ValueType type;
    int64_t integer;  // INT and BIGINT results
  };
  // The date bytes are day, month and a low-byte-first year: 0x07E8 is 2024. Time and date are
  // later compared as four raw bytes, so the decoder must pass them through unchanged.
  Bytes d8(8), time4 = {5, 6, 7, 0x80}, date4 = {31, 12, 0xE8, 0x07};
  const double dv = 1.5;
  std::memcpy(d8.data(), &dv, 8);
  // Narrow integers widen with their sign and come back as INT: the single byte FF is -1, and 00
  // 80 is -32768. An ENUM also reads as INT, holding its number.
  const Case cases[] = {
      {1, {0xFE, 0xFF, 0xFF, 0xFF}, ValueType::Int, -2},
      {2, {1, 0, 0, 0, 0, 0, 0, 0x80}, ValueType::Bigint, static_cast<int64_t>(0x8000000000000001ULL)},
      {3, d8, ValueType::Double, 0},
      {4, d8, ValueType::DateTime, 0},
      {5, time4, ValueType::Time, 0},
      {6, date4, ValueType::Date, 0},
      {7, {0xFF}, ValueType::Int, -1},
      {8, {0x00, 0x80}, ValueType::Int, -32768},
      {9, {0x03, 0x00}, ValueType::Int, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.column));
    Bytes bytes{c.column};
    bytes.insert(bytes.end(), c.value.begin(), c.value.end());
    bytes.push_back(0xAA);  // the next column's byte is not read
    ASSERT_EQ(Decode(columns.View(), bytes), kOk);
    EXPECT_EQ(decoded.column, c.column);
    // The size includes the column byte, so a BIGINT takes 9 and a TINYINT 2.
    EXPECT_EQ(decoded.size, 1 + c.value.size());
    EXPECT_EQ(cell.type, c.type);
    if (c.type == ValueType::Int) {
      EXPECT_EQ(cell.Int(), c.integer);
    } else if (c.type == ValueType::Bigint) {
      EXPECT_EQ(cell.Bigint(), c.integer);
    } else if (c.type == ValueType::Double || c.type == ValueType::DateTime) {
      EXPECT_EQ(cell.Double(), 1.5);
    }
    if (c.type == ValueType::Time || c.type == ValueType::Date) {
      EXPECT_EQ(std::memcmp(cell.payload, c.value.data(), 4), 0);
    }
  }
}

TEST_F(LogFieldValue, TextLengthsShortLongAndNull) {
  const Columns columns({ValueType::Varchar, ValueType::Char, ValueType::Clob, ValueType::Blob});
  // Length byte 255: a 32-bit length of 300 follows.
  const std::string long_text(300, 'x');
  // The long form has a column byte, the marker 255 and a four-byte length, so the text starts at
  // offset 6 and the whole value takes 6 + 300 = 306 bytes.
  Bytes bytes{1, 255};
  Append<uint32_t>(bytes, 300);
  bytes.insert(bytes.end(), long_text.begin(), long_text.end());
  ASSERT_EQ(Decode(columns.View(), bytes), kOk);
  EXPECT_EQ(cell.type, ValueType::Varchar);
  EXPECT_EQ(cell.length, 300u);
  // Equal addresses show that the text is borrowed from the record, not copied; the record must
  // outlive the cell's use.
  EXPECT_EQ(static_cast<const void*>(cell.Text()), static_cast<const void*>(bytes.data() + 6));
  EXPECT_EQ(decoded.size, 306u);

  // CHAR and CLOB both come back as VARCHAR. The length byte 3 counts the stored NUL, and that NUL
  // is what lets the cell be read as a C string.
  for (uint8_t column : {2, 3}) {
    const Bytes text{column, 3, 'a', 'b', 0};
    ASSERT_EQ(Decode(columns.View(), text), kOk);
    EXPECT_EQ(cell.type, ValueType::Varchar);
    EXPECT_EQ(cell.length, 3u);
    EXPECT_STREQ(cell.Text(), "ab");
  }
  ASSERT_EQ(Decode(columns.View(), Bytes{4, 2, 0, 0xFF}), kOk);
  EXPECT_EQ(cell.type, ValueType::Blob);
  EXPECT_EQ(cell.length, 2u);

  // A length byte of 0 means NULL, not an empty text, for VARCHAR and BLOB alike. Both the column
  // byte and the length byte are consumed.
  for (uint8_t column : {1, 4}) {
    ASSERT_EQ(Decode(columns.View(), Bytes{column, 0}), kOk);
    EXPECT_EQ(cell.type, ValueType::Null);
    EXPECT_EQ(decoded.size, 2u);
  }
}

TEST_F(LogFieldValue, JsonIsCopiedWithANulAndTheExtraColumnCountsAsTheLast) {
  const Columns columns({ValueType::Int, ValueType::Json});
  const std::string text = "{\"a\":[1,2]}";
  // Header of 12 bytes, then the text at offset 12 after the column byte.
  Bytes bytes{254};
  Append<uint32_t>(bytes, 0);
  // The offset counts from just after the column byte, so 12 means bytes[13].
  Append<int32_t>(bytes, 12);
  Append<int32_t>(bytes, static_cast<int32_t>(text.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
  ASSERT_EQ(Decode(columns.View(), bytes), kOk);
  EXPECT_EQ(decoded.column, 2);
  // Only the column byte and the 12-byte header are counted, 1 + 12 = 13; the 11 bytes of text are
  // not part of this size.
  EXPECT_EQ(decoded.size, 13u);
  EXPECT_EQ(cell.type, ValueType::Varchar);
  EXPECT_EQ(cell.length, text.size() + 1);
  EXPECT_EQ(std::string(cell.Text()), text);
  // Here the address must differ from the record's: the text is followed by no NUL there, so the
  // cell refers to a terminated copy instead.
  EXPECT_NE(static_cast<const void*>(cell.Text()), static_cast<const void*>(bytes.data() + 13));

  bytes[0] = 2;  // the same through the declared JSON column
  ASSERT_EQ(Decode(columns.View(), bytes), kOk);
  EXPECT_EQ(std::string(cell.Text()), text);

  Bytes null_json{2, 0, 0, 0, 0};
  Append<int32_t>(null_json, 12);
  // A text length of 0 makes the value NULL even though the offset is filled in.
  Append<int32_t>(null_json, 0);
  ASSERT_EQ(Decode(columns.View(), null_json), kOk);
  EXPECT_EQ(cell.type, ValueType::Null);

  // A text outside the record is refused, not read.
  Bytes outside{2, 0, 0, 0, 0};
  Append<int32_t>(outside, 12);
  Append<int32_t>(outside, 5);
  // The header asks for bytes 12 to 16 after the column byte, but only 12 bytes follow it.
  EXPECT_EQ(Decode(columns.View(), outside), kInvalidData);
}

// Even a one-byte JSON text needs arena memory for its terminated copy, so an exhausted pool must
// surface as kOutOfMemory. The call also leaves out the decoded position, which is optional.
TEST_F(LogFieldValue, JsonWithoutArenaMemory) {
  testing::ExhaustedPool empty;
  const Columns columns({ValueType::Json});
  Bytes bytes{1, 0, 0, 0, 0};
  Append<int32_t>(bytes, 12);
  Append<int32_t>(bytes, 1);
  bytes.push_back('1');
  EXPECT_EQ(DecodeLogFieldValue(empty, columns.View(), bytes.data(), bytes.size(), cell), kOutOfMemory);
}

TEST_F(LogFieldValue, DecimalTakesItsPackedLength) {
  const Columns columns({ValueType::Decimal});
  // The packed form carries its own length. Bytes 39 30 are 0x3039 = 12345, low byte first, and
  // with two decimals that is 123.45. The size is the column byte plus four, so the trailing 0xAA
  // is left alone.
  ASSERT_EQ(Decode(columns.View(), Bytes{1, 0x42, 0x02, 0x39, 0x30, 0xAA}), kOk);
  EXPECT_EQ(decoded.size, 5u);
  ValueCell expected{};
  ASSERT_EQ(DecimalFromText("123.45", expected), kOk);
  EXPECT_EQ(DecimalCompare(cell, expected), 0);
  // The same value with its last digit byte missing is refused, not read as a smaller number.
  EXPECT_EQ(Decode(columns.View(), Bytes{1, 0x42, 0x02, 0x39}), kInvalidData);
}

// The mask takes 1 byte for 8 members, 2 for 12 or 16, 4 for 32, and 8 for 40 or 64. Masks of up
// to four bytes come back as INT and wider ones as BIGINT. Bytes are low first, so 01 08 is
// 0x0801.
TEST_F(LogFieldValue, SetMaskWidthFollowsTheMemberCount) {
  struct Case {
    int32_t members;
    Bytes mask;
    ValueType type;
    int64_t value;
  };
  const Case cases[] = {
      {8, {0x81}, ValueType::Int, 0x81},
      {12, {0x01, 0x08}, ValueType::Int, 0x0801},
      {16, {0x00, 0x80}, ValueType::Int, 0x8000},  // member 16 is a bit, not a sign
      {32, {1, 0, 0, 0x40}, ValueType::Int, 0x40000001},
      {40, {1, 0, 0, 0, 0x80, 0, 0, 0}, ValueType::Bigint, 0x8000000001LL},
      {64, {0, 0, 0, 0, 0, 0, 0, 0x80}, ValueType::Bigint, static_cast<int64_t>(0x8000000000000000ULL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    const Columns columns({ValueType::Set}, c.members);
    Bytes bytes{1};
    bytes.insert(bytes.end(), c.mask.begin(), c.mask.end());
    ASSERT_EQ(Decode(columns.View(), bytes), kOk);
    EXPECT_EQ(decoded.size, 1 + c.mask.size());
    EXPECT_EQ(cell.type, c.type);
    // The accessor has to match the cell's type, so the value is read through Int() or Bigint()
    // according to the row.
    EXPECT_EQ(c.type == ValueType::Int ? cell.Int() : cell.Bigint(), c.value);
  }
}

TEST_F(LogFieldValue, Refusals) {
  // All three columns start with 65 members, one more than a 64-bit mask can hold.
  Columns columns({ValueType::Int, ValueType::Set, ValueType::Set}, 65);
  // Column 3 is now SET in its field but ENUM in its definition, with a stored count of 3, meaning
  // two members. The refusal below therefore comes from the type and not from the member count.
  columns.Definition(2).m_nEnumCount = 3;
  columns.Definition(2).m_nValueType = static_cast<uint8_t>(ValueType::Enum);
  EXPECT_EQ(Decode(columns.View(), Bytes{0, 1, 2, 3, 4}), kInvalidFieldNumber);
  EXPECT_EQ(Decode(columns.View(), Bytes{4, 1, 2, 3, 4}), kInvalidFieldNumber);
  // Eight mask bytes are supplied, so it is the member count that is refused and not a short
  // record.
  EXPECT_EQ(Decode(columns.View(), Bytes{2, 1, 2, 3, 4, 5, 6, 7, 8}), kInvalidData);  // 65 members
  EXPECT_EQ(Decode(columns.View(), Bytes{3, 1}), kInvalidFieldNumber);  // definition is not SET
  EXPECT_EQ(Decode(columns.View(false), Bytes{3, 1}), kNullArgument);
  EXPECT_EQ(Decode(columns.View(), Bytes{1, 1, 2, 3}), kInvalidData);  // ends early
  EXPECT_EQ(Decode(columns.View(), Bytes{}), kInvalidData);
}

// A type with no stored form in the record still succeeds: only the column byte is consumed and
// the two 9s stay unread.
TEST_F(LogFieldValue, OtherColumnTypesReadAsNullWithNoBytes) {
  const Columns columns({ValueType::HexLiteral});
  ASSERT_EQ(Decode(columns.View(), Bytes{1, 9, 9}), kOk);
  EXPECT_EQ(cell.type, ValueType::Null);
  EXPECT_EQ(decoded.size, 1u);
}

}  // namespace
}  // namespace trelun
