// The file's reclaim of deleted string keys driving the key record storage:
// records of deleted keys stay queued while a snapshot may read them, then
// leave the tree through the key class's removal and give their pieces back;
// without a tree removal nothing is reclaimed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/storage/btree/meta_key_storage.h"
#include "server/storage/index/meta_key_reclaim.h"
#include "server/storage/tests/support/cached_index_key_services.h"
#include "server/storage/tests/support/string_index_rig.h"

namespace trelun::storage::testing {
namespace {

constexpr uint32_t kIndexId = 62;
constexpr int64_t kStamp = (int64_t{1} << 48) + 3000;
constexpr int64_t kDeleting = kStamp + 40;
const uint8_t kTypes[2] = {253, 2};

struct RecordedTrees final : IStringKeyTrees {
  bool refuse = false;
  RecordedRowRemoval removed;
  int32_t RemovalFor(CCacheIndexFile&, const IndexFileContext&, IndexInfo*, KeyLockSet&,
                     StringKeyRemoval* removal) override {
    if (refuse) return kOperationNotSupported;
    *removal = StringKeyRemoval{&removed, kTypes, 2};
    return kOk;
  }
};

class MetaKeyReclaimTest : public StringIndexFixture {
 protected:
  void SetUp() override {
    reclaim_steps = &reclaim;
    key_services = &keys;
    AddStringIndex(kIndexId, 20, kStamp);
    ASSERT_FALSE(HasFatalFailure());
    const IndexFileContext context = Context(kStamp);
    CachedMetaKeyBlocks blocks(*file, context, kIndexId);
    CDiskMetaKey storage(blocks, MetaKeyForm::kLeaf, static_cast<int32_t>(kIndexId), kTypes, 2, kStamp);
    for (int64_t row = 1; row <= 60; ++row) {
      const std::string text(static_cast<size_t>(50 + row * 13 % 300), static_cast<char>('a' + row % 26));
      const MetaKeyColumn key[2] = {
          {253, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())},
          {2, reinterpret_cast<const uint8_t*>(&row), 8}};
      int64_t address = 0;
      ASSERT_EQ(storage.StoreMetaKey(key, &address), kOk);
      addresses.push_back(address);
    }
    // Every sixth row's key is deleted by a later transaction.
    const IndexFileContext deleting = Context(kDeleting);
    CachedMetaKeyBlocks deleting_blocks(*file, deleting, kIndexId);
    CDiskMetaKey remover(deleting_blocks, MetaKeyForm::kLeaf, static_cast<int32_t>(kIndexId), kTypes, 2, kDeleting);
    for (size_t i = 5; i < addresses.size(); i += 6) {
      ASSERT_EQ(remover.RemoveMetaKey(addresses[i], static_cast<int64_t>(i + 1)), kOk);
    }
  }

  FakeKeyServices keys;
  RecordedTrees trees;
  MetaKeyReclaim reclaim{keys, &trees};
  std::vector<int64_t> addresses;
};

TEST_F(MetaKeyReclaimTest, DeletedKeysLeaveTheTreeOnlyOnceNoSnapshotCanReadThem) {
  ASSERT_FALSE(HasFatalFailure());
  // A snapshot of the deleting transaction's time still reads them.
  stamps.bound = kDeleting;
  EXPECT_EQ(file->RecycleDeletedKeys(Context(kDeleting + 1), info), kOk);
  EXPECT_TRUE(trees.removed.rows.empty());
  EXPECT_EQ(keys.held.load(), 0);
  // Without a tree removal the records stay queued, whatever the bound.
  stamps.bound = kDeleting + 1;
  trees.refuse = true;
  EXPECT_EQ(file->RecycleDeletedKeys(Context(kDeleting + 1), info), kOk);
  EXPECT_TRUE(trees.removed.rows.empty());
  EXPECT_EQ(file->NeedsKeyReclaim(Context(), info), 1);
  trees.refuse = false;
  EXPECT_EQ(file->RecycleDeletedKeys(Context(kDeleting + 1), info), kOk);
  std::vector<int64_t> expected;
  for (int64_t row = 6; row <= 60; row += 6) expected.push_back(row);
  EXPECT_EQ(trees.removed.rows, expected);
  EXPECT_EQ(file->NeedsKeyReclaim(Context(), info), 0);
  EXPECT_EQ(keys.held.load(), 0);
  // A freed piece is handed out again.
  const IndexFileContext context = Context(kDeleting + 2);
  CachedMetaKeyBlocks blocks(*file, context, kIndexId);
  CDiskMetaKey storage(blocks, MetaKeyForm::kLeaf, static_cast<int32_t>(kIndexId), kTypes, 2, kDeleting + 2);
  const std::string text(static_cast<size_t>(50 + 6 * 13 % 300), 'z');
  const int64_t row = 100;
  const MetaKeyColumn key[2] = {{253, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())},
                                {2, reinterpret_cast<const uint8_t*>(&row), 8}};
  int64_t again = 0;
  ASSERT_EQ(storage.StoreMetaKey(key, &again), kOk);
  bool reused = false;
  for (size_t i = 5; i < addresses.size(); i += 6) reused = reused || addresses[i] == again;
  EXPECT_TRUE(reused);
}

}  // namespace
}  // namespace trelun::storage::testing

