// Object and index records: descriptors, their columns, the relation part
// of graph objects, key descriptions, extensions and the index order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/catalog_base/column_collation.h"
#include "core/common/result_codes.h"
#include "core/maps/map_int.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/tests/dictionary_load/load_stand.h"
#include "server/catalog/tests/dictionary_load/record_builders.h"

namespace trelun::testing {
namespace {

using system_kind::kIndexes;
using system_kind::kObjects;
using system_kind::kTables;

// Writes object, table and index records into a fresh system file image, runs the load and checks
// the descriptors that come out. An index descriptor takes its key types and lengths from the
// columns of its owner, so the index tests add an owner unless its absence is the point. Tests
// that need a damaged or unusual record change the placed bytes directly, which must happen before
// Load. Failures come in two sorts: an index that cannot be used is skipped and the load goes on,
// while a record that does not fit its own layout stops it.
Placed AddObject(LoadStand& stand, const ObjectRecordHead& head, const std::vector<ObjectColumnEntry>& columns,
                 const std::vector<ObjectColumnEntry>& companion = {}) {
  return stand.AddData(kObjects, ObjectRecordData(head, columns, companion));
}

// An index record with its extension in the block's variable area; the
// record then carries the block offset of the extension itself.
Placed AddIndex(LoadStand& stand, const IndexRecord& record, const std::vector<uint8_t>& extension = {}) {
  // After this call the record's extension field holds the offset of the piece head in front of
  // the data, not of the data itself.
  Placed placed = stand.Add(kIndexes, BytesOf(record), extension);
  // Without extension bytes the field keeps what the caller put there.
  // OffsetsOutsideTheBlockStopTheLoad depends on this to plant its bad offsets.
  if (!extension.empty()) {
    const int32_t piece = LAYOUT_LOAD(placed.fixed(), IndexRecord, extension);
    LAYOUT_STORE(placed.fixed(), IndexRecord, extension, piece + static_cast<int32_t>(sizeof(RecordPieceHead)));
  }
  return placed;
}

const ObjectColumnEntry kIdColumn = ObjectColumn(1, "ID");
// Type 6 and length 40 differ from the ID column, so a test can see which column a value was read
// from.
const ObjectColumnEntry kNameColumn = ObjectColumn(2, "NAME", 6, 40);

TEST(ObjectLoad, LiveRecordsBecomeDescriptorsRegisteredByIdAndName) {
  LoadStand stand;
  ObjectRecordHead head = ObjectHead(200, 1, "Orders", 0);
  head.attribute = 0x55;
  // A stored class of 0 loads as 2, as checked below.
  head.implement_class = 0;
  Placed first = AddObject(stand, head, {kIdColumn, kNameColumn});
  Placed deleted = AddObject(stand, ObjectHead(201, 1, "Gone", 0), {kIdColumn});
  // A slot whose first piece is 0 counts as deleted. The object added after it checks that the
  // load passes over the slot and continues.
  LAYOUT_STORE(deleted.fixed(), VariableRecordSlot, first_piece, 0);
  AddObject(stand, ObjectHead(202, 5, "After", 0), {kIdColumn});
  CapturedCodes log;
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_TRUE(log.Saw(131002003));

  ObjectInfo* orders = stand.dictionary.FindObjectByID(200);
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(stand.dictionary.FindObject("Orders", 0), orders);
  EXPECT_EQ(orders->m_nDataID, MakeDataID(LAYOUT_LOAD(first.block, SystemBlockHead, block_number),
                                          static_cast<uint32_t>(first.record.record_number)));
  EXPECT_EQ(orders->m_nObjectAttribute, 0x55u);
  EXPECT_EQ(orders->m_nImplementClass, 2);
  EXPECT_EQ(orders->m_nFieldNum, 2);
  // The array has one entry more than there are columns: two columns give 3, and the empty
  // relation part in a later test gives 1.
  EXPECT_EQ(orders->m_nFieldArraySize, 3);
  EXPECT_EQ(orders->m_nFileNo, 2);
  EXPECT_EQ(orders->m_pFieldInfo[1].m_nValueType, 6);
  EXPECT_EQ(orders->m_pFieldInfo[1].m_nLength, 40);
  // Positions count from 1 while the array counts from 0, so entry 1 is column 2. The name map
  // returns the same 1-based number.
  EXPECT_EQ(orders->m_pFieldInfo[1].m_nPosition, 2);
  EXPECT_EQ(orders->m_mapFieldName.Find("NAME"), 2);
  ASSERT_NE(orders->m_pTransSlots, nullptr);
  EXPECT_EQ(stand.dictionary.FindObjectByID(201), nullptr);
  ASSERT_NE(stand.dictionary.FindObjectByID(202), nullptr);
}

// Kinds 3 and 7 do occur in loaded descriptors, 3 for a relation part and 7 for the table behind
// an index, but an object record that claims either one loads as 0.
TEST(ObjectLoad, KindsOutsideTheObjectFamilyLoadAsZero) {
  const struct {
    uint8_t stored;
    uint8_t loaded;
  } cases[] = {{1, 1}, {4, 4}, {5, 5}, {0, 0}, {3, 0}, {6, 0}, {7, 0}};
  LoadStand stand;
  int32_t id = 300;
  for (const auto& c : cases) {
    const int32_t object_id = id++;
    AddObject(stand, ObjectHead(object_id, c.stored, "K" + std::to_string(object_id), 0), {kIdColumn});
  }
  ASSERT_EQ(stand.Load(), kOk);
  // Ids are handed out again in the same order, so case n is checked against object 300 + n.
  id = 300;
  for (const auto& c : cases)
    EXPECT_EQ(stand.dictionary.FindObjectByID(id++)->m_nObjectType, c.loaded) << int{c.stored};
}

// A stored count of 0 takes parameter 34, raised to at least 2 for objects and 8 for tables and
// cut to 120. A stored count other than 0 is only cut: 1 stays 1, and 200 becomes 120. The
// parameter is reduced to its low 16 bits first, so 0x10005 counts as 5 and gives an object 5
// slots, where clamping the whole value would give 120.
TEST(ObjectLoad, TransactionSlotsTakeTheSystemDefaultWithinBounds) {
  const struct {
    int32_t parameter;
    uint8_t object_stored;
    uint16_t object_slots;
    uint8_t table_stored;
    uint16_t table_slots;
  } cases[] = {{1, 0, 2, 0, 8}, {4, 0, 4, 0, 8}, {16, 0, 16, 0, 16}, {500, 0, 120, 0, 120},
               {1, 200, 120, 121, 120}, {1, 1, 1, 1, 1}, {0x10005, 0, 5, 0, 8}};
  for (const auto& c : cases) {
    LoadStand stand;
    stand.SetParameter(34, c.parameter);
    ObjectRecordHead head = ObjectHead(400, 1, "O", 0);
    head.max_trans = c.object_stored;
    AddObject(stand, head, {kIdColumn});
    TableRecordBuilder table(401, "T", 0);
    // The head has to be changed before Build, which produces the bytes that are stored.
    table.head().max_trans = c.table_stored;
    table.Column(TableColumn(1, "a"));
    stand.AddData(kTables, table.Build());
    ASSERT_EQ(stand.Load(), kOk);
    EXPECT_EQ(stand.dictionary.FindObjectByID(400)->m_nMaxTrans, c.object_slots) << c.parameter;
    EXPECT_EQ(stand.dictionary.FindObjectByID(401)->m_nMaxTrans, c.table_slots) << c.parameter;
  }
}

// A column number must equal its 1-based position or be 0, which marks a hole. The hole keeps its
// place in the array, so C after it is still column 3, but its name is not entered in the map.
TEST(ObjectLoad, ColumnNumbersMustMatchTheirPosition) {
  LoadStand stand;
  AddObject(stand, ObjectHead(500, 1, "Holes", 0), {kIdColumn, ObjectColumn(0, "GONE"), ObjectColumn(3, "C")});
  ASSERT_EQ(stand.Load(), kOk);
  const ObjectInfo* holes = stand.dictionary.FindObjectByID(500);
  EXPECT_EQ(holes->m_pFieldInfo[1].m_nFieldNo, 0);
  EXPECT_EQ(holes->m_mapFieldName.Find("GONE"), 0);
  EXPECT_EQ(holes->m_mapFieldName.Find("C"), 3);

  LoadStand wrong;
  AddObject(wrong, ObjectHead(501, 1, "Before", 0), {kIdColumn});
  // Number 3 stands at position 2 here, which fails the whole load.
  AddObject(wrong, ObjectHead(502, 1, "Wrong", 0), {kIdColumn, ObjectColumn(3, "C")});
  CapturedCodes log;
  EXPECT_EQ(wrong.Load(), kObjectFieldNumberIncorrect);
  EXPECT_TRUE(log.Saw(131002004));
  // The load stops at the bad record without undoing earlier ones: 501 stays registered, 502 never
  // is.
  EXPECT_NE(wrong.dictionary.FindObjectByID(501), nullptr);
  EXPECT_EQ(wrong.dictionary.FindObjectByID(502), nullptr);
}

// An object of kind 2 gets a second descriptor of kind 3 under the same object id, with its own
// columns and name map. It exists even when the record lists no companion columns.
TEST(ObjectLoad, GraphNodeGetsItsRelationPartAndIsFoundInAnyCase) {
  LoadStand stand;
  AddObject(stand, ObjectHead(600, 2, "Person", 0), {kIdColumn, kNameColumn}, {ObjectColumn(1, "SINCE")});
  AddObject(stand, ObjectHead(601, 2, "Empty", 0), {kIdColumn}, {});
  ASSERT_EQ(stand.Load(), kOk);
  ObjectInfo* person = stand.dictionary.FindObject("PERSON", 0);
  ASSERT_NE(person, nullptr);
  EXPECT_EQ(stand.dictionary.FindObject("person", 0), person);
  ASSERT_NE(person->m_pCompanion, nullptr);
  EXPECT_EQ(person->m_pCompanion->m_nObjectType, 3);
  EXPECT_EQ(person->m_pCompanion->m_nObjectID, 600);
  EXPECT_EQ(person->m_pCompanion->m_nFieldNum, 1);
  EXPECT_EQ(person->m_pCompanion->m_mapFieldName.Find("SINCE"), 1);
  const ObjectInfo* empty = stand.dictionary.FindObjectByID(601);
  ASSERT_NE(empty->m_pCompanion, nullptr);
  EXPECT_EQ(empty->m_pCompanion->m_nFieldNum, 0);
  // With no columns there is still one zeroed entry, so reading entry 0 stays within the array.
  EXPECT_EQ(empty->m_pCompanion->m_nFieldArraySize, 1);
  EXPECT_EQ(empty->m_pCompanion->m_pFieldInfo[0].m_nFieldNo, 0);
}

TEST(ObjectLoad, ObjectOfAMissingDatabaseIsFoundByIdOnly) {
  LoadStand stand;
  // Database 40 is never added to the image, so there is no name map to enter the object in. The
  // id lookup does not depend on the database.
  AddObject(stand, ObjectHead(700, 1, "Lost", 40), {kIdColumn});
  ASSERT_EQ(stand.Load(), kOk);
  ASSERT_NE(stand.dictionary.FindObjectByID(700), nullptr);
  EXPECT_EQ(stand.dictionary.FindObject("Lost", 40), nullptr);
}

TEST(ObjectLoad, DamagedRecordsStopTheLoadNamedInTheLog) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer; each one changes the record
    // data that follows the piece head.
    void (*damage)(uint8_t* data);
    int32_t result;
    MessageCode logged;
  };
  const Case cases[] = {
      {"column count 255", [](uint8_t* d) { d[offsetof(ObjectRecordHead, column_count)] = 255; },
       kBlockDataStructSizeMismatch, 131002007},
      {"entries end early", [](uint8_t* d) { d[offsetof(ObjectRecordHead, column_count)] = 9; }, kFailed, 131002005},
  };
  for (const Case& c : cases) {
    LoadStand stand;
    Placed placed = AddObject(stand, ObjectHead(800, 1, "Bad", 0), {kIdColumn});
    // The stored record has one column entry. A count of 9 runs out of data after it, while 255 is
    // refused with a different result and log code.
    c.damage(placed.data());
    CapturedCodes log;
    EXPECT_EQ(stand.Load(), c.result) << c.what;
    EXPECT_TRUE(log.Saw(c.logged)) << c.what;
    EXPECT_EQ(stand.dictionary.FindObjectByID(800), nullptr) << c.what;
  }
}

