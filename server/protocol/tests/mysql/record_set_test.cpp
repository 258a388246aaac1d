// Result sets byte for byte: the column count, the definitions, the EOF
// (or its absence with CLIENT_DEPRECATE_EOF), text values, the closing
// packet, large rows split over packets, early sends and character sets.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/decimal/decimal_text.h"
#include "core/values/operators/value_multiply.h"
#include "platform/clock.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/tests/mysql/result_rows_fixture.h"

namespace trelun::mysql {
namespace {

using testing::Bytes;
using testing::CaptureSink;
using testing::CellRows;
using testing::Packet;
using testing::Packets;
using testing::TextCell;

// The status bit for autocommit. Status goes out low byte first, so it reads as 2, 0 in the EOF
// packets below.
constexpr uint16_t kAutocommit = 0x0002;

// What one Write left behind: its return code, whether the writer had begun sending, and the
// captured bytes cut into packets.
struct Result {
  int32_t code = 0;
  std::vector<Packet> packets;
  bool started = false;
};

class RecordSetTest : public ::testing::Test {
 protected:
  // With the default type None the column has no static type, so its description has to come from
  // the first row's value.
  ResultColumn Expression(std::string_view name, ValueType type = ValueType::None) {
    ResultColumn column;
    column.definition.name = name;
    column.static_type = type;
    return column;
  }

  // Writes the whole result in one call; the true marks these rows as the last, so the closing
  // packet follows them. The sequence counter is local and starts at 1, as after a request
  // numbered 0. Tests that look at the counter, or write in several calls, build their own writer.
  Result Run(const std::vector<ResultColumn>& columns, CellRows& rows, uint16_t status = kAutocommit) {
    uint8_t sequence = 1;
    CRecordSetBson writer(session_, &sequence, sink_, columns, status);
    Result result;
    result.code = writer.Write(rows, true);
    result.started = writer.started();
    result.packets = Packets(sink_.bytes);
    return result;
  }

