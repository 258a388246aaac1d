// Sessions find names and ids without a lock while one writer registers,
// renames and removes objects, grows the maps, and adds, renames and drops
// databases. Run under ThreadSanitizer and AddressSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/tests/support/dictionary_stand.h"

namespace trelun {
namespace {

using testing::DictionaryStand;
using testing::MakeDatabaseRecord;

constexpr int kReaders = 4;
constexpr int kStable = 500;
constexpr int kChurn = 20000;

TEST(DictionaryConcurrency, NoPresentNameGoesMissingWhileDdlRuns) {
  DictionaryStand stand;
  CDictionaryManage& d = stand.dictionary;
  stand.AddDatabase("moving_a", 6);
  stand.AddDatabase("scratch", 7);
  std::vector<ObjectInfo*> stable;
  for (int i = 0; i < kStable; ++i) {
    stable.push_back(stand.Register(1000 + i, ObjectKind::Table2, ("s" + std::to_string(i)).c_str(), 0));
  }
  DatabaseInfo* trelun = d.GetDatabase(0);
  DatabaseInfo* scratch = d.GetDatabase(7);

  std::atomic<bool> done{false};
  std::atomic<uint64_t> wrong{0};
  std::atomic<uint64_t> lookups{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      uint64_t seed = 0x9E3779B97F4A7C15ull * (r + 1);
      uint64_t bad = 0;
      uint64_t count = 0;
      char name[32];
      while (!done.load(std::memory_order_acquire)) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const int i = static_cast<int>((seed >> 33) % kStable);
        std::snprintf(name, sizeof name, "S%d", i);
        if (d.FindObject(name, 0) != stable[i]) ++bad;
        if (d.FindObjectByID(1000 + i) != stable[i]) ++bad;
        if (d.FindDatabase("trelun") != trelun || d.FindDatabase("Scratch") != scratch) ++bad;
        if (d.FindObject("dual", 0) == nullptr) ++bad;
        // Names that come and go: any answer will do, but it must be read
        // from live memory.
        std::snprintf(name, sizeof name, "t%d", static_cast<int>((seed >> 20) % kChurn));
        (void)d.FindObject(name, 0);
        (void)d.FindDatabase((seed & 1) != 0 ? "moving_a" : "moving_b");
        (void)d.FindDatabase("dropped");
        count += 6;
      }
      wrong.fetch_add(bad);
      lookups.fetch_add(count);
    });
  }

  std::vector<ObjectInfo*> churn;
  uint8_t dropped_no = 8;
  for (int i = 0; i < kChurn; ++i) {
    ObjectInfo* object = stand.MakeObject(100000 + i, ObjectKind::Table2, ("t" + std::to_string(i)).c_str(), 0);
    ASSERT_EQ(d.RegisterObject(object), 0);
    if (i % 3 == 0) {
      ASSERT_EQ(d.RenameObjectEntry(object, ("r" + std::to_string(i)).c_str(), i % 2 == 0 ? 0 : 7), 0);
    }
    if (i % 5 == 0) {
      ASSERT_EQ(d.UnregisterObject(object), 0);
      d.DeferFreeObject(object);
    }
    if (i % 500 == 0) {
      DatabaseNameBuffer name{};
      std::snprintf(name.name, sizeof name.name, "%s", (i / 500) % 2 == 0 ? "moving_b" : "moving_a");
      ASSERT_EQ(d.RenameDatabaseEntry(d.GetDatabase(6), name), 0);
      ASSERT_EQ(d.AddDatabase(MakeDatabaseRecord("dropped", dropped_no), 0), 0);
      DatabaseInfo* doomed = d.GetDatabase(dropped_no);
      ASSERT_EQ(d.AddDatabaseAlias("dropped_too", doomed), 0);
      ASSERT_EQ(d.RemoveDatabase(doomed), 0);
      dropped_no = dropped_no == 250 ? 8 : dropped_no + 1;
      CollectRetired();
    }
  }
  done.store(true, std::memory_order_release);
  for (auto& t : readers) t.join();

  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_GT(lookups.load(), 0u);
  EXPECT_GT(trelun->m_mapObjects.BucketCount(), CDictionaryManage::kDatabaseMapBuckets);
  EXPECT_TRUE(trelun->m_mapObjects.CheckInvariants());
  EXPECT_EQ(d.DeferredCount(DeferQueue::kObjects), kChurn / 5);
  // The stand frees the queued objects and databases; nothing is freed twice.
  while (d.TakeDeferred(DeferQueue::kObjects) != nullptr) {
  }
  DrainRetired();
}

}  // namespace
}  // namespace trelun
