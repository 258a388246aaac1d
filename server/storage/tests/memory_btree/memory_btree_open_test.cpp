/*
 * Checks how a memory B-tree file is laid out, opened, reopened and refused. A zeroed image is
 * formatted on SetFileAddr, while an image written earlier is verified and its directory, blocks
 * and recycle chain are taken up again. Open does the same for a named shared mapping and demands
 * the right tag first. With the default directory the map page sits at 262144 and blocks begin at
 * 786432, the offsets that the later tests compute with. Damage is written straight into the image
 * after the first file object has closed it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <span>

#include "formats/layout_field.h"
#include "platform/shared_memory.h"
#include "platform/tests/ipc/test_instance.h"
#include "server/storage/tests/support/memory_btree_rig.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun {
namespace {

using platform::testing::TestInstance;
using storage::testing::BTreeFakes;
using storage::testing::RecycleChain;
using storage::testing::StampContext;
using storage::testing::ZeroImage;

constexpr size_t kImageSize = 4 << 20;

TEST(MemoryBTreeOpen, AZeroImageTakesTheIndexDirectoryGeometry) {
  struct Case {
    int32_t capacity;
    int32_t expected_capacity;
    int32_t data_start;
  };
  // 10916 entries end at 262098; 10922 reach 262266 and need a second unit.
  for (const Case& c : {Case{0, 10916, 262144}, Case{10922, 10922, 524288}}) {
    ZeroImage image(kImageSize);
    // The capacity is the one field set in the otherwise zero image. Zero selects the default of
    // 10916 entries; 10922 pushes the data start from 262144 to 524288.
    LAYOUT_STORE(image.base(), MemoryFileHeader, directory_capacity, c.capacity);
    BTreeFakes fakes;
    CMemoryBTreeFile file(fakes.services());
    ASSERT_EQ(file.SetFileAddr(image.base(), image.size()), kOk) << c.capacity;
    const uint8_t* h = file.GetFileHeader();
    EXPECT_EQ(std::memcmp(h, kMemoryBTreeFileTag, 4), 0);
    EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, file_type), kMemoryBTreeFileType);
    EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, directory_capacity), c.expected_capacity);
    EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, data_start), c.data_start);
    EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, first_map_page), c.data_start);
    // Blocks start 524288 bytes behind the data start: 262144 + 524288 = 786432 by default,
    // 1048576 with the larger directory. What lies beyond that mark is reported as free, here
    // 4194304 - 786432 = 3407872 bytes.
    EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, allocation_mark), c.data_start + 524288);
    EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, initial_mark), c.data_start + 524288);
    // Numbering starts at 1, which leaves 0 to mean no block.
    EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, next_block_number), 1);
    EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, file_size), static_cast<int64_t>(kImageSize));
    EXPECT_EQ(LAYOUT_LOAD(file.GetMapPage(1), BlockMapPageHead, page_number), 1);
    EXPECT_EQ(fakes.space.free, static_cast<int64_t>(kImageSize) - (c.data_start + 524288));
    EXPECT_EQ(fakes.space.type, kMemoryBTreeFileType);
    // The image the file wrote passes the format's own check.
    EXPECT_EQ(CheckMemoryFileHeader(file.image()), kOk);
  }
}

// Returns void because a fatal gtest assertion may be used only in a function without a result.
// The mapping stays with the caller, which later changes the tag through it.
void Publish(platform::SharedMemory& memory, const char* name, const uint8_t* bytes, size_t size) {
  ASSERT_EQ(memory.CreateOrOpen(name, size, std::span(reinterpret_cast<const std::byte*>(bytes), size)), 0);
}

TEST(MemoryBTreeOpen, AMappingWithAnotherTagIsRefusedAndNothingStaysMapped) {
  TestInstance instance;
  const char* name = "Global\\TestBTreeFile";
  const MemoryFileRecord record{name, "/data/TrelunIndex.dbf", kMemoryBTreeFileType};
  BTreeFakes fakes;
  {
    // Nothing has been published under the name yet, so this is the answer for an absent mapping,
    // distinct from that for a damaged one.
    CMemoryBTreeFile missing(fakes.services());
    EXPECT_EQ(missing.Open(record), kMemoryFileOpenFailed);
  }
  // All zero except for the tag of the other file type, so the tag alone causes the refusal.
  std::vector<uint8_t> bytes(kImageSize);
  std::memcpy(bytes.data(), kMemoryDataFileTag, 4);
  platform::SharedMemory memory;
  Publish(memory, name, bytes.data(), bytes.size());
  trelun::testing::TraceCapture trace;
  CMemoryBTreeFile file(fakes.services());
  EXPECT_EQ(file.Open(record), kMemoryFileDamaged);
  EXPECT_FALSE(file.is_open());
  bool logged = false;
  for (const auto& line : trace.Lines()) logged = logged || line.code == 101002004;
  EXPECT_TRUE(logged);
  // The same file object opens the mapping once it carries the right tag.
  std::memcpy(static_cast<uint8_t*>(memory.data()), kMemoryBTreeFileTag, 4);
  // Opening with the object that was just refused shows that the refusal left no state behind that
  // would count as open.
  ASSERT_EQ(file.Open(record), kOk);
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(file.Open(record), kOk);  // open already: logged, nothing changed
  EXPECT_EQ(file.Close(), kOk);
  EXPECT_FALSE(file.is_open());
}

TEST(MemoryBTreeOpen, AddressConversionsRefuseWhatLiesOutsideTheFile) {
  ZeroImage image(kImageSize);
  BTreeFakes fakes;
  CMemoryBTreeFile file(fakes.services());
  ASSERT_EQ(file.SetFileAddr(image.base(), image.size()), kOk);
  const IndexFileContext context = StampContext(2000);
  uint32_t block = 0;
  uint64_t entry = 0;
  ASSERT_EQ(file.AllocBlock(context, nullptr, 7, &block, &entry, 8192, kBTreeNodeKind), kOk);
  trelun::testing::TraceCapture trace;
  // Block 0 gives null without a log line, whereas the unknown block 999 is logged with its
  // number. Offset 0, further down, is logged too.
  EXPECT_EQ(file.ConvertBlockNotoAddr(context, nullptr, 0, kBTreeNodeKind), nullptr);
  EXPECT_TRUE(trace.Lines().empty());
  EXPECT_EQ(file.ConvertBlockNotoAddr(context, nullptr, block, kBTreeNodeKind), image.base() + 786432);
  EXPECT_EQ(file.ConvertBlockNotoAddr(context, nullptr, 999, kBTreeNodeKind), nullptr);
  ASSERT_EQ(trace.Lines().size(), 1u);
  EXPECT_EQ(trace.Lines()[0].code, 111002001);
  EXPECT_NE(trace.Lines()[0].text.find("999"), std::string::npos);
  EXPECT_EQ(file.ConvertOffsettoAddr(context, nullptr, 0), nullptr);
  EXPECT_TRUE(trace.Has(1, "偏移(0)转换地址失败"));
  // 100 lies inside the image but ahead of the data start, and kImageSize is the first byte past
  // the end; the other two are far beyond it and negative.
  for (int64_t outside : {int64_t{100}, static_cast<int64_t>(kImageSize), int64_t{1} << 40, int64_t{-8}}) {
    EXPECT_EQ(file.ConvertOffsettoAddr(context, nullptr, outside), nullptr) << outside;
  }
  // An offset need not be the start of a block: 50 bytes into the first one converts as well.
  EXPECT_EQ(file.ConvertOffsettoAddr(context, nullptr, 786432 + 50), image.base() + 786432 + 50);
  uint8_t* address = nullptr;
  EXPECT_EQ(file.GetBlockAddress(block, &address), kOk);
  EXPECT_EQ(address, image.base() + 786432);
  // A failed lookup also sets the address to null, so the pointer from the call before does not
  // survive.
  EXPECT_EQ(file.GetBlockAddress(999, &address), kNullArgument);
  EXPECT_EQ(address, nullptr);
}

// An image with two indexes, blocks handed out and freed: a second file
// object over the same bytes finds all of it again.
TEST(MemoryBTreeOpen, AReopenedImageKeepsDirectoryBlocksAndChain) {
  ZeroImage image(kImageSize);
  BTreeFakes fakes;
  // Index 7 gets a descriptor and index 9 does not, to cover both cases on reopening. The
  // descriptor belongs to the test, which destroys it at the end.
  IndexInfo* known = NewIndexInfo();
  known->m_nIndexID = 7;
  fakes.descriptors.by_id[7] = known;
  const uint8_t signature[] = {3, 2};
  std::vector<int32_t> chain;
  uint32_t root = 0;
  {
    CMemoryBTreeFile file(fakes.services());
    ASSERT_EQ(file.SetFileAddr(image.base(), image.size()), kOk);
    const IndexFileContext context = StampContext(2000);
    ASSERT_EQ(file.AddIndexEntry(context, 7, 2, signature), kOk);
    ASSERT_EQ(file.AddIndexEntry(context, 9, 2, signature), kOk);
    uint64_t entry = 0;
    ASSERT_EQ(file.AllocBlock(context, nullptr, 7, &root, &entry, 8192, kBTreeNodeKind), kOk);
    ASSERT_EQ(file.SetRootBlock(context, 7, root), kOk);
    ASSERT_EQ(file.FreeBlock(context, 20, 0), kOk);
    chain = RecycleChain(file);
    // The blocks come 32 at a time (32 * 8192 = 262144) and one became the root, which leaves 31.
    // Block 20 was still in the chain, so freeing it must not enter it twice.
    ASSERT_EQ(chain.size(), 31u);
    ASSERT_EQ(file.Close(), kOk);
  }
  CMemoryBTreeFile file(fakes.services());
  ASSERT_EQ(file.SetFileAddr(image.base(), image.size()), kOk);
  EXPECT_EQ(RecycleChain(file), chain);
  uint32_t found = 0;
  EXPECT_EQ(file.GetRootBlock(&found, 7), kOk);
  EXPECT_EQ(found, root);
  // The catalogue's descriptor is bound; an index it does not know stays.
  EXPECT_EQ(known->m_pIndexFile, static_cast<CBaseIndexFile*>(&file));
  EXPECT_EQ(known->m_nFileType, kMemoryBTreeFileType);
  // Index 7 was added first and so has entry 0. File and entry pointers are valid for one file
  // object and mapping, which is why they are bound anew on opening.
  EXPECT_EQ(known->m_pDirectoryEntry, image.base() + IndexDirectoryEntryOffset(0));
  EXPECT_EQ(file.HasObject(9), kOk);
  EXPECT_EQ(file.HasObject(8), kNullArgument);
  for (uint32_t n = 1; n <= 32; ++n) {
    uint8_t* address = nullptr;
    EXPECT_EQ(file.GetBlockAddress(n, &address), kOk) << n;
    // Blocks lie in the order of their numbers: block 1 at 786432, block 32 at 786432 + 31 * 8192
    // = 1040384.
    EXPECT_EQ(address, image.base() + 786432 + (n - 1) * 8192) << n;
  }
  // The next allocation continues the chain and the numbering.
  uint32_t block = 0;
  uint64_t entry = 0;
  ASSERT_EQ(file.AllocBlock(StampContext(3000), nullptr, 7, &block, &entry, 8192, kBTreeNodeKind), kOk);
  EXPECT_EQ(block, static_cast<uint32_t>(chain.front()));
  DestroyIndexInfo(known);
}

// Damage the file must notice before it follows anything.
TEST(MemoryBTreeOpen, DamagedImagesAreRefusedWithNothingBound) {
  struct Case {
    const char* what;
    void (*damage)(uint8_t* base);
  };
  // Each case breaks one thing in a valid image. 786432 + 8 points into a block where a map entry
  // is expected. A capacity of 10922 needs its data at 524288, but this image has it at 262144. Id
  // 7 already stands in entry 0, so writing it to entry 5 makes a duplicate.
  const Case cases[] = {
      {"a recycle chain that loops",
       [](uint8_t* base) {
         const int64_t head = LAYOUT_LOAD(base, MemoryFileHeader, recycle_chain_head);
         // The head's entry now links to itself, so a walk that trusted the links would never
         // reach the end.
         LAYOUT_STORE(base + head, BlockMapEntry, next, head);
       }},
      {"a chain head outside the map pages",
       [](uint8_t* base) { LAYOUT_STORE(base, MemoryFileHeader, recycle_chain_head, int64_t{786432 + 8}); }},
      {"a map page with another tag",
       [](uint8_t* base) { std::memcpy(base + 262144, "QKDB", 4); }},
      {"a map page that claims too many entries",
       [](uint8_t* base) { LAYOUT_STORE(base + 262144, BlockMapPageHead, used_entries, 13106); }},
      {"a block beyond the allocation mark",
       [](uint8_t* base) {
         // 4 << 20 is the size of the image, so the block would start where the file ends.
         LAYOUT_STORE(base + MapEntryOffset(262144, 3), BlockMapEntry, block_offset, int64_t{4 << 20});
       }},
      {"a data start that does not fit the capacity",
       [](uint8_t* base) { LAYOUT_STORE(base, MemoryFileHeader, directory_capacity, 10922); }},
      {"one index in two entries",
       [](uint8_t* base) { LAYOUT_STORE(base + IndexDirectoryEntryOffset(5), IndexDirectoryEntry, index_id, 7); }},
  };
  for (const Case& c : cases) {
    ZeroImage image(kImageSize);
    BTreeFakes fakes;
    {
      CMemoryBTreeFile file(fakes.services());
      ASSERT_EQ(file.SetFileAddr(image.base(), image.size()), kOk);
      const uint8_t signature[] = {3, 2};
      ASSERT_EQ(file.AddIndexEntry(StampContext(2000), 7, 2, signature), kOk);
      uint32_t block = 0;
      uint64_t entry = 0;
      // Allocating fills the map page and the recycle chain, which the chain cases need: they
      // change the entry that the head points to.
      ASSERT_EQ(file.AllocBlock(StampContext(2000), nullptr, 7, &block, &entry, 8192, kBTreeNodeKind), kOk);
      ASSERT_EQ(file.Close(), kOk);
    }
    c.damage(image.base());
    CMemoryBTreeFile file(fakes.services());
    EXPECT_EQ(file.SetFileAddr(image.base(), image.size()), kMemoryFileDamaged) << c.what;
    EXPECT_FALSE(file.is_open()) << c.what;
    // Index 7 is in the image's directory, yet it must not be found: a refused image leaves none
    // of its entries in the file object.
    EXPECT_EQ(file.HasObject(7), kNullArgument) << c.what;
  }
}

}  // namespace
}  // namespace trelun