  ResultSessionView session_;
  // Collects bytes across runs. A test that writes several results must clear it between them, or
  // Packets would decode the earlier result's packets first.
  CaptureSink sink_;
};

TEST_F(RecordSetTest, SelectOnePlusOneByteForByte) {
  CellRows rows(1);
  rows.Add({IntCell(2)});
  const Result r = Run({Expression("1+1")}, rows);
  ASSERT_EQ(r.code, kOk);
  ASSERT_EQ(r.packets.size(), 5u);
  EXPECT_EQ(r.packets[0].payload, Bytes({1}));
  // A catalog "def", three empty names (schema, table, original table), the heading, and an empty
  // original name. 0x0C then announces 12 fixed bytes: character set 63 (binary), length 11 in
  // four bytes, type 3, flags 0x0081 (NOT NULL and BINARY), decimals 0 and two filler bytes.
  const std::vector<uint8_t> definition = Bytes({3, 'd', 'e', 'f', 0, 0, 0, 3, '1', '+', '1', 0, 0x0C, 63, 0,
                                                 11, 0, 0, 0, 3, 0x81, 0x00, 0, 0, 0});
  EXPECT_EQ(r.packets[1].payload, definition);
  EXPECT_EQ(r.packets[2].payload, Bytes({0xFE, 0, 0, 2, 0}));
  EXPECT_EQ(r.packets[3].payload, Bytes({1, '2'}));
  EXPECT_EQ(r.packets[4].payload, Bytes({0xFE, 0, 0, 2, 0}));
  // The count packet takes 1 and each later packet one more, with no gap between definitions, EOFs
  // and rows.
  for (size_t i = 0; i < r.packets.size(); ++i) EXPECT_EQ(r.packets[i].sequence, i + 1);
}

TEST_F(RecordSetTest, ASlowStatementSaysSoWhenItsResultCloses) {
  for (const bool slow : {false, true}) {
    sink_.bytes.clear();
    StatementStamps stamps;
    // The slow case starts one second further back than the threshold, so it is past it however
    // quickly the test runs. The other case starts now.
    stamps.start_ns = platform::MonotonicNs() - (slow ? kSlowStatementNs + 1000000000 : 0);
    uint8_t sequence = 1;
    const ResultColumn column = Expression("1", ValueType::Int);
    CRecordSetBson writer(session_, &sequence, sink_, {&column, 1}, kAutocommit);
    writer.SetStamps(&stamps);
    CellRows rows(1);
    rows.Add({IntCell(1)});
    ASSERT_EQ(writer.Write(rows, true), kOk);
    const std::vector<Packet> packets = Packets(sink_.bytes);
    EXPECT_EQ(packets[2].payload, Bytes({0xFE, 0, 0, 2, 0}));  // only the closing packet
    // The slow flag is 0x0800, so the status 0x0802 is sent as 2, 8. The EOF after the definitions
    // goes out before the statement has ended and stays without it.
    EXPECT_EQ(packets[4].payload, slow ? Bytes({0xFE, 0, 0, 2, 8}) : Bytes({0xFE, 0, 0, 2, 0}));
  }
}

// The closing packet keeps the 0xFE header but has the layout of an OK: affected rows, insert id,
// status, warnings. It is therefore 7 bytes long, where an EOF has 5 and puts the warnings before
// the status.
TEST_F(RecordSetTest, DeprecateEofDropsTheMiddleEofAndClosesWithAnOk) {
  session_.capabilities = kClientDeprecateEof;
  CellRows rows(1);
  rows.Add({IntCell(1)});
  const Result r = Run({Expression("1")}, rows, kAutocommit | 0x0008);
  ASSERT_EQ(r.code, kOk);
  ASSERT_EQ(r.packets.size(), 4u);  // count, definition, row, closing OK
  EXPECT_EQ(r.packets[2].payload, Bytes({1, '1'}));
  EXPECT_EQ(r.packets[3].payload, Bytes({0xFE, 0, 0, 0x0A, 0, 0, 0}));
}

// 0x0008 says another result follows. The caller passes it with autocommit as 0x000A, and the
// writer has to take it out of the EOF after the definitions, which ends the column list and not
// the result.
TEST_F(RecordSetTest, MoreResultsOnlyOnTheClosingPacket) {
  CellRows rows(1);
  rows.Add({IntCell(1)});
  const Result r = Run({Expression("1")}, rows, kAutocommit | 0x0008);
  ASSERT_EQ(r.packets.size(), 5u);
  EXPECT_EQ(r.packets[2].payload, Bytes({0xFE, 0, 0, 0x02, 0}));
  EXPECT_EQ(r.packets[4].payload, Bytes({0xFE, 0, 0, 0x0A, 0}));
}

// Lengths up to 250 fit in one byte. From 251 on they take 0xFC and two bytes, because 0xFB stands
// for NULL in a text row and can't be a length. The column count obeys the same rule, so 251
// columns give 0xFC, 0xFB, 0x00.
TEST_F(RecordSetTest, ColumnCountAndNameLengths) {
  const std::string name250(250, 'n');
  const std::string name251(251, 'n');
  // 299 bytes ending in a three-byte character that straddles byte 255 of
  // 254 + 45: cut to 254 bytes, never inside the character.
  const std::string name_cut = std::string(254, 'n') + "\xE4\xB8\xAD" + std::string(42, 'n');
  // No row is added, so the static INT type describes these columns. The result is still complete:
  // one count, 251 definitions and two EOFs.
  std::vector<ResultColumn> columns(251, Expression("c", ValueType::Int));
  columns[0].definition.name = name250;
  columns[1].definition.name = name251;
  columns[2].definition.name = name_cut;
  CellRows rows(251);
  const Result r = Run(columns, rows);
  ASSERT_EQ(r.code, kOk);
  EXPECT_EQ(r.packets[0].payload, Bytes({0xFC, 0xFB, 0x00}));
  // "def", three empty names, then the name's length.
  EXPECT_EQ(r.packets[1].payload[7], 250);
  // Offset 7 is where the name's length begins: one length byte and three letters for "def", then
  // one zero byte for each of the three empty names.
  EXPECT_EQ(std::vector<uint8_t>(r.packets[2].payload.begin() + 7, r.packets[2].payload.begin() + 10),
            Bytes({0xFC, 0xFB, 0x00}));
  EXPECT_EQ(std::vector<uint8_t>(r.packets[3].payload.begin() + 7, r.packets[3].payload.begin() + 10),
            Bytes({0xFC, 254, 0x00}));
  EXPECT_EQ(r.packets.size(), 1u + 251 + 1 + 1);
}

// The results have no rows, so nothing overrides the static type and each case shows that type's
// own description. In the flags 0x0001 is NOT NULL and 0x0080 is BINARY; decimals of 31 mean that
// the number of decimals is not fixed.
TEST_F(RecordSetTest, ExpressionColumnFieldsByType) {
  struct Case {
    ValueType type;
    uint32_t length;
    uint8_t mysql_type;
    uint16_t flags;
    uint8_t decimals;
  };
  const Case cases[] = {
      {ValueType::Int, 11, 3, 0x0081, 0},          {ValueType::Bigint, 21, 8, 0x0081, 0},
      {ValueType::Double, 22, 5, 0x0001, 31},      {ValueType::Varchar, 0x7FFFFFFF, 253, 0x0001, 31},
      {ValueType::Decimal, 36, 246, 0x0081, 9},    {ValueType::Date, 10, 10, 0x0081, 0},
      {ValueType::DateTime, 19, 12, 0x0081, 0},    {ValueType::Blob, 0x7FFFFFFF, 251, 0x0081, 0},
      {ValueType::Null, 0, 6, 0x0080, 0},
  };
  for (const Case& c : cases) {
    sink_.bytes.clear();
    CellRows rows(1);
    const Result r = Run({Expression("x", c.type)}, rows);
    ASSERT_EQ(r.code, kOk);
    const std::vector<uint8_t>& p = r.packets[1].payload;
    // The definition ends with the 0x0C length byte and the 12 bytes it counts, so counting back
    // 13 finds them whatever the length of the names. From there the length is at +3, the type at
    // +7, the flags at +8 and the decimals at +10.
    const size_t fixed = p.size() - 13;
    EXPECT_EQ(Load32(&p[fixed + 3]), c.length) << static_cast<int>(c.type);
    EXPECT_EQ(p[fixed + 7], c.mysql_type) << static_cast<int>(c.type);
    EXPECT_EQ(Load16(&p[fixed + 8]), c.flags) << static_cast<int>(c.type);
    EXPECT_EQ(p[fixed + 10], c.decimals) << static_cast<int>(c.type);
  }
}

// The definitions are sent ahead of the rows, so a later row can't change them. The BIGINT in the
// second row would be type 8, but column "a" was already described as INT.
TEST_F(RecordSetTest, TheFirstRowDecidesAnExpressionsType) {
  CellRows rows(2);
  rows.Add({NullCell(), NullCell()});  // NULL leaves the static type
  rows.Add({BigintCell(7), NullCell()});
  const Result r = Run({Expression("a", ValueType::Int), Expression("b", ValueType::Varchar)}, rows);
  ASSERT_EQ(r.code, kOk);
  EXPECT_EQ(r.packets[1].payload[r.packets[1].payload.size() - 13 + 7], 3);    // INT: the first row was NULL
  EXPECT_EQ(r.packets[2].payload[r.packets[2].payload.size() - 13 + 7], 253);  // VARCHAR
}

// A DECIMAL expression is described with the scale its first row shows:
// a quotient's declared scale, else the value's own.
TEST_F(RecordSetTest, DecimalExpressionsTakeTheScaleTheyAreShownWith) {
  ValueCell two_and_a_half{};
  ASSERT_EQ(DecimalFromText("2.50", two_and_a_half), kOk);
  CellRows rows(3);
  // Each division adds four digits to the dividend's scale: 1/3 has scale 4 and 2.50/3 has 2 + 4 =
  // 6. Multiplying by the integer 3 keeps scale 4. The product is sent as 1.0000, so the quotient
  // carries more digits than it shows; 0.3333 * 3 would give 0.9999.
  rows.Add({ValueMultiply(ValueDivide(IntCell(1), IntCell(3)), IntCell(3)), two_and_a_half,
            ValueDivide(two_and_a_half, IntCell(3))});
  const Result r = Run({Expression("q"), Expression("d"), Expression("e")}, rows);
  ASSERT_EQ(r.code, kOk);
  const uint8_t decimals[] = {4, 2, 6};
  for (size_t i = 0; i < std::size(decimals); ++i) {
    const std::vector<uint8_t>& p = r.packets[1 + i].payload;
    EXPECT_EQ(p[p.size() - 13 + 10], decimals[i]) << i;
  }
  const std::vector<uint8_t> expected = Bytes({6, '1', '.', '0', '0', '0', '0', 4, '2', '.', '5', '0', 8, '0', '.',
                                               '8', '3', '3', '3', '3', '3'});
  // Packet 5 is the row: the count, three definitions and the EOF come before it.
  EXPECT_EQ(r.packets[5].payload, expected);
}

TEST_F(RecordSetTest, TextValues) {
  const std::string kEmpty;
  CellRows rows(8);
  ValueCell unsigned_int = IntCell(-1);
  // The sign field set to 1 makes the cell unsigned, so the bits of -1 are sent as 4294967295.
  unsigned_int.sign = 1;
  rows.Add({TextCell(kEmpty), NullCell(), DoubleCell(2.5, ValueType::Double), DoubleCell(1e20, ValueType::Double),
            DoubleCell(1e-16, ValueType::Double), unsigned_int, BigintCell(-9), DateCell(DateParts{7, 3, 2024})});
  std::vector<ResultColumn> columns(8, Expression("v"));
  const Result r = Run(columns, rows);
  ASSERT_EQ(r.code, kOk);
  // Each value is a length byte and its text, except NULL, which is the lone byte 0xFB. Very large
  // and very small doubles switch to exponent form with no plus sign or padding, as in 1e20 and
  // 1e-16. The date parts are given as day, month, year and sent year first.
  const std::vector<uint8_t> expected = Bytes({0x00, 0xFB, 3, '2', '.', '5', 4, '1', 'e', '2', '0', 5, '1', 'e', '-', '1',
                                               '6', 10, '4', '2', '9', '4', '9', '6', '7', '2', '9', '5', 2, '-', '9',
                                               10, '2', '0', '2', '4', '-', '0', '3', '-', '0', '7'});
  EXPECT_EQ(r.packets[10].payload, expected);
}

// The column list describes the visible cells alone. Here two columns face three cells, and the
// second column must take its value from cell 2, not from cell 1.
TEST_F(RecordSetTest, HiddenCellsAreNotSent) {
  CellRows rows(3);
  rows.Hide(1);
  rows.Add({IntCell(1), IntCell(99), IntCell(3)});
  const Result r = Run({Expression("a"), Expression("c")}, rows);
  ASSERT_EQ(r.code, kOk);
  EXPECT_EQ(r.packets[0].payload, Bytes({2}));
  EXPECT_EQ(r.packets[4].payload, Bytes({1, '1', 1, '3'}));
}

// Narrow results keep their column types and cell numbers in the writer,
// wider ones elsewhere: on both sides of that bound every column is
// described by its own first value and every value read from its own cell
// past the hidden ones (a cell hidden after every third column).
TEST_F(RecordSetTest, ResultsOfFewAndOfManyColumnsDescribeAndSendEachColumnsOwnValue) {
  for (const uint32_t columns : {1u, 16u, 17u, 300u}) {
    SCOPED_TRACE(columns);
    sink_.bytes.clear();
    // One hidden cell goes in for every three columns: 16 columns make 16 + 5 = 21 cells, and 300
    // make 400.
    const uint32_t cells = columns + columns / 3;
    CellRows rows(cells);
    std::vector<ValueCell> row;
    std::vector<std::string> texts(columns);
    std::vector<uint8_t> expected_row;
    std::vector<uint8_t> expected_types;
    for (uint32_t column = 0; column < columns; ++column) {
      // The hidden cell is placed just before the third column of each group, so column 2 is read
      // from cell 3 and column 5 from cell 7. Its -1 matches no column's value, so reading a wrong
      // cell shows up in the row.
      if (column % 3 == 2) {
        rows.Hide(static_cast<uint32_t>(row.size()));
        row.push_back(IntCell(-1));
      }
      texts[column] = std::to_string(column * 7);
      if (column % 2 == 0) {
        row.push_back(IntCell(static_cast<int32_t>(column * 7)));
        expected_types.push_back(3);  // INT
      } else {
        row.push_back(TextCell(texts[column]));
        expected_types.push_back(253);  // VARCHAR
      }
      // One length byte is enough, as the longest text is four digits: 299 * 7 = 2093.
      expected_row.push_back(static_cast<uint8_t>(texts[column].size()));
      expected_row.insert(expected_row.end(), texts[column].begin(), texts[column].end());
    }
    ASSERT_EQ(row.size(), cells);
    rows.Add(row);
    const Result r = Run(std::vector<ResultColumn>(columns, Expression("v")), rows);
    ASSERT_EQ(r.code, kOk);
    ASSERT_EQ(r.packets.size(), columns + 4u);  // count, definitions, EOF, the row, EOF
    for (uint32_t column = 0; column < columns; ++column) {
      const std::vector<uint8_t>& p = r.packets[1 + column].payload;
      EXPECT_EQ(p[p.size() - 13 + 7], expected_types[column]) << column;
    }
    EXPECT_EQ(r.packets[columns + 2].payload, expected_row);
  }
}

// Two columns are declared but one of the two cells is hidden, which leaves a single value. The
// mismatch is found before the count packet goes out, so the client sees no half-written result.
TEST_F(RecordSetTest, RowsWithoutAValueForEveryColumnAreRefused) {
  CellRows rows(2);
  rows.Hide(1);
  rows.Add({IntCell(1), IntCell(2)});
  const Result r = Run({Expression("a"), Expression("b")}, rows);
  EXPECT_EQ(r.code, kFailed);
  EXPECT_TRUE(sink_.bytes.empty());
}

TEST_F(RecordSetTest, LongValuesTakeTheEightByteLength) {
  const std::string value(100 * 1024, 'v');
  CellRows rows(1);
  rows.Add({TextCell(value)});
  const Result r = Run({Expression("v")}, rows);
  ASSERT_EQ(r.code, kOk);
  const std::vector<uint8_t>& row = r.packets[3].payload;
  ASSERT_EQ(row.size(), 9 + value.size());
  // 102400 is 0x19000, sent low byte first after 0xFE. The three-byte form would hold it too, but
  // the writer uses the eight-byte one, so the prefix takes 9 bytes.
  EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 9), Bytes({0xFE, 0x00, 0x90, 0x01, 0, 0, 0, 0, 0}));
}

