/*
 * Checks how CMemoryFile gives out spare blocks and how it counts the blocks of an object. The
 * allocation tests open a zeroed image through the fixture, ask for blocks with Spare and put them
 * back by hand with Recycle, then compare the block number, its address and the header's mark,
 * numbering and chain head. Recycle works on a block the file already knows, so a Spare has to
 * come first. The counting test builds its own image with directory entries and block chains.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/tests/support/memory_btree_rig.h"
#include "formats/tests/support/memory_image_builder.h"
#include "server/storage/tests/support/memory_file_fakes.h"

namespace trelun {
namespace {

using storage::testing::FakeServices;
using storage::testing::ZeroImage;

// The first map page starts at 262144 and takes 524288 bytes, so in a fresh file the first block
// lies at 262144 + 524288 = 786432.
constexpr int64_t kFirstBlock = 786432;

class MemoryFileAlloc : public ::testing::Test {
 protected:
  // With file_size 0 the header stays all zero and the file uses the whole mapping. Another value
  // caps the file below the mapping, which lets a test fill it with one block. A test has to call
  // this first, since file is null until then. A failed ASSERT here leaves only this helper, not
  // the test.
  void Open(size_t size, int64_t file_size = 0) {
    image = std::make_unique<ZeroImage>(size);
    LAYOUT_STORE(image->base(), MemoryFileHeader, file_size, file_size);
    file = std::make_unique<CMemoryFile>(fakes.services());
    ASSERT_EQ(file->SetFileAddr(image->base(), image->size()), kOk);
  }
  // Gives each request a newer stamp than the one before, starting at 5001.
  int32_t Spare(int32_t size, BlockAllocation* request) {
    StorageCallContext context;
    context.stamp = ++stamp;
    return file->AllocBlockOfSize(context, size, request);
  }
  uint8_t* Header() const { return file->GetFileHeader(); }
  // Puts block n on the recycle chain's head, last changed at `changed`.
  void Recycle(uint32_t n, int64_t changed) {
    // Block n must be bound already: GetBlock's result is used without a null check.
    uint8_t* block = file->GetBlock(n)->GetImage();
    LAYOUT_STORE(block, BlockHeader, ChangeStamp, changed);
    // Chain links are offsets from the image base, not pointers, hence the subtraction. The link
    // lives in the block's map entry, not in the block itself.
    const int64_t entry = MapEntryOffset(file->GetMapPage(MapPageOfBlock(n)) - image->base(), MapIndexOfBlock(n));
    const int64_t head = LAYOUT_LOAD(Header(), MemoryFileHeader, recycle_chain_head);
    // The entry takes over the old head before the head is changed; the other way round, the rest
    // of the chain would be lost.
    LAYOUT_STORE(image->base() + entry, BlockMapEntry, next, head);
    LAYOUT_STORE(Header(), MemoryFileHeader, recycle_chain_head, entry);
  }

  FakeServices fakes;
  // Declared before file, so it is destroyed after it: members go in reverse order, and file works
  // on this memory.
  std::unique_ptr<ZeroImage> image;
  std::unique_ptr<CMemoryFile> file;
  int64_t stamp = 5000;
};

TEST_F(MemoryFileAlloc, ASpareComesFromFreeSpaceThenFromTheRecycleChain) {
  Open(4 << 20);
  BlockAllocation request;
  // Far above the stamps used here, so no recycled block counts as pinned by a reader.
  request.horizon = 1000000;
  ASSERT_EQ(Spare(65536, &request), kOk);
  EXPECT_EQ(request.block_number, 1u);
  EXPECT_EQ(request.how, kBlockFromFreeSpace);
  EXPECT_EQ(request.address, image->base() + kFirstBlock);
  EXPECT_EQ(request.map_entry, MapEntryOffset(262144, 0));
  EXPECT_EQ(LAYOUT_LOAD(request.address, BlockHeader, BlockSize), 65536);
  EXPECT_EQ(LAYOUT_LOAD(request.address, BlockHeader, BlockNumber), 1u);
  EXPECT_EQ(LAYOUT_LOAD(Header(), MemoryFileHeader, allocation_mark), kFirstBlock + 65536);
  // 4194304 - 851968 leaves 3342336 bytes reported as free.
  EXPECT_EQ(fakes.space.free, (4 << 20) - (kFirstBlock + 65536));
  ASSERT_NE(file->GetBlock(1), nullptr);
  // The image stays one the file can open again.
  EXPECT_EQ(CheckMemoryFileHeader(file->image()), kOk);

  Recycle(1, 10);
  BlockAllocation again;
  again.horizon = 1000000;
  ASSERT_EQ(Spare(65536, &again), kOk);
  EXPECT_EQ(again.block_number, 1u);
  EXPECT_EQ(again.how, kBlockFromRecycleChain);
  EXPECT_EQ(LAYOUT_LOAD(Header(), MemoryFileHeader, recycle_chain_head), 0);
  // The mark has not moved: a reused block takes nothing from free space.
  EXPECT_EQ(LAYOUT_LOAD(Header(), MemoryFileHeader, allocation_mark), kFirstBlock + 65536);
}

// A full file whose recycled block is still pinned by an older reader
// waits within its bound, then gives 1000; a stopping system ends the wait
// with 18; with nothing recycled at all it gives 1000 at once.
TEST_F(MemoryFileAlloc, AFullFileWaitsWithinItsBoundForPinnedRecycledBlocks) {
  // The file ends at 851968 although the mapping has 4 MiB, so a single block of 65536 bytes fills
  // it.
  Open(4 << 20, kFirstBlock + 65536);
  BlockAllocation first;
  ASSERT_EQ(Spare(65536, &first), kOk);
  BlockAllocation empty_chain;
  empty_chain.wait_ms = 60000;  // not waited: nothing can become free
  EXPECT_EQ(Spare(65536, &empty_chain), kNoRoomInMemoryFile);

  Recycle(1, 500);
  BlockAllocation pinned;
  pinned.horizon = 400;  // a reader older than the block's last change is still there
  pinned.wait_ms = 5;
  EXPECT_EQ(Spare(65536, &pinned), kNoRoomInMemoryFile);
  // A refused request leaves the block number at 0.
  EXPECT_EQ(pinned.block_number, 0u);
  std::atomic<uint8_t> stop{1};
  BlockAllocation stopping;
  stopping.horizon = 400;
  stopping.wait_ms = 60000;
  // The flag is already 1 when the call starts, so the result must come from it and not from the
  // 60000 ms running out.
  stopping.stop = &stop;
  EXPECT_EQ(Spare(65536, &stopping), kSystemShutDown);
  // Once the horizon has passed the block's change, it is reused.
  BlockAllocation later;
  // One above the block's change stamp of 500, the smallest horizon that has passed it.
  later.horizon = 501;
  ASSERT_EQ(Spare(65536, &later), kOk);
  EXPECT_EQ(later.block_number, 1u);
  EXPECT_EQ(later.how, kBlockFromRecycleChain);
  // A recycled block of another size is not a spare of this one.
  Recycle(1, 10);
  BlockAllocation other;
  other.horizon = 1000000;
  EXPECT_EQ(Spare(32768, &other), kNoRoomInMemoryFile);
}

TEST_F(MemoryFileAlloc, TheBlockThatFillsAMapPageBringsTheNextPageAtOnce) {
  Open(size_t{16} << 20);
  // Blocks 1 to 13103 are taken as far as the numbering goes.
  LAYOUT_STORE(Header(), MemoryFileHeader, next_block_number, 13104);
  BlockAllocation request;
  ASSERT_EQ(Spare(4096, &request), kOk);
  EXPECT_EQ(request.block_number, 13104u);
  EXPECT_EQ(file->GetMapPage(2), nullptr);
  ASSERT_EQ(Spare(4096, &request), kOk);
  EXPECT_EQ(request.block_number, 13105u);
  // Block 13105 takes the last entry of page 1, so page 2 is laid down right behind the two new
  // blocks, at 786432 + 8192 = 794624. The mark then moves past the page to 1318912, which is
  // where block 13106 goes, using the first entry of page 2.
  const int64_t page2 = kFirstBlock + 2 * 4096;
  ASSERT_EQ(file->GetMapPage(2), image->base() + page2);
  EXPECT_EQ(LAYOUT_LOAD(file->GetMapPage(1), BlockMapPageHead, next_page), page2);
  EXPECT_EQ(LAYOUT_LOAD(Header(), MemoryFileHeader, allocation_mark), page2 + 524288);
  ASSERT_EQ(Spare(4096, &request), kOk);
  EXPECT_EQ(request.block_number, 13106u);
  EXPECT_EQ(request.map_entry, page2 + kMapPageHeadSize);
  EXPECT_EQ(request.address, image->base() + page2 + 524288);
}

TEST_F(MemoryFileAlloc, RequestsTheFileCannotServeChangeNothing) {
  Open(4 << 20);
  BlockAllocation request;
  EXPECT_EQ(Spare(0, &request), kBadArgument);
  EXPECT_EQ(Spare(kRowBlockHeaderSize - 1, &request), kBadArgument);
  // Twice the size of the whole file, so neither free space nor recycling could ever serve it.
  EXPECT_EQ(Spare(8 << 20, &request), kNoRoomInMemoryFile);
  EXPECT_EQ(LAYOUT_LOAD(Header(), MemoryFileHeader, allocation_mark), kFirstBlock);
  EXPECT_EQ(LAYOUT_LOAD(Header(), MemoryFileHeader, next_block_number), 1);
  // Never given an image, so a valid size is refused as well.
  CMemoryFile closed(fakes.services());
  EXPECT_EQ(closed.AllocBlockOfSize(StorageCallContext{}, 4096, &request), kNullArgument);
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

using formats::testing::TestMemoryImage;

// Table 5 holds blocks 1-3 (1 full, 2 and 3 taking rows); graph object 7
// holds block 4 and its companion block 5 on its empty-block chain.
TEST(MemoryFileCounts, ObjectBlocksAreCountedOverBothChainsAndTheCompanion) {
  TestMemoryImage image(4 << 20);
  image.Initialise();
  // The blocks get the numbers 1 to 5 in this order, which the chains below rely on.
  for (int32_t size : {4096, 8192, 4096, 16384, 4096}) ASSERT_NE(image.AddBlock(size), 0);
  auto entry = [&](int32_t index, int32_t id, uint8_t kind, std::initializer_list<int32_t> full,
                   std::initializer_list<int32_t> empty) {
    uint8_t* at = image.base() + DirectoryEntryOffset(index);
    LAYOUT_STORE(at, ObjectDirectoryEntry, object_id, id);
    LAYOUT_STORE(at, ObjectDirectoryEntry, kind, kind);
    int64_t head = 0;
    // An empty list skips Chain and stores 0, the end of a chain.
    if (full.size() > 0) image.Chain(full, &head);
    LAYOUT_STORE(at, ObjectDirectoryEntry, full_chain, head);
    head = 0;
    if (empty.size() > 0) image.Chain(empty, &head);
    LAYOUT_STORE(at, ObjectDirectoryEntry, empty_chain, head);
  };
  entry(0, 5, 1, {1}, {2, 3});
  entry(1, 7, kObjectWithCompanion, {4}, {});
  entry(2, 7, kCompanionObject, {}, {5});
  FakeServices fakes;
  CMemoryFile file(fakes.services());
  ASSERT_EQ(file.SetFileAddr(image.base(), image.size()), kOk);
  struct Case {
    int32_t id;
    uint8_t kind;
    int32_t result, blocks, empty;
    int64_t bytes;
  };
  // Table 5 has 4096 + 8192 + 4096 = 16384 bytes in three blocks, two of them on its empty chain.
  // Asking for object 7 by its main kind adds the companion's block, 16384 + 4096 = 20480; asking
  // for the companion kind gives that block alone.
  for (const Case& c : {Case{5, 1, kOk, 3, 2, 16384}, Case{7, kObjectWithCompanion, kOk, 2, 1, 20480},
                        Case{7, kCompanionObject, kOk, 1, 1, 4096}, Case{9, 1, kDataFileEntryNotFound, 0, 0, 0}}) {
    // Starting from -1 shows that the outputs are written even when the object is not found, where
    // zeros are expected.
    int32_t blocks = -1, empty = -1;
    int64_t bytes = -1;
    EXPECT_EQ(file.GetObjectBlockCounts(StorageCallContext{}, c.id, c.kind, &blocks, &empty, &bytes), c.result)
        << c.id;
    EXPECT_EQ(blocks, c.blocks) << c.id;
    EXPECT_EQ(empty, c.empty) << c.id;
    EXPECT_EQ(bytes, c.bytes) << c.id;
  }
  // A chain damaged after the open is reported, not followed.
  LAYOUT_STORE(image.base() + image.EntryOffset(3), BlockMapEntry, next, image.EntryOffset(2));
  int32_t blocks = 0, empty = 0;
  int64_t bytes = 0;
  // Entry 3 now points back to entry 2, so the empty chain runs 2, 3, 2 without end; following it
  // blindly would hang.
  EXPECT_EQ(file.GetObjectBlockCounts(StorageCallContext{}, 5, 1, &blocks, &empty, &bytes), kMemoryFileDamaged);
}

}  // namespace
}  // namespace trelun