TEST(ObjectLoad, ChainedRecordReadsEntriesPieceByPiece) {
  LoadStand stand;
  // The record as one piece first, then split: head and one entry stay,
  // the other two entries move to a second piece.
  Placed placed = AddObject(stand, ObjectHead(900, 1, "Split", 0), {kIdColumn, kNameColumn, ObjectColumn(3, "C")});
  uint8_t* block = placed.block;
  const int32_t first = LAYOUT_LOAD(placed.fixed(), VariableRecordSlot, first_piece);
  // The head takes 48 bytes and an entry 40, so bytes 88 to 168 of the data are the second and
  // third entries, 80 bytes in all.
  const std::vector<uint8_t> moved(placed.data() + 48 + 40, placed.data() + 48 + 120);
  // This object only supplies a second piece. Its own head and two entries take 128 bytes, enough
  // room for the 80 moved in.
  Placed other = AddObject(stand, ObjectHead(901, 1, "Carrier", 0), {kIdColumn, kNameColumn});
  const int32_t second = LAYOUT_LOAD(other.fixed(), VariableRecordSlot, first_piece);
  std::memcpy(other.data(), moved.data(), moved.size());
  // Clearing the slot makes the carrier a deleted record, so its piece is reached only through the
  // chain and object 901 is not loaded from it.
  LAYOUT_STORE(other.fixed(), VariableRecordSlot, first_piece, 0);
  LAYOUT_STORE(block + second, RecordPieceHead, data_length, 80);
  // Cuts the first piece to the head and one entry, 48 + 40 bytes. The old copies of the other two
  // entries lie beyond this length, so they can only be read from the second piece.
  LAYOUT_STORE(block + first, RecordPieceHead, data_length, 88);
  LAYOUT_STORE(block + first, RecordPieceHead, next_piece, second);
  // Pieces are linked by offsets within a block, so the chain holds only if both records landed in
  // the same one.
  ASSERT_EQ(other.block, block);
  CapturedCodes log;
  ASSERT_EQ(stand.Load(), kOk) << log.All();
  const ObjectInfo* split = stand.dictionary.FindObjectByID(900);
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->m_mapFieldName.Find("C"), 3);
  // NAME is the first entry of the second piece, so its length shows that reading resumed at the
  // right byte.
  EXPECT_EQ(split->m_pFieldInfo[1].m_nLength, 40);
}

