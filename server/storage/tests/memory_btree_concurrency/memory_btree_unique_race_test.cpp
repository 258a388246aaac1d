// Sessions insert overlapping keys into one unique memory B-tree index and
// commit or roll back at random. A session meeting another's open equal
// key waits for it with nothing of the index held: it is refused (1064)
// only once a winner has committed the key, and goes in when the other
// rolled back. In the end every committed key is in the index once and
// no index lock is left.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "server/storage/tests/support/memory_int_index.h"

namespace trelun {
namespace {

using storage::testing::FakeKeyRows;
using storage::testing::StampContext;

constexpr int kSessions = 8;
constexpr int kTransactions = 300;
constexpr int kKeys = 48;

// Over both kinds whose keys live in the tree's nodes.
using MemoryBTreeUniqueRace = storage::testing::MemoryIntIndex;

TEST_P(MemoryBTreeUniqueRace, EveryCommittedKeyIsThereOnceAndLosersWaitedForTheWinner) {
  std::atomic<int64_t> next_stamp{1000};
  std::atomic<int32_t> failures{0};
  std::atomic<int32_t> early_refusals{0};
  std::atomic<int32_t> refusals{0};
  std::atomic<int32_t> commits{0};
  std::vector<std::thread> sessions;
  for (int s = 0; s < kSessions; ++s) {
    sessions.emplace_back([&, s] {
      std::mt19937 random(static_cast<uint32_t>(s) * 7919u + 1u);
      for (int n = 0; n < kTransactions; ++n) {
        const auto value = static_cast<int32_t>(random() % kKeys);
        const int64_t stamp = next_stamp.fetch_add(1);
        const int64_t data_id = (static_cast<int64_t>(s) + 1) * 1000000 + n;
        keys.rows.Put(data_id, {stamp, FakeKeyRows::State::kOpen, value});
        IndexSearchState state = Key(value, data_id, true);
        const int32_t code = file->InsertIndex(StampContext(stamp), state);
        if (code == kDuplicateEntry) {
          refusals.fetch_add(1);
          // Refused only for a key some winner has committed.
          if (!keys.rows.CommittedKey(value)) early_refusals.fetch_add(1);
          keys.rows.Finish(data_id, FakeKeyRows::State::kRolledBack);
          continue;
        }
        if (code != kOk) {
          failures.fetch_add(1);
          keys.rows.Finish(data_id, FakeKeyRows::State::kRolledBack);
          continue;
        }
        if (random() % 3 == 0) {
          // The rollback takes the key back before the transaction ends.
          IndexSearchState undo = Key(value, data_id, true);
          if (file->UndoInsertIndex(StampContext(stamp), undo) != kOk) failures.fetch_add(1);
          keys.rows.Finish(data_id, FakeKeyRows::State::kRolledBack);
        } else {
          keys.rows.Finish(data_id, FakeKeyRows::State::kCommitted);
          commits.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& session : sessions) session.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(early_refusals.load(), 0);
  EXPECT_GT(refusals.load(), 0);
  EXPECT_EQ(keys.held.load(), 0);
  // A key went in for each commit, at most one per value.
  EXPECT_LE(commits.load(), kKeys);
  // Each committed value refuses one more row; every other value takes it.
  int32_t committed_values = 0;
  for (int32_t value = 0; value < kKeys; ++value) {
    SCOPED_TRACE(value);
    const bool committed = keys.rows.CommittedKey(value);
    committed_values += committed ? 1 : 0;
    const int64_t data_id = 99000000 + value;
    IndexSearchState state = Key(value, data_id, true);
    EXPECT_EQ(file->InsertIndex(StampContext(next_stamp.fetch_add(1)), state),
              committed ? kDuplicateEntry : kOk);
  }
  EXPECT_EQ(committed_values, commits.load());
  EXPECT_EQ(keys.held.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MemoryBTreeUniqueRace, ::testing::Values(uint8_t{11}, uint8_t{28}));

}  // namespace
}  // namespace trelun