// A packet carries at most 0xFFFFFF payload bytes, and a full one tells the client that more
// follows. A row that fills its last packet exactly therefore needs an empty packet after it, or
// the client would take the closing EOF as part of the row.
TEST_F(RecordSetTest, RowsOverAPacketAreSplit) {
  struct Case {
    size_t value_bytes;
    std::vector<size_t> piece_sizes;
  };
  const Case cases[] = {
      // 20 MiB: one full packet and the rest.
      {20u << 20, {0xFFFFFF, (20u << 20) + 9 - 0xFFFFFF}},
      // Exactly 0xFFFFFF bytes with the 9-byte prefix: an empty packet ends it.
      {0xFFFFFF - 9, {0xFFFFFF, 0}},
  };
  for (const Case& c : cases) {
    sink_.bytes.clear();
    const std::string value(c.value_bytes, 'w');
    CellRows rows(1);
    rows.Add({BytesCell(ValueType::Blob, value.data(), static_cast<uint32_t>(value.size()))});
    const Result r = Run({Expression("v")}, rows);
    ASSERT_EQ(r.code, kOk);
    ASSERT_EQ(r.packets.size(), 4 + c.piece_sizes.size());
    for (size_t i = 0; i < c.piece_sizes.size(); ++i) {
      EXPECT_EQ(r.packets[3 + i].payload.size(), c.piece_sizes[i]) << c.value_bytes << " piece " << i;
      // The count, the definition and the EOF took 1 to 3, so the pieces start at 4. Each piece
      // has its own number, and the closing packet comes right after the last of them.
      EXPECT_EQ(r.packets[3 + i].sequence, 4 + i);
    }
    EXPECT_EQ(r.packets.back().sequence, 4 + c.piece_sizes.size());
  }
}

