// Table records: schema, column definitions and entries, the column
// extensions, both stored forms, and records the loader refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/tests/dictionary_load/load_stand.h"
#include "server/catalog/tests/dictionary_load/record_builders.h"

namespace trelun::testing {
namespace {

using system_kind::kTables;

// A column reference to `column` as the only operand of a one-node tree
// in the current layout: node at 8, value at 24. Root 8.
std::vector<uint8_t> CurrentLayoutReference(const std::string& column) {
  ByteBuilder out;
  // The leading 24 zero bytes hold the place of the node, which is copied over bytes 8 to 23 at
  // the end. Because they are reserved first, the value head lands exactly at 24, the offset the
  // node names.
  out.Append(std::string(24, '\0').data(), 24);
  ValueNodeHead head{};
  head.type = 6;
  head.flag = 1;
  head.current = 1;
  // The length counts the terminating zero, so "id" is stored with length 3, and the append below
  // copies the same 3 bytes.
  head.text_length = static_cast<int32_t>(column.size() + 1);
  out.AppendValue(head);
  out.Append(column.c_str(), column.size() + 1);
  // Bytes 8 to 11 of the node are the little-endian offset of the left operand, here 24. If the
  // space reserved above changes, this offset and the root 8 that callers pass have to change with
  // it.
  const uint8_t node[16] = {0, 3, 1, 0, 0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(out.bytes.data() + 8, node, sizeof node);
  return out.bytes;
}

// A table with one column of each kind of extension.
TableRecordBuilder RichTable(int32_t id, const std::string& name) {
  // Other tests reach into this record by position: they drop the third column, damage the
  // extension of the second and split the chain after the second. Keep the order and the numbers 1
  // to 5 when adding to it.
  TableRecordBuilder table(id, name, 0);
  table.head().option2 = 9;
  table.head().option_value3 = 0x77;
  Name(table.head().option_text, "ENGINE=x");
  TableColumnEntry counter = TableColumn(1, "id", 8, 20);
  counter.auto_increment = 1;
  table.Column(counter);
  ColumnParts with_default;
  // The 300-character default and the 63-character comment are both expected back whole. The next
  // column's comment is one character longer, which puts the two on either side of the comment
  // limit.
  with_default.default_text = std::string(300, 'd');
  with_default.comment = std::string(63, 'c');
  with_default.on_update_text = "CURRENT_TIMESTAMP";
  table.Column(TableColumn(2, "note", 15, 400), with_default);
  ColumnParts long_comment;
  long_comment.comment = std::string(64, 'x');
  table.Column(TableColumn(3, "dropped", 3), long_comment);
  ColumnParts members;
  members.members = {"red", "green"};
  table.Column(TableColumn(4, "colour", kMySqlTypeEnum, 5), members);
  ColumnParts generated;
  generated.generated_expr = CurrentLayoutReference("id");
  // The root is the offset of the tree's top node within the expression bytes, where
  // CurrentLayoutReference places its node.
  generated.generated_root = 8;
  generated.generated_text = "`id` + 1";
  TableColumnEntry virtual_column = TableColumn(5, "plus", 8, 20);
  virtual_column.generated = 1;
  table.Column(virtual_column, generated);
  return table;
}

// `position` counts from 0, so position 2 is column number 3. Only the flag byte in the entry
// changes; the entry's other fields and its extension stay in the record, and the loader has to
// ignore them.
void DropColumn(std::vector<uint8_t>& data, int position) {
  data[sizeof(TableRecordHead) + position * sizeof(TableColumnEntry) + offsetof(TableColumnEntry, dropped)] = 1;
}

TEST(TableLoad, RecordGivesSchemaDefinitionsAndEntries) {
  LoadStand stand;
  std::vector<uint8_t> data = RichTable(2000, "Orders").Build();
  DropColumn(data, 2);
  stand.AddData(kTables, data);
  ASSERT_EQ(stand.Load(), kOk);
  // The record stores "Orders", and both spellings must lead to the same descriptor, so the name
  // lookup ignores case.
  ObjectInfo* table = stand.dictionary.FindObject("ORDERS", 0);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(stand.dictionary.FindObject("orders", 0), table);
  EXPECT_EQ(table->m_nObjectType, 7);
  // The dropped column still counts, which gives 5, and the array has one more entry than there
  // are columns, hence 6. Positions therefore stay equal to column number minus 1 even with a gap
  // in the middle.
  EXPECT_EQ(table->m_nFieldNum, 5);
  EXPECT_EQ(table->m_nFieldArraySize, 6);
  EXPECT_EQ(table->m_nFileNo, 3);
  EXPECT_EQ(table->m_nImplementClass, 2);
  EXPECT_EQ(table->m_nAutoIncrementField, 1);
  const TableSchema& schema = *table->m_pTableSchema;
  EXPECT_EQ(schema.m_nOption2, 9);
  EXPECT_EQ(schema.m_nOptionValue3, 0x77u);
  EXPECT_EQ(schema.m_nCharset, 33);
  EXPECT_DOUBLE_EQ(schema.m_dCreateTime, 45000.5);
  EXPECT_STREQ(schema.m_sOptionText, "ENGINE=x");
  const TableFieldInfo* d = schema.m_pTableFieldInfo;

  EXPECT_EQ(std::string(d[1].m_pDefaultText), std::string(300, 'd'));
  EXPECT_EQ(std::string(d[1].m_sComment), std::string(63, 'c'));
  EXPECT_STREQ(d[1].m_pOnUpdateText, "CURRENT_TIMESTAMP");
  EXPECT_EQ(d[1].m_nLength, 400u);
  EXPECT_EQ(table->m_pFieldInfo[1].m_nLength, 0);  // above 255

  // The dropped column leaves an empty entry; its comment was too long.
  EXPECT_EQ(d[2].m_nFieldNo, 0);
  EXPECT_EQ(d[2].m_nPosition, 0);
  EXPECT_EQ(d[2].m_sComment[0], '\0');
  EXPECT_EQ(table->m_pFieldInfo[2].m_nFieldNo, 0);
  EXPECT_EQ(table->m_mapFieldName.Find("dropped"), 0);

  // Two stored members give three names, because entry 0 is the empty string. Member values can
  // thus index the array directly from 1: "red" is 1 and "green" is 2.
  ASSERT_EQ(d[3].m_nEnumCount, 3);
  EXPECT_STREQ(d[3].m_pEnumNames[0], "");
  EXPECT_STREQ(d[3].m_pEnumNames[1], "red");
  EXPECT_STREQ(d[3].m_pEnumNames[2], "green");

  ASSERT_NE(d[4].m_pGenerated, nullptr);
  EXPECT_EQ(d[4].m_bExpression, 1);
  EXPECT_EQ(table->m_pFieldInfo[4].m_bExpression, 1);
  EXPECT_STREQ(d[4].m_pGenerated->m_pText, "`id` + 1");
  EXPECT_EQ(d[4].m_pGenerated->m_nExprRoot, 8);
  // The reference inside the stored expression is bound to column 1.
  EXPECT_EQ(d[4].m_pGenerated->m_pExpr[24 + 4], 1);
  // Dropping column 3 does not renumber the later ones: "plus" is the fourth live column but is
  // still found as 5.
  EXPECT_EQ(table->m_mapFieldName.Find("plus"), 5);
}

// The counter flag and the dropped flag sit on the same entry. The dropped flag must win, or the
// table would name a counter column whose entry is empty; 0 means the table has none.
TEST(TableLoad, DroppedAutoIncrementColumnLeavesNoCounterColumn) {
  LoadStand stand;
  TableRecordBuilder builder(2100, "T", 0);
  TableColumnEntry counter = TableColumn(1, "id");
  counter.auto_increment = 1;
  counter.dropped = 1;
  builder.Column(counter);
  builder.Column(TableColumn(2, "b"));
  stand.AddData(kTables, builder.Build());
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.dictionary.FindObjectByID(2100)->m_nAutoIncrementField, 0);
}

TEST(TableLoad, RecordsWithoutIdOrColumnsAndDeletedSlotsAreSkipped) {
  LoadStand stand;
  TableRecordBuilder no_id(0, "NoId", 0);
  no_id.Column(TableColumn(1, "a"));
  stand.AddData(kTables, no_id.Build());
  TableRecordBuilder no_columns(2201, "NoColumns", 0);
  stand.AddData(kTables, no_columns.Build());
  TableRecordBuilder deleted(2202, "Deleted", 0);
  deleted.Column(TableColumn(1, "a"));
  Placed gone = stand.AddData(kTables, deleted.Build());
  // A first piece of 0 marks the slot as deleted. The record's data stays in the block, so only
  // this field keeps the loader from reading it.
  LAYOUT_STORE(gone.fixed(), VariableRecordSlot, first_piece, 0);
  TableRecordBuilder after(2203, "After", 0);
  after.Column(TableColumn(1, "a"));
  stand.AddData(kTables, after.Build());
  CapturedCodes log;
  ASSERT_EQ(stand.Load(), kOk);
  // Skipping is silent for all three records, and the one placed after them still loads, which
  // shows that a skipped record does not end the walk over the block.
  EXPECT_TRUE(log.codes.empty()) << log.All();
  EXPECT_EQ(stand.dictionary.FindObjectByID(2201), nullptr);
  EXPECT_EQ(stand.dictionary.FindObjectByID(2202), nullptr);
  EXPECT_NE(stand.dictionary.FindObjectByID(2203), nullptr);
}

TEST(TableLoad, DamagedRecordsStopTheLoadNamedInTheLog) {
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>& data);
    int32_t result;
    MessageCode logged;
  };
  // Position of the extension offset in the first column's entry. As a constexpr it can be used in
  // the lambdas below without a capture, which they need in order to convert to the plain function
  // pointer in Case.
  constexpr size_t kExtension = sizeof(TableRecordHead) + offsetof(TableColumnEntry, extension);
  // Entries are 72 bytes long, so head size plus 72 is the number byte of the second entry;
  // setting it to 3 makes the columns run 1, 3. A count of 200 would need 14400 bytes of entries,
  // far more than the five stored.
  const Case cases[] = {
      {"columns 1, 3", [](std::vector<uint8_t>& d) { d[sizeof(TableRecordHead) + 72] = 3; },
       kObjectFieldNumberIncorrect, 131003004},
      {"column count 255", [](std::vector<uint8_t>& d) { d[offsetof(TableRecordHead, column_count)] = 255; },
       kBlockDataStructSizeMismatch, 131003005},
      {"entries past the piece", [](std::vector<uint8_t>& d) { d[offsetof(TableRecordHead, column_count)] = 200; },
       kBlockDataStructSizeMismatch, 131003005},
      {"extension past the piece",
       [](std::vector<uint8_t>& d) { StoreUnaligned<int32_t>(d.data(), kExtension, 100000); },
       kBlockDataStructSizeMismatch, 131003005},
      {"negative extension", [](std::vector<uint8_t>& d) { StoreUnaligned<int32_t>(d.data(), kExtension, -300); },
       kBlockDataStructSizeMismatch, 131003005},
  };
  for (const Case& c : cases) {
    LoadStand stand;
    TableRecordBuilder before(2300, "Before", 0);
    before.Column(TableColumn(1, "a"));
    stand.AddData(kTables, before.Build());
    std::vector<uint8_t> data = RichTable(2301, "Bad").Build();
    c.damage(data);
    stand.AddData(kTables, data);
    CapturedCodes log;
    EXPECT_EQ(stand.Load(), c.result) << c.what;
    EXPECT_TRUE(log.Saw(c.logged)) << c.what << "\n" << log.All();
    // A failed load does not undo what came before it: the table read ahead of the damaged one
    // stays in the dictionary, while the damaged one leaves no descriptor behind.
    EXPECT_NE(stand.dictionary.FindObjectByID(2300), nullptr) << c.what;
    EXPECT_EQ(stand.dictionary.FindObjectByID(2301), nullptr) << c.what;
  }
}