// The later record wins under the id, and the name of the replaced object must go too, or a lookup
// of Earlier would still reach a descriptor that the id no longer leads to.
TEST(ObjectLoad, LaterRecordOfAnIdReplacesTheEarlierEverywhere) {
  LoadStand stand;
  AddObject(stand, ObjectHead(950, 1, "Earlier", 0), {kIdColumn});
  AddObject(stand, ObjectHead(950, 1, "Later", 0), {kIdColumn});
  ASSERT_EQ(stand.Load(), kOk);
  const ObjectInfo* later = stand.dictionary.FindObject("Later", 0);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(stand.dictionary.FindObjectByID(950), later);
  EXPECT_EQ(stand.dictionary.FindObject("Earlier", 0), nullptr);
}

// --- indexes

std::string IndexName(const IndexInfo& index) { return std::string(ReadTextField(index.m_sIndexName, 64)); }

TEST(IndexLoad, KeyPartsComeFromTheOwnersColumnsAndEndWithTheRowId) {
  LoadStand stand;
  std::vector<ObjectColumnEntry> columns;
  // Column c gets type c and length 10 + c, so a key part taken from the wrong column shows at
  // once: part 0 expects type 1 and length 11, part 7 type 8 and length 18.
  for (uint8_t c = 1; c <= 8; ++c) columns.push_back(ObjectColumn(c, "C" + std::to_string(c), c, 10 + c));
  AddObject(stand, ObjectHead(1000, 1, "Wide", 0), columns);
  AddIndex(stand, IndexRecordOf(1001, 1000, "ALL8", 0, {1, 2, 3, 4, 5, 6, 7, 8}));
  // No object 4242 exists. The index is logged and skipped, and 1003 after it still loads.
  AddIndex(stand, IndexRecordOf(1002, 4242, "ORPHAN", 0, {1}));
  AddIndex(stand, IndexRecordOf(1003, 1000, "AFTER", 0, {2}));
  CapturedCodes log;
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_TRUE(log.Saw(131004005));
  const IndexInfo* index = stand.dictionary.FindIndexByID(1001);
  ASSERT_NE(index, nullptr);
  // Eight stored parts and the row id, which is appended as a last part of type 2 with length 0.
  EXPECT_EQ(index->m_nKeyPartNum, 9);
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(index->m_nKeyType[j], j + 1);
    EXPECT_EQ(index->m_nKeyLength[j], 11 + j);
  }
  EXPECT_EQ(index->m_nKeyType[8], 2);
  EXPECT_EQ(index->m_nKeyLength[8], 0);
  EXPECT_EQ(index->m_pObject, stand.dictionary.FindObjectByID(1000));
  EXPECT_EQ(index->m_nObjectType, 1);
  ASSERT_NE(index->m_pRecycleBlocks, nullptr);
  EXPECT_EQ(index->m_pRecycleBlocks->BucketCount(), 512u);
  // The index was stored as ALL8, so the name map ignores letter case.
  EXPECT_EQ(stand.dictionary.GetDatabase(0)->m_mapIndexes.Find("all8"), index);
  EXPECT_EQ(stand.dictionary.FindIndexByID(1002), nullptr);
  EXPECT_NE(stand.dictionary.FindIndexByID(1003), nullptr);
}

