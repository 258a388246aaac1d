// The parameter block of COM_STMT_EXECUTE: every MySQL type a client sends,
// NULLs by the bitmap, types kept from an earlier execution, long data, and
// every malformed or cut block refused with 1210's code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/dates/day_number.h"
#include "core/dates/zero_date.h"
#include "core/values/conversions/value_accessors.h"
#include "server/protocol/mysql/execute_parameters.h"

namespace trelun::mysql {
namespace {

using Block = std::vector<uint8_t>;

// A block for parameters of the given types and value bytes (NULL bits
// given apart), with the bound flag set.
Block MakeBlock(const std::vector<std::pair<uint16_t, Block>>& parameters, uint32_t null_bits = 0) {
  // The block is the NULL bitmap, the bound flag, two bytes of type for each parameter, then the
  // values. The bitmap is rounded up to whole bytes: 8 parameters take (8 + 7) / 8 = 1, and 9 take
  // 2.
  const size_t count = parameters.size();
  Block block((count + 7) / 8, 0);
  for (size_t k = 0; k < count; ++k) {
    // Parameter k has bit k, without the two reserved bits that open the bitmap of a result row.
    // The mask has 32 bits, so a block built here must stay within 32 parameters.
    if ((null_bits >> k) & 1) block[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
  }
  block.push_back(1);
  // The low byte is the type and the high byte its flags: 0x8001 goes out as 01 80, a TINY with
  // the unsigned bit. A NULL parameter has its type here too.
  for (const auto& [type, bytes] : parameters) {
    block.push_back(static_cast<uint8_t>(type & 0xFF));
    block.push_back(static_cast<uint8_t>(type >> 8));
  }
  for (size_t k = 0; k < count; ++k) {
    // A NULL parameter adds no value bytes, even if the caller listed some.
    if (!((null_bits >> k) & 1)) block.insert(block.end(), parameters[k].second.begin(), parameters[k].second.end());
  }
  return block;
}

std::string TextOf(const ValueCell& cell) {
  // An empty Varchar therefore has length 1, and a length of 0 would make this subtraction wrap. A
  // Blob has no such NUL and is read at its full length.
  if (cell.type == ValueType::Varchar) return std::string(cell.Text(), cell.length - 1);  // the NUL is counted
  return std::string(cell.Text(), cell.length);
}

struct DecodeCase {
  // The expectations are positional with defaults, so a row names only what it compares; a text
  // row has to pass 0, 0 before its text.
  DecodeCase(const char* w, uint16_t t, Block b, ValueType e, int64_t i = 0, double r = 0, std::string x = {})
      : what(w), type(t), bytes(std::move(b)), expected_type(e), integer(i), real(r), text(std::move(x)) {}
  const char* what;
  uint16_t type;
  Block bytes;
  ValueType expected_type;
  int64_t integer;   // INT, BIGINT
  double real;       // DOUBLE, DECIMAL
  std::string text;  // VARCHAR, BLOB
};

TEST(ExecuteParameters, EveryTypeBecomesItsCell) {
  // The cell of an integer follows its value, not its width on the wire: a LONGLONG of 7 becomes
  // Int, 4294967297 becomes Bigint, and the unsigned maximum, too large for Bigint, becomes
  // Decimal. An unsigned LONG of FE FF FF FF is 4294967294, beyond Int, so it is Bigint as well.
  // INT24 takes four bytes in the block. In the MEDIUM_BLOB row 252 announces a two-byte length,
  // here 2.
  const DecodeCase cases[] = {
      {"TINY", 1, {0xFF}, ValueType::Int, -1},
      {"TINY unsigned", 0x8001, {0xFF}, ValueType::Int, 255},
      {"SHORT", 2, {0x00, 0x80}, ValueType::Int, -32768},
      {"SHORT unsigned", 0x8002, {0x00, 0x80}, ValueType::Int, 32768},
      {"YEAR", 13, {0xE8, 0x07}, ValueType::Int, 2024},
      {"INT24", 9, {0x70, 0x11, 0x01, 0x00}, ValueType::Int, 70000},
      {"LONG", 3, {0xFE, 0xFF, 0xFF, 0xFF}, ValueType::Int, -2},
      {"LONG unsigned above INT", 0x8003, {0xFE, 0xFF, 0xFF, 0xFF}, ValueType::Bigint, 4294967294},
      {"LONGLONG", 8, {1, 0, 0, 0, 1, 0, 0, 0}, ValueType::Bigint, 4294967297},
      {"LONGLONG small", 8, {7, 0, 0, 0, 0, 0, 0, 0}, ValueType::Int, 7},
      {"LONGLONG negative", 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ValueType::Int, -1},
      {"LONGLONG unsigned above BIGINT", 0x8008, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ValueType::Decimal},
      {"FLOAT", 4, {0x00, 0x00, 0xC0, 0x3F}, ValueType::Double, 0, 1.5},
      {"DOUBLE", 5, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}, ValueType::Double, 0, -2.5},
      {"NULL", 6, {}, ValueType::Null},
      {"DECIMAL", 246, {4, '1', '.', '2', '5'}, ValueType::Decimal, 0, 1.25},
      {"old DECIMAL", 0, {1, '7'}, ValueType::Decimal, 0, 7},
      {"STRING", 254, {3, 'a', 'b', 'c'}, ValueType::Varchar, 0, 0, "abc"},
      {"VAR_STRING empty", 253, {0}, ValueType::Varchar, 0, 0, ""},
      {"VARCHAR", 15, {2, 'h', 'i'}, ValueType::Varchar, 0, 0, "hi"},
      {"BLOB", 252, {3, 0, 1, 2}, ValueType::Blob, 0, 0, std::string("\0\1\2", 3)},
      {"TINY_BLOB", 249, {1, 'x'}, ValueType::Blob, 0, 0, "x"},
      {"MEDIUM_BLOB two-byte length", 250, {252, 2, 0, 'o', 'k'}, ValueType::Blob, 0, 0, "ok"},
      {"LONG_BLOB without long data", 251, {1, 'z'}, ValueType::Blob, 0, 0, "z"},
      {"DATE", 10, {4, 0xE8, 0x07, 2, 29}, ValueType::Date},
      // Length 0 is a value of zero fields (NULL comes in the NULL bitmap):
      // the zero date, midnight.
      {"DATE zero length", 10, {0}, ValueType::Date},
      {"DATETIME zero length", 12, {0}, ValueType::DateTime},
      {"DATETIME of zero fields", 12, {7, 0, 0, 0, 0, 0, 0, 0}, ValueType::DateTime},
      {"DATETIME", 12, {7, 0xE8, 0x07, 2, 29, 13, 14, 15}, ValueType::DateTime},
      {"TIMESTAMP with microseconds", 7, {11, 0xE8, 0x07, 2, 29, 13, 14, 15, 0xF4, 0x01, 0, 0}, ValueType::DateTime},
      {"DATETIME of a date", 12, {4, 0xE8, 0x07, 2, 29}, ValueType::DateTime},
      {"TIME", 11, {8, 0, 1, 0, 0, 0, 2, 3, 4}, ValueType::Time},
      {"TIME zero length", 11, {0}, ValueType::Time},
  };
  for (const DecodeCase& c : cases) {
    ExecuteParameters decoder;
    std::vector<ParameterType> types;
    const Block block = MakeBlock({{c.type, c.bytes}});
    ASSERT_EQ(decoder.Decode(block, 1, types, {}), kOk) << c.what;
    ASSERT_EQ(decoder.cells().size(), 1u);
    const ValueCell& cell = decoder.cells()[0];
    EXPECT_EQ(cell.type, c.expected_type) << c.what;
    // Only numbers and texts are compared by value here. For the temporal types and NULL the
    // cell's type is all that is checked; the temporal fields have their own test below.
    switch (c.expected_type) {
      case ValueType::Int:
      case ValueType::Bigint: EXPECT_EQ(ValueToBigint(cell), c.integer) << c.what; break;
      case ValueType::Double: EXPECT_EQ(cell.Double(), c.real) << c.what; break;
      case ValueType::Varchar:
      case ValueType::Blob: EXPECT_EQ(TextOf(cell), c.text) << c.what; break;
      case ValueType::Decimal:
        // A real of 0 means that no value was given: the unsigned maximum is checked for its type
        // alone.
        if (c.real != 0) {
          EXPECT_EQ(ValueToDouble(cell), c.real) << c.what;
        }
        break;
      default: break;
    }
  }
}

TEST(ExecuteParameters, TemporalFieldsAndTwoDigitYears) {
  struct Case {
    uint16_t type;
    Block bytes;
    int year, month, day, hour, minute, second, microsecond;
  };
  // The year is a two-byte number, and one below 100 is placed in a century: 69 becomes 2069 and
  // 70 becomes 1970. In the third row 3F 42 0F 00 is 999999, the largest fraction of a second.
  const Case cases[] = {
      {12, {7, 69, 0, 1, 2, 3, 4, 5}, 2069, 1, 2, 3, 4, 5, 0},
      {12, {7, 70, 0, 1, 2, 3, 4, 5}, 1970, 1, 2, 3, 4, 5, 0},
      {7, {11, 0xE8, 0x07, 12, 31, 23, 59, 59, 0x3F, 0x42, 0x0F, 0}, 2024, 12, 31, 23, 59, 59, 999999},
      {12, {4, 0xD0, 0x07, 6, 15}, 2000, 6, 15, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ExecuteParameters decoder;
    std::vector<ParameterType> types;
    const Block block = MakeBlock({{c.type, c.bytes}});
    ASSERT_EQ(decoder.Decode(block, 1, types, {}), kOk);
    const ValueCell& cell = decoder.cells()[0];
    ASSERT_EQ(cell.type, ValueType::DateTime);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, us = 0;
    // The cell holds the moment as a double, so it is decoded back into its fields, which must
    // return exactly, down to the last microsecond.
    ASSERT_EQ(DecodeDateTime(cell.Double(), &y, &mo, &d, &h, &mi, &s, &us), kOk);
    EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, us}),
              std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second, c.microsecond}));
  }
  ExecuteParameters decoder;
  std::vector<ParameterType> types;
  ASSERT_EQ(decoder.Decode(MakeBlock({{10, {4, 69, 0, 7, 4}}}), 1, types, {}), kOk);
  DateParts date;
  // The payload is raw storage, so the parts are copied out of it rather than read through a cast
  // pointer.
  std::memcpy(&date, decoder.cells()[0].payload, sizeof date);
  EXPECT_EQ(date.year, 2069);
  EXPECT_EQ(date.month, 7);
  EXPECT_EQ(date.day, 4);
  // No fields, or all of them zero, are the zero date (its year 0 is no
  // two-digit year), as a DATE and as a DATETIME.
  for (const Block& zero : {Block{0}, Block{4, 0, 0, 0, 0}, Block{7, 0, 0, 0, 0, 0, 0, 0}}) {
    // Both types take all three lengths: a DATE may also come with the seven bytes of a DATETIME.
    for (const uint16_t type : {uint16_t{10}, uint16_t{12}}) {
      ASSERT_EQ(decoder.Decode(MakeBlock({{type, zero}}), 1, types, {}), kOk);
      EXPECT_TRUE(HoldsZeroDate(decoder.cells()[0])) << type << " of " << zero.size() << " bytes";
    }
  }

  // A negative span: days count negative; under a day the day byte marks it.
  struct TimeCase {
    Block bytes;
    TimeParts parts;
  };
  // On the wire a TIME is a sign byte, four bytes of days, then hour, minute and second, while
  // TimeParts lists second, minute, hour and day. So 1, 2 0 0 0, 3, 4, 5 becomes {5, 4, 3, -2}.
  // Zero days cannot be negative, hence the day byte of 0x80 for minus nine seconds. The
  // twelve-byte form adds microseconds, which the parts do not keep: one hour and 1 microsecond
  // gives plain one hour.
  const TimeCase times[] = {
      {{8, 1, 2, 0, 0, 0, 3, 4, 5}, TimeParts{5, 4, 3, -2}},
      {{8, 1, 0, 0, 0, 0, 0, 0, 9}, TimeParts{9, 0, 0, static_cast<int8_t>(0x80)}},
      {{12, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}, TimeParts{0, 0, 1, 0}},
  };
  for (const TimeCase& t : times) {
    ASSERT_EQ(decoder.Decode(MakeBlock({{11, t.bytes}}), 1, types, {}), kOk);
    TimeParts parts;
    std::memcpy(&parts, decoder.cells()[0].payload, sizeof parts);
    EXPECT_EQ(std::memcmp(&parts, &t.parts, sizeof parts), 0);
  }
}

