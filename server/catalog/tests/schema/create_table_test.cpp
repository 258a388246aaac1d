// CREATE TABLE through both phases: what the start-up load makes of the
// records equals what AddTable registered; refusals and failures leave the
// system file as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/catalog_base/table_field_info.h"
#include "formats/system_file.h"
#include "server/catalog/dictionary/check_constraint_info.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/load/index_record.h"
#include "server/catalog/load/table_record.h"
#include "server/catalog/schema/column_codec.h"
#include "server/catalog/tests/schema/schema_stand.h"
#include "server/catalog/tests/support/table_description.h"

namespace trelun::testing {
namespace {

constexpr uint8_t kLong = 3, kLongLong = 8, kDecimal = 246, kVarchar = 15, kString = 254, kDate = 10,
                  kDatetime = 12, kBlob = 252, kEnum = 247;

// The table of the round trip: every column and key form the issue names.
void DescribeFullTable(DefinitionBuilder& d) {
  ColumnDefinition& id = d.Column("id", kLong, 10);
  id.is_unsigned = 1;
  id.auto_increment = 1;
  id.nullable = 0;
  id.primary_key = 1;
  d.Column("big", kLongLong, 20);
  d.Column("price", kDecimal, 10).scale = 2;
  ColumnDefinition& v = d.Column("v", kVarchar, 40);
  v.has_default = 1;
  v.default_value = d.Default("'x'");
  d.Column("c", kString, 8);
  d.Column("day", kDate);
  ColumnDefinition& at = d.Column("at", kDatetime);
  at.has_default = 1;
  at.default_value = d.Default("CURRENT_TIMESTAMP", 6, "CURRENT_TIMESTAMP");
  d.Column("body", kBlob, 65535);
  ColumnDefinition& e = d.Column("e", kEnum, 2);
  e.values = d.Members({"a", "", "bc"});
  std::strcpy(e.comment, "ab");
  d.Key(kKeyPrimary, {1});
  d.Key(kKeyUnique, {2});
  d.Key(kKeyPlain, {4}).prefixes[0] = 3;
  d.Key(kKeyPlain, {2, 9}, "k123456789012345678901234567890123456789");  // 40 characters
  d.Check("positive", 100);
  d.Finish();
}

TEST(CreateTableTest, LoadAfterCreateGivesTheRegisteredDescriptors) {
  SchemaStand stand;
  DefinitionBuilder d("orders");
  DescribeFullTable(d);
  ASSERT_EQ(stand.Create(d), kOk);
  const ObjectInfo* created = stand.dictionary.FindObject("orders", 0);
  ASSERT_NE(created, nullptr);
  const std::string before = DescribeTable(*created);
  EXPECT_NE(before.find("key k123456789012345678901234567890123456789"), std::string::npos) << before;
  EXPECT_NE(before.find("<a> <> <bc>"), std::string::npos) << before;
  EXPECT_EQ(stand.save.saves, 1);
  const int32_t id = created->m_nObjectID;
  ASSERT_EQ(stand.Load(), kOk);
  const ObjectInfo* loaded = stand.dictionary.FindObjectByID(id);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(DescribeTable(*loaded), before);
  EXPECT_TRUE(stand.files.objects.count({3, id}));
}

TEST(CreateTableTest, RecordBytes) {
  SchemaStand stand;
  DefinitionBuilder d("orders");
  DescribeFullTable(d);
  ASSERT_EQ(stand.Create(d), kOk);
  const ObjectInfo* t = stand.dictionary.FindObject("orders", 0);
  ASSERT_NE(t, nullptr);
  // The key with the long name: the record's 32 bytes, form 2, the whole
  // name in the extension.
  const IndexInfo* long_key = nullptr;
  for (const IndexInfo* k = t->m_pIndexList; k != nullptr; k = k->m_pNext) {
    if (k->m_sIndexName[0] == 'k') long_key = k;
  }
  ASSERT_NE(long_key, nullptr);
  int32_t offset = 0;
  uint8_t* block = nullptr;
  ASSERT_EQ(stand.blocks.ConvertDataID2Offset(long_key->m_nDataID, &offset, &block), kOk);
  IndexRecord record;
  std::memcpy(&record, block + offset, sizeof record);
  EXPECT_EQ(record.extension_layout, 2);
  EXPECT_EQ(std::string(record.name, 32), std::string("k123456789012345678901234567890123456789", 32));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block + record.extension + 20)),
            "k123456789012345678901234567890123456789");
}

