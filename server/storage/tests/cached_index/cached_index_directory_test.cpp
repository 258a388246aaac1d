#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "server/storage/tests/support/cached_index_rig.h"

namespace trelun::storage::testing {
namespace {

using CachedIndexDirectory = CachedIndexFixture;

constexpr uint8_t kTypes[] = {11, 12};
constexpr uint8_t kOtherTypes[] = {11, 16};

uint32_t RootOf(CCacheIndexFile& file, uint32_t id) {
  uint32_t root = 0;
  EXPECT_EQ(file.GetRootBlock(&root, id), kOk);
  return root;
}

TEST_F(CachedIndexDirectory, AnAddedEntryIsFoundAndLookupsOfAnAbsentIdGive1054) {
  BuildAndOpen();
  const int32_t in_use = header->ObjectCount;
  ASSERT_EQ(file->AddIndexEntry(Context(700), 50, 2, kTypes), kOk);
  EXPECT_EQ(+header->ObjectCount, in_use + 1);
  EXPECT_EQ(+header->NewestChange, 700);
  EXPECT_TRUE(flush_queue.HasHeaderWork(kIndexFileNumber));
  uint8_t count = 0;
  const uint8_t* types = nullptr;
  ASSERT_EQ(file->GetKeyColumnTypes(50, &count, &types), kOk);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::memcmp(types, kTypes, 2), 0);
  uint32_t value = 9;
  EXPECT_EQ(file->GetRootBlock(&value, 51), kIndexIdInvalid);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(file->GetMetaBlock(51, &value), kIndexIdInvalid);
  EXPECT_EQ(file->GetKeyColumnTypes(51, &count, &types), kIndexIdInvalid);
  EXPECT_EQ(types, nullptr);
  EXPECT_EQ(file->SetRootBlock(Context(), 51, 3), kIndexIdInvalid);
  EXPECT_EQ(file->ClearIndexBlocks(Context(), 51), kOk);
  EXPECT_EQ(file->AddIndexEntry(Context(), 52, 10, kTypes), kBadArgument);
}

TEST_F(CachedIndexDirectory, AddingAPresentIdWithTheSameTypesEmptiesItWithOtherTypesRecreatesIt) {
  BuildAndOpen();
  IndexInfo* index = descriptors.Add(50);
  ASSERT_EQ(file->AddIndexEntry(Context(), 50, 2, kTypes), kOk);
  const uint32_t root = Alloc(50);
  const uint32_t meta = Alloc(50);
  ASSERT_EQ(file->SetIndexBlocks(Context(), 50, root, meta), kOk);
  ASSERT_EQ(index->m_nBlockCount, 2);

  ASSERT_EQ(file->AddIndexEntry(Context(), 50, 2, kTypes), kOk);
  EXPECT_EQ(RootOf(*file, 50), 0u);
  uint32_t value = 1;
  EXPECT_EQ(file->GetMetaBlock(50, &value), kOk);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(+EntryOf(root)->OwnerTableId, 0u);
  EXPECT_EQ(+EntryOf(meta)->OwnerTableId, 0u);
  EXPECT_EQ(index->m_nBlockCount, 0);

  const uint32_t again = Alloc(50);
  ASSERT_EQ(file->SetRootBlock(Context(), 50, again), kOk);
  const int32_t in_use = header->ObjectCount;
  ASSERT_EQ(file->AddIndexEntry(Context(), 50, 2, kOtherTypes), kOk);
  uint8_t count = 0;
  const uint8_t* types = nullptr;
  ASSERT_EQ(file->GetKeyColumnTypes(50, &count, &types), kOk);
  EXPECT_EQ(std::memcmp(types, kOtherTypes, 2), 0);
  EXPECT_EQ(RootOf(*file, 50), 0u);
  EXPECT_EQ(+EntryOf(again)->OwnerTableId, 0u);
  EXPECT_EQ(+header->ObjectCount, in_use);
}

TEST_F(CachedIndexDirectory, AFullDirectoryGrowsBy681EntriesOrGives1517) {
  BuildAndOpen();
  header->MaxObjectCount = 2;
  ASSERT_EQ(file->AddIndexEntry(Context(), 60, 1, kTypes), kOk);
  ASSERT_EQ(file->AddIndexEntry(Context(), 61, 1, kTypes), kOk);
  space.refuse_blocks = true;
  header->DirectoryCapacity = 2;  // the header holds no more: an extension header is needed
  EXPECT_EQ(file->AddIndexEntry(Context(), 62, 1, kTypes), kTooManyObjects);
  EXPECT_EQ(+header->MaxObjectCount, 2);
  space.refuse_blocks = false;
  ASSERT_EQ(file->AddIndexEntry(Context(), 62, 1, kTypes), kOk);
  EXPECT_EQ(+header->MaxObjectCount, 2 + kDirectoryGrowth);
  EXPECT_EQ(file->HasObject(62), kOk);
  EXPECT_EQ(file->highest_directory_index(), 2u);
  // The Map chain is still reached past the new extension header.
  EXPECT_NE(Alloc(62), 0u);
}

TEST_F(CachedIndexDirectory, DroppingTheRootFreesItAndRemovingAnEntryIsSaved) {
  BuildAndOpen();
  ASSERT_EQ(file->AddIndexEntry(Context(), 70, 1, kTypes), kOk);
  const uint32_t root = Alloc(70);
  ASSERT_EQ(file->SetRootBlock(Context(), 70, root), kOk);
  ASSERT_EQ(file->DropRootBlock(Context(), 70), kOk);
  EXPECT_EQ(RootOf(*file, 70), 0u);
  EXPECT_EQ(FreeHead(), root);
  ASSERT_EQ(file->DropRootBlock(Context(), 70), kOk);  // no root: nothing freed
  EXPECT_EQ(FreeHead(), root);
  EXPECT_EQ(file->DropRootBlock(Context(), 71), kIndexIdInvalid);

  flush_queue.header_work.clear();
  header->Changed = 0;
  const int32_t in_use = header->ObjectCount;
  ASSERT_EQ(file->RemoveIndexEntry(Context(800), 70), kOk);
  EXPECT_TRUE(flush_queue.HasHeaderWork(kIndexFileNumber));
  EXPECT_EQ(+header->Changed, 1);
  EXPECT_EQ(+header->ObjectCount, in_use - 1);
  EXPECT_EQ(file->HasObject(70), kNullArgument);
  EXPECT_EQ(file->RemoveIndexEntry(Context(), 70), kIndexIdInvalid);
  const auto* entry = reinterpret_cast<const formats::IndexObjectEntry*>(built.header + formats::kIndexHeaderDirectoryOffset);
  EXPECT_EQ(+entry->IndexId, 0u);
}

TEST_F(CachedIndexDirectory, DropObjectFreesEveryBlockOfTheIndexOnly) {
  BuildAndOpen();
  ASSERT_EQ(file->AddIndexEntry(Context(), 80, 1, kTypes), kOk);
  ASSERT_EQ(file->AddIndexEntry(Context(), 81, 1, kTypes), kOk);
  const uint32_t a = Alloc(80);
  const uint32_t other = Alloc(81);
  const uint32_t b = Alloc(80);
  ASSERT_EQ(file->SetRootBlock(Context(), 80, a), kOk);
  ASSERT_EQ(file->DropObject(StorageCallContext{}, 80), kOk);
  EXPECT_EQ(+EntryOf(a)->OwnerTableId, 0u);
  EXPECT_EQ(+EntryOf(b)->OwnerTableId, 0u);
  EXPECT_EQ(+EntryOf(other)->OwnerTableId, 81u);
  EXPECT_EQ(file->HasObject(80), kNullArgument);
  EXPECT_EQ(file->HasObject(81), kOk);
  ASSERT_EQ(file->TruncateObject(StorageCallContext{}, 81), kOk);  // no root, no meta: nothing freed
  EXPECT_EQ(file->HasObject(81), kOk);
}

// Dropping every index of the file frees their blocks, empties the
// directory and has the catalogue forget each index, also one it never
// knew (left by a build whose record was not saved).
TEST_F(CachedIndexDirectory, DropAllObjectsEmptiesTheFileAndTheCatalogue) {
  BuildAndOpen();
  descriptors.Add(80);
  descriptors.Add(82);  // in the catalogue, not in this file: stays
  ASSERT_EQ(file->AddIndexEntry(Context(), 80, 1, kTypes), kOk);
  ASSERT_EQ(file->AddIndexEntry(Context(), 81, 1, kTypes), kOk);
  const uint32_t a = Alloc(80);
  const uint32_t b = Alloc(81);
  ASSERT_EQ(file->SetRootBlock(Context(), 80, a), kOk);
  ASSERT_EQ(file->SetRootBlock(Context(), 81, b), kOk);
  ASSERT_EQ(file->DropAllObjects(StorageCallContext{}), kOk);
  EXPECT_EQ(+EntryOf(a)->OwnerTableId, 0u);
  EXPECT_EQ(+EntryOf(b)->OwnerTableId, 0u);
  EXPECT_EQ(file->HasObject(80), kNullArgument);
  EXPECT_EQ(file->HasObject(81), kNullArgument);
  EXPECT_EQ(descriptors.dropped, (std::vector<int32_t>{80, 81}));
  EXPECT_EQ(descriptors.FindIndex(80), nullptr);
  EXPECT_NE(descriptors.FindIndex(82), nullptr);
  EXPECT_TRUE(flush_queue.HasHeaderWork(kIndexFileNumber));
}

TEST_F(CachedIndexDirectory, ASecondEntryCanTakeOverAnotherEntrysTree) {
  BuildAndOpen();
  ASSERT_EQ(file->AddIndexEntry(Context(), 90, 1, kTypes), kOk);
  ASSERT_EQ(file->AddIndexEntry(Context(), 91, 1, kTypes), kOk);
  const uint32_t old_root = Alloc(90);
  ASSERT_EQ(file->SetRootBlock(Context(), 90, old_root), kOk);
  const uint32_t new_root = Alloc(91);
  ASSERT_EQ(file->SetRootBlock(Context(), 91, new_root), kOk);
  ASSERT_EQ(file->TakeOverIndexTree(Context(), 90, 91), kOk);
  EXPECT_EQ(RootOf(*file, 90), new_root);
  EXPECT_EQ(+EntryOf(new_root)->OwnerTableId, 90u);
  EXPECT_EQ(+EntryOf(old_root)->OwnerTableId, 0u);
  EXPECT_EQ(file->HasObject(91), kNullArgument);
  // Entries no saved index names go at open.
  ASSERT_EQ(file->AddIndexEntry(Context(), 92, 1, kTypes), kOk);
  EXPECT_EQ(file->RemoveUnnamedEntries(Context(), [](uint32_t id) { return id == 90; }), 1);
  EXPECT_EQ(file->HasObject(92), kNullArgument);
  EXPECT_EQ(file->HasObject(90), kOk);
}

TEST_F(CachedIndexDirectory, ReconcilingDropsUnknownIndexesAndBindsAndCountsTheOthers) {
  BuildAndOpen();
  ASSERT_EQ(file->AddIndexEntry(Context(), 50, 1, kTypes), kOk);
  ASSERT_EQ(file->AddIndexEntry(Context(), 51, 1, kTypes), kOk);
  const uint32_t kept_root = Alloc(50);
  const uint32_t kept_meta = Alloc(50);
  const uint32_t lost_root = Alloc(51);
  ASSERT_EQ(file->SetIndexBlocks(Context(), 50, kept_root, kept_meta), kOk);
  ASSERT_EQ(file->SetRootBlock(Context(), 51, lost_root), kOk);
  IndexInfo* known = descriptors.Add(50);  // 51 has no record
  known->m_nBlockCount = 9;
  EXPECT_EQ(file->ReconcileDirectory(Context()), 1);
  EXPECT_EQ(file->HasObject(51), kNullArgument);
  EXPECT_EQ(file->GetBlockOwner(lost_root), 0u);
  EXPECT_EQ(file->HasObject(50), kOk);
  EXPECT_EQ(known->m_pIndexFile, file.get());
  EXPECT_NE(known->m_pDirectoryEntry, nullptr);
  EXPECT_EQ(known->m_nBlockCount, 2);
  EXPECT_EQ(known->m_nBlockBytes, 2 * int64_t{kIndexBlockSize});
}

// Records what the tree is asked to do.
struct RecordingUpkeep final : IIndexTreeUpkeep {
  std::vector<uint32_t> preloaded;
  std::vector<uint32_t> merged;
  void PreloadUpperLevels(CCacheIndexFile&, const IndexFileContext&, IndexInfo*, uint32_t root) override {
    preloaded.push_back(root);
  }
  int32_t MergeQueuedLeaves(CCacheIndexFile&, const IndexFileContext&, IndexInfo*, uint32_t root) override {
    merged.push_back(root);
    return kOk;
  }
};

TEST_F(CachedIndexDirectory, PreloadAndMergeGoToTheTreeOnlyWhenThereIsATreeToWorkOn) {
  RecordingUpkeep upkeep;
  Build();
  ASSERT_FALSE(HasFatalFailure());
  // A file made again with the tree's upkeep.
  CacheIndexFileServices services;
  services.cache = cache.get();
  services.descriptors = &descriptors;
  services.upkeep = &upkeep;
  router.file = nullptr;
  file = std::make_unique<CCacheIndexFile>(services);
  router.file = file.get();
  Open();
  IndexInfo* index = descriptors.Add(95);
  EXPECT_EQ(file->PreloadIndex(Context(), index), kIndexIdInvalid);
  EXPECT_EQ(file->MergeIndexBlocks(Context(), index), kIndexIdInvalid);
  const uint8_t text[] = {16};
  ASSERT_EQ(file->AddIndexEntry(Context(), 95, 1, text), kOk);
  EXPECT_EQ(file->PreloadIndex(Context(), index), kOk);  // no tree yet
  EXPECT_EQ(file->MergeIndexBlocks(Context(), index), kOk);
  EXPECT_TRUE(upkeep.preloaded.empty());
  EXPECT_TRUE(upkeep.merged.empty());
  const uint32_t root = Alloc(95);
  const uint32_t meta = Alloc(95);
  ASSERT_EQ(file->SetIndexBlocks(Context(), 95, root, meta), kOk);
  EXPECT_EQ(file->PreloadIndex(Context(), index), kOk);  // the root is resident: nothing to do
  EXPECT_TRUE(upkeep.preloaded.empty());
  EXPECT_EQ(file->MergeIndexBlocks(Context(), index), kOk);
  EXPECT_EQ(upkeep.merged, std::vector<uint32_t>{root});
  // Not resident: the upper levels are read ahead.
  CIndexBlock* object = file->GetBlockObject(root);
  IndexHeadOf(object->DataAddress())->Dirty = 0;
  CacheBlockEntry* entry = nullptr;
  uint8_t list_kind = 0;
  ASSERT_EQ(file->GetBlockCacheInfo(root, &entry, &list_kind), kOk);
  ASSERT_EQ(file->ReleaseCachedBlock(root, entry, 0), kOk);
  EXPECT_EQ(file->PreloadIndex(Context(), index), kOk);
  EXPECT_EQ(upkeep.preloaded, std::vector<uint32_t>{root});
}

}  // namespace
}  // namespace trelun::storage::testing