TEST(IndexLoad, TableColumnsGiveLengthsCappedAndBinaryCollations) {
  LoadStand stand;
  TableRecordBuilder table(1100, "Docs", 0);
  // The length of 70000 lies above the cap and must come out as 32768, while the 200 of title
  // passes unchanged.
  TableColumnEntry body = TableColumn(1, "body", 15, 70000);
  body.collation = 83;
  table.Column(body);
  table.Column(TableColumn(2, "title", 15, 200));
  stand.AddData(kTables, table.Build());
  AddIndex(stand, IndexRecordOf(1101, 1100, "BODY_TITLE", 0, {1, 2}));
  ASSERT_EQ(stand.Load(), kOk);
  const IndexInfo* index = stand.dictionary.FindIndexByID(1101);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->m_nKeyLength[0], 32768);
  EXPECT_EQ(index->m_bKeyBinary[0], 1);
  EXPECT_EQ(index->m_nKeyLength[1], 200);
  EXPECT_EQ(index->m_bKeyBinary[1], 0);
  EXPECT_EQ(index->m_nObjectType, 7);
}

// Keys of latin1_bin, ascii_bin and binary-set columns in records written
// before records said their order were built without letter case: they
// are read so, to be found again; records that say so order them by
// bytes. The other binary collations ordered their keys by bytes always.
TEST(IndexLoad, ARecordsKeyOrderDecidesWhichBinaryCollationsKeyByBytes) {
  // The expected value has three levels: 0 for folded keys, 1 for plain byte order, 2 for byte
  // order with padding. The same column can yield all three, as collation 47 does, depending on
  // the order its index record states.
  struct Case {
    uint8_t collation;
    uint8_t charset;
    uint8_t key_order;
    uint8_t binary;
  } const cases[] = {
      // latin1_bin, ascii_bin: folded, then by bytes, then padded
      {47, 8, kKeysInFoldedOrder, 0},  {47, 8, kKeysInByteOrder, 1},  {47, 8, kKeysInColumnOrder, 2},
      {65, 11, kKeysInFoldedOrder, 0}, {65, 11, kKeysInByteOrder, 1}, {65, 11, kKeysInColumnOrder, 2},
      // CHARACTER SET binary: a binary string keeps every byte
      {0, 63, kKeysInFoldedOrder, 0},  {0, 63, kKeysInByteOrder, 1},  {0, 63, kKeysInColumnOrder, 1},
      // utf8mb4_bin, gbk_bin, utf8_bin: by bytes, then padded
      {46, 45, kKeysInFoldedOrder, 1}, {46, 45, kKeysInByteOrder, 1}, {46, 45, kKeysInColumnOrder, 2},
      {87, 28, kKeysInFoldedOrder, 1}, {83, 33, kKeysInColumnOrder, 2},
      // case-insensitive
      {8, 8, kKeysInColumnOrder, 0},   {45, 45, kKeysInColumnOrder, 0}, {11, 11, kKeysInByteOrder, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "collation " << int{c.collation} << ", order " << int{c.key_order});
    LoadStand stand;
    TableRecordBuilder table(1200, "Names", 0);
    TableColumnEntry name = TableColumn(1, "name", 15, 20);
    name.collation = c.collation;
    name.charset = c.charset;
    table.Column(name);
    stand.AddData(kTables, table.Build());
    IndexRecord record = IndexRecordOf(1201, 1200, "BY_NAME", 0, {1});
    record.key_order = c.key_order;
    AddIndex(stand, record);
    ASSERT_EQ(stand.Load(), kOk);
    const IndexInfo* index = stand.dictionary.FindIndexByID(1201);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->m_bKeyBinary[0], c.binary);
  }
}

