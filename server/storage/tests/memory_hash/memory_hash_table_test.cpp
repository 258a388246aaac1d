// The table of one hash index: buckets, node blocks and their lists, the
// fourfold growth and the moves that spread it over later changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "formats/layout_field.h"
#include "formats/memory_file_walk.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/memory_hash_index.h"
#include "server/storage/tests/support/memory_hash_rig.h"

namespace trelun {
namespace {

using storage::testing::HashRig;

constexpr uint32_t kIndex = 9;
constexpr int64_t kBuckets = 21838;

bool OnRecycleChain(const CMemoryHashFile& file, uint32_t block) {
  bool found = false;
  const int64_t head = LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, recycle_chain_head);
  (void)WalkMapChain(file.image(), head, [&](const MappedBlock& b) { found = found || b.block_number == static_cast<int32_t>(block); });
  return found;
}

TEST(MemoryHashTable, TheFirstTableAndNodeBlockHaveTheirCapacities) {
  HashRig rig;
  ASSERT_EQ(rig.InsertInt(kIndex, 7, 1), kOk);
  const uint8_t* table = rig.Table(kIndex);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(LAYOUT_LOAD(table, HashBlockCommon, block_size), 262144);
  EXPECT_EQ(LAYOUT_LOAD(table, HashBlockCommon, kind), kHashTableKind);
  EXPECT_EQ(LAYOUT_LOAD(table, HashTableHead, bucket_count), 21838);
  EXPECT_EQ(LAYOUT_LOAD(table, HashTableHead, node_size), 24);
  const int64_t partial = LAYOUT_LOAD(table, HashTableHead, partial_head);
  ASSERT_NE(partial, 0);
  EXPECT_EQ(partial % 262144, 0);
  const uint8_t* block = rig.image.base() + partial;
  EXPECT_EQ(LAYOUT_LOAD(block, HashNodeBlockHead, capacity), 10919);
  EXPECT_EQ(LAYOUT_LOAD(block, HashNodeBlockHead, used), 1);
  EXPECT_EQ(HashRig::BucketNodes(table, 7), 1);
}

TEST(MemoryHashTable, TheFifthKeyOfABucketStartsAGrowthThatMovesABucketPerChange) {
  HashRig rig;
  for (int64_t k = 0; k < 4; ++k) ASSERT_EQ(rig.InsertInt(kIndex, 7 + k * kBuckets, static_cast<DataID>(k + 1)), kOk);
  EXPECT_EQ(rig.NewTable(kIndex), nullptr);
  uint32_t old_block = 0;
  ASSERT_EQ(rig.file->GetRootBlock(&old_block, kIndex), kOk);
  ASSERT_EQ(rig.InsertInt(kIndex, 7 + 4 * kBuckets, 5), kOk);
  const uint8_t* old_table = rig.Table(kIndex);
  const uint8_t* new_table = rig.NewTable(kIndex);
  ASSERT_NE(new_table, nullptr);
  EXPECT_EQ(LAYOUT_LOAD(new_table, HashBlockCommon, block_size), 1048576);
  EXPECT_EQ(LAYOUT_LOAD(new_table, HashTableHead, bucket_count), 87374);
  EXPECT_EQ(HashRig::BucketNodes(old_table, 7), 5);
  // The next insert moves bucket 7, the first that is not empty.
  ASSERT_EQ(rig.InsertInt(kIndex, 100, 6), kOk);
  EXPECT_EQ(HashRig::BucketNodes(old_table, 7), 0);
  EXPECT_EQ(LAYOUT_LOAD(old_table, HashTableHead, growth_position), 8);
  // The key inserted during the growth went to the new table and is found there.
  EXPECT_EQ(HashRig::BucketNodes(old_table, 100), 0);
  EXPECT_EQ(rig.FindInt(kIndex, 100), std::vector<DataID>{6});
  for (int64_t k = 0; k < 5; ++k) EXPECT_EQ(rig.FindInt(kIndex, 7 + k * kBuckets), std::vector<DataID>{static_cast<DataID>(k + 1)});
  EXPECT_EQ(rig.Check(kIndex, kHashBigintKind), kOk);
  // A key in neither table: 0 during a growth.
  EXPECT_EQ(rig.DeleteInt(kIndex, 555, 9), kOk);
  EXPECT_EQ(rig.DeleteInt(kIndex, 100, 6), kOk);
  EXPECT_TRUE(rig.FindInt(kIndex, 100).empty());
  // Every later change moves one more bucket, until the growth ends.
  for (int64_t k = 0; rig.NewTable(kIndex) != nullptr; ++k) {
    ASSERT_LT(k, 30) << "the growth does not end";
    ASSERT_EQ(rig.InsertInt(kIndex, 200 + k * 1000, static_cast<DataID>(100 + k)), kOk);
  }
  uint32_t new_block = 0;
  ASSERT_EQ(rig.file->GetRootBlock(&new_block, kIndex), kOk);
  EXPECT_NE(new_block, old_block);
  EXPECT_EQ(LAYOUT_LOAD(rig.Table(kIndex), HashBlockCommon, block_size), 1048576);
  EXPECT_TRUE(OnRecycleChain(*rig.file, old_block));
  EXPECT_NE(LAYOUT_LOAD(rig.Table(kIndex), HashTableHead, partial_head), 0);
  for (int64_t k = 0; k < 5; ++k) EXPECT_EQ(rig.FindInt(kIndex, 7 + k * kBuckets).size(), 1u);
  EXPECT_EQ(rig.Check(kIndex, kHashBigintKind), kOk);
  // Without a growth, a key not in the table gives 1112.
  EXPECT_EQ(rig.DeleteInt(kIndex, 555, 9), kKeyNotFound);
}

TEST(MemoryHashTable, AFreedNodeOfAFullBlockMovesItToThePartialListAndIsReusedFirst) {
  HashRig rig;
  for (int64_t k = 0; k < 10919; ++k) ASSERT_EQ(rig.InsertInt(kIndex, k * 7919, static_cast<DataID>(k + 1)), kOk);
  const uint8_t* table = rig.Table(kIndex);
  const int64_t full = LAYOUT_LOAD(table, HashTableHead, full_head);
  ASSERT_NE(full, 0);
  EXPECT_EQ(LAYOUT_LOAD(table, HashTableHead, partial_head), 0);
  const uint8_t* block = rig.image.base() + full;
  EXPECT_EQ(LAYOUT_LOAD(block, HashBlockCommon, full_flag), 1);
  ASSERT_EQ(rig.DeleteInt(kIndex, 500 * 7919, 501), kOk);
  table = rig.Table(kIndex);  // a growth may have ended meanwhile
  EXPECT_EQ(LAYOUT_LOAD(table, HashTableHead, partial_head), full);
  EXPECT_EQ(LAYOUT_LOAD(table, HashTableHead, full_head), 0);
  EXPECT_EQ(LAYOUT_LOAD(block, HashBlockCommon, full_flag), 0);
  const int64_t freed = full + kHashNodeBlockHeadSize + 500 * 24;
  EXPECT_EQ(LAYOUT_LOAD(block, HashNodeBlockHead, free_head), freed);
  ASSERT_EQ(rig.InsertInt(kIndex, -1, 77777), kOk);
  EXPECT_EQ(LAYOUT_LOAD(rig.image.base() + freed, HashNodeHead, data_id), 77777);
  EXPECT_EQ(LAYOUT_LOAD(block, HashBlockCommon, full_flag), 1);
  EXPECT_EQ(rig.Check(kIndex, kHashBigintKind), kOk);
}

TEST(MemoryHashTable, ARowsKeyInsertedAgainIsKeptOnceAndGoesWithOneRemoval) {
  // A replay or a revert puts back a key the index still holds for its row.
  HashRig rig;
  for (const bool unique : {false, true}) {
    const uint32_t index = unique ? kIndex + 1 : kIndex;
    ASSERT_EQ(rig.InsertInt(index, 42, 7, unique), kOk);
    ASSERT_EQ(rig.InsertInt(index, 42, 7, unique), kOk);
    ASSERT_EQ(rig.InsertInt(index, 42, 8), kOk);  // another row's equal key stays apart
    std::vector<DataID> rows = rig.FindInt(index, 42);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<DataID>{7, 8})) << unique;
    ASSERT_EQ(rig.DeleteInt(index, 42, 7), kOk);
    EXPECT_EQ(rig.FindInt(index, 42), std::vector<DataID>{8}) << unique;
    EXPECT_EQ(rig.Check(index, kHashBigintKind), kOk);
  }
}