TEST(ExecuteParameters, ANullBitWinsOverTheTypeAndTakesNoBytes) {
  // The second of three is NULL though typed LONG: the third's bytes come
  // right after the first's.
  const Block block = MakeBlock({{3, {1, 0, 0, 0}}, {3, {9, 9, 9, 9}}, {1, {7}}}, 0b010);
  // MakeBlock leaves the four 9s out, so a single byte follows the first value. A decoder that
  // skipped four bytes for the NULL would run past the end instead of reading the 7.
  ExecuteParameters decoder;
  std::vector<ParameterType> types;
  ASSERT_EQ(decoder.Decode(block, 3, types, {}), kOk);
  EXPECT_EQ(decoder.cells()[0].Int(), 1);
  EXPECT_EQ(decoder.cells()[1].type, ValueType::Null);
  EXPECT_EQ(decoder.cells()[2].Int(), 7);
  // Nine parameters take a two-byte bitmap; the ninth's bit is in the second.
  std::vector<std::pair<uint16_t, Block>> nine(9, {1, {5}});
  // Bit 8 is the lowest bit of the second bitmap byte. The eighth parameter is checked as well, to
  // catch a bit that is off by one.
  const Block wide = MakeBlock(nine, 1u << 8);
  ASSERT_EQ(decoder.Decode(wide, 9, types, {}), kOk);
  EXPECT_EQ(decoder.cells()[7].Int(), 5);
  EXPECT_EQ(decoder.cells()[8].type, ValueType::Null);
}

