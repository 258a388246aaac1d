// Reading columns of stored records: the directory, the group walk, each
// type's decoding, and damaged records.
#include <gtest/gtest.h>

#include <vector>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal_text.h"
#include "server/storage/records/record_builder.h"
#include "server/storage/records/stored_record_reader.h"
#include "server/storage/tests/support/record_test_table.h"
#include "server/storage/tests/support/record_test_values.h"

namespace trelun {
namespace {

using testing::CellText;
using testing::ColumnSpec;
using testing::HeapRecordBuffers;
using testing::JsonCell;
using testing::RecordTestTable;
using testing::StoredJson;
using testing::TextCell;

// Builds small records with known contents, or damages and writes them by hand, and checks what
// the column readers return. The tests together pin down the layout: a group count, a width code,
// one offset per group, then entries that each start with their column number. A group covers four
// slots, so column 6 (slot 5) is in group 1, and NULL columns have no entry. Most tests go through
// Build, which sizes and then builds a record, and Read, which expects a given result code. Build
// returns its own copy of the bytes, so a later Build cannot change an earlier record, and the
// pool lives as long as the fixture.
class StoredRecordRead : public ::testing::Test {
 protected:
  // Builds a fresh record of `cells` (one per slot) for the table.
  std::vector<uint8_t> Build(const RecordTestTable& table, std::vector<ValueCell> cells,
                             uint8_t head_kind = kHeadKindNone) {
    RecordBuildContext context;
    context.columns = table.columns();
    context.buffers = &buffers_;
    context.pool = &pool_;
    CInsertRecordBuilder builder(context);
    uint32_t length = 0;
    EXPECT_EQ(builder.RecordSizeOf(cells.data(), head_kind, &length), kOk);
    RecordDescriptor out;
    out.head_kind = head_kind;
    EXPECT_EQ(builder.BuildFromValues(cells.data(), length, out), kOk);
    return std::vector<uint8_t>(out.record, out.record + out.length);
  }
  // The view only points into `record`, so the vector must stay alive and unchanged while the view
  // is used.
  static RecordView View(const std::vector<uint8_t>& record) {
    return {record.data(), static_cast<uint32_t>(record.size())};
  }
  ValueCell Read(const RecordTestTable& table, const std::vector<uint8_t>& record, uint32_t column,
                 int32_t expected_code = kOk) {
    ValueCell cell{};
    EXPECT_EQ(GetFieldValue(table.columns(), View(record), column, cell, pool_), expected_code);
    return cell;
  }

