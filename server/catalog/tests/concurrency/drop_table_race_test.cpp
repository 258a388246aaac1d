// DROP TABLE while other sessions use the table: readers looking it up
// keep valid descriptors to the end, and a session holding the table's
// lock makes the drop wait for it. Run under ThreadSanitizer and
// AddressSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/schema/drop_table.h"
#include "server/catalog/tests/schema/schema_stand.h"

namespace trelun::testing {
namespace {

// An exclusive lock per table that other sessions hold as well: the drop
// waits for it like for any holder, and says when it started waiting.
class SharedTableLocks final : public SchemaObjectLock {
 public:
  int32_t LockObject(ObjectInfo& table) override {
    std::unique_lock<std::mutex> hold(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(hold, [&] { return !held_[&table]; });
    --waiting_;
    held_[&table] = true;
    return kOk;
  }
  void UnlockObject(ObjectInfo& table) override {
    std::lock_guard<std::mutex> hold(mutex_);
    held_[&table] = false;
    changed_.notify_all();
  }
  // Blocks until a lock request waits.
  void AwaitWaiter() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<const ObjectInfo*, bool> held_;
  int waiting_ = 0;
};

int32_t MakeTable(SchemaStand& stand, const char* name) {
  DefinitionBuilder d(name);
  ColumnDefinition& id = d.Column("id", 3, 10);
  id.nullable = 0;
  d.Column("v", 15, 40);
  d.Key(kKeyPrimary, {1});
  d.Key(kKeyPlain, {2});
  d.Finish();
  return stand.Create(d);
}

TEST(DropTableConcurrency, TheDropWaitsForTheHolderAndReadersKeepTheirDescriptors) {
  SchemaStand stand;
  SharedTableLocks locks;
  for (int round = 0; round < 20; ++round) {
    const std::string name = "t" + std::to_string(round);
    ASSERT_EQ(MakeTable(stand, name.c_str()), kOk);
    ObjectInfo* table = stand.dictionary.FindObject(name.c_str(), 0);
    ASSERT_NE(table, nullptr);
    // A session holds the table.
    ASSERT_EQ(locks.LockObject(*table), kOk);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> seen{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
      readers.emplace_back([&] {
        while (!stop.load()) {
          EpochGuard guard;
          const ObjectInfo* found = stand.dictionary.FindObject(name.c_str(), 0);
          if (found == nullptr) continue;
          // What a reader uses of a descriptor it found stays readable.
          EXPECT_EQ(std::string(found->m_sObjectName), name);
          int keys = 0;
          for (const IndexInfo* k = found->m_pIndexList; k != nullptr; k = k->m_pNext) ++keys;
          EXPECT_LE(keys, 2);
          seen.fetch_add(1);
        }
      });
    }
    SchemaCall call;
    call.stamp = 0x5000 + round;
    call.object_lock = &locks;
    int32_t dropped = 0;
    int32_t result = -1;
    std::thread drop([&] {
      const DropTarget target{name.c_str()};
      result = DropTables(stand.services, call, &target, 1, &dropped);
    });
    locks.AwaitWaiter();
    // The drop waits for the holder: the table is still whole.
    EXPECT_EQ(stand.dictionary.FindObject(name.c_str(), 0), table);
    EXPECT_FALSE(IsDropping(*table));
    locks.UnlockObject(*table);
    drop.join();
    stop.store(true);
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(result, kOk);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(stand.dictionary.FindObject(name.c_str(), 0), nullptr);
  }
  EXPECT_TRUE(stand.files.objects.empty());
}

}  // namespace
}  // namespace trelun::testing
