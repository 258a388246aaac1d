// A row's key leaving the tree: DeleteIndex when the row goes or its key
// changes, UndoInsertIndex when its statement rolls back.
#include <gtest/gtest.h>

#include <vector>

#include "server/storage/btree/testing/tree_harness.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun {
namespace {

using testing::IntRange;
using testing::IntRowKey;
using testing::KeyTreeHarness;
using testing::LiveValues;
using testing::OldValues;
using testing::kHarnessIndexId;
using testing::SmallIntKeyClass;
using testing::TreeHarness;

// A key class whose keys do not tell rows apart by the search key: the
// row of an entry is confirmed through CheckKeyTimestamp.
class RowCheckedKeys final : public SmallIntKeyClass {
 public:
  using SmallIntKeyClass::SmallIntKeyClass;
  int32_t CheckKeyTimestamp(const TableBTreeNode* leaf, int32_t entry, int64_t data_id) const override {
    ++checks;
    if (answer != 0) return answer;
    return Id(leaf->Entry(entry)) == data_id ? kOk : kBtreeKeyStatusError;
  }
  mutable int32_t checks = 0;
  int32_t answer = 0;  // nonzero: every check gives it
};

int32_t Remove(KeyTreeHarness& h, bool undo, const KeyConditionList& key, KeyRemoval& removal,
               bool with_locks = true) {
  KeyLockSet set(h.block_locks, kHarnessIndexId, kIndexExclusive);
  CMemoryTableBTree tree = h.Tree();
  KeyLockSet* locks = with_locks ? &set : nullptr;
  return undo ? tree.UndoInsertIndex(h.context, key, locks, removal) : tree.DeleteIndex(h.context, key, locks, removal);
}

TEST(BTreeDeleteUndo, AnEmptyTreeHasNothingToDeleteOrUndoAndTouchesNoBlock) {
  TreeHarness h;
  trelun::testing::TraceCapture trace;
  KeyRemoval removal;
  EXPECT_EQ(Remove(h, false, IntRowKey(1, 1), removal), kOk);
  EXPECT_EQ(Remove(h, true, IntRowKey(1, 1), removal), kNothingToUndo);
  EXPECT_FALSE(removal.done);
  EXPECT_EQ(h.file.GetRootBlock(kHarnessIndexId), 0u);
  ASSERT_EQ(trace.Lines().size(), 2u);
  EXPECT_EQ(trace.Lines()[0].code, 114007002);
  EXPECT_EQ(trace.Lines()[1].code, 114006001);
}

TEST(BTreeDeleteUndo, AKeyNoLeafHoldsIs1062ForADeleteAnd4ForAnUndo) {
  TreeHarness h;
  for (int32_t i = 1; i <= 5; ++i) ASSERT_EQ(h.Insert(i, i), kOk);
  KeyRemoval removal;
  EXPECT_EQ(Remove(h, false, IntRowKey(9, 9), removal), kBtreeNoKeyMatched);
  EXPECT_EQ(Remove(h, true, IntRowKey(9, 9), removal), kNullArgument);
  EXPECT_EQ(Remove(h, false, IntRowKey(3, 3), removal, false), kNullArgument);
  EXPECT_EQ(Remove(h, true, IntRowKey(3, 3), removal, false), kNullArgument);
  EXPECT_FALSE(removal.done);
  EXPECT_EQ(LiveValues(h.file.Node(h.file.GetRootBlock(kHarnessIndexId))), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST(BTreeDeleteUndo, AnUndoneKeyGoesToTheOldKeyAreaAndIsMarkedDone) {
  TreeHarness h;
  for (int32_t i = 1; i <= 5; ++i) ASSERT_EQ(h.Insert(i, i), kOk);
  KeyRemoval removal;
  ASSERT_EQ(Remove(h, true, IntRowKey(3, 3), removal), kOk);
  EXPECT_TRUE(removal.done);
  const TableBTreeNode* leaf = h.file.Node(h.file.GetRootBlock(kHarnessIndexId));
  EXPECT_EQ(LiveValues(leaf), (std::vector<int32_t>{1, 2, 4, 5}));
  EXPECT_EQ(OldValues(leaf), (std::vector<int32_t>{3}));
}

// Forty rows share the value 7 across several leaves; the walk confirms
// entry after entry, leaf after leaf, until it meets the row's own.
TEST(BTreeDeleteUndo, TheEqualKeyWalkFindsTheRowsOwnKeyInALaterLeaf) {
  RowCheckedKeys keys(1000);  // about 15 keys a leaf
  KeyTreeHarness h(&keys);
  for (int64_t row = 1; row <= 40; ++row) ASSERT_EQ(h.InsertKey(IntRowKey(7, row)), kOk);
  const KeyConditionList value = IntRange(kKindEqual, 7);
  struct Case {
    const char* name;
    int64_t row;
    int32_t answer;
    int32_t expected;
  };
  const Case cases[] = {
      {"a row in a later leaf", 33, 0, kOk},
      {"the first row", 1, 0, kOk},
      {"no such row: the walk runs off the last leaf", 99, 0, kBtreeOldKeyPosition},
      {"a row the class cannot judge", 20, kBtreeNoKeyMatched, kBtreeKeyStatusError},
  };
  std::vector<int64_t> expected_rows;
  for (int64_t row = 1; row <= 40; ++row) expected_rows.push_back(row);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keys.answer = c.answer;
    keys.checks = 0;
    KeyRemoval removal;
    removal.data_id = c.row;
    removal.confirm_equal = true;
    EXPECT_EQ(Remove(h, false, value, removal), c.expected);
    if (c.row == 33) {
      EXPECT_GE(keys.checks, 33);  // past the first leaves
    }
    if (c.expected == kOk) std::erase(expected_rows, c.row);
    std::vector<int64_t> rows;
    ASSERT_EQ(h.ForEachLiveKey([&](const TableBTreeNode*, const uint8_t* key) {
      rows.push_back(SmallIntKeyClass::Id(key));
    }),
              kOk);
    EXPECT_EQ(rows, expected_rows);
  }
}

// The string kinds hand back where the removed key's record lies: the
// first 6 bytes of the entry (here the INT value and the row's low 16
// bits).
TEST(BTreeDeleteUndo, TheMetadataPositionIsTakenAsTheKeyTypeSays) {
  struct Case {
    const char* name;
    uint8_t key_type;
    bool undo;
    int64_t already;
    int64_t allowed_base;
    int64_t expected;
    size_t logged;
  };
  const int64_t position = 0x1234 | (int64_t{5} << 32);
  const Case cases[] = {
      {"suffix kind, delete", 16, false, 0, 0, position, 0},
      {"suffix kind, undo", 25, true, 0, 0, position, 0},
      {"suffix kind keeps the first position", 18, false, 77, 0, 77, 0},
      {"suffix kind outside the allowed range logs", 16, false, 0, position + 1, position, 1},
      {"common string, delete", 19, false, 0, 0, position, 0},
      {"common string delete takes it again", 20, false, 77, 0, position, 0},
      {"common string, undo leaves it", 19, true, 0, 0, 0, 0},
      {"numeric kind leaves it", 11, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeHarness h(0, c.key_type);
    ASSERT_EQ(h.Insert(0x1234, 5), kOk);
    KeyRemoval removal;
    removal.metadata_position = c.already;
    removal.allowed_base = c.allowed_base;
    removal.allowed_distance = 10;
    trelun::testing::TraceCapture trace;
    EXPECT_EQ(Remove(h, c.undo, IntRowKey(0x1234, 5), removal), kOk);
    EXPECT_EQ(removal.metadata_position, c.expected);
    EXPECT_EQ(trace.Lines().size(), c.logged);
  }
}

}  // namespace
}  // namespace trelun