TEST(TableLoad, DamagedPartsInsideTheExtensionAreRefused) {
  // Each case moves one directory offset of column 2's extension past the
  // record's end.
  const int32_t fields[] = {offsetof(ColumnExtensionDirectory, default_text),
                            offsetof(ColumnExtensionDirectory, comment),
                            offsetof(ColumnExtensionDirectory, on_update_text)};
  // Column 2 is used because it has a default text, a comment and an on-update text, so each of
  // the three offsets is really followed. The directory is found through the extension field of
  // the second entry, 72 bytes after the first.
  for (int32_t field : fields) {
    LoadStand stand;
    std::vector<uint8_t> data = RichTable(2400, "Bad").Build();
    const int32_t extension =
        LoadUnaligned<int32_t>(data.data(), sizeof(TableRecordHead) + 72 + offsetof(TableColumnEntry, extension));
    StoreUnaligned<int32_t>(data.data(), extension + field, static_cast<int32_t>(data.size()) + 5);
    stand.AddData(kTables, data);
    CapturedCodes log;
    EXPECT_EQ(stand.Load(), kBlockDataStructSizeMismatch) << field;
    EXPECT_TRUE(log.Saw(131003005)) << field;
  }
}

// The record split into two pieces after `first` entries: the second piece
// holds a count byte, the other entries and their extensions, offsets
// counting from its first entry.
void AddChained(LoadStand& stand, TableRecordBuilder builder, size_t first) {
  const std::vector<uint8_t> whole = builder.Build();
  ByteBuilder one;
  TableRecordHead head;
  // The head comes from the complete record, so its column count still covers both pieces. Only
  // the number of entries in the first piece is lowered; for RichTable split at 2 that is 5
  // columns in all and 2 here.
  std::memcpy(&head, whole.data(), sizeof head);
  head.first_piece_entries = static_cast<uint8_t>(first);
  one.AppendValue(head);
  const auto& columns = builder.columns();
  for (size_t k = 0; k < first; ++k) one.AppendValue(columns[k]);
  for (size_t k = 0; k < first; ++k) {
    const int32_t at = TableRecordBuilder::Extension(one, builder.parts()[k], 0);
    // Extensions follow the entries, so their offsets are known only once they are appended. Each
    // is then written back into its entry, at byte 52 of the 72.
    one.Put(static_cast<int32_t>(sizeof head + k * 72 + 52), at);
  }
  ByteBuilder two;
  two.AppendValue(static_cast<uint8_t>(columns.size() - first));
  for (size_t k = first; k < columns.size(); ++k) two.AppendValue(columns[k]);
  for (size_t k = first; k < columns.size(); ++k) {
    const int32_t at = TableRecordBuilder::Extension(two, builder.parts()[k], 1);
    // The count byte moves every entry along by one: with `first` at 2, column index 3 has its
    // offset field at 1 + 72 + 52 = 125. The last argument of Extension is 1 here for the same
    // reason, so that stored offsets leave the count byte out.
    two.Put(static_cast<int32_t>(1 + (k - first) * 72 + 52), at);
  }
  Placed record = stand.AddData(kTables, one.bytes);
  Placed carrier = stand.AddData(kTables, two.bytes);
  // A piece link is an offset within the block, so both pieces must share one. A failed ASSERT
  // returns from this helper only, not from the calling test.
  ASSERT_EQ(record.block, carrier.block);
  const int32_t first_piece = LAYOUT_LOAD(record.fixed(), VariableRecordSlot, first_piece);
  const int32_t second_piece = LAYOUT_LOAD(carrier.fixed(), VariableRecordSlot, first_piece);
  // The carrier's slot is cleared so that its piece is not also read as a table record of its own.
  // The piece offset has to be read before this, since the slot is the only place it is taken
  // from.
  LAYOUT_STORE(carrier.fixed(), VariableRecordSlot, first_piece, 0);
  LAYOUT_STORE(record.block + first_piece, RecordPieceHead, next_piece, second_piece);
}

