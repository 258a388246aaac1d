// Sessions look keys up by id while one session adds and drops keys of a
// table, some of whose builds fail: a lookup finds a whole key or none, and a key it found stays
// readable while it holds its epoch, even once the key is dropped and the
// dictionary's deferred frees run. Run under ThreadSanitizer and
// AddressSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/schema/add_index.h"
#include "server/catalog/schema/drop_index.h"
#include "server/catalog/tests/schema/schema_stand.h"

namespace trelun::testing {
namespace {

constexpr uint8_t kInt = 3;
constexpr uint8_t kIntKey = 11;
constexpr int kReaders = 3;
constexpr int kRounds = 150;
// The ids the rounds' keys can take: the table's own and every added one.
constexpr int32_t kIdSpan = 2 * kRounds + 16;

TEST(IndexDdlConcurrency, LookupsNeverMeetAFreedKey) {
  SchemaStand stand;
  DefinitionBuilder d("orders");
  d.Column("a", kInt, 11).nullable = 0;
  d.Column("b", kInt, 11);
  d.Key(kKeyPrimary, {1}, "", kIntKey);
  d.Finish();
  ASSERT_EQ(stand.Create(d), kOk);
  ObjectInfo* table = stand.dictionary.FindObject("orders", 0);
  ASSERT_NE(table, nullptr);
  const int32_t first_id = stand.NextId() - 2;
  CDictionaryManage& dictionary = stand.dictionary;

  std::atomic<bool> done{false};
  std::atomic<int> started{0};
  std::atomic<uint64_t> wrong{0};
  std::atomic<uint64_t> found{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      uint64_t bad = 0;
      uint64_t seen = 0;
      started.fetch_add(1);
      // Each reader looks at least once, so reader 0 meets the table's own
      // key whatever the scheduler does.
      for (int32_t n = r, first = 1; first != 0 || !done.load(std::memory_order_acquire); ++n, first = 0) {
        EpochGuard epoch;
        const IndexInfo* index = dictionary.FindIndexByID(first_id + n % kIdSpan);
        if (index == nullptr) continue;
        ++seen;
        // Every key of the table is named and has its columns.
        if (index->m_sIndexName[0] == '\0' || index->m_nKeyFields[0] == 0) ++bad;
        if (index->m_nObjectID != table->m_nObjectID) ++bad;
      }
      wrong.fetch_add(bad);
      found.fetch_add(seen);
    });
  }

  // The keys change only once every reader runs.
  while (started.load() < kReaders) std::this_thread::yield();
  for (int round = 0; round < kRounds; ++round) {
    if (round % 10 == 0) dictionary.PurgeDeferredFree(true);
    IndexDefinition index{};
    index.object_id = table->m_nObjectID;
    std::strcpy(index.index_name, "k");
    index.column_numbers[0] = 2;
    index.key_type = kIntKey;
    SchemaCall call;
    call.stamp = ++stand.stamp;
    // Every third build fails: its key is taken back while readers look.
    const bool fails = round % 3 == 2;
    stand.files.build_result = fails ? kDuplicateEntry : kOk;
    ASSERT_EQ(AddIndex(stand.services, call, index), fails ? kDuplicateEntry : kOk) << round;
    if (fails) continue;
    IndexDefinition drop{};
    drop.object_id = table->m_nObjectID;
    for (const IndexInfo* key = table->m_pIndexList; key != nullptr; key = key->m_pNext) {
      if (std::strcmp(key->m_sIndexName, "k") == 0) drop.index_id = key->m_nIndexID;
    }
    call.stamp = ++stand.stamp;
    ASSERT_EQ(DropIndex(stand.services, call, drop), kOk) << round;
  }
  done.store(true, std::memory_order_release);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_GT(found.load(), 0u);
}

}  // namespace
}  // namespace trelun::testing