TEST(ExecuteParameters, ValuesWithoutTypesUseTheLastTypesSent) {
  ExecuteParameters decoder;
  // The caller's vector is the memory between executions: a block with flag 1 fills it, and one
  // with flag 0 is read by what it holds. It has to be the same vector throughout this test.
  std::vector<ParameterType> types;
  // Without types ever sent the values cannot be read.
  EXPECT_EQ(decoder.Decode(Block{0x00, 0x00, 7}, 1, types, {}), kIncorrectExecuteArguments);
  ASSERT_EQ(decoder.Decode(MakeBlock({{2, {1, 0}}}), 1, types, {}), kOk);
  // A bitmap byte, a flag of 0 and the value: the SHORT kept from the call before makes 34 12 into
  // 0x1234.
  ASSERT_EQ(decoder.Decode(Block{0x00, 0x00, 0x34, 0x12}, 1, types, {}), kOk);
  EXPECT_EQ(decoder.cells()[0].Int(), 0x1234);
  // A flag that is neither 0 nor 1 is refused.
  EXPECT_EQ(decoder.Decode(Block{0x00, 0x02, 0x34, 0x12}, 1, types, {}), kIncorrectExecuteArguments);
}

TEST(ExecuteParameters, LongDataStandsInForTheValue) {
  // One entry for each parameter, in their order; the second is left unset, so that parameter is
  // read from the block.
  std::vector<ParameterLongData> long_data(2);
  long_data[0].present = true;
  long_data[0].bytes = "first chunk,second chunk";
  ExecuteParameters decoder;
  std::vector<ParameterType> types;
  // The first has long data and no bytes in the block; the second follows.
  const Block block = Block{0x00, 0x01, 251, 0, 1, 0, 9};
  // Behind the bitmap and the flag come the types 251 and 1, then the lone 9. That byte belongs to
  // the second parameter, because the first one takes nothing from the block.
  ASSERT_EQ(decoder.Decode(block, 2, types, long_data), kOk);
  EXPECT_EQ(decoder.cells()[0].type, ValueType::Blob);
  EXPECT_EQ(TextOf(decoder.cells()[0]), "first chunk,second chunk");
  EXPECT_EQ(decoder.cells()[1].Int(), 9);
  // The mark alone decides: the collected bytes are still there, yet the execution fails, and with
  // a code other than that of a malformed block.
  long_data[0].too_long = true;
  EXPECT_EQ(decoder.Decode(block, 2, types, long_data), kPacketTooLarge);
}

