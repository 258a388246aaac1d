// Other sessions' schema statements while one session's ADD INDEX is held
// inside its build: CREATE TABLE and DROP TABLE of other tables complete
// before the build is let go, and afterwards the file holds what each of
// them wrote, whether the build then succeeds or fails. Lookups by id meet
// the held key whole. Run under ThreadSanitizer and AddressSanitizer as
// well.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/schema/add_index.h"
#include "server/catalog/schema/drop_table.h"
#include "server/catalog/tests/schema/schema_stand.h"

namespace trelun::testing {
namespace {

constexpr uint8_t kInt = 3;
constexpr uint8_t kIntKey = 11;

int32_t MakeTable(SchemaStand& stand, const char* name) {
  DefinitionBuilder d(name);
  d.Column("a", kInt, 11).nullable = 0;
  d.Column("b", kInt, 11);
  d.Key(kKeyPrimary, {1}, "", kIntKey);
  d.Finish();
  return stand.Create(d);
}

// ADD INDEX `name` (b) on the table.
int32_t AddKeyOnB(SchemaStand& stand, const ObjectInfo& table, const char* name, int64_t stamp) {
  IndexDefinition index{};
  index.object_id = table.m_nObjectID;
  std::strcpy(index.index_name, name);
  index.column_numbers[0] = 2;
  index.key_type = kIntKey;
  SchemaCall call;
  call.stamp = stamp;
  return AddIndex(stand.services, call, index);
}

bool HasKey(const ObjectInfo& table, const char* name) {
  for (const IndexInfo* key = table.m_pIndexList; key != nullptr; key = key->m_pNext) {
    if (std::strcmp(key->m_sIndexName, name) == 0) return true;
  }
  return false;
}

// The build waits inside the fake file until the test lets it go; the
// test knows it is there by `inside`.
struct HeldBuild {
  explicit HeldBuild(SchemaStand& stand) {
    stand.files.during_build = [this] {
      inside.store(true, std::memory_order_release);
      while (!released.load(std::memory_order_acquire)) std::this_thread::yield();
    };
  }
  void AwaitInside() const {
    while (!inside.load(std::memory_order_acquire)) std::this_thread::yield();
  }
  std::atomic<bool> inside{false};
  std::atomic<bool> released{false};
};

TEST(SchemaDuringBuild, OtherTablesAreMadeAndDroppedWhileABuildIsHeld) {
  for (const int32_t build_result : {kOk, kDuplicateEntry}) {
    SCOPED_TRACE(build_result == kOk ? "the build succeeds" : "the build fails");
    SchemaStand stand;
    ASSERT_EQ(MakeTable(stand, "orders"), kOk);
    ASSERT_EQ(MakeTable(stand, "old"), kOk);
    ObjectInfo* orders = stand.dictionary.FindObject("orders", 0);
    ASSERT_NE(orders, nullptr);
    HeldBuild held(stand);
    stand.files.build_result = build_result;

    int32_t added = -1;
    int32_t key_id = 0;
    std::thread builder([&] {
      added = AddKeyOnB(stand, *orders, "k", 0x7000);
    });
    held.AwaitInside();
    key_id = stand.files.builds.back().first;
    {
      // The held key is found by id, whole, and in no list of its table.
      EpochGuard epoch;
      const IndexInfo* key = stand.dictionary.FindIndexByID(key_id);
      ASSERT_NE(key, nullptr);
      EXPECT_STREQ(key->m_sIndexName, "k");
      EXPECT_EQ(key->m_nObjectID, orders->m_nObjectID);
      EXPECT_FALSE(HasKey(*orders, "k"));
    }
    // Both complete while the build is still held.
    EXPECT_EQ(MakeTable(stand, "fresh"), kOk);
    SchemaCall drop_call;
    drop_call.stamp = 0x7001;
    const DropTarget target{"old"};
    int32_t dropped = 0;
    EXPECT_EQ(DropTables(stand.services, drop_call, &target, 1, &dropped), kOk);
    EXPECT_EQ(dropped, 1);
    EXPECT_FALSE(held.released.load());
    held.released.store(true, std::memory_order_release);
    builder.join();
    EXPECT_EQ(added, build_result);
    ObjectInfo* fresh = stand.dictionary.FindObject("fresh", 0);
    ASSERT_NE(fresh, nullptr);
    const int32_t fresh_id = fresh->m_nObjectID;

    // What each statement wrote is in the file, and nothing of a failed key.
    ASSERT_EQ(stand.Load(), kOk);
    orders = stand.dictionary.FindObject("orders", 0);
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(HasKey(*orders, "k"), build_result == kOk);
    EXPECT_TRUE(HasKey(*orders, "PRIMARY"));
    fresh = stand.dictionary.FindObject("fresh", 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->m_nObjectID, fresh_id);
    EXPECT_TRUE(HasKey(*fresh, "PRIMARY"));
    EXPECT_EQ(stand.dictionary.FindObject("old", 0), nullptr);
    EXPECT_EQ(stand.files.indexes.count({5, key_id}), build_result == kOk ? 1u : 0u);
    // The failed key's id is not handed out again: the new table took ids
    // after it.
    EXPECT_GT(stand.NextId(), fresh_id);
    EXPECT_GT(fresh_id, key_id);
    // The next key gets a fresh id and is saved beside the others.
    stand.files.during_build = nullptr;
    stand.files.build_result = kOk;
    ASSERT_EQ(AddKeyOnB(stand, *orders, "k2", 0x7002), kOk);
    ASSERT_EQ(stand.Load(), kOk);
    EXPECT_TRUE(HasKey(*stand.dictionary.FindObject("orders", 0), "k2"));
    EXPECT_NE(stand.dictionary.FindObject("fresh", 0), nullptr);
  }
}

}  // namespace
}  // namespace trelun::testing
