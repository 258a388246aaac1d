#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/storage/tests/support/cached_index_key_services.h"
#include "server/storage/tests/support/cached_index_rig.h"

namespace trelun::storage::testing {
namespace {

constexpr uint32_t kIndexId = 31;

using CachedIndexUniqueRace = CachedIndexFixture;

// Sessions insert overlapping keys into one unique index in random order,
// each in a transaction of its own that commits or rolls back at random.
// Afterwards every committed key is in the index exactly once, a key is
// refused only while a committed row holds it, and nothing is left held.
TEST_F(CachedIndexUniqueRace, EveryCommittedKeyIsPresentOnce) {
  FakeKeyServices services;
  key_services = &services;
  Build(0, 64);
  ASSERT_FALSE(HasFatalFailure());
  Open();
  const uint8_t types[] = {static_cast<uint8_t>(ValueType::Int), static_cast<uint8_t>(ValueType::Bigint)};
  ASSERT_EQ(file->AddIndexEntry(Context(), kIndexId, 2, types), kOk);
  IndexInfo* index = descriptors.Add(static_cast<int32_t>(kIndexId));
  index->m_nKeyPartNum = 2;
  index->m_nKeyType[0] = types[0];
  index->m_nKeyType[1] = types[1];
  index->m_nKeyFields[0] = 1;

  constexpr int kThreads = 4;
  constexpr int kRounds = 400;
  constexpr int32_t kDistinctKeys = 300;
  std::vector<std::unique_ptr<TestSession>> sessions_of;
  for (int t = 0; t < kThreads; ++t) {
    sessions_of.push_back(std::make_unique<TestSession>(40 + t));
    sessions.Add(*sessions_of.back());
  }
  struct Outcome {
    int32_t key;
    int64_t data_id;
    bool committed;
  };
  std::mutex outcomes_mutex;
  std::vector<Outcome> outcomes;
  std::atomic<int> failures{0};
  std::atomic<int> refused_without_winner{0};
  auto state_of = [&](int32_t key, int64_t data_id) {
    IndexSearchState state;
    state.index_id = kIndexId;
    state.key_kind = 11;
    state.unique = 1;
    state.index = index;
    state.data_id = static_cast<DataID>(data_id);
    state.part_count = 1;
    state.parts[0].value_type = static_cast<uint8_t>(ValueType::Int);
    state.parts[0].low = IntCell(key);
    return state;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<uint32_t>(t + 1));
      for (int round = 0; round < kRounds; ++round) {
        const int64_t data_id = 1 + t * kRounds + round;
        const int64_t stamp = 1000 + data_id;
        const IndexFileContext context{sessions_of[t]->get(), stamp, nullptr};
        const auto key = static_cast<int32_t>(random() % kDistinctKeys);
        services.rows.Put(data_id, {stamp, FakeKeyRows::State::kOpen, key});
        IndexSearchState state = state_of(key, data_id);
        const int32_t code = file->InsertIndex(context, state);
        if (code == kDuplicateEntry) {
          if (!services.rows.CommittedKey(key)) refused_without_winner.fetch_add(1);
          services.rows.Finish(data_id, FakeKeyRows::State::kRolledBack);
          continue;
        }
        if (code != kOk) {
          failures.fetch_add(1);
          services.rows.Finish(data_id, FakeKeyRows::State::kRolledBack);
          continue;
        }
        const bool commit = random() % 2 == 0;
        if (!commit) {
          IndexSearchState undo = state_of(key, data_id);
          if (file->UndoInsertIndex(context, undo) != kOk) failures.fetch_add(1);
        }
        services.rows.Finish(data_id, commit ? FakeKeyRows::State::kCommitted : FakeKeyRows::State::kRolledBack);
        std::lock_guard<std::mutex> lock(outcomes_mutex);
        outcomes.push_back({key, data_id, commit});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(refused_without_winner.load(), 0);
  EXPECT_EQ(services.held.load(), 0);

  // At most one committed row per key; each committed key leaves the index
  // once, and a taken-back key is not there.
  const IndexFileContext context = Context(900000);
  std::vector<int32_t> committed_rows(kDistinctKeys, 0);
  for (const Outcome& o : outcomes) {
    IndexSearchState state = state_of(o.key, o.data_id);
    if (o.committed) {
      ++committed_rows[static_cast<size_t>(o.key)];
      EXPECT_EQ(file->DeleteIndex(context, state), kOk) << o.key;
    } else {
      EXPECT_EQ(file->DeleteIndex(context, state), kBtreeNoKeyMatched) << o.key;
    }
  }
  int32_t keys_committed = 0;
  for (int32_t count : committed_rows) {
    EXPECT_LE(count, 1);
    keys_committed += count;
  }
  EXPECT_GT(keys_committed, kDistinctKeys / 2);
  for (uint32_t b = 0; b < cache->entry_count(); ++b) EXPECT_EQ(cache->EntryAt(b)->pins.load(), 0) << b;
}

}  // namespace
}  // namespace trelun::storage::testing