TEST(MemoryHashTable, EveryChangeMarksItsBlocksAndTheFile) {
  HashRig rig;
  ASSERT_EQ(rig.InsertInt(kIndex, 1, 1), kOk);
  uint8_t* table = rig.Table(kIndex);
  uint8_t* node_block = rig.image.base() + LAYOUT_LOAD(table, HashTableHead, partial_head);
  for (uint8_t* at : {table, node_block, rig.file->GetFileHeader()}) {
    if (at == rig.file->GetFileHeader()) {
      at[offsetof(MemoryFileHeader, changed)] = 0;
    } else {
      at[offsetof(HashBlockCommon, dirty)] = 0;
    }
  }
  ASSERT_EQ(rig.DeleteInt(kIndex, 1, 1), kOk);
  EXPECT_EQ(table[offsetof(HashBlockCommon, dirty)], 1);
  EXPECT_EQ(node_block[offsetof(HashBlockCommon, dirty)], 1);
  EXPECT_EQ(rig.file->GetFileHeader()[offsetof(MemoryFileHeader, changed)], 1);
  EXPECT_EQ(LAYOUT_LOAD(table, HashBlockCommon, change_stamp), rig.stamp.load());
  EXPECT_EQ(LAYOUT_LOAD(rig.file->GetFileHeader(), MemoryFileHeader, newest_change), rig.stamp.load());
}