// Column extras, byte by byte.
TEST(ColumnCodecTest, ExtraBytes) {
  DefinitionBuilder d("t");
  ColumnDefinition e = d.Column("e", kEnum, 2);
  e.values = d.Members({"a", "", "bc"});
  std::vector<uint8_t> body(512, 0);
  TableColumnEntry entry = MakeColumnEntry(e);
  int32_t size = 0;
  ASSERT_EQ(EncodeColumnExtra(d.arena, e, body.data(), 100, &entry, &size), kOk);
  const std::vector<uint8_t> members = {3, 0, 0, 0, 1, 0, 0, 0, 28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        2, 0, 0, 0, 29, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(size, 40 + 31);
  EXPECT_EQ(std::vector<uint8_t>(body.begin() + 140, body.begin() + 171), members);
  EXPECT_EQ(entry.extension, 100);

  ColumnDefinition c = d.Column("c", kVarchar, 10);
  std::strcpy(c.comment, "ab");
  ASSERT_EQ(EncodeColumnExtra(d.arena, c, body.data(), 0, &entry, &size), kOk);
  EXPECT_EQ(size, 44);
  EXPECT_EQ(std::vector<uint8_t>(body.begin() + 40, body.begin() + 44), (std::vector<uint8_t>{3, 'a', 'b', 0}));

  // DEFAULT texts (NUL counted) of 250 and 251 bytes: 251 and 256 bytes.
  for (auto [length, stored] : {std::pair{250, 251}, std::pair{251, 256}}) {
    ColumnDefinition v = d.Column("v", kVarchar, 300);
    v.has_default = 1;
    v.default_value = d.Default(std::string(static_cast<size_t>(length - 1), 'x'), 0);
    ASSERT_EQ(EncodeColumnExtra(d.arena, v, nullptr, 0, nullptr, &size), kOk);
    EXPECT_EQ(size, 40 + stored + 1) << length;  // and the empty compiled item
  }
  // Nothing to keep: no extra at all.
  ColumnDefinition plain = d.Column("p", kLong);
  ASSERT_EQ(EncodeColumnExtra(d.arena, plain, nullptr, 0, nullptr, &size), kOk);
  EXPECT_EQ(size, 0);
  // DEFAULT NULL alone keeps nothing either: written at the body's end, it
  // touches no byte (the body was sized by the counting pass, which found 0).
  ColumnDefinition null_default = d.Column("n", kLong);
  null_default.has_default = 1;
  null_default.default_value = d.Append(DefaultValueRecord{});
  ASSERT_EQ(EncodeColumnExtra(d.arena, null_default, nullptr, 0, nullptr, &size), kOk);
  EXPECT_EQ(size, 0);
  std::vector<uint8_t> full(64, 0xAB);
  TableColumnEntry kept = MakeColumnEntry(null_default);
  ASSERT_EQ(EncodeColumnExtra(d.arena, null_default, full.data(), 24, &kept, &size), kOk);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(full, std::vector<uint8_t>(64, 0xAB));
  EXPECT_EQ(kept.extension, MakeColumnEntry(null_default).extension);
}

TEST(CreateTableTest, KeyPartsAndNames) {
  SchemaStand stand;
  DefinitionBuilder d("k");
  d.Column("a", kLong);
  d.Column("b", kVarchar, 40000);
  d.Column("c", kLongLong);
  d.Key(kKeyPlain, {1}, "a");
  d.Key(kKeyPlain, {1});
  d.Key(kKeyPlain, {1}, "a_2");
  d.Key(kKeyPlain, {1});
  d.Key(kKeyPlain, {2}).prefixes[0] = 10;
  d.Key(kKeyPlain, {2});
  d.Key(kKeyPlain, {3, 1}, "", 16);
  d.Finish();
  ASSERT_EQ(stand.Create(d), kOk);
  EXPECT_EQ(stand.files.last_types, (std::vector<uint8_t>{2, 1, 2}));
  const ObjectInfo* t = stand.dictionary.FindObject("k", 0);
  ASSERT_NE(t, nullptr);
  std::set<std::string> names;
  for (const IndexInfo* k = t->m_pIndexList; k != nullptr; k = k->m_pNext) {
    names.insert(k->m_sIndexName);
    if (k->m_nKeyFields[0] == 2) {
      EXPECT_EQ(k->m_nKeyLength[0], std::string(k->m_sIndexName) == "b" ? 10 : 32768) << k->m_sIndexName;
    }
    if (k->m_nKeyFields[0] == 3) {
      EXPECT_EQ(k->m_nIndexType, 28);
      EXPECT_EQ(k->m_nKeyPartNum, 3);
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"a", "a_2", "a_3", "a_4", "b", "b_2", "c"}));
}

