#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/layout_field.h"
#include "formats/memory_file_walk.h"
#include "formats/row_block.h"
#include "server/storage/tests/support/memory_hash_rig.h"

namespace trelun {
namespace {

using storage::testing::HashRig;
using storage::testing::StampContext;

std::vector<int32_t> RecycleChain(const CMemoryHashFile& file) {
  std::vector<int32_t> numbers;
  const int64_t head = LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, recycle_chain_head);
  const int32_t rc = WalkMapChain(file.image(), head, [&](const MappedBlock& b) { numbers.push_back(b.block_number); });
  if (rc != kOk) numbers.push_back(-rc);
  return numbers;
}

int64_t Mark(const CMemoryHashFile& file) { return LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, allocation_mark); }

TEST(MemoryHashFile, AZeroFilledMappingBecomesAnEmptyHashFile) {
  HashRig rig;
  ASSERT_EQ(rig.opened, kOk);
  const uint8_t* header = rig.file->GetFileHeader();
  EXPECT_EQ(std::memcmp(header, kMemoryHashFileTag, 4), 0);
  EXPECT_EQ(LAYOUT_LOAD(header, MemoryFileHeader, file_type), kMemoryHashFileType);
  EXPECT_EQ(LAYOUT_LOAD(header, MemoryFileHeader, directory_capacity), 32752);
  EXPECT_EQ(LAYOUT_LOAD(header, MemoryFileHeader, data_start), 262144);
  EXPECT_EQ(LAYOUT_LOAD(header, MemoryFileHeader, first_map_page), 262144);
  EXPECT_EQ(LAYOUT_LOAD(header, MemoryFileHeader, allocation_mark), 786432);
  EXPECT_EQ(LAYOUT_LOAD(header, MemoryFileHeader, directory_offset), kDirectoryOffset);
  EXPECT_EQ(rig.space.type, kMemoryHashFileType);
  // The shared walks read the image with the hash file's geometry.
  EXPECT_EQ(ImageFileType(rig.file->image()), kMemoryHashFileType);
  EXPECT_EQ(CheckMemoryFileHeader(rig.file->image()), kOk);
}

TEST(MemoryHashFile, AFullDirectoryRefusesTheNextIndexBeforeTakingABlock) {
  HashRig rig;
  for (uint32_t id = 1; id <= 32752; ++id) ASSERT_EQ(rig.file->AddIndexEntry(rig.Context(), id, 0, nullptr), kOk) << id;
  const int64_t mark = Mark(*rig.file);
  const int32_t blocks = LAYOUT_LOAD(rig.file->GetFileHeader(), MemoryFileHeader, block_count);
  uint32_t block = 99;
  EXPECT_EQ(rig.file->CreateHashIndex(rig.Context(), 40000, kHashIntNodeSize, &block), kTooManyObjects);
  EXPECT_EQ(rig.InsertInt(40000, 1, 1), kTooManyObjects);
  EXPECT_EQ(block, 0u);
  EXPECT_EQ(Mark(*rig.file), mark);
  EXPECT_EQ(LAYOUT_LOAD(rig.file->GetFileHeader(), MemoryFileHeader, block_count), blocks);
  EXPECT_TRUE(RecycleChain(*rig.file).empty());
  // A listed index still gets its first table.
  EXPECT_EQ(rig.InsertInt(32752, 1, 1), kOk);
}

TEST(MemoryHashFile, AFreedLargeBlockBecomesStandardPiecesThatOnlyStandardRequestsTake) {
  HashRig rig;
  uint32_t large = 0;
  ASSERT_EQ(rig.file->AllocHashBlock(rig.Context(), &large, 3, 786432), kOk);
  EXPECT_EQ(rig.file->BlockOffset(large), 786432);
  const int32_t next = LAYOUT_LOAD(rig.file->GetFileHeader(), MemoryFileHeader, next_block_number);
  ASSERT_EQ(rig.file->FreeBlock(rig.Context(), large, 0), kOk);
  // Three pieces, the first under the old number, two with new ones.
  const std::vector<int32_t> chain = RecycleChain(*rig.file);
  ASSERT_EQ(chain, (std::vector<int32_t>{next + 1, next, static_cast<int32_t>(large)}));
  for (const int32_t n : chain) {
    const uint8_t* piece = rig.image.base() + rig.file->BlockOffset(static_cast<uint32_t>(n));
    EXPECT_EQ(LAYOUT_LOAD(piece, HashBlockCommon, block_size), 262144) << n;
    EXPECT_EQ(LAYOUT_LOAD(piece, HashBlockCommon, block_number), static_cast<uint32_t>(n));
  }
  // A 524288-byte request takes new space, a standard one a piece.
  const int64_t mark = Mark(*rig.file);
  uint32_t block = 0;
  ASSERT_EQ(rig.file->AllocHashBlock(rig.Context(), &block, 3, 524288), kOk);
  EXPECT_EQ(rig.file->BlockOffset(block), mark);
  EXPECT_EQ(RecycleChain(*rig.file).size(), 3u);
  ASSERT_EQ(rig.file->AllocHashBlock(rig.Context(), &block, 3, 262144), kOk);
  EXPECT_EQ(block, static_cast<uint32_t>(next + 1));
  EXPECT_EQ(RecycleChain(*rig.file).size(), 2u);
  // A second free of one block leaves the chain as it was.
  ASSERT_EQ(rig.file->FreeBlock(rig.Context(), block, 0), kOk);
  ASSERT_EQ(rig.file->FreeBlock(rig.Context(), block, 0), kOk);
  EXPECT_EQ(RecycleChain(*rig.file).size(), 3u);
  FileUsage usage;
  ASSERT_EQ(rig.file->GetFileUsage(StorageCallContext{}, &usage), kOk);
  EXPECT_EQ(usage.free, usage.size - Mark(*rig.file) + 3 * 262144);
}