TEST(MemoryHashTable, AGrowthThatFindsNoRoomIsNotStartedAndTheKeysStayFindable) {
  // Room for the first table and one node block, not for a 1 MiB table.
  HashRig rig(786432 + 2 * 262144 + 262144);
  for (int64_t k = 0; k < 6; ++k) ASSERT_EQ(rig.InsertInt(kIndex, 7 + k * kBuckets, static_cast<DataID>(k + 1)), kOk);
  EXPECT_EQ(rig.NewTable(kIndex), nullptr);
  EXPECT_EQ(HashRig::BucketNodes(rig.Table(kIndex), 7), 6);
  for (int64_t k = 0; k < 6; ++k) EXPECT_EQ(rig.FindInt(kIndex, 7 + k * kBuckets).size(), 1u);
  EXPECT_EQ(rig.Check(kIndex, kHashBigintKind), kOk);
}

TEST(MemoryHashTable, AnIndexsTreeIsBoundToItsTablesAndItsLargestKeyIsReadFromBoth) {
  HashRig rig;
  IndexInfo index{};
  index.m_nIndexID = static_cast<int32_t>(kIndex);
  index.m_nIndexType = kHashBigintKind;
  const IndexFileContext context = rig.Context();
  HashIndexTree tree;
  ValueCell largest{};
  // Unknown: no entry; listed without blocks; emptied: no keys.
  EXPECT_EQ(rig.file->GetIndexTree(context, index, &tree), kIndexIdInvalid);
  EXPECT_EQ(rig.file->GetMaxKey(context, &index, &largest), kIndexIdInvalid);
  ASSERT_EQ(rig.file->AddIndexEntry(context, kIndex, 0, nullptr), kOk);
  EXPECT_EQ(rig.file->GetIndexTree(context, index, &tree), kHashRootNodeInvalid);
  EXPECT_EQ(rig.file->GetMaxKey(context, &index, &largest), kBtreeRootNodeInvalid);
  EXPECT_EQ(tree.get(), nullptr);
  // Keys sharing bucket 7 until the fifth starts a growth.
  for (int64_t k = 0; k < 5; ++k) ASSERT_EQ(rig.InsertInt(kIndex, 7 + k * kBuckets, static_cast<DataID>(k + 1)), kOk);
  ASSERT_EQ(rig.file->GetIndexTree(context, index, &tree), kOk);
  ASSERT_NE(tree.get(), nullptr);
  EXPECT_EQ(tree.get()->table(), rig.Table(kIndex));
  EXPECT_TRUE(tree.get()->growing());
  EXPECT_EQ(tree.get()->new_table(), rig.NewTable(kIndex));
  ASSERT_EQ(rig.file->GetMaxKey(context, &index, &largest), kOk);
  EXPECT_EQ(largest.Bigint(), 7 + 4 * kBuckets);
  // A key of the new table only, then gone again.
  ASSERT_EQ(rig.InsertInt(kIndex, 1000000, 11), kOk);
  ASSERT_NE(rig.NewTable(kIndex), nullptr);
  ASSERT_EQ(rig.file->GetMaxKey(context, &index, &largest), kOk);
  EXPECT_EQ(largest.Bigint(), 1000000);
  ASSERT_EQ(rig.DeleteInt(kIndex, 1000000, 11), kOk);
  ASSERT_EQ(rig.file->GetMaxKey(context, &index, &largest), kOk);
  EXPECT_EQ(largest.Bigint(), 7 + 4 * kBuckets);
  ASSERT_EQ(rig.InsertInt(kIndex, -5, 10), kOk);
  // Only negative keys left: the largest of them.
  for (int64_t k = 0; k < 5; ++k) ASSERT_EQ(rig.DeleteInt(kIndex, 7 + k * kBuckets, static_cast<DataID>(k + 1)), kOk);
  ASSERT_EQ(rig.file->GetMaxKey(context, &index, &largest), kOk);
  EXPECT_EQ(largest.Bigint(), -5);
  ASSERT_EQ(rig.DeleteInt(kIndex, -5, 10), kOk);
  EXPECT_EQ(rig.file->GetMaxKey(context, &index, &largest), kBtreeRootNodeInvalid);
  ASSERT_EQ(rig.InsertInt(kIndex, 3, 12), kOk);
  ASSERT_EQ(rig.file->TruncateObject(StorageCallContext{rig.stamp.load() + 1, nullptr, nullptr}, kIndex), kOk);
  EXPECT_EQ(rig.file->GetMaxKey(context, &index, &largest), kBtreeRootNodeInvalid);
  // A text index has a tree of the text class, but no largest key.
  IndexInfo text{};
  text.m_nIndexID = static_cast<int32_t>(kIndex + 1);
  text.m_nIndexType = kHashCharKind;
  ASSERT_EQ(rig.InsertText(kIndex + 1, "abc", 1), kOk);
  HashIndexTree text_tree;
  ASSERT_EQ(rig.file->GetIndexTree(context, text, &text_tree), kOk);
  EXPECT_TRUE(text_tree.get()->KeyFits(storage::testing::TextKey("abc"), LAYOUT_LOAD(rig.Table(kIndex + 1), HashTableHead, node_size)));
  EXPECT_EQ(rig.file->GetMaxKey(context, &text, &largest), kBtreeIndexTypeInvalid);
  // A kind no key class serves.
  text.m_nIndexType = 3;
  EXPECT_EQ(rig.file->GetIndexTree(context, text, &text_tree), kHashIndexTypeInvalid);
}

