// The key records of a string index kept in a real cached index file: the
// recycle map in the index's meta block, key blocks allocated for the index
// through the buffer cache, and the deleted-key chain that the file's own
// reclaim check reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/meta_key_storage.h"
#include "server/storage/index/cached_meta_key_blocks.h"
#include "server/storage/tests/support/string_index_rig.h"

namespace trelun::storage::testing {
namespace {

constexpr uint32_t kIndexId = 60;
// Transaction stamps as the timestamp manager issues them.
constexpr int64_t kStamp = (int64_t{1} << 48) + 1000;

class CachedMetaKeyStorage : public StringIndexFixture {
 protected:
  void SetUp() override { AddStringIndex(kIndexId, 20, kStamp); }

  int32_t Store(const std::string& text, int64_t row, int64_t* address) {
    const IndexFileContext context = Context(kStamp);
    CachedMetaKeyBlocks blocks(*file, context, kIndexId);
    CDiskMetaKey storage(blocks, MetaKeyForm::kLeaf, static_cast<int32_t>(kIndexId), types, 2, kStamp);
    const MetaKeyColumn key[2] = {
        {253, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())},
        {2, reinterpret_cast<const uint8_t*>(&row), 8}};
    return storage.StoreMetaKey(key, address);
  }
  std::string TextAt(int64_t address) {
    const IndexFileContext context = Context(kStamp);
    CachedMetaKeyBlocks blocks(*file, context, kIndexId);
    const uint8_t* data = blocks.KeyBlock(MetaKeyBlockOf(address));
    if (data == nullptr) return "no block";
    MetaKeyColumn text;
    if (ReadMetaKeyColumn(MetaKeyForm::kLeaf, data, kIndexBlockSize, MetaKeyOffsetOf(address), types, 2, 0, &text) !=
        kOk) {
      return "no record";
    }
    return std::string(reinterpret_cast<const char*>(text.bytes), static_cast<size_t>(text.length));
  }

  const uint8_t types[2] = {253, 2};
};

TEST_F(CachedMetaKeyStorage, RecordsFillKeyBlocksOfTheIndexAndTheirDeletionsAreReclaimedOnceNoSnapshotSeesThem) {
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::pair<int64_t, std::string>> stored;
  for (int64_t row = 1; row <= 300; ++row) {
    const std::string text(static_cast<size_t>(100 + row * 7 % 400), static_cast<char>('a' + row % 26));
    int64_t address = 0;
    ASSERT_EQ(Store(text, row, &address), kOk) << row;
    stored.push_back({address, text});
  }
  // Several key blocks, each the index's own.
  std::vector<uint32_t> numbers;
  for (const auto& [address, text] : stored) {
    numbers.push_back(MetaKeyBlockOf(address));
    EXPECT_EQ(file->GetBlockOwner(MetaKeyBlockOf(address)), kIndexId);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  EXPECT_GT(numbers.size(), 4u);
  for (const auto& [address, text] : stored) EXPECT_EQ(TextAt(address), text);

  // Every tenth row's key is deleted by a later transaction.
  const int64_t deleting = kStamp + 50;
  {
    const IndexFileContext context = Context(deleting);
    CachedMetaKeyBlocks blocks(*file, context, kIndexId);
    CDiskMetaKey storage(blocks, MetaKeyForm::kLeaf, static_cast<int32_t>(kIndexId), types, 2, deleting);
    for (size_t i = 9; i < stored.size(); i += 10) {
      ASSERT_EQ(storage.RemoveMetaKey(stored[i].first, static_cast<int64_t>(i + 1)), kOk);
    }
  }
  // The file's own check reads the chain's oldest deletion.
  stamps.bound = deleting;
  EXPECT_EQ(file->NeedsKeyReclaim(Context(), info), 0);
  stamps.bound = deleting + 1;
  EXPECT_EQ(file->NeedsKeyReclaim(Context(), info), 1);
  RecordedRowRemoval tree;
  {
    const IndexFileContext context = Context(deleting + 1);
    CachedMetaKeyBlocks blocks(*file, context, kIndexId);
    CDiskMetaKey storage(blocks, MetaKeyForm::kLeaf, static_cast<int32_t>(kIndexId), types, 2, deleting + 1);
    EXPECT_EQ(storage.ReclaimStep(deleting, tree), kMetaKeyNothingToReclaim);
    while (storage.ReclaimStep(deleting + 1, tree) == kOk) {
    }
  }
  EXPECT_EQ(tree.rows.size(), 30u);
  for (size_t i = 0; i < tree.rows.size(); ++i) EXPECT_EQ(tree.rows[i], static_cast<int64_t>(10 * (i + 1)));
  EXPECT_EQ(file->NeedsKeyReclaim(Context(), info), 0);
  // The others still read back; the freed pieces are taken again.
  for (size_t i = 0; i < stored.size(); ++i) {
    if (i % 10 != 9) {
      EXPECT_EQ(TextAt(stored[i].first), stored[i].second);
    }
  }
  std::vector<int64_t> freed;
  for (size_t i = 9; i < stored.size(); i += 10) freed.push_back(stored[i].first);
  int64_t again = 0;
  ASSERT_EQ(Store(stored[9].second, 10, &again), kOk);
  EXPECT_NE(std::find(freed.begin(), freed.end(), again), freed.end());
}

}  // namespace
}  // namespace trelun::storage::testing