// Where a table's keys go follows the kind of its data file: a cached
// table's keys to the cached index file, a hash key among them as the
// B-tree key of its column; a memory table's B-tree keys to a memory B-tree
// file and its hash keys to a memory hash file. Slots: 3 table file, 5
// cached index file, 7 memory data file, 8 memory B-tree file, 9 memory
// hash file.
TEST(CreateTableTest, KeysGoToTheFilesOfTheTablesKind) {
  struct Case {
    const char* what;
    const char* data_file;
    const char* tree_file;
    bool with_memory_tree;
    int32_t code;
    uint8_t table_slot, btree_slot, hash_slot, hash_type;
  };
  const Case cases[] = {
      {"cached table", nullptr, nullptr, true, kOk, 3, 5, 5, 11},
      {"memory table", "f7", nullptr, true, kOk, 7, 8, 9, 1},
      {"memory table naming its B-tree file", "f7", "f8", true, kOk, 7, 8, 9, 1},
      {"memory table without a memory B-tree file", "f7", nullptr, false, kTableBtreeFileNotFound, 0, 0, 0, 0},
      {"memory table with a cached index file", "f7", "f5", true, kTableFileTypeIncorrect, 0, 0, 0, 0},
      {"cached table with a memory B-tree file", nullptr, "f8", true, kTableFileTypeIncorrect, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SchemaStand stand;
    stand.files.types[7] = 2;
    if (c.with_memory_tree) stand.files.types[8] = 3;
    stand.files.types[9] = 4;
    DefinitionBuilder d("m");
    d.Column("a", kLong);
    d.Column("b", kLong);
    d.Key(kKeyPlain, {1}, "btree", 11);
    d.Key(kKeyPlain, {2}, "hash", 1);
    d.Finish();
    AddTableCall call = stand.Call(d);
    call.data_file = c.data_file;
    call.tree_file = c.tree_file;
    ASSERT_EQ(stand.Create(call), c.code) << c.what;
    if (c.code != kOk) {
      EXPECT_TRUE(stand.files.objects.empty()) << c.what;
      EXPECT_TRUE(stand.files.indexes.empty()) << c.what;
      continue;
    }
    const ObjectInfo* t = stand.dictionary.FindObject("m", 0);
    ASSERT_NE(t, nullptr) << c.what;
    EXPECT_EQ(t->m_nFileNo, c.table_slot) << c.what;
    for (const IndexInfo* k = t->m_pIndexList; k != nullptr; k = k->m_pNext) {
      const bool hash = std::string(k->m_sIndexName) == "hash";
      EXPECT_EQ(k->m_nFileNo, hash ? c.hash_slot : c.btree_slot) << c.what << " " << k->m_sIndexName;
      EXPECT_EQ(k->m_nIndexType, hash ? c.hash_type : 11) << c.what << " " << k->m_sIndexName;
    }
  }
}

// The file without its flags: a statement's failure may mark blocks for the
// next save, and raises no other byte.
std::vector<uint8_t> WithoutFlags(std::vector<uint8_t> bytes) {
  std::fill(bytes.begin(), bytes.begin() + kSystemFirstBlockOffset, 0);
  for (size_t at = kSystemFirstBlockOffset; at < bytes.size(); at += kSystemBlockSize) {
    bytes[at + offsetof(SystemBlockHead, dirty)] = 0;
  }
  return bytes;
}

struct Refusal {
  const char* what;
  int32_t code;
  void (*shape)(DefinitionBuilder&, AddTableCall&, SchemaStand&);
};

TEST(CreateTableTest, RefusalsWriteNothing) {
  const Refusal refusals[] = {
      {"existing name", kTableNameExists, [](DefinitionBuilder& d, AddTableCall&, SchemaStand&) {
         CreateTableRecord t = d.Table();
         std::strcpy(t.name, "first");
         d.SetTable(t);
       }},
      {"no table file", kTableDataFileNotFound,
       [](DefinitionBuilder&, AddTableCall&, SchemaStand& s) { s.files.types[3] = 0; }},
      {"data name of a key-value file", kTableFileTypeIncorrect,
       [](DefinitionBuilder&, AddTableCall& c, SchemaStand& s) {
         s.files.types[9] = 4;
         c.data_file = "f9";
       }},
      {"B-tree key without index file", kTableBtreeFileNotFound,
       [](DefinitionBuilder&, AddTableCall&, SchemaStand& s) { s.files.types[5] = 0; }},
      {"key type 29", kIndexTypeNotSupported,
       [](DefinitionBuilder& d, AddTableCall&, SchemaStand&) { d.keys[0].key_type = 29; }},
      {"column numbers 1, 2, 4", kFieldOrderIncorrectWithIndex,
       [](DefinitionBuilder& d, AddTableCall&, SchemaStand&) { d.columns[2].number = 4; }},
      {"two keys named alike", kIndexNameExists,
       [](DefinitionBuilder& d, AddTableCall&, SchemaStand&) {
         std::strcpy(d.keys[0].name, "x");
         std::strcpy(d.keys[1].name, "X");
       }},
      {"a foreign key to no table", kForeignKeyInvalid,
       [](DefinitionBuilder& d, AddTableCall&, SchemaStand&) {
         if (d.foreign.empty()) d.ForeignKey({"k", {1}, "none", {"a"}});
       }},
      {"a foreign key to a column without a key", kForeignKeyInvalid,
       [](DefinitionBuilder& d, AddTableCall&, SchemaStand&) {
         if (d.foreign.empty()) d.ForeignKey({"k", {1}, "first", {"a"}});
       }},
  };
  for (const Refusal& refusal : refusals) {
    SchemaStand stand;
    DefinitionBuilder first("first");
    first.Column("a", kLong);
    first.Finish();
    ASSERT_EQ(stand.Create(first), kOk);
    DefinitionBuilder d("second");
    d.Column("a", kLong);
    d.Column("b", kLong);
    d.Column("c", kLong);
    d.Key(kKeyPlain, {1});
    d.Key(kKeyPlain, {2});
    AddTableCall call = stand.Call(d);
    // Shaped before the records are linked, except the table's own fields.
    refusal.shape(d, call, stand);
    d.Finish();
    refusal.shape(d, call, stand);
    const std::vector<uint8_t> before = stand.bytes;
    EXPECT_EQ(ProcessAddTable(stand.services, call), refusal.code) << refusal.what;
    EXPECT_EQ(AddTable(stand.services, call), refusal.code) << refusal.what;
    EXPECT_EQ(stand.bytes, before) << refusal.what;
  }
}

TEST(CreateTableTest, IfNotExistsWritesNothing) {
  SchemaStand stand;
  DefinitionBuilder first("t");
  first.Column("a", kLong);
  first.Finish();
  ASSERT_EQ(stand.Create(first), kOk);
  DefinitionBuilder again("t");
  again.Column("a", kLong);
  CreateTableRecord t = again.Table();
  t.if_not_exists = 1;
  again.SetTable(t);
  again.Finish();
  const std::vector<uint8_t> before = stand.bytes;
  EXPECT_EQ(stand.Create(again), kOk);
  EXPECT_EQ(stand.bytes, before);
}

TEST(CreateTableTest, FailureAfterTheFirstWriteLeavesNothing) {
  for (AddTableFault fault : {AddTableFault::kKeyStorage, AddTableFault::kCreateObject, AddTableFault::kDescriptor,
                              AddTableFault::kSave}) {
    SchemaStand stand;
    DefinitionBuilder first("first");
    first.Column("a", kLong);
    first.Key(kKeyPrimary, {1});
    first.Check("c", 10);
    first.Finish();
    ASSERT_EQ(stand.Create(first), kOk);
    DefinitionBuilder d("second");
    DescribeFullTable(d);
    const AddTableCall call = stand.Call(d);
    ASSERT_EQ(ProcessAddTable(stand.services, call), kOk);
    const std::vector<uint8_t> before = stand.bytes;
    const auto objects = stand.files.objects;
    const auto indexes = stand.files.indexes;
    InjectAddTableFault(fault);
    EXPECT_NE(AddTable(stand.services, call), kOk);
    InjectAddTableFault(AddTableFault::kNone);
    EXPECT_EQ(WithoutFlags(stand.bytes), WithoutFlags(before)) << static_cast<int>(fault);
    EXPECT_EQ(LAYOUT_LOAD(stand.image().header(), SystemFileHeader, next_object_id),
              LAYOUT_LOAD(before.data(), SystemFileHeader, next_object_id));
    EXPECT_EQ(stand.files.objects, objects);
    EXPECT_EQ(stand.files.indexes, indexes);
    EXPECT_EQ(stand.dictionary.FindObject("second", 0), nullptr);
    ASSERT_EQ(stand.Load(), kOk);
    EXPECT_EQ(stand.dictionary.FindObject("second", 0), nullptr);
    EXPECT_NE(stand.dictionary.FindObject("first", 0), nullptr);
  }
}

TEST(CreateTableTest, IdsSlotsAndTransactionSlots) {
  SchemaStand stand;
  stand.files.types[7] = 10;
  struct Case {
    int32_t given;
    uint8_t initrans;
    uint16_t system_default;
    int32_t counter_after;
    uint16_t slots;
  } cases[] = {{500, 0, 1, 501, 2}, {50, 200, 8, 501, 120}};
  int n = 0;
  for (const Case& c : cases) {
    DefinitionBuilder d(("t" + std::to_string(n++)).c_str());
    d.Column("a", kLong);
    CreateTableRecord t = d.Table();
    std::memcpy(t.reserved0 + 8, &c.given, 4);
    t.initrans = c.initrans;
    d.SetTable(t);
    d.Finish();
    stand.services.default_max_trans = c.system_default;
    ASSERT_EQ(AddTable(stand.services, stand.Call(d)), kOk);
    EXPECT_EQ(stand.NextId(), c.counter_after);
    const ObjectInfo* made = stand.dictionary.FindObjectByID(c.given);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_nMaxTrans, c.slots);
    EXPECT_EQ(made->m_nFileNo, 3);  // the first TABLEFILE, not the one at 7
  }
  // The record holds the count: a load, whatever its system default, gives
  // the tables what their creation gave them.
  ASSERT_EQ(stand.Load(), kOk);
  for (const Case& c : cases) {
    const ObjectInfo* loaded = stand.dictionary.FindObjectByID(c.given);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_nMaxTrans, c.slots) << c.given;
  }
}