  HeapRecordBuffers buffers_;
  CTrelunBufferPool pool_;
};

TEST(StoredRecordWidth, CodeFollowsTheRecordLength) {
  struct Case {
    uint64_t length;
    uint8_t code;
  } cases[] = {{0, 1}, {249, 1}, {250, 2}, {65529, 2}, {65530, 3}, {1u << 31, 3}};
  for (const Case& c : cases) EXPECT_EQ(WidthCodeForLength(c.length), c.code) << c.length;
  // The offsets added are those of the code the final length takes.
  EXPECT_EQ(AddGroupOffsets(248, 1), 249u);
  // One group with 249 bytes before offsets: a one-byte offset would make 250, which already needs
  // code 2, so two bytes are added and the result is 251. In the same way 65528 + 2 reaches 65530,
  // so four bytes are added instead.
  EXPECT_EQ(AddGroupOffsets(249, 1), 251u);
  EXPECT_EQ(AddGroupOffsets(65527, 1), 65529u);
  EXPECT_EQ(AddGroupOffsets(65528, 1), 65532u);
}

// An entry is the column byte, the length prefix and the text. The prefix takes 1 byte up to 249
// characters and 5 bytes from 250, hence entries of 251 and 256. The width code changes at other
// lengths, because it depends on the whole record: 244 characters give 2 + 1 + 246 = 249 and code
// 1, while 245 would give 250 and so take code 2.
TEST_F(StoredRecordRead, TextLengthFormsAndWidthCodes) {
  RecordTestTable table({{ValueType::Varchar, 0}});
  struct Case {
    uint32_t text;
    uint32_t entry;
    uint8_t width_code;
  } cases[] = {
      {0, 2, 1}, {244, 246, 1}, {245, 247, 2}, {249, 251, 2}, {250, 256, 2}, {65519, 65525, 2}, {65520, 65526, 3},
  };
  for (const Case& c : cases) {
    const std::string text(c.text, 'v');
    const std::vector<uint8_t> record = Build(table, {TextCell(text)});
    EXPECT_EQ(record[1], c.width_code) << c.text;
    // There is a single group, so the directory holds just one offset.
    EXPECT_EQ(record.size(), 2 + OffsetBytesOfCode(c.width_code) + c.entry) << c.text;
    const uint8_t* entry = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(GetFieldEntry(table.columns(), View(record), 1, &entry, &size), kOk);
    EXPECT_EQ(size, c.entry) << c.text;
    const ValueCell cell = Read(table, record, 1);
    ASSERT_EQ(cell.type, ValueType::Varchar) << c.text;  // '' is a value, not NULL
    EXPECT_EQ(CellText(cell), text);
  }
}

TEST_F(StoredRecordRead, EveryColumnFoundThroughItsGroup) {
  std::vector<ColumnSpec> specs(9, ColumnSpec{ValueType::Int});
  RecordTestTable table(specs);
  std::vector<ValueCell> cells;
  // Each value is ten times its column number, so a read that lands on a neighbour shows up. With
  // column 6 absent, group 1 holds columns 5, 7 and 8; picking entries by position instead of by
  // column byte would return 80 for column 7.
  for (int i = 1; i <= 9; ++i) cells.push_back(IntCell(i * 10));
  cells[5] = NullCell();  // column 6 absent
  const std::vector<uint8_t> record = Build(table, cells);
  // Nine slots in groups of four make three groups, the last holding only column 9.
  EXPECT_EQ(record[0], 3);
  for (uint32_t column = 1; column <= 9; ++column) {
    const ValueCell cell = Read(table, record, column);
    if (column == 6) {
      EXPECT_EQ(cell.type, ValueType::Null);
    } else {
      ASSERT_EQ(cell.type, ValueType::Int) << column;
      EXPECT_EQ(cell.Int(), static_cast<int32_t>(column * 10));
    }
  }
  // Group 3 does not exist: column 13 reads as NULL without error.
  EXPECT_EQ(Read(table, record, 13).type, ValueType::Null);
}

TEST_F(StoredRecordRead, AnAllNullGroupSharesTheNextGroupsStart) {
  RecordTestTable table(std::vector<ColumnSpec>(8, ColumnSpec{ValueType::Int}));
  std::vector<ValueCell> cells(8, NullCell());
  cells[5] = IntCell(7);
  const std::vector<uint8_t> record = Build(table, cells);
  // Both offsets are 4, just behind the two leading bytes and the two one-byte offsets. Equal
  // offsets are how an empty group is recognised, so columns 1 to 4 must not pick up entries of
  // group 1.
  EXPECT_EQ(record[2], record[3]);
  for (uint32_t column = 1; column <= 4; ++column) EXPECT_EQ(Read(table, record, column).type, ValueType::Null);
  EXPECT_EQ(Read(table, record, 6).Int(), 7);
}

// Negative values check sign extension: -300 is stored in two bytes as 0xFED4 and would read as
// 65236 without it.
TEST_F(StoredRecordRead, SmallIntegersEnumsAndWideSets) {
  RecordTestTable table({{ValueType::TinyInt}, {ValueType::SmallInt}, {ValueType::Enum, 0, 0, 3},
                         {ValueType::Set, 0, 0, 40}});
  // Bits 32 to 39, beyond what a 32-bit mask can hold; a reader that took only four bytes would
  // return just member 1.
  const uint64_t members_33_to_40 = 0xFFull << 32;
  ValueCell set{};
  set.SetBigintFlagged(members_33_to_40 | 1);
  const std::vector<uint8_t> record = Build(table, {IntCell(-1), IntCell(-300), IntCell(2), set});
  EXPECT_EQ(record[record.size() - 9], 4);  // the SET entry takes 8 bytes after its column byte
  EXPECT_EQ(Read(table, record, 1).Int(), -1);
  EXPECT_EQ(Read(table, record, 2).Int(), -300);
  const ValueCell member = Read(table, record, 3);
  EXPECT_EQ(member.Int(), 2);
  // ENUM and SET values come back as plain integer cells, so the mark in `owner` is what tells
  // them apart from ordinary numbers.
  EXPECT_EQ(member.owner, kEnumMark);
  const ValueCell mask = Read(table, record, 4);
  ASSERT_EQ(mask.type, ValueType::Bigint);
  EXPECT_EQ(static_cast<uint64_t>(mask.Bigint()), members_33_to_40 | 1);
  EXPECT_EQ(mask.owner, kSetMark);
}

TEST_F(StoredRecordRead, TinyIntStoredAsFFReadsMinusOne) {
  RecordTestTable table({{ValueType::TinyInt}});
  // Written by hand to test the reader without the builder: one group, width code 1, offset 3,
  // then column 1 with its single value byte.
  const std::vector<uint8_t> record = {1, 1, 3, 1, 0xFF};
  EXPECT_EQ(Read(table, record, 1).Int(), -1);
}

TEST_F(StoredRecordRead, JsonReadsAsZeroTerminatedText) {
  RecordTestTable table({{ValueType::Int}, {ValueType::Json}});
  const std::string document = StoredJson(R"({"a":1})");
  const std::vector<uint8_t> record = Build(table, {IntCell(5), JsonCell(document)});
  const ValueCell cell = Read(table, record, 2);
  ASSERT_EQ(cell.type, ValueType::Varchar);
  EXPECT_EQ(cell.length, 8u);  // the text and its zero byte
  EXPECT_STREQ(cell.Text(), R"({"a":1})");
  const uint8_t* found = nullptr;
  // Unlike the cell above, which holds only the text, this returns the document as stored, header
  // included.
  ASSERT_EQ(GetJsonFieldData(table.columns(), View(record), 2, &found), kOk);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::memcmp(found, document.data(), document.size()), 0);
}

TEST_F(StoredRecordRead, ExtraJsonColumnIsInTheLastGroup) {
  // Six columns and the extra JSON column: slots 4, 5 and 6 share the last
  // group, and the extra column comes after columns of higher number there.
  RecordTestTable table(std::vector<ColumnSpec>(6, ColumnSpec{ValueType::Int}), true);
  std::vector<ValueCell> cells(7, NullCell());
  cells[4] = IntCell(5);
  cells[5] = IntCell(6);
  const std::string document = StoredJson(R"({"k":"v"})");
  cells[6] = JsonCell(document);
  const std::vector<uint8_t> record = Build(table, cells);
  const uint8_t* entry = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(GetExtraJsonEntry(table.columns(), View(record), &entry, &size), kOk);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry[0], kExtraJsonColumn);
  EXPECT_EQ(size, 1 + document.size());
  const uint8_t* found = nullptr;
  ASSERT_EQ(GetJsonFieldData(table.columns(), View(record), kExtraJsonColumn, &found), kOk);
  // The result points into the record itself, one byte past the entry's column number.
  EXPECT_EQ(found, entry + 1);
  EXPECT_EQ(Read(table, record, 6).Int(), 6);
  // Its text reads as a JSON column's does; a column of another type has none.
  ValueCell text{};
  ASSERT_EQ(GetJsonFieldText(table.columns(), View(record), kExtraJsonColumn, text, pool_), kOk);
  ASSERT_EQ(text.type, ValueType::Varchar);
  EXPECT_STREQ(text.Text(), R"({"k":"v"})");
  EXPECT_EQ(text.length, 10u);
  // `text` still holds the previous result, so this also checks that the call resets the cell to
  // NULL and returns kOk.
  ASSERT_EQ(GetJsonFieldText(table.columns(), View(record), 6, text, pool_), kOk);
  EXPECT_EQ(text.type, ValueType::Null);
}