// Rows of 1 MiB; NextRow fails after `fail_after` rows (0: never).
class MegabyteRows final : public ResultRowSource {
 public:
  MegabyteRows(int rows, int fail_after) : rows_(rows), fail_after_(fail_after), text_(1 << 20, 'm') {
    cell_ = TextCell(text_);
  }
  int32_t MoveFirst() override {
    given_ = 0;
    return kOk;
  }
  // The failure is tested before the end of the rows and leaves given_ as it is, so further calls
  // keep failing until MoveFirst. A null row with kOk marks the end. Every row points at the same
  // cell.
  int32_t NextRow(const ValueCell** row) override {
    if (fail_after_ != 0 && given_ == fail_after_) return kDuplicateEntry;
    *row = given_ < rows_ ? &cell_ : nullptr;
    ++given_;
    return kOk;
  }
  uint32_t CellCount() const override { return 1; }
  bool Hidden(uint32_t) const override { return false; }

 private:
  int rows_;
  int fail_after_;
  int given_ = 0;
  std::string text_;
  ValueCell cell_{};
};

TEST_F(RecordSetTest, LargeResultsGoOutBeforeTheQueryEnds) {
  uint8_t sequence = 1;
  const ResultColumn column = Expression("m", ValueType::Varchar);
  CRecordSetBson writer(session_, &sequence, sink_, {&column, 1}, kAutocommit);
  MegabyteRows rows(40, 0);
  // The false says more rows may come, so the writer sends no closing packet yet. 40 rows of 1 MiB
  // are enough to pass the early-send bound within this one call.
  ASSERT_EQ(writer.Write(rows, false), kOk);
  // More than 32 MiB went out while rows were still coming.
  ASSERT_FALSE(sink_.sends.empty());
  EXPECT_GT(sink_.sends[0], CRecordSetBson::kEarlySendBytes);
  EXPECT_TRUE(writer.started());
  MegabyteRows none(0, 0);
  // A last call without rows is enough to close the result. It must not repeat the count and
  // definitions, as the packet total shows: three at the start, 40 rows and one EOF.
  ASSERT_EQ(writer.Write(none, true), kOk);
  const std::vector<Packet> packets = Packets(sink_.bytes);
  ASSERT_EQ(packets.size(), 3u + 40 + 1);
  EXPECT_EQ(packets.back().payload, Bytes({0xFE, 0, 0, 2, 0}));
}