// A full extension: head, long name, separators "a" and "bc", key path
// ($.tag, array index 3).
std::vector<uint8_t> FullExtension(bool with_path) {
  ByteBuilder out;
  IndexExtensionHead head{};
  // Offsets in the head count from the start of the extension. The name begins at 20, right after
  // the head, and fills 64 bytes, which puts the separators at 84.
  head.long_name = 20;
  head.separators = 84;
  head.key_lengths[1] = 77;
  out.AppendValue(head);
  char name[64] = {};
  std::memcpy(name, "A_RATHER_LONG_INDEX_NAME_THAT_DOES_NOT_FIT_32_BYTES", 51);
  out.Append(name, sizeof name);
  // The first byte is the length of the whole area including itself: 6 covers that byte, a with
  // its zero, and bc with its zero.
  const uint8_t separators[] = {6, 'a', 0, 'b', 'c', 0};
  out.Append(separators, sizeof separators);
  if (with_path) {
    const int32_t list = out.AppendValue(KeyPathListHead{1, {}});
    out.AppendValue(KeyPathStepEntry{3, 1, 3, 12});
    out.Append("tag", 3);
    head.key_path = static_cast<int16_t>(list);
    // The place of the path list is known only after it has been appended, so the head is written
    // a second time over the first.
    out.Put(0, head);
  }
  return out.bytes;
}