TEST(MemoryHashFile, NoRoomGives1110AndLeavesTheHeaderAsItWas) {
  HashRig rig(2 << 20);
  uint32_t block = 0;
  ASSERT_EQ(rig.file->AllocHashBlock(rig.Context(), &block, 3, 262144), kOk);
  const int64_t mark = Mark(*rig.file);
  EXPECT_EQ(rig.file->AllocHashBlock(rig.Context(), &block, 3, 4 << 20), kHashFileFull);
  EXPECT_EQ(block, 0u);
  EXPECT_EQ(Mark(*rig.file), mark);
}

TEST(MemoryHashFile, DirectoryCallsAnswerForUnknownIndexes) {
  HashRig rig;
  const StorageCallContext context{10, nullptr, nullptr};
  EXPECT_EQ(rig.file->TruncateObject(context, 5), kIndexIdInvalid);
  EXPECT_EQ(rig.file->DropObject(context, 5), kOk);
  EXPECT_EQ(rig.file->HasObject(5), kNullArgument);
  uint32_t root = 1;
  EXPECT_EQ(rig.file->GetRootBlock(&root, 5), kIndexIdInvalid);
  EXPECT_EQ(root, 0u);
  EXPECT_EQ(rig.file->SetRootBlock(rig.Context(), 5, 1), kHashNodeNumberInvalid);
  EXPECT_EQ(rig.file->RemoveIndexEntry(rig.Context(), 5), kHashNodeNumberInvalid);
  ASSERT_EQ(rig.InsertInt(5, 1, 1), kOk);
  EXPECT_EQ(rig.file->HasObject(5), kOk);
  // An index whose descriptor names a kind no key class serves keeps its blocks.
  IndexInfo index{};
  index.m_nIndexID = 5;
  index.m_nIndexType = 3;
  rig.descriptors.by_id[5] = &index;
  EXPECT_EQ(rig.file->DropObject(context, 5), kHashIndexTypeInvalid);
  EXPECT_EQ(rig.file->HasObject(5), kOk);
}

TEST(MemoryHashFile, TruncateKeepsTheEntryAndDropRemovesItBothFreeingEveryBlock) {
  HashRig rig;
  for (int64_t k = 0; k < 30000; ++k) ASSERT_EQ(rig.InsertInt(8, k, static_cast<DataID>(k + 1)), kOk);
  int32_t blocks = 0;
  int32_t second = 0;
  int64_t bytes = 0;
  ASSERT_EQ(rig.file->GetObjectBlockCounts(StorageCallContext{}, 8, 0, &blocks, &second, &bytes), kOk);
  EXPECT_GE(blocks, 4);  // a table and three node blocks at least
  const StorageCallContext context{rig.stamp.load() + 1, nullptr, nullptr};
  ASSERT_EQ(rig.file->TruncateObject(context, 8), kOk);
  uint32_t root = 1;
  ASSERT_EQ(rig.file->GetRootBlock(&root, 8), kOk);
  EXPECT_EQ(root, 0u);
  EXPECT_TRUE(rig.FindInt(8, 5).empty());
  EXPECT_EQ(rig.last, kOk);
  ASSERT_EQ(rig.file->GetObjectBlockCounts(StorageCallContext{}, 8, 0, &blocks, &second, &bytes), kOk);
  EXPECT_EQ(blocks, 0);
  // The emptied index takes keys again, reusing the freed blocks.
  const int64_t mark = Mark(*rig.file);
  ASSERT_EQ(rig.InsertInt(8, 5, 6), kOk);
  EXPECT_EQ(rig.FindInt(8, 5), std::vector<DataID>{6});
  EXPECT_EQ(Mark(*rig.file), mark);
  ASSERT_EQ(rig.file->DropObject(context, 8), kOk);
  EXPECT_EQ(rig.file->HasObject(8), kNullArgument);
  EXPECT_EQ(LAYOUT_LOAD(rig.file->GetFileHeader(), MemoryFileHeader, object_count), 0);
}

TEST(MemoryHashFile, AReopenedImageFindsItsIndexesAndKeys) {
  HashRig rig;
  IndexInfo index{};
  index.m_nIndexID = 4;
  index.m_nIndexType = kHashBigintKind;
  rig.descriptors.by_id[4] = &index;
  for (int64_t k = 0; k < 2000; ++k) ASSERT_EQ(rig.InsertInt(4, k * 21838, static_cast<DataID>(k + 1)), kOk);
  ASSERT_EQ(rig.Reopen(), kOk);
  EXPECT_EQ(index.m_nFileType, kMemoryHashFileType);
  EXPECT_EQ(index.m_pIndexFile, static_cast<CBaseIndexFile*>(rig.file.get()));
  for (int64_t k = 0; k < 2000; ++k) ASSERT_EQ(rig.FindInt(4, k * 21838), std::vector<DataID>{static_cast<DataID>(k + 1)}) << k;
  EXPECT_EQ(rig.Check(4, kHashBigintKind), kOk);
}

TEST(MemoryHashFile, AnImageWithTwoEntriesOfOneIndexIsRefused) {
  HashRig rig;
  ASSERT_EQ(rig.InsertInt(4, 1, 1), kOk);
  ASSERT_EQ(rig.InsertInt(6, 1, 1), kOk);
  LAYOUT_STORE(rig.image.base() + HashIndexEntryOffset(1), HashIndexEntry, index_id, 4);
  EXPECT_EQ(rig.Reopen(), kMemoryFileDamaged);
}

}  // namespace
}  // namespace trelun
