// DROP TABLE and TRUNCATE: what a drop removes, what a failed drop leaves,
// the locks released on every path, and what TRUNCATE keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/layout_field.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/catalog_file_hooks.h"
#include "server/catalog/load/check_record.h"
#include "server/catalog/schema/drop_alter_work_tables.h"
#include "server/catalog/schema/drop_table.h"
#include "server/catalog/tests/schema/schema_stand.h"

namespace trelun::testing {
namespace {

// Counts the object locks taken and released; can be made to refuse.
class CountingLock final : public SchemaObjectLock {
 public:
  int32_t LockObject(ObjectInfo&) override {
    if (refuse != kOk) return refuse;
    ++held;
    return kOk;
  }
  void UnlockObject(ObjectInfo&) override { --held; }
  int32_t held = 0;
  int32_t refuse = kOk;
};

class EmptyIndexStore final : public AutoIncrementStore {
 public:
  int32_t GetMaxKey(const IndexInfo&, ValueCell*) override { return kBtreeRootNodeInvalid; }
  void SetFileModified(ObjectInfo&) override { ++marked; }
  int32_t marked = 0;
};

class DropStand : public SchemaStand {
 public:
  DropStand() { services.auto_increment = &store; }
  SchemaCall Call() {
    SchemaCall call;
    call.stamp = ++stamp;
    call.object_lock = &lock;
    call.error_argument = error;
    call.error_argument_size = sizeof error;
    call.note_code = &note;
    return call;
  }
  // A table with an auto-increment key, a second key and a CHECK.
  int32_t Table(const char* name) {
    DefinitionBuilder d(name);
    ColumnDefinition& id = d.Column("id", 3, 10);
    id.auto_increment = 1;
    id.nullable = 0;
    d.Column("v", 3, 10);
    d.Key(kKeyPrimary, {1});
    d.Key(kKeyPlain, {2});
    d.Check("positive", 16);
    d.Finish();
    return SchemaStand::Create(d);
  }
  int32_t Drop(std::vector<DropTarget> targets, int32_t* dropped = nullptr) {
    int32_t count = 0;
    error[0] = '\0';
    note = 0;
    return DropTables(services, Call(), targets.data(), static_cast<int32_t>(targets.size()),
                      dropped != nullptr ? dropped : &count);
  }
  ObjectInfo* Find(const char* name) { return dictionary.FindObject(name, 0); }
  // The live CHECK records of the file.
  int32_t LiveChecks() {
    int32_t live = 0;
    (void)ForEachSystemRecord(image(), system_kind::kChecks, [&](const SystemBlockRef&, int32_t, uint8_t* at) {
      live += LAYOUT_LOAD(at, StoredCheckRecord, piece) != 0 ? 1 : 0;
      return 0;
    });
    return live;
  }

