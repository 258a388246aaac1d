// The uniqueness check of an insert: which equal keys it looks at, when a
// row decides, when it waits, and when the session's switches skip it.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <utility>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/multi_num_key_class.h"
#include "server/storage/btree/testing/numeric_key_fixture.h"
#include "server/storage/btree/testing/tree_harness.h"

namespace trelun {
namespace {

using testing::IntRange;
using testing::TreeHarness;
using testing::kHarnessIndexId;

// The data file's row test: rows listed as duplicates or as waiting for a
// transaction; every other row is no duplicate.
struct FakeRowTest final : IUniqueRowTest {
  std::map<int64_t, bool> duplicate_rows;
  std::map<int64_t, int64_t> waiting_rows;
  std::vector<std::pair<int64_t, uint8_t>> asked;
  int32_t CheckUnique(int64_t data_id, uint8_t area, bool* duplicate, int64_t* wait_stamp) override {
    asked.emplace_back(data_id, area);
    *duplicate = duplicate_rows.count(data_id) != 0;
    auto wait = waiting_rows.find(data_id);
    *wait_stamp = wait == waiting_rows.end() ? 0 : wait->second;
    return kOk;
  }
};

int32_t Check(TreeHarness& h, int32_t value, KeyUniqueCheck& check) {
  KeyLockSet set(h.block_locks, kHarnessIndexId, kIndexShared);
  set.leaf_mode = kIndexShared;
  CMemoryTableBTree tree = h.Tree();
  return tree.CheckUniqueIndexKey(h.context, IntRange(kKindEqual, value), set, check);
}

TEST(BTreeUnique, AnEqualLiveKeysRowDecides) {
  TreeHarness h;
  for (int32_t v = 1; v <= 5; ++v) ASSERT_EQ(h.Insert(v, 100 + v), kOk);
  struct Case {
    const char* name;
    int32_t value;
    bool duplicate_row;
    int64_t wait;
    int32_t expected;
  };
  const Case cases[] = {
      {"its row is a duplicate", 3, true, 0, kDuplicateEntry},
      {"its row waits for an open transaction", 3, false, 77, kUniqueKeyWait},
      {"its row was deleted by an ended transaction", 3, false, 0, kOk},
      {"no equal key", 9, true, 0, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRowTest rows;
    if (c.duplicate_row) rows.duplicate_rows[103] = true;
    if (c.wait != 0) rows.waiting_rows[103] = c.wait;
    KeyUniqueCheck check;
    check.rows = &rows;
    EXPECT_EQ(Check(h, c.value, check), c.expected);
    if (c.value == 3) {
      EXPECT_EQ(rows.asked, (std::vector<std::pair<int64_t, uint8_t>>{{103, kNewKeyArea}}));
      EXPECT_EQ(check.data_id, 103);
    } else {
      EXPECT_TRUE(rows.asked.empty());
    }
    EXPECT_EQ(check.wait_stamp, c.wait);
  }
}

TEST(BTreeUnique, ALeafChangedOnlyByEndedTransactionsIsTrustedWithoutItsRows) {
  TreeHarness h;
  for (int32_t v = 1; v <= 5; ++v) ASSERT_EQ(h.Insert(v, 100 + v), kOk);
  FakeRowTest rows;
  KeyUniqueCheck check;
  check.rows = &rows;
  check.snapshot_low_bound = h.context.transaction_stamp + 1;  // the inserts had ended
  EXPECT_EQ(Check(h, 4, check), kDuplicateEntry);
  EXPECT_TRUE(rows.asked.empty());
  EXPECT_EQ(check.data_id, 104);
  EXPECT_EQ(check.area, kNewKeyArea);
  // A leaf last changed by a transaction the snapshot could not see is not.
  check.snapshot_low_bound = h.context.transaction_stamp;
  EXPECT_EQ(Check(h, 4, check), kOk);
  EXPECT_EQ(rows.asked.size(), 1u);
}

TEST(BTreeUnique, AnEqualRunGoesOnInTheRightSibling) {
  TreeHarness h(1000);  // about 15 keys a leaf
  for (int64_t row = 1; row <= 40; ++row) ASSERT_EQ(h.Insert(5, row), kOk);
  ASSERT_EQ(h.Insert(6, 41), kOk);
  FakeRowTest rows;
  rows.duplicate_rows[38] = true;
  KeyUniqueCheck check;
  check.rows = &rows;
  EXPECT_EQ(Check(h, 5, check), kDuplicateEntry);
  EXPECT_EQ(check.data_id, 38);
  EXPECT_EQ(rows.asked.size(), 38u);
  // No row of the run decides: the run ends at the first other key.
  rows.duplicate_rows.clear();
  rows.asked.clear();
  EXPECT_EQ(Check(h, 5, check), kOk);
  EXPECT_EQ(rows.asked.size(), 40u);
}

TEST(BTreeUnique, ADeletedKeyIsExaminedOnlyWhileTheSnapshotMaySeeIt) {
  TreeHarness h;
  for (int32_t v = 1; v <= 5; ++v) ASSERT_EQ(h.Insert(v, 100 + v), kOk);
  h.context.transaction_stamp = 200;
  ASSERT_EQ(h.Remove(3, 103), kOk);  // old-key stamp 200
  for (int64_t snapshot : {int64_t{201}, int64_t{200}}) {
    SCOPED_TRACE(snapshot);
    h.context.snapshot_stamp = snapshot;
    FakeRowTest rows;
    rows.waiting_rows[103] = 200;
    KeyUniqueCheck check;
    check.rows = &rows;
    const bool seen = snapshot <= 200;
    EXPECT_EQ(Check(h, 3, check), seen ? kUniqueKeyWait : kOk);
    EXPECT_EQ(rows.asked.size(), seen ? 1u : 0u);
    if (seen) {
      EXPECT_EQ(rows.asked[0], (std::pair<int64_t, uint8_t>{103, kOldKeyArea}));
    }
  }
}

TEST(BTreeUnique, TheSessionsSwitchesSkipOnlyARepeatedAttempt) {
  TreeHarness h;
  ASSERT_EQ(h.Insert(3, 103), kOk);
  struct Case {
    const char* name;
    bool first_attempt;
    bool checks_on;
    bool bypass;
    int32_t expected;
  };
  const Case cases[] = {
      {"checks off, repeated attempt", false, false, false, kOk},
      {"bypass, repeated attempt", false, true, true, kOk},
      {"checks off, first attempt", true, false, false, kDuplicateEntry},
      {"checks on, repeated attempt", false, true, false, kDuplicateEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRowTest rows;
    rows.duplicate_rows[103] = true;
    KeyUniqueCheck check;
    check.rows = &rows;
    check.first_attempt = c.first_attempt;
    check.checks_on = c.checks_on;
    check.bypass = c.bypass;
    EXPECT_EQ(Check(h, 3, check), c.expected);
    EXPECT_EQ(rows.asked.empty(), c.expected == kOk);
  }
}

// The numeric class stores NULL and the smallest INT alike: an insert of
// -2147483648 meets the NULL keys as equal keys, but NULL equals no key, so
// only a row holding -2147483648 stands in its way.
TEST(BTreeUnique, NullKeysStoredLikeTheSmallestIntegerAreNoDuplicates) {
  NumericKeyColumns columns = testing::NumericColumns({{ValueType::Int, 0, 0}});
  testing::FakeRowReader values;
  values.Put(1, {NullCell()});
  values.Put(2, {NullCell()});
  values.Put(3, {IntCell(INT32_MIN)});
  CMemoryTableMultiNum keys(&columns, &values);
  testing::KeyTreeHarness h(&keys);
  for (int64_t id = 1; id <= 2; ++id) ASSERT_EQ(h.InsertKey(testing::RowKey({NullCell()}, id)), kOk);
  auto check = [&](FakeRowTest& rows) {
    KeyConditionList key = testing::RowKey({IntCell(INT32_MIN)}, 0);
    --key.count;  // the values alone
    KeyUniqueCheck unique;
    unique.rows = &rows;
    KeyLockSet set(h.block_locks, kHarnessIndexId, kIndexShared);
    set.leaf_mode = kIndexShared;
    CMemoryTableBTree tree = h.Tree();
    const int32_t code = tree.CheckUniqueIndexKey(h.context, key, set, unique);
    return std::make_pair(code, unique.data_id);
  };
  FakeRowTest every_row_live;
  for (int64_t id = 1; id <= 3; ++id) every_row_live.duplicate_rows[id] = true;
  EXPECT_EQ(check(every_row_live).first, kOk);
  EXPECT_TRUE(every_row_live.asked.empty());
  ASSERT_EQ(h.InsertKey(testing::RowKey({IntCell(INT32_MIN)}, 3)), kOk);
  EXPECT_EQ(check(every_row_live), std::make_pair(kDuplicateEntry, int64_t{3}));
}

}  // namespace
}  // namespace trelun