namespace trelun::storage::testing {
namespace {

const uint8_t kMultiTypes[2] = {253, 2};

struct MultiTrees final : IStringKeyTrees, IMetaKeyTreeRemoval {
  std::vector<std::string> removed;  // column 0 of each removed entry
  int32_t RemovalFor(CCacheIndexFile&, const IndexFileContext&, IndexInfo*, KeyLockSet&,
                     StringKeyRemoval* removal) override {
    *removal = StringKeyRemoval{this, kMultiTypes, 2};
    return kOk;
  }
  int32_t RemoveKey(const MetaKeyColumn* columns, int32_t, int64_t) override {
    removed.emplace_back(reinterpret_cast<const char*>(columns[0].bytes), static_cast<size_t>(columns[0].length));
    return kOk;
  }
};

class MultiKeyReclaim : public StringIndexFixture {
 protected:
  void SetUp() override {
    reclaim_steps = &reclaim;
    key_services = &keys;
    AddStringIndex(kIndexId, 18, kStamp);
  }
  int64_t Insert(const std::string& text, int64_t row) {
    MetaKeyColumn key[2] = {{253, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())},
                            {2, reinterpret_cast<const uint8_t*>(&row), 8}};
    int64_t stored = 0;
    EXPECT_EQ(file->InsertMetaKey(Context(kStamp), info, MultiKeyForm::kMultiKey, key, 2, nullptr, &stored), kOk);
    return stored;
  }

  FakeKeyServices keys;
  MultiTrees trees;
  MetaKeyReclaim reclaim{keys, &trees};
};

TEST_F(MultiKeyReclaim, ADeletedRecordWaitsForTheSnapshotBoundThenEverySuffixEntryGoesAndItsRoomIsTakenAgain) {
  ASSERT_FALSE(HasFatalFailure());
  const int64_t kept = Insert("kept", 1);
  const int64_t gone = Insert("ab, c", 2);
  // Another row's key at that record: nothing changes.
  EXPECT_EQ(file->DeleteMetaKey(Context(kDeleting), info, MultiKeyForm::kMultiKey, gone, kMultiTypes, 2, 3),
            kBtreeStringKeyPosition);
  EXPECT_EQ(file->NeedsKeyReclaim(Context(), info), 0);
  ASSERT_EQ(file->DeleteMetaKey(Context(kDeleting), info, MultiKeyForm::kMultiKey, gone, kMultiTypes, 2, 2), kOk);
  // The file's check reads the deletion stamp the record keeps.
  stamps.bound = kDeleting;
  EXPECT_EQ(file->NeedsKeyReclaim(Context(), info), 0);
  EXPECT_EQ(file->RecycleDeletedKeys(Context(kDeleting + 1), info), kOk);
  EXPECT_TRUE(trees.removed.empty());
  stamps.bound = kDeleting + 1;
  EXPECT_EQ(file->NeedsKeyReclaim(Context(), info), 1);
  EXPECT_EQ(file->RecycleDeletedKeys(Context(kDeleting + 1), info), kOk);
  // The suffixes of "ab, c" start at 0, 1 and 4.
  EXPECT_EQ(trees.removed, (std::vector<std::string>{"ab, c", "b, c", "c"}));
  EXPECT_EQ(file->NeedsKeyReclaim(Context(), info), 0);
  EXPECT_EQ(Insert("xy, z", 4), gone);
  EXPECT_NE(kept, gone);
}

}  // namespace
}  // namespace trelun::storage::testing