  CountingLock lock;
  EmptyIndexStore store;
  char error[256] = {};
  int32_t note = 0;
};

TEST(DropTableTest, MissingNamesAreReportedOnceTheOthersAreDropped) {
  DropStand stand;
  ASSERT_EQ(stand.Table("a"), kOk);
  ASSERT_EQ(stand.Table("c"), kOk);
  int32_t dropped = 0;
  EXPECT_EQ(stand.Drop({{"a"}, {"b"}, {"c"}, {"d", "Trelun"}}, &dropped), kUnknownTable);
  EXPECT_EQ(dropped, 2);
  EXPECT_STREQ(stand.error, "Trelun.b,Trelun.d");
  EXPECT_EQ(stand.Find("a"), nullptr);
  EXPECT_EQ(stand.Find("c"), nullptr);
  EXPECT_EQ(stand.lock.held, 0);
  // IF EXISTS: success with a note, nothing named.
  ASSERT_EQ(stand.Table("a"), kOk);
  EXPECT_EQ(stand.Drop({{"a", nullptr, true}, {"b", nullptr, true}}), kOk);
  EXPECT_EQ(stand.note, kUnknownTable);
  EXPECT_STREQ(stand.error, "");
  EXPECT_EQ(stand.Find("a"), nullptr);
}

TEST(DropTableTest, TheMissingListStaysShort) {
  DropStand stand;
  const std::string long_name(60, 'n');
  std::vector<DropTarget> targets(10, DropTarget{long_name.c_str()});
  EXPECT_EQ(stand.Drop(targets), kUnknownTable);
  EXPECT_LT(std::strlen(stand.error), 256u);
  EXPECT_EQ(std::string(stand.error).find(",Trelun." + long_name), std::string(stand.error).find(','));
}

TEST(DropTableTest, DropRemovesStorageRecordsAndDescriptors) {
  DropStand stand;
  ASSERT_EQ(stand.Table("orders"), kOk);
  ObjectInfo* table = stand.Find("orders");
  ASSERT_NE(table, nullptr);
  const int32_t id = table->m_nObjectID;
  std::vector<int32_t> keys;
  for (IndexInfo* index = table->m_pIndexList; index != nullptr; index = index->m_pNext) {
    keys.push_back(index->m_nIndexID);
  }
  ASSERT_EQ(keys.size(), 2u);
  ASSERT_EQ(stand.LiveChecks(), 1);
  const int32_t saves = stand.save.saves;
  ASSERT_EQ(stand.Drop({{"ORDERS"}}), kOk);
  EXPECT_EQ(stand.save.saves, saves + 1);
  EXPECT_EQ(stand.Find("orders"), nullptr);
  EXPECT_EQ(stand.dictionary.FindObjectByID(id), nullptr);
  for (int32_t key : keys) EXPECT_EQ(stand.dictionary.FindIndexByID(key), nullptr) << key;
  EXPECT_TRUE(stand.files.objects.empty());
  EXPECT_TRUE(stand.files.indexes.empty());
  EXPECT_EQ(stand.LiveChecks(), 0);
  EXPECT_EQ(stand.lock.held, 0);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.Find("orders"), nullptr);
  // The name is free at once.
  ASSERT_EQ(stand.Table("orders"), kOk);
  ASSERT_EQ(stand.Load(), kOk);
  ASSERT_NE(stand.Find("orders"), nullptr);
  EXPECT_NE(stand.Find("orders")->m_nObjectID, id);
}

// The blocks a drop gives back go to other tables at once, and the log
// places their committed rows there: the table's records must already be
// saved as deleted, or a crash brings the table back owning those blocks.
TEST(DropTableTest, TheRecordsAreSavedBeforeTheStorageIsGivenBack) {
  DropStand stand;
  ASSERT_EQ(stand.Table("orders"), kOk);
  const int32_t saves = stand.save.saves;
  int32_t saves_at_release = -1;
  stand.files.during_drop = [&] { saves_at_release = stand.save.saves; };
  ASSERT_EQ(stand.Drop({{"orders"}}), kOk);
  EXPECT_EQ(saves_at_release, saves + 1);
  EXPECT_EQ(stand.save.saves, saves + 1) << "one save";
  EXPECT_TRUE(stand.files.objects.empty());
}

TEST(DropTableTest, AStorageThatCannotBeGivenBackKeepsTheDropAndSaysSo) {
  DropStand stand;
  ASSERT_EQ(stand.Table("orders"), kOk);
  stand.files.drop_object_result = kOutOfMemory;
  EXPECT_EQ(stand.Drop({{"orders"}}), kOutOfMemory);
  EXPECT_EQ(stand.Find("orders"), nullptr) << "its records are saved as deleted";
  EXPECT_TRUE(stand.files.indexes.empty()) << "its keys are given back all the same";
  EXPECT_EQ(stand.lock.held, 0);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.Find("orders"), nullptr);
}

TEST(DropTableTest, ARefusedLockLeavesTheTableWhole) {
  DropStand stand;
  ASSERT_EQ(stand.Table("orders"), kOk);
  const std::vector<uint8_t> before = stand.bytes;
  const int32_t saves = stand.save.saves;
  stand.lock.refuse = kLockWaitTimeout;
  EXPECT_EQ(stand.Drop({{"orders"}}), kLockWaitTimeout);
  ObjectInfo* table = stand.Find("orders");
  ASSERT_NE(table, nullptr);
  EXPECT_FALSE(IsDropping(*table)) << "the table still takes its lock";
  EXPECT_EQ(stand.files.objects.size(), 1u);
  EXPECT_EQ(stand.files.indexes.size(), 2u);
  EXPECT_EQ(stand.bytes, before);
  EXPECT_EQ(stand.save.saves, saves);
  EXPECT_EQ(stand.lock.held, 0);
  stand.lock.refuse = kOk;
  ASSERT_EQ(stand.Drop({{"orders"}}), kOk);
  EXPECT_EQ(stand.Find("orders"), nullptr);
}