// The four INT columns fill group 0 and the extra column is slot 4, alone in group 1. With the INT
// columns NULL, the record is the two leading bytes, two offsets and this one entry.
TEST_F(StoredRecordRead, OnlyTheExtraJsonColumnGivesOneEntryInTheLastGroup) {
  RecordTestTable table(std::vector<ColumnSpec>(4, ColumnSpec{ValueType::Int}), true);
  std::vector<ValueCell> cells(5, NullCell());
  const std::string document = StoredJson("[]", 0);
  cells[4] = JsonCell(document);
  const std::vector<uint8_t> record = Build(table, cells);
  ASSERT_EQ(record[0], 2);
  EXPECT_EQ(record[2], record[3]);  // group 0 empty
  EXPECT_EQ(record[record[3]], kExtraJsonColumn);
  EXPECT_EQ(record.size(), record[3] + 1 + document.size());
}

// The JSON column comes first because stepping over its entry depends on its header; with that
// unsound, there is no way to find where the INT entry starts.
TEST_F(StoredRecordRead, UnsoundJsonHeaderReadsAsAbsent) {
  RecordTestTable table({{ValueType::Json}, {ValueType::Int}});
  std::string document = StoredJson("{}");
  document[2] = 1;  // the word that must be 0
  const std::vector<uint8_t> record = Build(table, {JsonCell(document), IntCell(9)});
  EXPECT_EQ(Read(table, record, 1).type, ValueType::Null);
  // The walk ends at the unsound document: the column behind it is absent.
  EXPECT_EQ(Read(table, record, 2).type, ValueType::Null);
  // Starts as a non-null value, so the check below passes only if the call itself writes nullptr.
  const uint8_t* found = reinterpret_cast<const uint8_t*>(1);
  EXPECT_EQ(GetJsonFieldData(table.columns(), View(record), 1, &found), kOk);
  EXPECT_EQ(found, nullptr);
}