TEST(IndexLoad, ExtensionGivesLongNameSeparatorsLengthsAndKeyPath) {
  LoadStand stand;
  AddObject(stand, ObjectHead(1200, 1, "Json", 0), {kIdColumn, kNameColumn});
  // Key part 254 is not a column number but stands for the key path, so it needs an extension that
  // has one.
  IndexRecord with_path = IndexRecordOf(1201, 1200, "SHORT", 0, {254, 2}, 0, 14);
  with_path.extension_layout = kIndexFullExtension;
  AddIndex(stand, with_path, FullExtension(true));
  IndexRecord without_path = IndexRecordOf(1202, 1200, "NOPATH", 0, {254}, 0, 14);
  without_path.extension_layout = kIndexFullExtension;
  AddIndex(stand, without_path, FullExtension(false));
  ASSERT_EQ(stand.Load(), kOk);
  const IndexInfo* index = stand.dictionary.FindIndexByID(1201);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(IndexName(*index), "A_RATHER_LONG_INDEX_NAME_THAT_DOES_NOT_FIT_32_BYTES");
  EXPECT_EQ(index->m_nKeyType[0], 6);
  EXPECT_EQ(index->m_nKeyLength[0], 0);
  // The length stored in the extension takes precedence over that of the column: NAME is 40 long,
  // the key part 77.
  EXPECT_EQ(index->m_nKeyLength[1], 77);
  ASSERT_EQ(index->m_nSeparatorNum, 2);
  EXPECT_STREQ(index->m_pSeparators[0], "a");
  EXPECT_STREQ(index->m_pSeparators[1], "bc");
  ASSERT_NE(index->m_pKeyPath, nullptr);
  ASSERT_EQ(index->m_pKeyPath->m_nStepCount, 1);
  EXPECT_STREQ(index->m_pKeyPath->m_pSteps[0], "tag");
  EXPECT_EQ(index->m_pKeyPath->m_pStepInfo[0].m_nArrayIndex, 3);
  EXPECT_EQ(index->m_pKeyPath->m_pStepInfo[0].m_nFlag, 1);
  // A part 254 with no path to go with it leaves the index out, although the load itself succeeds.
  EXPECT_EQ(stand.dictionary.FindIndexByID(1202), nullptr);
}