TEST_F(RecordSetTest, AnErrorAfterPartOfTheResultLeavesWholePackets) {
  uint8_t sequence = 1;
  const ResultColumn column = Expression("m", ValueType::Varchar);
  CRecordSetBson writer(session_, &sequence, sink_, {&column, 1}, kAutocommit);
  // 36 rows pass the early-send bound before the failure, so the client already has part of the
  // result and it can't be withdrawn.
  MegabyteRows rows(40, 36);
  EXPECT_EQ(writer.Write(rows, false), kDuplicateEntry);
  EXPECT_TRUE(writer.started());
  // Every row encoded before the error went out, whole; the ERR follows
  // with the next sequence number.
  const std::vector<Packet> packets = Packets(sink_.bytes);
  ASSERT_EQ(packets.size(), 3u + 36);
  // 39 packets went out, so the counter stands at 40, ready for the ERR. No closing EOF was sent,
  // because that would have told the client the result was complete.
  EXPECT_EQ(sequence, static_cast<uint8_t>(packets.back().sequence + 1));
  EXPECT_EQ(writer.Write(rows, true), kOk);  // a finished result takes nothing more
  EXPECT_EQ(Packets(sink_.bytes).size(), 3u + 36);
}

TEST_F(RecordSetTest, AnErrorBeforeAnythingWasSentSendsNothing) {
  session_.charset = 99;  // a set without converter
  const std::string text = "abc";
  CellRows rows(1);
  rows.Add({TextCell(text)});
  uint8_t sequence = 1;
  const ResultColumn column = Expression("t");
  CRecordSetBson writer(session_, &sequence, sink_, {&column, 1}, kAutocommit);
  EXPECT_EQ(writer.Write(rows, true), kUnknownCharacterSet);
  EXPECT_FALSE(writer.started());
  EXPECT_TRUE(sink_.bytes.empty());
  // A number used up by packets that were dropped would leave the ERR out of order for the client.
  EXPECT_EQ(sequence, 1);  // the ERR takes the first number
}