TEST(DropTableTest, ASaveFailingKeepsTheDrop) {
  DropStand stand;
  ASSERT_EQ(stand.Table("orders"), kOk);
  stand.save.result = kServiceWaitTimedOut;
  EXPECT_EQ(stand.Drop({{"orders"}}), kServiceWaitTimedOut);
  EXPECT_EQ(stand.Find("orders"), nullptr) << "its records are marked: it cannot stay";
  EXPECT_TRUE(stand.files.objects.empty());
  stand.save.result = kOk;
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.Find("orders"), nullptr) << "the marks wait for the next save";
}

// What an ALTER TABLE killed during its copy left is dropped at the start;
// a user's table whose name only resembles one stays.
TEST(DropTableTest, TheStartDropsTheWorkTablesOfAnAlter) {
  DropStand stand;
  for (const char* name : {"#alter-new-150", "orders", "#alter-old-151", "#alterations", "alter-new-1"}) {
    ASSERT_EQ(stand.Table(name), kOk) << name;
  }
  int32_t dropped = 0;
  ASSERT_EQ(DropAlterWorkTables(stand.services, stand.Call(), &dropped), kOk);
  EXPECT_EQ(dropped, 2);
  EXPECT_EQ(stand.lock.held, 0);
  ASSERT_EQ(stand.Load(), kOk);
  for (const char* name : {"#alter-new-150", "#alter-old-151"}) EXPECT_EQ(stand.Find(name), nullptr) << name;
  for (const char* name : {"orders", "#alterations", "alter-new-1"}) EXPECT_NE(stand.Find(name), nullptr) << name;
  // Nothing left: a second start drops nothing.
  ASSERT_EQ(DropAlterWorkTables(stand.services, stand.Call(), &dropped), kOk);
  EXPECT_EQ(dropped, 0);
}

TEST(TruncateTest, EmptiesRowsAndKeysAndKeepsTheTable) {
  struct Case {
    int32_t configured_start;
    uint64_t expected;
  } cases[] = {{0, 1}, {-4, 1}, {7, 7}};
  for (const Case& c : cases) {
    DropStand stand;
    ASSERT_EQ(stand.Table("orders"), kOk);
    int32_t variables[2] = {1, c.configured_start};
    std::memcpy(stand.image().header() + offsetof(SystemFileHeader, mysql_variables), variables, sizeof variables);
    ObjectInfo* table = stand.Find("orders");
    ASSERT_NE(table, nullptr);
    const int32_t id = table->m_nObjectID;
    *table->m_pAutoIncrement = 500;
    stand.files.counters[0] = 40;
    const int32_t saves = stand.save.saves;
    ASSERT_EQ(TruncateTable(stand.services, stand.Call(), DropTarget{"orders"}), kOk);
    EXPECT_EQ(*table->m_pAutoIncrement, c.expected) << c.configured_start;
    EXPECT_EQ(stand.files.counters[0], 0u);
    EXPECT_EQ(stand.files.truncated.size(), 3u) << "the table and its two keys";
    EXPECT_EQ(stand.Find("orders"), table);
    EXPECT_EQ(stand.save.saves, saves + 1);
    EXPECT_EQ(stand.lock.held, 0);
    EXPECT_EQ(stand.LiveChecks(), 1);
    ASSERT_EQ(stand.Load(), kOk);
    ASSERT_NE(stand.Find("orders"), nullptr);
    EXPECT_EQ(stand.Find("orders")->m_nObjectID, id);
  }
}

TEST(TruncateTest, AMissingTableIsNamed) {
  DropStand stand;
  EXPECT_EQ(TruncateTable(stand.services, stand.Call(), DropTarget{"nosuch"}), kTableNotFound);
  EXPECT_STREQ(stand.error, "nosuch");
  EXPECT_EQ(stand.lock.held, 0);
}

}  // namespace
}  // namespace trelun::testing