// The data of the first table record's first piece.
uint8_t* FirstTableData(LoadStand& stand) {
  const SystemFileImage image = stand.image();
  KindBlockWalk walk(image, kTables);
  SystemBlockRef block;
  // EXPECT is used because ASSERT needs a function returning void. The caller must have added a
  // table record first, as slot 0 of the first block is taken without a further check.
  EXPECT_EQ(walk.Next(&block), kOk);
  const int32_t piece = LAYOUT_LOAD(BlockRecords(block.data).At(0), VariableRecordSlot, first_piece);
  return block.data + piece + static_cast<int32_t>(sizeof(RecordPieceHead));
}

void ExpectSameColumns(const ObjectInfo& a, const ObjectInfo& b) {
  ASSERT_EQ(a.m_nFieldArraySize, b.m_nFieldArraySize);
  EXPECT_EQ(a.m_nAutoIncrementField, b.m_nAutoIncrementField);
  for (uint32_t k = 0; k < a.m_nFieldArraySize; ++k) {
    EXPECT_EQ(std::memcmp(&a.m_pFieldInfo[k], &b.m_pFieldInfo[k], sizeof(FieldInfo)), 0) << k;
    const TableFieldInfo& x = a.m_pTableSchema->m_pTableFieldInfo[k];
    const TableFieldInfo& y = b.m_pTableSchema->m_pTableFieldInfo[k];
    // The byte comparison stops at the first pointer member, since pointers differ between two
    // tables even when what they point to is equal. The texts, names and generated expressions are
    // compared by content below.
    EXPECT_EQ(std::memcmp(&x, &y, offsetof(TableFieldInfo, m_pDefaultExpr)), 0) << k;
    auto text = [](const char* t) { return t == nullptr ? std::string("<null>") : std::string(t); };
    EXPECT_EQ(text(x.m_pDefaultText), text(y.m_pDefaultText)) << k;
    EXPECT_EQ(text(x.m_pOnUpdateText), text(y.m_pOnUpdateText)) << k;
    ASSERT_EQ(x.m_nEnumCount, y.m_nEnumCount) << k;
    for (int32_t m = 0; m < x.m_nEnumCount; ++m) EXPECT_STREQ(x.m_pEnumNames[m], y.m_pEnumNames[m]);
    // Both sides must agree on null before either is followed, and the lengths must agree before
    // memcmp, which would otherwise read past the shorter expression.
    ASSERT_EQ(x.m_pGenerated == nullptr, y.m_pGenerated == nullptr) << k;
    if (x.m_pGenerated == nullptr) continue;
    EXPECT_STREQ(x.m_pGenerated->m_pText, y.m_pGenerated->m_pText);
    ASSERT_EQ(x.m_pGenerated->m_nExprLen, y.m_pGenerated->m_nExprLen);
    EXPECT_EQ(std::memcmp(x.m_pGenerated->m_pExpr, y.m_pGenerated->m_pExpr, x.m_pGenerated->m_nExprLen), 0);
  }
}