// ---- Text keys ----

TEST(MemoryHashTable, TextKeysThatTheSystemCallsEqualAreOneKey) {
  HashRig rig;
  // Kept apart by a non-unique index, the three share one bucket.
  for (DataID row = 1; const char* text : {"Abc", "abc", "abc "}) ASSERT_EQ(rig.InsertText(kIndex + 2, text, row++), kOk);
  int32_t longest = 0;
  for (uint32_t b = 0; b < kBuckets; ++b) longest = std::max(longest, HashRig::BucketNodes(rig.Table(kIndex + 2), b));
  EXPECT_EQ(longest, 3);
  EXPECT_EQ(rig.FindText(kIndex + 2, "aBc"), (std::vector<DataID>{3, 2, 1}));
  ASSERT_EQ(rig.InsertText(kIndex, "Abc", 1, true), kOk);
  const std::string lower = "abc";
  IndexSearchState second = rig.Request(kIndex, kHashCharKind, storage::testing::TextKey(lower), 2, true);
  EXPECT_EQ(rig.file->InsertIndex(rig.Context(), second), kDuplicateEntry);
  EXPECT_EQ(second.duplicate_id, 1u);
  EXPECT_EQ(rig.InsertText(kIndex, "abc ", 3, true), kDuplicateEntry);
  EXPECT_EQ(rig.FindText(kIndex, "ABC"), std::vector<DataID>{1});
  EXPECT_EQ(rig.FindText(kIndex, "abc  "), std::vector<DataID>{1});
  EXPECT_TRUE(rig.FindText(kIndex, "abd").empty());
  // A binary collation compares bytes: one bucket, three keys.
  for (DataID row = 1; const char* text : {"Abc", "abc", "ABC"}) {
    ASSERT_EQ(rig.InsertText(kIndex + 1, text, row++, true, kCollationBinary), kOk) << text;
  }
  EXPECT_EQ(rig.FindText(kIndex + 1, "abc", kCollationBinary), std::vector<DataID>{2});
  EXPECT_EQ(rig.Check(kIndex, kHashCharKind), kOk);
}

TEST(MemoryHashTable, ATextKeyFitsItsNodeByBytesOrIsRefusedWithNothingWritten) {
  HashRig rig;
  const std::string ten(10 * 4, '\0');
  std::string wide;
  for (int i = 0; i < 10; ++i) wide += "\xF0\x9F\x98\x80";  // ten 4-byte characters
  ASSERT_EQ(rig.InsertText(kIndex, wide, 1), kOk);
  EXPECT_EQ(LAYOUT_LOAD(rig.Table(kIndex), HashTableHead, node_size), 61);
  EXPECT_EQ(rig.FindText(kIndex, wide), std::vector<DataID>{1});
  const uint8_t* block = rig.image.base() + LAYOUT_LOAD(rig.Table(kIndex), HashTableHead, partial_head);
  const int32_t used = LAYOUT_LOAD(block, HashNodeBlockHead, used);
  EXPECT_EQ(rig.InsertText(kIndex, wide + "x", 2), kInvalidCacheSize);
  EXPECT_EQ(LAYOUT_LOAD(block, HashNodeBlockHead, used), used);
  // A text column without a declared length cannot take a hash index.
  EXPECT_EQ(rig.InsertText(kIndex + 1, "a", 1, false, 0, 0), kHashIndexTypeInvalid);
  EXPECT_EQ(rig.file->HasObject(kIndex + 1), kNullArgument);
  // Kinds no key class serves.
  const std::string a = "a";
  IndexSearchState other = rig.Request(kIndex, 3, storage::testing::TextKey(a), 1);
  EXPECT_EQ(rig.file->InsertIndex(rig.Context(), other), kHashIndexTypeInvalid);
}

}  // namespace
}  // namespace trelun