TEST(ExecuteParameters, TextOfALatin1OrGbkClientArrivesInUtf8) {
  struct Case {
    platform::Charset from;
    Block bytes;
    std::string utf8;
  };
  // The length byte counts the client's bytes before conversion: the two gbk bytes D6 D0 become
  // three in UTF-8, and the latin1 E9 becomes C3 A9. ASCII text stays the same.
  const Case cases[] = {
      {platform::Charset::kLatin1, {2, 'a', 0xE9}, "a\xC3\xA9"},
      {platform::Charset::kGbk, {2, 0xD6, 0xD0}, "\xE4\xB8\xAD"},
      {platform::Charset::kGbk, {3, 'a', 'b', 'c'}, "abc"},
  };
  for (const Case& c : cases) {
    ExecuteParameters decoder;
    std::vector<ParameterType> types;
    ASSERT_EQ(decoder.Decode(MakeBlock({{254, c.bytes}}), 1, types, {}, &c.from), kOk);
    EXPECT_EQ(TextOf(decoder.cells()[0]), c.utf8);
  }
  // Blobs are bytes: never converted.
  ExecuteParameters decoder;
  std::vector<ParameterType> types;
  const platform::Charset latin1 = platform::Charset::kLatin1;
  // The same byte E9 that became two as a STRING stays one under type 252, although the charset is
  // passed here too.
  ASSERT_EQ(decoder.Decode(MakeBlock({{252, {1, 0xE9}}}), 1, types, {}, &latin1), kOk);
  EXPECT_EQ(TextOf(decoder.cells()[0]), "\xE9");
  // A byte gbk does not map.
  const platform::Charset gbk = platform::Charset::kGbk;
  // The block itself is well formed, so the failure has the conversion's own code and not 1210's.
  EXPECT_EQ(decoder.Decode(MakeBlock({{254, {1, 0xFF}}}), 1, types, {}, &gbk), kCharsetConversionFailed);
}

