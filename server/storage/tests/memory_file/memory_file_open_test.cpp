/*
 * Checks what CMemoryFile does when it opens a named mapping: setting up a blank one, repairing
 * small errors, refusing damaged ones and binding directory entries. A test builds an image, edits
 * it, hands it to Publish and then opens it through DataRecord, which carries the same mapping
 * name. Edits to the image therefore come before Publish; later changes go through the addresses
 * the open file returns. The last tests cover usage figures, the header copy made for a save, and
 * a file that was never opened.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "formats/layout_field.h"
#include "formats/tests/support/memory_image_builder.h"
#include "platform/shared_memory.h"
#include "platform/tests/ipc/test_instance.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/tests/support/memory_file_fakes.h"

namespace trelun {
namespace {

using formats::testing::TestMemoryImage;
using platform::testing::TestInstance;
using storage::testing::FakeServices;

// The header and the first map page take 786432 bytes of this, which leaves 262144 for blocks.
constexpr size_t kImageSize = 1 << 20;
const char* kMapping = "Global\\TestDataFile";

// Publishes a built image as the mapping the persistence service would make.
void Publish(platform::SharedMemory& memory, const TestMemoryImage& image) {
  // The whole image is passed as the mapping's first content. A failed ASSERT ends only this
  // helper, so the test would go on to an Open that fails.
  std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(image.base()), image.size());
  ASSERT_EQ(memory.CreateOrOpen(kMapping, image.size(), bytes), 0);
}

MemoryFileRecord DataRecord() { return {kMapping, "/data/TrelunDataFile.dbf", kMemoryDataFileType}; }

TEST(MemoryFileOpen, AZeroMappingIsInitialisedAndReported) {
  TestInstance instance;
  platform::SharedMemory memory;
  TestMemoryImage image(kImageSize);
  // The tag is the only content; the rest of the header is zero, and Open fills in the layout
  // values checked below.
  std::memcpy(image.base(), kMemoryDataFileTag, 4);
  Publish(memory, image);
  FakeServices fakes;
  CMemoryFile file(fakes.services());
  ASSERT_EQ(file.Open(DataRecord()), kOk);
  const uint8_t* h = file.GetFileHeader();
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, data_start), 262144);
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, allocation_mark), 786432);
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, next_block_number), 1);
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, newest_change), 1000);  // the first map page's stamp
  EXPECT_NE(file.GetMapPage(1), nullptr);
  // 1048576 - 786432 = 262144 bytes are reported free, together with the file type from the
  // record.
  EXPECT_EQ(fakes.space.free, static_cast<int64_t>(kImageSize) - 786432);
  EXPECT_EQ(fakes.space.type, kMemoryDataFileType);
  EXPECT_EQ(file.Open(DataRecord()), kOk);  // opening again changes nothing
  EXPECT_EQ(file.Close(), kOk);
  EXPECT_FALSE(file.is_open());
}

TEST(MemoryFileOpen, TheWrongTagOrNoMappingIsRefused) {
  TestInstance instance;
  FakeServices fakes;
  CMemoryFile missing(fakes.services());
  // Nothing has been published under the name yet, so this is a failure to open and not a damaged
  // file.
  EXPECT_EQ(missing.Open(DataRecord()), kMemoryFileOpenFailed);
  platform::SharedMemory memory;
  TestMemoryImage image(kImageSize);
  // A tag that is valid for another file type must not pass for a data file.
  std::memcpy(image.base(), kMemoryBTreeFileTag, 4);
  Publish(memory, image);
  CMemoryFile file(fakes.services());
  EXPECT_EQ(file.Open(DataRecord()), kMemoryFileDamaged);
  EXPECT_FALSE(file.is_open());
}

TEST(MemoryFileOpen, BlocksAreBoundAndAWrongHeaderNumberIsRepaired) {
  TestInstance instance;
  TestMemoryImage image(kImageSize);
  image.Initialise();
  for (int n = 0; n < 9; ++n) ASSERT_NE(image.AddBlock(4096), 0);
  // Block 9 claims to be number 7. Its place in the map decides, and Open writes 9 back into the
  // header.
  LAYOUT_STORE(image.base() + image.BlockOffset(9), BlockHeader, BlockNumber, 7u);
  // Too low for nine blocks. Open raises it to 10; left at 3, the next allocation would give out a
  // number already in use.
  LAYOUT_STORE(image.base(), MemoryFileHeader, next_block_number, 3);
  // The file number is part of a DataID, so the lookups below match with 4 and fail with 5.
  LAYOUT_STORE(image.base(), MemoryFileHeader, file_number, uint8_t{4});
  platform::SharedMemory memory;
  Publish(memory, image);
  FakeServices fakes;
  CMemoryFile file(fakes.services());
  ASSERT_EQ(file.Open(DataRecord()), kOk);
  CMemoryBlock* nine = file.GetBlock(9);
  ASSERT_NE(nine, nullptr);
  EXPECT_EQ(nine->GetBlockNumber(), 9u);
  EXPECT_EQ(LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, next_block_number), 10);
  uint8_t* address = nullptr;
  EXPECT_EQ(file.GetBlockAddress(9, &address), kOk);
  EXPECT_EQ(address, nine->GetImage());
  EXPECT_EQ(file.GetBlockAddress(10, &address), kNullArgument);
  EXPECT_EQ(file.GetBlockByDataID(RowDataID(9, 4, 1)), nine);
  EXPECT_EQ(file.GetBlockByDataID(RowDataID(9, 5, 1)), nullptr);  // another file's DataID
  int32_t size = 0;
  EXPECT_EQ(file.GetBlockSize(12, &size), kBlockNotInFile);
}

TEST(MemoryFileOpen, DamagedImagesFailWithNothingLeftMappedOrBound) {
  struct Case {
    const char* name;
    void (*damage)(TestMemoryImage&);
  };
  const Case cases[] = {
      {"page loop", [](TestMemoryImage& i) {
         // The page names itself as its successor, so a walk over the pages would never end.
         LAYOUT_STORE(i.base() + i.PageOffset(1), BlockMapPageHead, next_page, i.PageOffset(1));
       }},
      {"block past the end", [](TestMemoryImage& i) {
         // An offset equal to the image size is the first one outside it, the edge of the range
         // check.
         LAYOUT_STORE(i.base() + i.EntryOffset(2), BlockMapEntry, block_offset, static_cast<int64_t>(i.size()));
       }},
      {"header size above the mapping", [](TestMemoryImage& i) {
         LAYOUT_STORE(i.base(), MemoryFileHeader, file_size, static_cast<int64_t>(i.size()) * 2);
       }},
      {"block size 0", [](TestMemoryImage& i) { LAYOUT_STORE(i.base() + i.BlockOffset(2), BlockHeader, BlockSize, 0); }},
      {"recycle chain loop", [](TestMemoryImage& i) {
         // Chain links 1 to 2, then entry 2 is pointed back at entry 1, which makes a loop
         // reachable from the recycle head.
         int64_t head = 0;
         i.Chain({1, 2}, &head);
         LAYOUT_STORE(i.base() + i.EntryOffset(2), BlockMapEntry, next, i.EntryOffset(1));
         LAYOUT_STORE(i.base(), MemoryFileHeader, recycle_chain_head, head);
       }},
  };
  for (const Case& c : cases) {
    // Instance, image and mapping are made anew for each case, since all cases publish under the
    // same name.
    TestInstance instance;
    TestMemoryImage image(kImageSize);
    image.Initialise();
    // A table the binder knows, so the empty bound list at the end shows that no binding survived
    // the failure.
    LAYOUT_STORE(image.base() + DirectoryEntryOffset(0), ObjectDirectoryEntry, object_id, 5);
    for (int n = 0; n < 3; ++n) ASSERT_NE(image.AddBlock(4096), 0);
    // Runs after the blocks are added, because the damage overwrites entries and headers that
    // AddBlock has filled.
    c.damage(image);
    platform::SharedMemory memory;
    Publish(memory, image);
    FakeServices fakes;
    fakes.binder.known = {5};
    CMemoryFile file(fakes.services());
    EXPECT_EQ(file.Open(DataRecord()), kMemoryFileDamaged) << c.name;
    EXPECT_FALSE(file.is_open()) << c.name;
    EXPECT_EQ(file.GetBlock(1), nullptr) << c.name;
    EXPECT_TRUE(fakes.binder.bound.empty()) << c.name;
  }
}

TEST(MemoryFileOpen, DirectoryEntriesAreBoundOrLoggedAndAFailedBindingUndoesTheOpen) {
  TestInstance instance;
  TestMemoryImage image(kImageSize);
  image.Initialise();
  // Slot 1 stays empty between used ones, so the walk over the directory must not stop at the
  // first free slot.
  LAYOUT_STORE(image.base() + DirectoryEntryOffset(0), ObjectDirectoryEntry, object_id, 5);
  LAYOUT_STORE(image.base() + DirectoryEntryOffset(2), ObjectDirectoryEntry, object_id, 6);  // dropped table
  LAYOUT_STORE(image.base() + DirectoryEntryOffset(3), ObjectDirectoryEntry, object_id, 7);
  LAYOUT_STORE(image.base() + DirectoryEntryOffset(3), ObjectDirectoryEntry, kind, kCompanionObject);
  platform::SharedMemory memory;
  Publish(memory, image);
  FakeServices fakes;
  fakes.binder.known = {5, 7};
  CMemoryFile file(fakes.services());
  ASSERT_EQ(file.Open(DataRecord()), kOk);
  EXPECT_EQ(fakes.binder.bound, (std::vector<int32_t>{5, 7}));
  // Table 6 was not bound, yet its directory entry still counts as present. Only an id without an
  // entry, such as 8, is refused.
  EXPECT_EQ(file.HasObject(6), kOk);
  EXPECT_EQ(file.HasObject(8), kNullArgument);
  int64_t* rows = nullptr;
  int64_t* second = nullptr;
  uint8_t* entry = nullptr;
  EXPECT_EQ(file.FindObjectEntry(7, kCompanionObject, &rows, &second, &entry), kOk);
  EXPECT_EQ(second, nullptr);
  // The kind is part of the key: id 7 exists only as a companion, so asking with kind 0 does not
  // find it.
  EXPECT_EQ(file.FindObjectEntry(7, 0, &rows, &second, &entry), 1);
  ASSERT_EQ(file.Close(), kOk);

  FakeServices failing;
  failing.binder.known = {5, 7};
  failing.binder.answer = kNullArgument;  // a companion entry without its companion
  CMemoryFile refused(failing.services());
  EXPECT_EQ(refused.Open(DataRecord()), kNullArgument);
  EXPECT_FALSE(refused.is_open());
  // The failed Open has to take back its bindings itself, with a single unbind call.
  EXPECT_EQ(failing.binder.unbind_calls, 1);
}

TEST(MemoryFileOpen, UsageCountsRecycledBlocksAsFree) {
  TestInstance instance;
  TestMemoryImage image(kImageSize);
  image.Initialise();
  for (int n = 0; n < 3; ++n) ASSERT_NE(image.AddBlock(8192), 0);
  int64_t head = 0;
  image.Chain({1, 3}, &head);
  LAYOUT_STORE(image.base(), MemoryFileHeader, recycle_chain_head, head);
  platform::SharedMemory memory;
  Publish(memory, image);
  FakeServices fakes;
  CMemoryFile file(fakes.services());
  ASSERT_EQ(file.Open(DataRecord()), kOk);
  FileUsage usage;
  ASSERT_EQ(file.GetFileUsage(StorageCallContext{}, &usage), kOk);
  const int64_t mark = 786432 + 3 * 8192;
  EXPECT_EQ(usage.size, static_cast<int64_t>(kImageSize));
  // The mark is 811008, leaving 237568 bytes behind it. The two recycled blocks add 16384, so
  // 253952 are free and 794624 used: the first 786432 plus the one block still in use.
  EXPECT_EQ(usage.free, static_cast<int64_t>(kImageSize) - mark + 2 * 8192);
  EXPECT_EQ(usage.used, usage.size - usage.free);
}

TEST(MemoryFileOpen, CopyHeaderForSaveFreezesTheShadowHalves) {
  TestInstance instance;
  TestMemoryImage image(kImageSize);
  image.Initialise();
  LAYOUT_STORE(image.base() + DirectoryEntryOffset(0), ObjectDirectoryEntry, object_id, 5);
  LAYOUT_STORE(image.base() + DirectoryEntryOffset(0), ObjectDirectoryEntry, changed, uint8_t{1});
  ASSERT_NE(image.AddBlock(4096), 0);
  platform::SharedMemory memory;
  Publish(memory, image);
  FakeServices fakes;
  fakes.binder.known = {5};
  CMemoryFile file(fakes.services());
  ASSERT_EQ(file.Open(DataRecord()), kOk);
  // Gives the header a change stamp that the saved copy must carry.
  file.SetFileModified(StorageCallContext{5000});
  std::vector<uint8_t> buffer(262144);
  // The header area is 262144 bytes, so a buffer one byte short is refused.
  EXPECT_EQ(file.CopyHeaderForSave(nullptr, buffer.data(), 262143), kFileHeadBufferTooSmall);
  ASSERT_EQ(file.CopyHeaderForSave(nullptr, buffer.data(), static_cast<int64_t>(buffer.size())), kOk);
  uint8_t* h = file.GetFileHeader();
  // The flags are cleared in the live header and directory entry, so a change made after the copy
  // can be told from one already in it.
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, changed), 0);
  EXPECT_EQ(LAYOUT_LOAD(buffer.data(), MemoryFileHeader, newest_change), 5000);
  EXPECT_EQ(LAYOUT_LOAD(h + DirectoryEntryOffset(0), ObjectDirectoryEntry, changed), 0);
  uint8_t* page = file.GetMapPage(1);
  // The copy brings the second half of the map page level with the first.
  EXPECT_EQ(std::memcmp(page, page + kMapPageSize, kMapPageSize), 0);
  LAYOUT_STORE(page, BlockMapPageHead, used_entries, 2);
  // Only the live half was written, so the frozen one still counts the single block added above. A
  // save can read it while the live half goes on changing.
  EXPECT_EQ(LAYOUT_LOAD(page + kMapPageSize, BlockMapPageHead, used_entries), 1);
}

TEST(MemoryFileOpen, LaterSlotsAnswerNotSupported) {
  FakeServices fakes;
  CMemoryFile file(fakes.services());
  StorageCallContext context;
  // Built, but the file is not open.
  EXPECT_EQ(file.AddObject(context, 1, 1, 0), kNullArgument);
  EXPECT_EQ(file.DropObject(context, 1), kNullArgument);
  // InsertRow gives another code than AddObject and DropObject on a file with no image, so a
  // caller cannot test for one value alone.
  EXPECT_EQ(file.InsertRow(context, nullptr, 0, nullptr), kOperationNotSupported);
  EXPECT_EQ(file.CacheBlockSlot9(), 1);
  EXPECT_EQ(file.CacheBlockSlot22(), 0);
  // This and ResolveMigratedDataID answer kOk with no image behind them, so their success does not
  // prove that the file is open.
  EXPECT_EQ(file.BeginScan(), kOk);
  DataID none = 0;
  EXPECT_EQ(file.ResolveMigratedDataID(context, &none), kOk);
}

}  // namespace
}  // namespace trelun