TEST_F(RecordSetTest, TextGoesOutInTheSessionsCharacterSet) {
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // two characters, UTF-8
  const std::string ascii = "plain";
  // An é, a euro sign and an emoji: two, three and four bytes in UTF-8.
  const std::string latin = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::string traditional = "\xE4\xB8\xAD\xE5\x80\x91";  // 中們
  struct Case {
    uint8_t charset;
    const std::string* text;
    std::vector<uint8_t> sent;
  };
  // A character the target set lacks becomes one '?', not one for each of its bytes: the nine
  // bytes of the Latin text give three in ascii. Conversion goes on after it, so a gap in the set
  // does not fail the result.
  const Case cases[] = {
      {28, &chinese, Bytes({0xD6, 0xD0, 0xCE, 0xC4})},                 // gbk
      {24, &chinese, Bytes({0xD6, 0xD0, 0xCE, 0xC4})},                 // gb2312
      {33, &chinese, Bytes({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87})},     // utf8: unchanged
      {45, &chinese, Bytes({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87})},     // utf8mb4 (collation 224): raw
      {8, &ascii, Bytes({'p', 'l', 'a', 'i', 'n'})},                   // latin1, ASCII unconverted
      {8, &latin, Bytes({0xE9, 0x80, '?'})},                           // latin1: é €, '?' for the emoji
      {11, &latin, Bytes({'?', '?', '?'})},                            // ascii
      {11, &chinese, Bytes({'?', '?'})},
      {28, &latin, Bytes({0xA8, 0xA6, '?', '?'})},                     // gbk: é, no € nor emoji
      {24, &traditional, Bytes({0xD6, 0xD0, '?'})},                    // gb2312: 中, no 們
  };
  for (const Case& c : cases) {
    sink_.bytes.clear();
    session_.charset = c.charset;
    CellRows rows(1);
    rows.Add({TextCell(*c.text)});
    const Result r = Run({Expression(*c.text)}, rows);
    ASSERT_EQ(r.code, kOk) << static_cast<int>(c.charset);
    // The length prefix counts the bytes after conversion: six bytes of UTF-8 Chinese are
    // announced as 4 in gbk.
    std::vector<uint8_t> expected{static_cast<uint8_t>(c.sent.size())};
    expected.insert(expected.end(), c.sent.begin(), c.sent.end());
    EXPECT_EQ(r.packets[3].payload, expected) << static_cast<int>(c.charset);
    // The heading goes out in the same set.
    const std::vector<uint8_t>& definition = r.packets[1].payload;
    EXPECT_EQ(std::vector<uint8_t>(definition.begin() + 7, definition.begin() + 8 + c.sent.size()), expected)
        << static_cast<int>(c.charset);
    // Text columns carry the session's set.
    EXPECT_EQ(r.packets[1].payload[r.packets[1].payload.size() - 12], c.charset);
  }
}

