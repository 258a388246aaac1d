// A unique key of a memory B-tree index that meets an open transaction's
// equal key: the insert, and the probe of INSERT IGNORE / REPLACE, wait for
// that transaction with nothing of the index held, then answer by how it
// ended; a wait that reaches its bound ends the call with the wait's code.
#include <gtest/gtest.h>

#include <vector>

#include "server/storage/tests/support/memory_int_index.h"

namespace trelun {
namespace {

using storage::testing::FakeKeyRows;
using storage::testing::StampContext;

// Over both kinds whose keys live in the tree's nodes.
class MemoryBTreeKeyWaits : public storage::testing::MemoryIntIndex {
 protected:
  int32_t Insert(int32_t value, int64_t data_id, int64_t stamp) {
    IndexSearchState state = Key(value, data_id, true);
    return file->InsertIndex(StampContext(stamp), state);
  }
  int32_t Probe(int32_t value, int64_t data_id, int64_t stamp) {
    IndexSearchState state = Key(value, data_id, true);
    return file->CheckDuplicateKey(StampContext(stamp), state);
  }
  int32_t Undo(int32_t value, int64_t data_id, int64_t stamp) {
    IndexSearchState state = Key(value, data_id, true);
    return file->UndoInsertIndex(StampContext(stamp), state);
  }
};

TEST_P(MemoryBTreeKeyWaits, AnOpenEqualKeyIsWaitedForWithNothingHeldAndItsEndDecides) {
  struct Case {
    const char* name;
    bool probe;  // CheckDuplicateKey instead of InsertIndex
    FakeKeyRows::State ending;
    int32_t wait_answer;
    int32_t result;
  };
  const Case cases[] = {
      {"insert, the writer commits", false, FakeKeyRows::State::kCommitted, kOk, kDuplicateEntry},
      {"insert, the writer rolls back", false, FakeKeyRows::State::kRolledBack, kOk, kOk},
      {"insert, the wait reaches its bound", false, FakeKeyRows::State::kOpen, kLockWaitTimeout, kLockWaitTimeout},
      {"probe, the writer commits", true, FakeKeyRows::State::kCommitted, kOk, kDuplicateEntry},
      {"probe, the writer rolls back", true, FakeKeyRows::State::kRolledBack, kOk, kOk},
      {"probe, the wait reaches its bound", true, FakeKeyRows::State::kOpen, kLockWaitTimeout, kLockWaitTimeout},
  };
  int32_t value = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++value;
    const int64_t writer = 5000 + value;
    const int64_t waiter = 9000 + value;
    keys.rows.Put(value, {writer, FakeKeyRows::State::kOpen, value});
    ASSERT_EQ(Insert(value, value, writer), kOk);
    keys.waited_for.clear();
    keys.held_while_waiting = -1;
    keys.wait_answer = c.wait_answer;
    keys.on_wait = [&](int64_t) {
      if (c.ending == FakeKeyRows::State::kOpen) return;
      keys.rows.Finish(value, c.ending);
      if (c.ending == FakeKeyRows::State::kRolledBack) {
        EXPECT_EQ(Undo(value, value, writer), kOk);
      }
    };
    const int64_t second_row = 100000 + value;
    const int32_t answer = c.probe ? Probe(value, second_row, waiter) : Insert(value, second_row, waiter);
    EXPECT_EQ(answer, c.result);
    EXPECT_EQ(keys.waited_for, std::vector<int64_t>{writer});
    EXPECT_EQ(keys.held_while_waiting, 0);
    EXPECT_EQ(keys.held.load(), 0);
    keys.on_wait = nullptr;
    if (c.ending == FakeKeyRows::State::kOpen) {
      // The waiter left nothing behind: the writer's own key still goes.
      keys.rows.Finish(value, FakeKeyRows::State::kRolledBack);
      EXPECT_EQ(Undo(value, value, writer), kOk);
    }
    // After a rollback the waiter's insert holds the key alone: a third
    // row is refused by it once it has committed.
    if (!c.probe && c.result == kOk) {
      keys.rows.Put(second_row, {waiter, FakeKeyRows::State::kCommitted, value});
      EXPECT_EQ(Insert(value, 200000 + value, waiter + 1), kDuplicateEntry);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MemoryBTreeKeyWaits, ::testing::Values(uint8_t{11}, uint8_t{28}));

}  // namespace
}  // namespace trelun
