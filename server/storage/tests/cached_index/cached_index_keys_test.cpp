// A row's key going into, out of and back out of an index of the
// cached index file on a real cache region: the root made on the first
// insert, the index lock around every call, the uniqueness check through
// the rows of a fake table, the wait for an open transaction with nothing
// held, and the answers for empty trees and unknown key kinds.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/storage/tests/support/cached_index_keys_fixture.h"

namespace trelun::storage::testing {
namespace {

TEST_P(CachedIndexKeys, EmptyIndexAnswersRemovalsWithoutTouchingABlock) {
  const auto next_block = static_cast<int64_t>(header->NextBlockNumber);  // a packed field
  EXPECT_EQ(Delete(5, 1), kOk);
  EXPECT_EQ(Undo(5, 1), kNothingToUndo);
  EXPECT_EQ(Root(), 0u);
  EXPECT_EQ(static_cast<int64_t>(header->NextBlockNumber), next_block);
  EXPECT_EQ(services.modes, (std::vector<uint8_t>{kIndexShared, kIndexShared}));
  ExpectNothingHeld();
}

TEST_P(CachedIndexKeys, FirstInsertMakesTheRootUnderTheExclusiveLock) {
  ASSERT_EQ(Insert(10, 1), kOk);
  EXPECT_NE(Root(), 0u);
  ASSERT_GE(services.modes.size(), 2u);
  EXPECT_EQ(services.modes[0], kIndexShared);
  EXPECT_EQ(services.modes[1], kIndexExclusive);
  EXPECT_EQ(file->GetBlockOwner(Root()), kIndexId);
  // Later inserts stay shared.
  services.modes.clear();
  ASSERT_EQ(Insert(11, 2), kOk);
  EXPECT_EQ(services.modes, (std::vector<uint8_t>{kIndexShared}));
  ExpectNothingHeld();
}

TEST_P(CachedIndexKeys, DeleteAndUndoRemoveOnlyTheRowsKey) {
  ASSERT_EQ(Insert(10, 1), kOk);
  ASSERT_EQ(Insert(10, 2), kOk);
  ASSERT_EQ(Insert(12, 3), kOk);
  EXPECT_EQ(Delete(10, 1), kOk);
  // The same key again, and a key of a row that never had it.
  EXPECT_EQ(Delete(10, 1), kBtreeNoKeyMatched);
  EXPECT_EQ(Delete(11, 3), kBtreeNoKeyMatched);
  EXPECT_EQ(Undo(12, 3), kOk);
  EXPECT_EQ(Undo(12, 3), kNullArgument);
  // Row 2's equal key stayed.
  EXPECT_EQ(Delete(10, 2), kOk);
  ExpectNothingHeld();
}

TEST_P(CachedIndexKeys, KeyInsertedAgainForItsRowIsHeldOnce) {
  ASSERT_EQ(Insert(10, 1), kOk);
  ASSERT_EQ(Insert(10, 2), kOk);
  // Again for row 1, also as a unique key whose committed row 1 is its own.
  services.rows.Put(1, {50, FakeKeyRows::State::kCommitted, 10});
  EXPECT_EQ(Insert(10, 1), kOk);
  EXPECT_EQ(Insert(10, 1, 100, true), kOk);
  EXPECT_EQ(Delete(10, 1), kOk);
  EXPECT_EQ(Delete(10, 1), kBtreeNoKeyMatched);
  EXPECT_EQ(Delete(10, 2), kOk);
  ExpectNothingHeld();
}

TEST_P(CachedIndexKeys, KindsWithoutAKeyClassGive1055AfterTheLock) {
  struct Case {
    const char* name;
    uint8_t kind;
    bool root_made;  // the root a plain kind gets before the kind is examined
  };
  const Case cases[] = {
      {"unknown kind", 99, true},
      {"string kind with key storage", 19, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(file->DropRootBlock(Context(), kIndexId), kOk);
    services.modes.clear();
    kind = c.kind;
    EXPECT_EQ(Insert(10, 1), kBtreeIndexTypeInvalid);
    EXPECT_FALSE(services.modes.empty());
    EXPECT_EQ(Root() != 0, c.root_made);
    if (c.root_made) {
      services.modes.clear();
      EXPECT_EQ(Delete(10, 1), kBtreeIndexTypeInvalid);
      EXPECT_EQ(Undo(10, 1), kBtreeIndexTypeInvalid);
      EXPECT_EQ(services.modes.size(), 2u);
    }
    ExpectNothingHeld();
  }
}

TEST_P(CachedIndexKeys, UniqueIndexRefusesACommittedEqualKeyOnly) {
  services.rows.Put(1, {50, FakeKeyRows::State::kCommitted});
  ASSERT_EQ(Insert(10, 1, 100, true), kOk);
  EXPECT_EQ(Insert(10, 2, 100, true), kDuplicateEntry);
  // A key of a row whose transaction rolled back is no duplicate.
  services.rows.Put(3, {60, FakeKeyRows::State::kRolledBack});
  ASSERT_EQ(Insert(20, 3, 100, true), kOk);
  EXPECT_EQ(Insert(20, 4, 100, true), kOk);
  // A plain insert into the same tree does not check.
  EXPECT_EQ(Insert(10, 5, 100, false), kOk);
  ExpectNothingHeld();
}

TEST_P(CachedIndexKeys, NullKeysNeverCollide) {
  services.rows.Put(1, {50, FakeKeyRows::State::kCommitted});
  services.rows.Put(2, {50, FakeKeyRows::State::kCommitted});
  IndexSearchState first = Key(0, 1, true, true);
  IndexSearchState second = Key(0, 2, true, true);
  ASSERT_EQ(file->InsertIndex(Context(), first), kOk);
  EXPECT_EQ(file->InsertIndex(Context(), second), kOk);
  EXPECT_EQ(services.rows.calls(), 0);
  ExpectNothingHeld();
}

TEST_P(CachedIndexKeys, InsertWaitsForTheOpenWriterThenRepeats) {
  ExpectWaitForOpenWriter([&](int32_t value, int64_t stamp) { return Insert(value, stamp, stamp, true); });
}

TEST_P(CachedIndexKeys, ManyKeysSplitUnderTheExclusiveLockAndAllLeaveAgain) {
  constexpr int32_t kKeys = 4000;
  std::vector<int32_t> order;
  for (int32_t i = 0; i < kKeys; ++i) order.push_back((i * 7919) % kKeys);
  for (int32_t v : order) {
    services.rows.Put(v + 1, {50, FakeKeyRows::State::kCommitted});
    ASSERT_EQ(Insert(v, v + 1, 100, true), kOk) << v;
  }
  int32_t exclusive = 0;
  for (uint8_t mode : services.modes) exclusive += mode == kIndexExclusive ? 1 : 0;
  EXPECT_GT(exclusive, 1);  // the root, and at least one split
  for (int32_t v : order) EXPECT_EQ(Insert(v, v + kKeys + 1, 100, true), kDuplicateEntry) << v;
  for (int32_t v : order) ASSERT_EQ(Delete(v, v + 1), kOk) << v;
  for (int32_t v = 0; v < kKeys; v += 97) EXPECT_EQ(Delete(v, v + 1), kBtreeNoKeyMatched) << v;
  ExpectNothingHeld();
}

// The insert goes on from the leaf the uniqueness check descended to. Each
// key must still land in key order: beside a run of equal keys spread over
// several leaves (rows rolled back: no duplicates) and among keys that come
// in scattered, splitting leaves; every key is then found again by its own
// descent, and each value refuses a second row.
TEST_P(CachedIndexKeys, UniqueInsertsGoOnFromTheChecksLeafInKeyOrder) {
  constexpr int32_t kKeys = 3000;
  constexpr int32_t kCrowded = 1500;  // the value of the long equal run
  constexpr int64_t kRunRows = 6000;
  int64_t next_row = 1;
  std::vector<std::pair<int32_t, int64_t>> inserted;
  auto insert = [&](int32_t value, int64_t row, FakeKeyRows::State state) {
    services.rows.Put(row, {50, state});
    const int32_t code = Insert(value, row, 100, true);
    if (code == kOk) inserted.emplace_back(value, row);
    return code;
  };
  // The run's rows, their references scattered around the committed one's.
  for (int64_t i = 0; i < kRunRows; ++i) {
    ASSERT_EQ(insert(kCrowded, 2 * ((i * 601) % kRunRows) + 1, FakeKeyRows::State::kRolledBack), kOk) << i;
  }
  next_row = 2 * kRunRows + 2;
  for (int32_t i = 0; i < kKeys; ++i) {
    const int32_t value = (i * 7919) % kKeys;
    const int64_t row = value == kCrowded ? kRunRows : next_row++;
    ASSERT_EQ(insert(value, row, FakeKeyRows::State::kCommitted), kOk) << value;
  }
  for (int32_t value = 0; value < kKeys; value += 7) {
    EXPECT_EQ(insert(value, next_row++, FakeKeyRows::State::kCommitted), kDuplicateEntry) << value;
  }
  for (const auto& [value, row] : inserted) ASSERT_EQ(Delete(value, row), kOk) << value << " row " << row;
  EXPECT_EQ(Delete(kCrowded, kRunRows), kBtreeNoKeyMatched);
  ExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, CachedIndexKeys, ::testing::Values(uint8_t{11}, uint8_t{28}));

}  // namespace
}  // namespace trelun::storage::testing
