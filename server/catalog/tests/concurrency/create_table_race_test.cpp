// CREATE TABLE while other sessions run: two sessions creating one name at
// once, and readers looking tables and keys up while a session creates
// them. Run under ThreadSanitizer and AddressSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/tests/schema/schema_stand.h"

namespace trelun::testing {
namespace {

constexpr uint8_t kLong = 3;
constexpr uint8_t kVarchar = 15;
constexpr uint32_t kColumns = 3;

// Table `name`: three columns, a primary key and a plain key.
void Describe(DefinitionBuilder& d) {
  ColumnDefinition& id = d.Column("id", kLong, 10);
  id.nullable = 0;
  id.primary_key = 1;
  d.Column("name", kVarchar, 40);
  d.Column("n", kLong, 10);
  d.Key(kKeyPrimary, {1});
  d.Key(kKeyPlain, {2, 3});
  d.Finish();
}

// Spins until every thread of the round has arrived, so that they start
// their statements together.
void Arrive(std::atomic<int>& arrived, int all) {
  arrived.fetch_add(1);
  while (arrived.load() < all) std::this_thread::yield();
}

TEST(CreateTableConcurrency, OfTwoSessionsCreatingOneNameExactlyOneSucceeds) {
  SchemaStand stand;
  for (int round = 0; round < 40; ++round) {
    const std::string name = "same" + std::to_string(round);
    DefinitionBuilder first(name.c_str());
    DefinitionBuilder second(name.c_str());
    Describe(first);
    Describe(second);
    const AddTableCall calls[2] = {stand.Call(first), stand.Call(second)};
    int32_t results[2] = {-1, -1};
    std::atomic<int> arrived{0};
    std::vector<std::thread> sessions;
    for (int s = 0; s < 2; ++s) {
      sessions.emplace_back([&, s] {
        Arrive(arrived, 2);
        int32_t rc = ProcessAddTable(stand.services, calls[s]);
        if (rc == kOk) rc = AddTable(stand.services, calls[s]);
        results[s] = rc;
      });
    }
    for (std::thread& t : sessions) t.join();
    SCOPED_TRACE(name);
    EXPECT_EQ((results[0] == kOk) + (results[1] == kOk), 1) << results[0] << " " << results[1];
    EXPECT_TRUE(results[0] == kTableNameExists || results[1] == kTableNameExists);
    const ObjectInfo* made = stand.dictionary.FindObject(name.c_str(), 0);
    ASSERT_NE(made, nullptr);
    // The loser left nothing in the files: one table, its two keys.
    EXPECT_EQ(stand.files.objects.size(), static_cast<size_t>(round + 1));
    EXPECT_EQ(stand.files.indexes.size(), static_cast<size_t>(2 * (round + 1)));
  }
  // And nothing in the system file: a load finds each name once.
  ASSERT_EQ(stand.Load(), kOk);
  for (int round = 0; round < 40; ++round) {
    EXPECT_NE(stand.dictionary.FindObject(("same" + std::to_string(round)).c_str(), 0), nullptr);
  }
}

// A descriptor a reader found: complete, its keys found by id too.
bool Whole(const CDictionaryManage& dictionary, const ObjectInfo& table) {
  if (table.m_nFieldNum != kColumns || table.m_pTableSchema == nullptr || table.m_pFieldInfo == nullptr) return false;
  for (uint32_t c = 0; c < kColumns; ++c) {
    if (table.m_pTableSchema->m_pTableFieldInfo[c].m_sFieldName[0] == '\0') return false;
  }
  int keys = 0;
  for (const IndexInfo* k = table.m_pIndexList; k != nullptr; k = k->m_pNext, ++keys) {
    if (k->m_pObject != &table || k->m_nKeyPartNum == 0 || dictionary.FindIndexByID(k->m_nIndexID) != k) return false;
  }
  return keys == 2 && table.m_pRowCount != nullptr;
}

TEST(CreateTableConcurrency, ReadersNeverSeeAHalfBuiltTable) {
  constexpr int kTables = 60;
  constexpr int kReaders = 3;
  SchemaStand stand;
  std::vector<std::unique_ptr<DefinitionBuilder>> definitions;
  std::vector<AddTableCall> calls;
  for (int n = 0; n < kTables; ++n) {
    definitions.push_back(std::make_unique<DefinitionBuilder>(("r" + std::to_string(n)).c_str()));
    Describe(*definitions.back());
    calls.push_back(stand.Call(*definitions.back()));
  }
  std::atomic<bool> done{false};
  std::atomic<int> arrived{0};
  std::atomic<int> broken{0};
  std::atomic<int> found{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      Arrive(arrived, kReaders + 1);
      uint32_t seed = 2654435761u * static_cast<uint32_t>(r + 1);
      while (!done.load(std::memory_order_acquire)) {
        seed = seed * 1664525u + 1013904223u;
        const std::string name = "r" + std::to_string((seed >> 8) % kTables);
        EpochGuard epoch;
        const ObjectInfo* table = stand.dictionary.FindObject(name.c_str(), 0);
        if (table == nullptr) continue;
        found.fetch_add(1, std::memory_order_relaxed);
        if (!Whole(stand.dictionary, *table)) broken.fetch_add(1);
        if (stand.dictionary.FindObjectByID(table->m_nObjectID) != table) broken.fetch_add(1);
      }
    });
  }
  Arrive(arrived, kReaders + 1);
  for (const AddTableCall& call : calls) {
    int32_t rc = ProcessAddTable(stand.services, call);
    if (rc == kOk) rc = AddTable(stand.services, call);
    EXPECT_EQ(rc, kOk);
  }
  // Every table is there: the readers go on until they have found some.
  while (found.load() < kReaders) std::this_thread::yield();
  done.store(true, std::memory_order_release);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(broken.load(), 0);
}

}  // namespace
}  // namespace trelun::testing