// StoredColumnFields fills a definition from a table column's shape and sends nothing, so this
// writer has no sink and its sequence number plays no part.
TEST_F(RecordSetTest, TableColumnFields) {
  uint8_t sequence = 0;
  CProtocolBson writer(session_, &sequence);
  struct Case {
    StoredColumnShape shape;
    bool field_list;
    uint32_t length;
    uint8_t type;
    uint16_t flags;
    uint8_t decimals;
  };
  // Lengths follow from the shape. CHAR(10) allows three bytes a character, 30, and ENUM and SET
  // do the same with their longest value. DECIMAL(12,3) is 12 digits, a sign and a point, 14; with
  // scale 0 there is no point, so 10 digits give 11. DATETIME is 19, and six fractional digits add
  // 7 to make 26.
  const Case cases[] = {
      {{ValueType::Bigint, 0, 0, true, false, true}, false, 20, 8, 0x1000, 0},
      {{ValueType::Int, 0, 0, false, true, true}, false, 11, 3, 0x5003, 0},
      {{ValueType::Varchar, 0, 0, true, false, false}, false, 0x7FFFFFFF, 253, 0x0000, 0},
      {{ValueType::Char, 10, 0, true, false, true}, false, 30, 254, 0x1000, 0},
      {{ValueType::Decimal, 12, 3, true, false, true}, false, 14, 246, 0x1000, 3},
      {{ValueType::Decimal, 10, 0, false, false, true}, false, 11, 246, 0x1001, 0},
      {{ValueType::Blob, 0, 0, true, false, true}, false, 0x7FFFFFFF, 251, 0x1010, 0},
      {{ValueType::Int, 0, 0, false, true, true}, true, 11, 3, 0x1003, 0},
      {{ValueType::Varchar, 0, 0, true, false, true}, true, 0x7FFFFFFF, 253, 0x1000, 31},
      {{ValueType::Blob, 0, 0, true, false, true}, true, 0x7FFFFFFF, 251, 0x1080, 0},
      // ENUM and SET: fixed strings as long as their longest value, flagged.
      {{ValueType::Enum, 0, 0, false, false, true, 4}, false, 12, 254, 0x1101, 0},
      {{ValueType::Set, 0, 0, true, false, true, 8}, false, 24, 254, 0x1800, 0},
      {{ValueType::Enum, 0, 0, true, false, true, 4}, true, 12, 254, 0x1100, 0},
      // UNSIGNED integers carry the flag in both forms.
      {{ValueType::Bigint, 0, 0, false, false, true, 0, true}, false, 20, 8, 0x1021, 0},
      {{ValueType::SmallInt, 0, 0, true, false, true, 0, true}, true, 6, 2, 0x1020, 0},
      // Fractional seconds: the point and the digits, which are the decimals.
      {{ValueType::DateTime, 0, 0, true, false, true}, false, 19, 12, 0x1000, 0},
      {{ValueType::DateTime, 0, 6, true, false, true}, false, 26, 12, 0x1000, 6},
      {{ValueType::Time, 0, 3, true, false, true}, false, 13, 11, 0x1000, 3},
      {{ValueType::DateTime, 0, 2, true, false, true}, true, 22, 12, 0x1000, 2},
  };
  for (const Case& c : cases) {
    ColumnDefinition d;
    // The field-list form differs in a few places: the INT key column loses 0x4000 (0x5003 becomes
    // 0x1003), a BLOB carries 0x0080 in place of 0x0010, and VARCHAR reports 31 decimals instead
    // of 0.
    writer.StoredColumnFields(c.shape, c.field_list, &d);
    EXPECT_EQ(d.length, c.length) << static_cast<int>(c.shape.type);
    EXPECT_EQ(d.type, c.type) << static_cast<int>(c.shape.type);
    EXPECT_EQ(d.flags, c.flags) << static_cast<int>(c.shape.type) << " " << c.field_list;
    EXPECT_EQ(d.decimals, c.decimals) << static_cast<int>(c.shape.type);
  }
}

}  // namespace
}  // namespace trelun::mysql