TEST(TableLoad, ChainedAndSinglePieceFormsLoadAlike) {
  LoadStand stand;
  stand.AddData(kTables, RichTable(2500, "Single").Build());
  // Columns 1 and 2 go in the first piece and 3 to 5 in the second, so the long comment, the enum
  // names and the generated expression are all read with offsets relative to the second piece.
  AddChained(stand, RichTable(2501, "Chained"), 2);
  CapturedCodes log;
  ASSERT_EQ(stand.Load(), kOk) << log.All();
  const ObjectInfo* single = stand.dictionary.FindObjectByID(2500);
  const ObjectInfo* chained = stand.dictionary.FindObjectByID(2501);
  ASSERT_NE(chained, nullptr);
  ExpectSameColumns(*single, *chained);
  EXPECT_EQ(chained->m_mapFieldName.Find("plus"), 5);
}

TEST(TableLoad, ChainedEntryNumberedZeroSearchesTheFollowingEntries) {
  // Second piece: an entry numbered 0, then columns 2 and 3.
  TableRecordBuilder builder(2600, "Search", 0);
  builder.Column(TableColumn(1, "a"));
  builder.Column(TableColumn(0, "hole"));
  builder.Column(TableColumn(2, "b"));
  builder.Column(TableColumn(3, "c"));
  LoadStand stand;
  AddChained(stand, builder, 1);
  // Three columns; all four entries may be consumed.
  uint8_t* data = FirstTableData(stand);
  // Build counted the hole as a column. With the count at 3, the loader must pass over the entry
  // numbered 0 and still reach "c", the fourth entry, instead of stopping after three entries.
  data[offsetof(TableRecordHead, column_count)] = 3;
  CapturedCodes log;
  ASSERT_EQ(stand.Load(), kOk) << log.All();
  const ObjectInfo* table = stand.dictionary.FindObjectByID(2600);
  EXPECT_EQ(table->m_mapFieldName.Find("b"), 2);
  EXPECT_EQ(table->m_mapFieldName.Find("c"), 3);
  EXPECT_EQ(table->m_mapFieldName.Find("hole"), 0);
}

TEST(TableLoad, ChainEndingBeforeItsColumnsFails) {
  TableRecordBuilder builder(2700, "Short", 0);
  builder.Column(TableColumn(1, "a"));
  builder.Column(TableColumn(2, "b"));
  LoadStand stand;
  AddChained(stand, builder, 1);
  uint8_t* data = FirstTableData(stand);
  // Both counts are raised to 3 while the chain holds two entries, so the loader still wants a
  // column when no piece is left. That ends in kFailed, not in the size mismatch that damaged
  // offsets give.
  data[offsetof(TableRecordHead, column_count)] = 3;
  data[offsetof(TableRecordHead, entries_to_consume)] = 3;
  EXPECT_EQ(stand.Load(), kFailed);
  EXPECT_EQ(stand.dictionary.FindObjectByID(2700), nullptr);
}

}  // namespace
}  // namespace trelun::testing