TEST(ExecuteParameters, MalformedBlocksAreRefused) {
  struct Case {
    const char* what;
    Block block;
  };
  // Several rows lie just past what is accepted. 40 42 0F 00 is 1000000 microseconds, one more
  // than the largest fraction. Hour 24 is refused because whole days have their own field. A
  // length byte of 251 stands for NULL in MySQL's length encoding, and NULL may come only by the
  // bitmap. The eight-byte length is 2^64 - 1: added to a position it would wrap, so a length has
  // to be compared with the bytes that are left.
  const Case cases[] = {
      {"unknown type", MakeBlock({{17, {0}}})},
      {"flag byte other than unsigned", MakeBlock({{0x4003, {1, 0, 0, 0}}})},
      {"length byte 251", MakeBlock({{254, {251}}})},
      {"length byte 255", MakeBlock({{254, {255}}})},
      {"length past the end", MakeBlock({{254, {5, 'a'}}})},
      {"eight-byte length past the end", MakeBlock({{254, {254, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}})},
      {"DATETIME of length 5", MakeBlock({{12, {5, 0xE8, 0x07, 1, 1, 0}}})},
      {"TIME of length 4", MakeBlock({{11, {4, 0, 0, 0, 0}}})},
      {"TIME hour 24", MakeBlock({{11, {8, 0, 0, 0, 0, 0, 24, 0, 0}}})},
      {"DATETIME microseconds of a million", MakeBlock({{12, {11, 0xE8, 0x07, 1, 1, 0, 0, 0, 0x40, 0x42, 0x0F, 0}}})},
      {"no bound flag", Block{0x00}},
  };
  for (const Case& c : cases) {
    // New objects for each case, so no types kept from an earlier block can take part in the
    // result.
    ExecuteParameters decoder;
    std::vector<ParameterType> types;
    EXPECT_EQ(decoder.Decode(c.block, 1, types, {}), kIncorrectExecuteArguments) << c.what;
  }
}

TEST(ExecuteParameters, EveryTruncationOfAValidBlockIsRefused) {
  // Six parameters make 48 bytes: one of bitmap, one flag, 12 of types and 34 of values.
  // Fixed-width and length-prefixed values alternate, so the cuts from 0 to 47 bytes fall inside
  // every kind of field, and the last one takes the only digit of the DECIMAL.
  const Block block = MakeBlock({{3, {1, 0, 0, 0}},
                                 {254, {2, 'o', 'k'}},
                                 {12, {7, 0xE8, 0x07, 1, 2, 3, 4, 5}},
                                 {5, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
                                 {11, {8, 0, 0, 0, 0, 0, 1, 2, 3}},
                                 {246, {1, '5'}}});
  std::vector<ParameterType> types;
  ExecuteParameters decoder;
  ASSERT_EQ(decoder.Decode(block, 6, types, {}), kOk);
  for (size_t n = 0; n < block.size(); ++n) {
    // The types vector filled by the whole block is not reused: a cut block must fail on its own
    // bytes, without types left from a good one. The decoder is shared, so it also has to cope
    // with a failed call before the next.
    std::vector<ParameterType> fresh;
    const Block cut(block.begin(), block.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_EQ(decoder.Decode(cut, 6, fresh, {}), kIncorrectExecuteArguments) << n << " bytes";
  }
}

}  // namespace
}  // namespace trelun::mysql