// A stored name may fill its 64 bytes without a terminator; the descriptor
// keeps it whole and terminated, so every reader of the name (the name map,
// messages, views) stops at its end and not in the fields after it.
TEST(IndexLoad, ANameFillingItsStoredSixtyFourBytesLoadsWholeAndTerminated) {
  const std::string full(64, 'N');
  for (const uint8_t layout : {kIndexLongNameOnly, kIndexFullExtension}) {
    SCOPED_TRACE(int{layout});
    LoadStand stand;
    AddObject(stand, ObjectHead(1200, 1, "Named", 0), {kIdColumn});
    // The record's own name field takes the first 32 characters; the full name comes from the
    // extension.
    IndexRecord record = IndexRecordOf(1201, 1200, full.substr(0, 32), 0, {1});
    record.extension_layout = layout;
    // Non-zero bytes right after the name in the descriptor.
    record.attribute = 0x41414141;
    ByteBuilder extension;
    // The full layout finds the name through its head, the other layout has the name at the very
    // start of the extension.
    if (layout == kIndexFullExtension) {
      IndexExtensionHead head{};
      head.long_name = static_cast<uint8_t>(sizeof head);
      extension.AppendValue(head);
    }
    extension.Append(full.data(), full.size());
    AddIndex(stand, record, extension.bytes);
    ASSERT_EQ(stand.Load(), kOk);
    const IndexInfo* index = stand.dictionary.FindIndexByID(1201);
    ASSERT_NE(index, nullptr);
    // Read as a plain C string on purpose: IndexName stops after 64 bytes by itself and would not
    // notice a missing terminator.
    EXPECT_EQ(std::string(index->m_sIndexName), full);
  }
}

// Index types 11 and 12 give key types 1 and 2, 13 and 15 both give 3, and the remaining cases, 14
// and 2, give 6.
TEST(IndexLoad, JsonKeyTypeFollowsTheIndexType) {
  const struct {
    uint8_t index_type;
    uint8_t key_type;
  } cases[] = {{11, 1}, {12, 2}, {13, 3}, {15, 3}, {14, 6}, {2, 6}};
  LoadStand stand;
  AddObject(stand, ObjectHead(1300, 1, "J", 0), {kIdColumn});
  int32_t id = 1301;
  for (const auto& c : cases) {
    const int32_t index_id = id++;
    IndexRecord record = IndexRecordOf(index_id, 1300, "J" + std::to_string(index_id), 0, {254}, 0, c.index_type);
    record.extension_layout = kIndexFullExtension;
    // The path has to be present, since part 254 without one would keep the index from loading and
    // the lookup below would return null.
    AddIndex(stand, record, FullExtension(true));
  }
  ASSERT_EQ(stand.Load(), kOk);
  id = 1301;
  for (const auto& c : cases) EXPECT_EQ(stand.dictionary.FindIndexByID(id++)->m_nKeyType[0], c.key_type);
}