TEST(CreateTableTest, AStatementWaitsForTheDictionaryLockOnlyUpToItsBound) {
  SchemaStand stand;
  DefinitionBuilder d("waiting");
  d.Column("a", kLong);
  d.Finish();
  const std::vector<uint8_t> before = stand.bytes;
  // Another statement holds the lock for the whole attempt.
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread other([&] {
    EnterLockPair(stand.dictionary_lock);
    held = true;
    while (!release) std::this_thread::yield();
    LeaveLockPair(stand.dictionary_lock);
  });
  while (!held) std::this_thread::yield();
  stand.services.dictionary_lock_wait_ms = 0;
  const AddTableCall call = stand.Call(d);
  EXPECT_EQ(ProcessAddTable(stand.services, call), kLockWaitTimeout);
  EXPECT_EQ(AddTable(stand.services, call), kLockWaitTimeout);
  EXPECT_EQ(stand.bytes, before);
  release = true;
  other.join();
  stand.services.dictionary_lock_wait_ms = kDictionaryLockWaitMs;
  EXPECT_EQ(stand.Create(d), kOk);
  EXPECT_NE(stand.dictionary.FindObject("waiting", 0), nullptr);
}

TEST(CreateTableTest, CheckPieceSize) {
  SchemaStand stand;
  DefinitionBuilder d("c");
  d.Column("a", kLong);
  d.Check("c1", 100);
  d.Finish();
  ASSERT_EQ(stand.Create(d), kOk);
  const ObjectInfo* t = stand.dictionary.FindObject("c", 0);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->m_pChecks, nullptr);
  const auto* piece = reinterpret_cast<const RecordPieceHead*>(t->m_pChecks->m_pCondition - sizeof(RecordPieceHead));
  EXPECT_EQ(piece->allocated, 128);
  EXPECT_EQ(piece->data_length, 100);
}

}  // namespace
}  // namespace trelun::testing