// The same damage is reported differently by each reader: GetFieldValue gives kIncorrectDataFormat
// and leaves the cell NULL, the two entry readers give kRecordSectionsInvalid, and
// GetJsonFieldData gives kFailed. Column 2 is requested because its entry is the last one, so
// reaching it means getting past the header, the offset and column 1.
TEST_F(StoredRecordRead, DamagedRecordsGiveEachReadersCode) {
  RecordTestTable table({{ValueType::Int}, {ValueType::Varchar, 0}});
  const std::vector<uint8_t> good = Build(table, {IntCell(1), TextCell("abc")});
  struct Case {
    const char* what;
    std::vector<uint8_t> record;
  } cases[] = {
      {"width code 0", [&] { auto r = good; r[1] = 0; return r; }()},
      {"width code 4", [&] { auto r = good; r[1] = 4; return r; }()},
      {"offset into the directory", [&] { auto r = good; r[2] = 1; return r; }()},
      {"offset past the end", [&] { auto r = good; r[2] = 200; return r; }()},
      {"text length past the end", [&] { auto r = good; r[r.size() - 4] = 100; return r; }()},
      {"directory past the end", {5, 1, 7}},
      {"one byte", {1}},
  };
  for (const Case& c : cases) {
    const RecordView view{c.record.data(), static_cast<uint32_t>(c.record.size())};
    ValueCell cell{};
    EXPECT_EQ(GetFieldValue(table.columns(), view, 2, cell, pool_), kIncorrectDataFormat) << c.what;
    EXPECT_EQ(cell.type, ValueType::Null) << c.what;
    const uint8_t* entry = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(GetFieldEntry(table.columns(), view, 2, &entry, &size), kRecordSectionsInvalid) << c.what;
    EXPECT_EQ(GetExtraJsonEntry(table.columns(), view, &entry, &size), kRecordSectionsInvalid) << c.what;
    EXPECT_EQ(GetJsonFieldData(table.columns(), view, 2, &entry), kFailed) << c.what;
  }
}

// Cuts the record at every length, so the end falls inside the header, the directory and each
// type's value in turn. The 300-character text takes the long length prefix and makes the record
// use two-byte offsets, so those are cut midway too. The fifth column adds a second group.
TEST_F(StoredRecordRead, EveryTruncationIsReportedOrReadInBounds) {
  RecordTestTable table({{ValueType::Int}, {ValueType::Varchar, 0}, {ValueType::Double}, {ValueType::Json},
                         {ValueType::Decimal, 12, 2}});
  ValueCell decimal{};
  ASSERT_EQ(DecimalFromText("1234.5", decimal), kOk);
  const std::string document = StoredJson("[1,2]");
  const std::vector<uint8_t> good =
      Build(table, {IntCell(1), TextCell(std::string(300, 'x')), DoubleCell(2.5, ValueType::Double),
                    JsonCell(document), decimal});
  for (size_t length = 0; length < good.size(); ++length) {
    // A copy of exactly `length` bytes, so that ASan sees any read past it.
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(length));
    const RecordView view{cut.empty() ? nullptr : cut.data(), static_cast<uint32_t>(length)};
    for (uint32_t column = 1; column <= 5; ++column) {
      ValueCell cell{};
      const int32_t code = GetFieldValue(table.columns(), view, column, cell, pool_);
      // Either code is accepted because a cut behind a column can leave that column readable. What
      // matters is that no other code appears and that nothing is read beyond `length`.
      EXPECT_TRUE(code == kOk || code == kIncorrectDataFormat) << length << " " << column << " " << code;
    }
  }
}

}  // namespace
}  // namespace trelun