TEST(IndexLoad, IndexOfTheRelationPartNeedsOne) {
  LoadStand stand;
  // Column 1 differs between the two parts: ID in the object itself, W with type 3 and length 8 in
  // the relation part. The key type and length below thus show which part was used.
  AddObject(stand, ObjectHead(1400, 2, "G", 0), {kIdColumn}, {ObjectColumn(1, "W", 3, 8)});
  AddObject(stand, ObjectHead(1401, 1, "Plain", 0), {kIdColumn});
  IndexRecord on_relation = IndexRecordOf(1402, 1400, "ON_REL", 0, {1});
  on_relation.owner_kind = kIndexOnCompanion;
  AddIndex(stand, on_relation);
  IndexRecord no_relation = IndexRecordOf(1403, 1401, "NO_REL", 0, {1});
  no_relation.owner_kind = kIndexOnCompanion;
  // Object 1401 has no relation part, so this index is treated like one whose owner is missing:
  // logged with the same code and skipped.
  AddIndex(stand, no_relation);
  CapturedCodes log;
  ASSERT_EQ(stand.Load(), kOk);
  const IndexInfo* index = stand.dictionary.FindIndexByID(1402);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->m_pObject, stand.dictionary.FindObjectByID(1400)->m_pCompanion);
  EXPECT_EQ(index->m_nObjectType, 3);
  EXPECT_EQ(index->m_nKeyType[0], 3);
  EXPECT_EQ(index->m_nKeyLength[0], 8);
  EXPECT_EQ(stand.dictionary.FindIndexByID(1403), nullptr);
  EXPECT_TRUE(log.Saw(131004005));
}

// Plain indexes (0) come first, then unique (2), then primary (1), so the order is not that of the
// stored number. Within the plain ones the lower index type leads, P2 before P9.
TEST(IndexLoad, ListEndsSortedPlainUniquePrimary) {
  LoadStand stand;
  AddObject(stand, ObjectHead(1500, 1, "Sorted", 0), {kIdColumn});
  AddIndex(stand, IndexRecordOf(1501, 1500, "PK", 0, {1}, 1, 2));
  AddIndex(stand, IndexRecordOf(1502, 1500, "UQ3", 0, {1}, 2, 3));
  AddIndex(stand, IndexRecordOf(1503, 1500, "P9", 0, {1}, 0, 9));
  AddIndex(stand, IndexRecordOf(1504, 1500, "P2", 0, {1}, 0, 2));
  ASSERT_EQ(stand.Load(), kOk);
  std::vector<std::string> order;
  for (const IndexInfo* index = stand.dictionary.FindObjectByID(1500)->m_pIndexList; index != nullptr;
       index = index->m_pNext) {
    order.push_back(IndexName(*index));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"P2", "P9", "UQ3", "PK"}));
}

// A block is 0x40000 bytes long. An offset 10 bytes before its end leaves too little for a 64-byte
// name, and 4 or 2 bytes are too few for the heads read there. A key column of 7 on an owner with
// one column is refused in the same way. Unlike a missing owner, these end the load.
TEST(IndexLoad, OffsetsOutsideTheBlockStopTheLoad) {
  const struct {
    const char* what;
    uint8_t layout;
    int32_t extension;
    uint8_t key;
  } cases[] = {{"long name past the end", kIndexLongNameOnly, 0x40000 - 10, 1},
               {"extension head past the end", kIndexFullExtension, 0x40000 - 4, 1},
               {"negative extension", kIndexFullExtension, -8, 1},
               {"key path past the end", 0, 0x40000 - 2, 254},
               {"key column beyond the owner", 0, 0, 7}};
  for (const auto& c : cases) {
    LoadStand stand;
    AddObject(stand, ObjectHead(1600, 1, "O", 0), {kIdColumn});
    IndexRecord record = IndexRecordOf(1601, 1600, "BAD", 0, {c.key});
    record.extension_layout = c.layout;
    record.extension = c.extension;
    // No extension bytes are passed, so the offset set above reaches the block unchanged.
    AddIndex(stand, record);
    CapturedCodes log;
    EXPECT_EQ(stand.Load(), kBlockDataStructSizeMismatch) << c.what;
    EXPECT_TRUE(log.Saw(131004006)) << c.what;
  }
}

}  // namespace
}  // namespace trelun::testing
