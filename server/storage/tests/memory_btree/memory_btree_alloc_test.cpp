/*
 * Drives CMemoryBTreeFile over an in-memory image and checks block allocation, recycling, map
 * pages, the saved head and the index directory against exact offsets and block numbers. Each test
 * opens a fresh file through the fixture, calls the file's methods and then reads the raw header,
 * map page or block fields to see what they left behind. Expected positions build on each other:
 * block numbers start at 1, free space is used upward from kFirstBlock, and freed or surplus
 * blocks go to the front of the recycle chain. The directory tests reuse the allocation fixture,
 * because an index's root and meta blocks come from the same allocator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "server/storage/tests/support/memory_btree_rig.h"

namespace trelun {
namespace {

using storage::testing::BTreeFakes;
using storage::testing::RecycleChain;
using storage::testing::StampContext;
using storage::testing::ZeroImage;

// Works out as 262144 + 2 * 262144 = 786432. It is also the allocation mark of a file that has
// handed out nothing yet, so later marks in these tests are this value plus the space used.
constexpr int64_t kFirstBlock = 786432;  // data start 262144 + the first map page's two halves

// Holds one file at a time; a test may call Open again to start over with a new image. The stamp
// is not reset by that, so change stamps keep rising for the whole test.
class MemoryBTreeAlloc : public ::testing::Test {
 protected:
  // A fresh file over `size` bytes whose header says `file_size` (0: all).
  void Open(size_t size = 4 << 20, int64_t file_size = 0) {
    image = std::make_unique<ZeroImage>(size);
    // The limit goes into the still zeroed image before SetFileAddr takes the image over, so the
    // file starts with it in its header.
    LAYOUT_STORE(image->base(), MemoryFileHeader, file_size, file_size);
    file = std::make_unique<CMemoryBTreeFile>(fakes.services());
    ASSERT_EQ(file->SetFileAddr(image->base(), image->size()), kOk);
  }
  // Raises the stamp before the call, so afterwards `stamp` equals the one this allocation was
  // given and can be compared with the block's ChangeStamp. The 7 is the index id passed along; a
  // new block's header still shows ObjectId 0.
  int32_t Alloc(int32_t size, uint8_t kind, uint32_t* block, uint64_t* entry = nullptr) {
    uint64_t ignored = 0;
    return file->AllocBlock(StampContext(++stamp), nullptr, 7, block, entry ? entry : &ignored, size, kind);
  }
  // Offset where unused space begins. It moves when new blocks are made, not when a recycled one
  // is handed out.
  int64_t Mark() const { return LAYOUT_LOAD(file->GetFileHeader(), MemoryFileHeader, allocation_mark); }
  void SetFileSize(int64_t size) { LAYOUT_STORE(file->GetFileHeader(), MemoryFileHeader, file_size, size); }
  // Looks up by number alone as far as these tests go: key blocks are resolved through it too,
  // although it passes the node kind.
  const uint8_t* Block(uint32_t number) {
    return file->ConvertBlockNotoAddr(StampContext(stamp), nullptr, number, kBTreeNodeKind);
  }

  // Members are destroyed in reverse order, so at the end of a test the file goes first, while the
  // image and the fakes it was given still exist.
  BTreeFakes fakes;
  std::unique_ptr<ZeroImage> image;
  std::unique_ptr<CMemoryBTreeFile> file;
  int64_t stamp = 5000;
};

// A batch covers 262144 bytes: 32 blocks of 8192 or 16 of 16384. Block 1 is handed out and 2 to 32
// are pushed on the chain one after another, which leaves 32 in front. The mark therefore ends at
// 786432 + 262144 = 1048576.
TEST_F(MemoryBTreeAlloc, TheFirstNodeMakesABatchOf32AndTheNextReusesItsLast) {
  Open();
  uint32_t block = 0;
  uint64_t entry = 0;
  ASSERT_EQ(Alloc(8192, kBTreeNodeKind, &block, &entry), kOk);
  EXPECT_EQ(block, 1u);
  EXPECT_EQ(entry, static_cast<uint64_t>(MapEntryOffset(262144, 0)));
  EXPECT_EQ(Mark(), 1048576);
  for (uint32_t n = 1; n <= 32; ++n) {
    EXPECT_EQ(Block(n), image->base() + kFirstBlock + (n - 1) * 8192) << n;
  }
  std::vector<int32_t> expected;
  for (int32_t n = 32; n >= 2; --n) expected.push_back(n);
  EXPECT_EQ(RecycleChain(*file), expected);
  // The handed-out block carries a fresh header with the caller's stamp.
  const uint8_t* first = Block(1);
  EXPECT_EQ(std::memcmp(first, kRowBlockTag, 4), 0);
  EXPECT_EQ(LAYOUT_LOAD(first, BlockHeader, BlockSize), 8192);
  EXPECT_EQ(LAYOUT_LOAD(first, BlockHeader, ChangeStamp), stamp);
  EXPECT_EQ(LAYOUT_LOAD(first, BlockHeader, ObjectId), 0u);
  EXPECT_EQ(LAYOUT_LOAD(file->GetFileHeader(), MemoryFileHeader, newest_change), stamp);
  EXPECT_EQ(LAYOUT_LOAD(file->GetFileHeader(), MemoryFileHeader, changed), 1);

  ASSERT_EQ(Alloc(8192, kBTreeNodeKind, &block, &entry), kOk);
  EXPECT_EQ(block, 32u);
  // Block n has map entry n - 1 on the first page, so block 32 is entry 31.
  EXPECT_EQ(entry, static_cast<uint64_t>(MapEntryOffset(262144, 31)));
  EXPECT_EQ(Mark(), 1048576);  // no free space touched
  EXPECT_EQ(RecycleChain(*file).size(), 30u);
  // Size 0 means 16384: a batch of 16 of its own.
  ASSERT_EQ(Alloc(0, kBTreeNodeKind, &block), kOk);
  // The 30 recycled blocks are 8192 bytes long and do not fit a 16384 request, so a new batch
  // starts at the next unused number.
  EXPECT_EQ(block, 33u);
  EXPECT_EQ(LAYOUT_LOAD(Block(33), BlockHeader, BlockSize), 16384);
  EXPECT_EQ(Mark(), 1048576 + 262144);
}

// A new key block needs 524288 bytes beyond the mark, twice its own size, though it uses only
// 262144 of them. With the mark at 1048576, a file of 1572864 bytes is just enough and one of
// 1572863 is full. The 31 recycled nodes must stay on the chain in both cases.
TEST_F(MemoryBTreeAlloc, AKeyBlockNeedsItsReserveAndNeverTakesANode) {
  struct Case {
    int64_t room_beyond_mark;
    int32_t result;
  };
  for (const Case& c : {Case{524288, kOk}, Case{524287, kBtreeFileFull}}) {
    Open(4 << 20, 1048576 + c.room_beyond_mark);
    uint32_t node = 0;
    ASSERT_EQ(Alloc(8192, kBTreeNodeKind, &node), kOk);  // 31 nodes recycled
    uint32_t key = 0;
    EXPECT_EQ(Alloc(262144, kBTreeKeyBlockKind, &key), c.result) << c.room_beyond_mark;
    EXPECT_EQ(RecycleChain(*file).size(), 31u);
    if (c.result == kOk) {
      EXPECT_EQ(key, 33u);
      EXPECT_EQ(Block(key), image->base() + 1048576);
      EXPECT_EQ(Mark(), 1048576 + 262144);
    } else {
      EXPECT_EQ(key, 0u);
      EXPECT_EQ(Mark(), 1048576);
    }
  }
}

// Freeing 1 to 5 in order puts 5 in front. The file size is then set one byte short of a further
// key block, so only the chain can serve a request. Taking 5 leaves four behind it and succeeds;
// taking 4 would leave three and is refused, with the block number set to 0 and the chain
// untouched.
TEST_F(MemoryBTreeAlloc, WithLittleRoomARecycledKeyBlockNeedsFourBehindIt) {
  Open(8 << 20);
  std::vector<uint32_t> keys(5);
  for (uint32_t& key : keys) ASSERT_EQ(Alloc(262144, kBTreeKeyBlockKind, &key), kOk);
  for (uint32_t key : keys) ASSERT_EQ(file->FreeBlock(StampContext(++stamp), key, 0), kOk);
  EXPECT_EQ(RecycleChain(*file), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  SetFileSize(Mark() + 262143);
  uint32_t block = 0;
  ASSERT_EQ(Alloc(262144, kBTreeKeyBlockKind, &block), kOk);  // four follow block 5
  EXPECT_EQ(block, 5u);
  EXPECT_EQ(Alloc(262144, kBTreeKeyBlockKind, &block), kBtreeFileFull);  // three follow block 4
  EXPECT_EQ(block, 0u);
  EXPECT_EQ(RecycleChain(*file), (std::vector<int32_t>{4, 3, 2, 1}));
  // The reserve is for key blocks alone.
  ASSERT_EQ(Alloc(262144, kBTreeNodeKind, &block), kOk);
  EXPECT_EQ(block, 4u);
}

// The file has room for 16 of the batch's 32 blocks. The call fails and clears both outputs, yet
// the 16 blocks already made stay on the chain and count as free: 16 * 8192 = 131072 bytes.
TEST_F(MemoryBTreeAlloc, ABatchThatFailsPartWayHandsOutNothingAndLosesNothing) {
  Open(4 << 20, kFirstBlock + 16 * 8192);
  uint32_t block = 99;
  uint64_t entry = 99;
  EXPECT_EQ(Alloc(8192, kBTreeNodeKind, &block, &entry), kBtreeFileFull);
  EXPECT_EQ(block, 0u);
  EXPECT_EQ(entry, 0u);
  std::vector<int32_t> chain = RecycleChain(*file);
  // Sorted because only the set of blocks matters here, not their order on the chain.
  std::sort(chain.begin(), chain.end());
  std::vector<int32_t> all(16);
  for (int32_t n = 0; n < 16; ++n) all[static_cast<size_t>(n)] = n + 1;
  EXPECT_EQ(chain, all);
  FileUsage usage;
  ASSERT_EQ(file->GetFileUsage(StorageCallContext{}, &usage), kOk);
  EXPECT_EQ(usage.free, 16 * 8192);
  // Every one of them is handed out once, then the file is full.
  std::vector<uint32_t> taken;
  while (Alloc(8192, kBTreeNodeKind, &block) == kOk) taken.push_back(block);
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken.size(), 16u);
  EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end());
}

// Covers sizes above 262144, below 8192, between two block sizes, and negative. Neither the mark
// nor the next block number may move, so the refusal has to come before any block is made.
TEST_F(MemoryBTreeAlloc, RequestsOfSizesTheFileDoesNotUseChangeNothing) {
  Open();
  for (int32_t size : {262145, 524288, 4096, 12288, -8192}) {
    uint32_t block = 0;
    EXPECT_EQ(Alloc(size, kBTreeNodeKind, &block), kBadArgument) << size;
    EXPECT_EQ(Mark(), kFirstBlock) << size;
    EXPECT_EQ(LAYOUT_LOAD(file->GetFileHeader(), MemoryFileHeader, next_block_number), 1) << size;
  }
}

// A map page holds 13105 entries. The batch of 32 starting at 13100 puts six blocks on page 1 and
// 26 on page 2, whose two halves lie between them: page 2 is at 786432 + 49152 = 835584 and block
// 13106 follows 524288 bytes later.
TEST_F(MemoryBTreeAlloc, BlockMakingTheFirstPageFullCreatesTheSecondAtOnce) {
  Open(size_t{112} << 20);
  // Skip ahead: blocks 1 to 13099 are taken as far as the numbering goes.
  LAYOUT_STORE(file->GetFileHeader(), MemoryFileHeader, next_block_number, 13100);
  uint32_t block = 0;
  ASSERT_EQ(Alloc(8192, kBTreeNodeKind, &block), kOk);
  EXPECT_EQ(block, 13100u);
  // Blocks 13100-13105 end page 1; page 2 follows block 13105 right away.
  const int64_t page2 = kFirstBlock + 6 * 8192;
  ASSERT_EQ(file->GetMapPage(2), image->base() + page2);
  EXPECT_EQ(LAYOUT_LOAD(file->GetMapPage(1), BlockMapPageHead, next_page), page2);
  EXPECT_EQ(LAYOUT_LOAD(file->GetMapPage(1), BlockMapPageHead, used_entries), 13105);
  EXPECT_EQ(Block(13106), image->base() + page2 + 524288);
  EXPECT_EQ(LAYOUT_LOAD(file->GetMapPage(2) + kMapPageHeadSize, BlockMapEntry, block_number), 13106);
  EXPECT_EQ(LAYOUT_LOAD(file->GetMapPage(2), BlockMapPageHead, used_entries), 32 - 6);
}

TEST_F(MemoryBTreeAlloc, FreedBlocksLoseTheirOwnerAndAreCountedOnce) {
  Open();
  uint32_t key = 0;
  ASSERT_EQ(Alloc(262144, kBTreeKeyBlockKind, &key), kOk);
  uint32_t node = 0;
  ASSERT_EQ(Alloc(8192, kBTreeNodeKind, &node), kOk);
  // Key storage writes its index into the key blocks it takes.
  LAYOUT_STORE(image->base() + kFirstBlock, BlockHeader, ObjectId, 7u);
  int32_t blocks = 0, second = 0;
  int64_t bytes = 0;
  ASSERT_EQ(file->GetObjectBlockCounts(StorageCallContext{}, 7, 0, &blocks, &second, &bytes), kOk);
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(bytes, 262144);
  ASSERT_EQ(file->FreeBlock(StampContext(++stamp), key, 0), kOk);
  ASSERT_EQ(file->FreeBlock(StampContext(++stamp), key, 0), kOk);  // a second free is ignored
  ASSERT_EQ(file->GetObjectBlockCounts(StorageCallContext{}, 7, 0, &blocks, &second, &bytes), kOk);
  EXPECT_EQ(blocks, 0);
  const std::vector<int32_t> chain = RecycleChain(*file);
  EXPECT_EQ(std::count(chain.begin(), chain.end(), static_cast<int32_t>(key)), 1);
  EXPECT_EQ(chain.front(), static_cast<int32_t>(key));
  // The stamp rose once for each free, so stamp - 1 is the first one's: the ignored second free
  // did not restamp the block.
  EXPECT_EQ(LAYOUT_LOAD(Block(key), BlockHeader, ChangeStamp), stamp - 1);
  EXPECT_EQ(file->FreeBlock(StampContext(++stamp), 4000, 0), kOk);  // no such block: ignored
  FileUsage usage;
  ASSERT_EQ(file->GetFileUsage(StorageCallContext{}, &usage), kOk);
  EXPECT_EQ(usage.size, 4 << 20);
  // The mark is 786432 + 262144 + 262144 = 1310720. Free space is what lies beyond it, plus the
  // one freed key block, plus the 31 nodes left of the batch.
  EXPECT_EQ(usage.free, (4 << 20) - Mark() + 262144 + 31 * 8192);
}

// A buffer one byte short is refused and leaves the changed flag set, so the head still counts as
// unsaved. The comparison with the image runs after the flag was cleared, which means the saved
// copy carries the cleared flag as well.
TEST_F(MemoryBTreeAlloc, TheHeadCopyNeedsTheWholeHeadAndRefreshesTheShadowPages) {
  Open();
  uint32_t block = 0;
  ASSERT_EQ(Alloc(8192, kBTreeNodeKind, &block), kOk);
  std::vector<uint8_t> buffer(262144);
  EXPECT_EQ(file->CopyHeaderForSave(nullptr, buffer.data(), 262143), kFileHeadBufferTooSmall);
  EXPECT_EQ(LAYOUT_LOAD(file->GetFileHeader(), MemoryFileHeader, changed), 1);
  ASSERT_EQ(file->CopyHeaderForSave(nullptr, buffer.data(), 262144), kOk);
  EXPECT_EQ(LAYOUT_LOAD(file->GetFileHeader(), MemoryFileHeader, changed), 0);
  EXPECT_EQ(std::memcmp(buffer.data(), image->base(), 262144), 0);
  const uint8_t* page = file->GetMapPage(1);
  EXPECT_EQ(std::memcmp(page, page + kMapPageSize, kMapPageSize), 0);
}

// ---- Directory ----

class MemoryBTreeDirectory : public MemoryBTreeAlloc {
 protected:
  const uint8_t* Entry(int32_t i) const { return image->base() + IndexDirectoryEntryOffset(i); }
  int32_t Objects() const { return LAYOUT_LOAD(file->GetFileHeader(), MemoryFileHeader, object_count); }
  // The signature is one type byte per key column, and its length is passed as the column count.
  int32_t Add(uint32_t id, std::vector<uint8_t> signature) {
    return file->AddIndexEntry(StampContext(++stamp), id, static_cast<uint8_t>(signature.size()), signature.data());
  }
};

TEST_F(MemoryBTreeDirectory, TheSameSignatureEmptiesAnotherDropsAndTakesTheFirstFreeEntry) {
  Open();
  ASSERT_EQ(Add(5, {3, 2}), kOk);
  ASSERT_EQ(Add(7, {3, 2}), kOk);
  ASSERT_EQ(Add(9, {8, 3, 2}), kOk);
  EXPECT_EQ(Objects(), 3);
  uint32_t root = 0;
  ASSERT_EQ(Alloc(8192, kBTreeNodeKind, &root), kOk);
  ASSERT_EQ(file->SetIndexBlocks(StampContext(stamp), 7, root, 0), kOk);

  // Same signature: the tree goes, the entry stays where it was.
  ASSERT_EQ(Add(7, {3, 2}), kOk);
  // The tree is released through the release service by its root, and the root block itself ends
  // up in front of the recycle chain.
  EXPECT_EQ(fakes.release.roots, std::vector<uint32_t>{root});
  EXPECT_EQ(LAYOUT_LOAD(Entry(1), IndexDirectoryEntry, index_id), 7);
  EXPECT_EQ(LAYOUT_LOAD(Entry(1), IndexDirectoryEntry, root_block), 0);
  EXPECT_EQ(RecycleChain(*file).front(), static_cast<int32_t>(root));
  EXPECT_EQ(Objects(), 3);

  // Another signature (other bytes, or another length): dropped and
  // registered again in the lowest free entry.
  ASSERT_EQ(file->RemoveIndexEntry(StampContext(++stamp), 5), kOk);
  // Entries 0 and 2 are both free once index 9 is dropped, so it moves from 2 to 0.
  ASSERT_EQ(Add(9, {8, 3}), kOk);
  EXPECT_EQ(LAYOUT_LOAD(Entry(0), IndexDirectoryEntry, index_id), 9);
  EXPECT_EQ(LAYOUT_LOAD(Entry(2), IndexDirectoryEntry, index_id), 0);
  uint8_t count = 0;
  const uint8_t* types = nullptr;
  ASSERT_EQ(file->GetKeyColumnTypes(9, &count, &types), kOk);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(types, Entry(0) + offsetof(IndexDirectoryEntry, signature));
  EXPECT_EQ(Objects(), 2);
  // Here the lowest free entry is the one index 7 just gave up, so it stays at 1 with new bytes.
  ASSERT_EQ(Add(7, {4, 2}), kOk);
  EXPECT_EQ(LAYOUT_LOAD(Entry(1), IndexDirectoryEntry, index_id), 7);
  EXPECT_EQ(Entry(1)[offsetof(IndexDirectoryEntry, signature)], 4);

  // An entry that carries another id than the one it was found by.
  LAYOUT_STORE(image->base() + IndexDirectoryEntryOffset(0), IndexDirectoryEntry, index_id, 11);
  EXPECT_EQ(Add(9, {8, 3}), kIndexRootDataIncorrect);
}

// The refused call came with a higher stamp than any before it, so an unchanged newest_change
// shows that the header was not touched.
TEST_F(MemoryBTreeDirectory, AFullDirectoryRefusesAndChangesNothing) {
  Open();
  for (uint32_t id = 1; id <= static_cast<uint32_t>(kDefaultIndexDirectoryCapacity); ++id) {
    ASSERT_EQ(Add(id, {3, 2}), kOk) << id;
  }
  const int64_t newest = LAYOUT_LOAD(file->GetFileHeader(), MemoryFileHeader, newest_change);
  EXPECT_EQ(Add(20000, {3, 2}), kTooManyObjects);
  EXPECT_EQ(Objects(), kDefaultIndexDirectoryCapacity);
  EXPECT_EQ(file->HasObject(20000), kNullArgument);
  EXPECT_EQ(LAYOUT_LOAD(file->GetFileHeader(), MemoryFileHeader, newest_change), newest);
}

// The outputs start with non-zero values so that the checks can tell a cleared output from one
// left alone. DropObject differs from the others: an index that is not there counts as already
// dropped.
TEST_F(MemoryBTreeDirectory, EntryOperationsOnAnUnknownIndexGive1054) {
  Open();
  const IndexFileContext context = StampContext(++stamp);
  uint32_t value = 5;
  uint8_t count = 5;
  const uint8_t* types = image->base();
  EXPECT_EQ(file->SetRootBlock(context, 3, 1), kIndexIdInvalid);
  EXPECT_EQ(file->SetIndexBlocks(context, 3, 1, 2), kIndexIdInvalid);
  EXPECT_EQ(file->ClearIndexBlocks(context, 3), kIndexIdInvalid);
  EXPECT_EQ(file->RemoveIndexEntry(context, 3), kIndexIdInvalid);
  EXPECT_EQ(file->DropRootBlock(context, 3), kIndexIdInvalid);
  EXPECT_EQ(file->GetRootBlock(&value, 3), kIndexIdInvalid);
  EXPECT_EQ(value, 0u);
  value = 5;
  EXPECT_EQ(file->GetMetaBlock(3, &value), kIndexIdInvalid);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(file->GetKeyColumnTypes(3, &count, &types), kIndexIdInvalid);
  EXPECT_EQ(types, nullptr);
  EXPECT_EQ(file->TruncateObject(StorageCallContext{}, 3), kIndexIdInvalid);
  EXPECT_EQ(file->DropObject(StorageCallContext{}, 3), kOk);  // nothing to drop
}

TEST_F(MemoryBTreeDirectory, AnEmptiedTreeFreesItsRootAndKeepsItsRecycleMapBlock) {
  Open();
  ASSERT_EQ(Add(7, {3, 2}), kOk);
  uint32_t root = 0, meta = 0;
  ASSERT_EQ(Alloc(8192, kBTreeNodeKind, &root), kOk);
  ASSERT_EQ(Alloc(8192, kBTreeNodeKind, &meta), kOk);
  ASSERT_EQ(file->SetIndexBlocks(StampContext(stamp), 7, root, meta), kOk);
  ASSERT_EQ(file->DropRootBlock(StampContext(++stamp), 7), kOk);
  uint32_t value = 0;
  ASSERT_EQ(file->GetRootBlock(&value, 7), kOk);
  EXPECT_EQ(value, 0u);
  ASSERT_EQ(file->GetMetaBlock(7, &value), kOk);
  EXPECT_EQ(value, meta);
  EXPECT_EQ(RecycleChain(*file).front(), static_cast<int32_t>(root));
  // A second emptying has no root to give back.
  const std::vector<int32_t> chain = RecycleChain(*file);
  ASSERT_EQ(file->DropRootBlock(StampContext(++stamp), 7), kOk);
  EXPECT_EQ(RecycleChain(*file), chain);
  // An index without root loses its entry and frees nothing.
  ASSERT_EQ(Add(8, {3, 2}), kOk);
  ASSERT_EQ(file->DropObject(StorageCallContext{}, 8), kOk);
  EXPECT_EQ(file->HasObject(8), kNullArgument);
  EXPECT_EQ(RecycleChain(*file), chain);
  // Dropping every index removes each from the catalogue too.
  ASSERT_EQ(file->DropAllObjects(StorageCallContext{}), kOk);
  // Index 8 is missing from this list because DropObject removed it earlier without going to the
  // catalogue; only DropAllObjects does so here.
  EXPECT_EQ(fakes.descriptors.dropped, std::vector<int32_t>{7});
  EXPECT_EQ(file->HasObject(7), kNullArgument);
  EXPECT_EQ(Objects(), 0);
}

}  // namespace
}  // namespace trelun
