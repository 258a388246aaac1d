#pragma once
// One index of the cached index file on a real cache region with fake key
// services, run over both kinds whose keys live in the tree's nodes: the
// numeric key class (11) and the disk key class (28).
#include <gtest/gtest.h>

#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/storage/tests/support/cached_index_key_services.h"
#include "server/storage/tests/support/cached_index_tree.h"

namespace trelun::storage::testing {

inline constexpr uint32_t kIndexId = 21;

// Run over both kinds whose keys live in the tree's nodes: the numeric
// key class and the disk key class.
class CachedIndexKeys : public CachedIndexTreeFixture, public ::testing::WithParamInterface<uint8_t> {
 protected:
  void SetUp() override {
    kind = GetParam();
    key_services = &services;
    BuildAndOpen();
    ASSERT_FALSE(HasFatalFailure());
    const uint8_t types[] = {static_cast<uint8_t>(ValueType::Int), static_cast<uint8_t>(ValueType::Bigint)};
    ASSERT_EQ(file->AddIndexEntry(Context(), kIndexId, 2, types), kOk);
    index = descriptors.Add(static_cast<int32_t>(kIndexId));
    index->m_nKeyPartNum = 2;
    index->m_nKeyType[0] = types[0];
    index->m_nKeyType[1] = types[1];
    index->m_nKeyFields[0] = 1;
  }
  // The operation record of row `data_id` with the INT key `value`
  // (NULL when `is_null`).
  IndexSearchState Key(int32_t value, int64_t data_id, bool unique = false, bool is_null = false) {
    IndexSearchState state;
    state.index_id = kIndexId;
    state.key_kind = kind;
    state.unique = unique ? 1 : 0;
    state.index = index;
    state.data_id = static_cast<DataID>(data_id);
    state.part_count = 1;
    state.parts[0].value_type = static_cast<uint8_t>(ValueType::Int);
    state.parts[0].low = is_null ? NullCell() : IntCell(value);
    return state;
  }
  int32_t Insert(int32_t value, int64_t data_id, int64_t stamp = 100, bool unique = false) {
    IndexSearchState state = Key(value, data_id, unique);
    return file->InsertIndex(Context(stamp), state);
  }
  int32_t Delete(int32_t value, int64_t data_id, int64_t stamp = 100) {
    IndexSearchState state = Key(value, data_id);
    return file->DeleteIndex(Context(stamp), state);
  }
  int32_t Undo(int32_t value, int64_t data_id, int64_t stamp = 100) {
    IndexSearchState state = Key(value, data_id);
    return file->UndoInsertIndex(Context(stamp), state);
  }
  uint32_t Root() {
    uint32_t root = 0;
    EXPECT_EQ(file->GetRootBlock(&root, kIndexId), kOk);
    return root;
  }
  // Every call let go of its index lock and of every cache pin.
  void ExpectNothingHeld() {
    EXPECT_EQ(services.held.load(), 0);
    EXPECT_EQ(PinnedCopies(), 0);
  }

  // A writer whose transaction is still open holds each case's key; the
  // call `check(value, stamp)` of a second transaction waits for it while
  // the writer commits, or rolls back and takes its key back: the call's
  // answer is 1064 after a commit and 0 after a rollback, and nothing of
  // the index is held during the wait.
  template <typename Check>
  void ExpectWaitForOpenWriter(Check check) {
    struct Case {
      const char* name;
      FakeKeyRows::State ending;
      int32_t result;
    };
    const Case cases[] = {
        {"writer commits", FakeKeyRows::State::kCommitted, kDuplicateEntry},
        {"writer rolls back", FakeKeyRows::State::kRolledBack, kOk},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ++wait_value;
      const int32_t value = wait_value;
      const int64_t writer = 500 + value;
      services.rows.Put(value, {writer, FakeKeyRows::State::kOpen});
      ASSERT_EQ(Insert(value, value, writer, true), kOk);
      services.waited_for.clear();
      services.on_wait = [&](int64_t stamp) {
        services.rows.Finish(value, c.ending);
        if (c.ending == FakeKeyRows::State::kRolledBack) {
          EXPECT_EQ(Undo(value, value, stamp), kOk);
        }
      };
      EXPECT_EQ(check(value, 2000 + value), c.result);
      EXPECT_EQ(services.waited_for, (std::vector<int64_t>{writer}));
      EXPECT_EQ(services.held_while_waiting, 0);
      services.on_wait = nullptr;
      ExpectNothingHeld();
    }
  }

  int32_t wait_value = 10;
  FakeKeyServices services;
  IndexInfo* index = nullptr;
  uint8_t kind = 0;
};

}  // namespace trelun::storage::testing
