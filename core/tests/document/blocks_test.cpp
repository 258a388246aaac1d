// Where a document's memory comes from: its own block pool and its limit, a
// parent buffer, the root of a chain, and the scratch areas.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/document/base_bson.h"
#include "core/document/buffer_section.h"

namespace trelun {
namespace {

TEST(DocumentBlocks, ByteLimitStopsGrowthWithCodeThree) {
  CBaseBson doc;
  doc.BlockPool().SetLimit(0x200000);
  uint32_t offset = 0;
  uint8_t* p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(64, offset, p), kOk);
  int rc = kOk;
  int nodes = 0;
  uint32_t handle = 0;
  // The bound ends the loop should the limit not hold: 100,000 nodes of 48 bytes are 4.8 MB, well
  // over the 2 MB allowed.
  while (rc == kOk && nodes < 100000) {
    rc = doc.AllocNodeSpace(p, handle);
    if (rc == kOk) ++nodes;
  }
  EXPECT_EQ(rc, kOutOfMemory);
  // One 64 KB section holds (65536 - 16) / 48 = 1365 nodes, so a larger count proves that growth
  // went past the first section before it was refused.
  EXPECT_GT(nodes, 1365);
  EXPECT_LE(doc.BlockPool().Counted(), 0x200000);
  const uint16_t sections = doc.SectionCount();
  // A repeated failure must not leave a half-made section behind in the count.
  EXPECT_EQ(doc.AllocNodeSpace(p, handle), kOutOfMemory);
  EXPECT_EQ(doc.SectionCount(), sections);
  // What was built stays whole.
  std::vector<uint8_t> out(doc.GetSerializedSize());
  uint32_t copied = 0;
  EXPECT_EQ(doc.CopySerialized(out.data(), static_cast<uint32_t>(out.size()), copied), kOk);
  EXPECT_EQ(copied, doc.TotalUsed());
  doc.Reset();
  EXPECT_EQ(doc.BlockPool().Counted(), 0);
  // Reset gives the blocks back but keeps the limit that was set on the pool.
  EXPECT_EQ(doc.BlockPool().Limit(), 0x200000);
}

TEST(DocumentBlocks, ParentSuppliesAndGetsBackTheMainBlocks) {
  CBaseBson parent;
  CBaseBson child;
  ASSERT_EQ(child.AllocMainBuffer(&parent, 100), kOk);
  EXPECT_EQ(child.Parent(), &parent);
  EXPECT_EQ(child.Capacity(), 0x10000u - 112);
  // The child's block is charged to the parent's pool, so the parent's limit governs it and the
  // child's own count stays at zero.
  EXPECT_GT(parent.BlockPool().Counted(), 0);
  EXPECT_EQ(child.BlockPool().Counted(), 0);
  // Kept for the end of the test, since Reset clears the child's pointers.
  uint8_t* mainBlock = child.GetHeaderRoom();

  // Scratch beyond the 16 KB temp area comes from the scratch pool, whose
  // blocks come from the parent too.
  uint8_t* a = nullptr;
  ASSERT_EQ(child.AllocTempBuffer(0x3000, a, true), kOk);
  uint8_t* b = nullptr;
  // Two requests of 12,288 bytes make 24,576, more than the 16,384 of the temp area, so the second
  // one has to go to the scratch pool.
  ASSERT_EQ(child.AllocTempBuffer(0x3000, b, true), kOk);
  EXPECT_NE(child.ScratchPool().ActiveBlocks(), nullptr);
  EXPECT_EQ(child.BlockPool().Counted(), 0);

  // A parent loop is refused.
  EXPECT_EQ(parent.AllocMainBuffer(&child, 100), kBadArgument);
  EXPECT_EQ(child.AllocMainBuffer(&child, 100), kBadArgument);

  child.Reset();
  EXPECT_EQ(child.Parent(), nullptr);
  // The same size as the child's main block, so the request can be met by the block just returned.
  uint32_t size = 0x10000;
  void* again = nullptr;
  uint64_t token = 0;
  ASSERT_EQ(parent.AllocBlock(again, size, token, 1), kOk);
  EXPECT_EQ(again, mainBlock);  // back on the parent's free list
}

TEST(DocumentBlocks, TempBufferAreaThenScratchPool) {
  CBaseBson doc;
  uint8_t* p = nullptr;
  ASSERT_EQ(doc.AllocTempBuffer(5, p, false), kOk);  // no main buffer yet: the pool
  EXPECT_NE(doc.ScratchPool().ActiveBlocks(), nullptr);
  uint32_t offset = 0;
  uint8_t* item = nullptr;
  ASSERT_EQ(doc.AllocBuffer(1, offset, item), kOk);
  uint8_t* x = nullptr;
  uint8_t* y = nullptr;
  ASSERT_EQ(doc.AllocTempBuffer(5, x, true), kOk);
  ASSERT_EQ(doc.AllocTempBuffer(5, y, true), kOk);
  // Sizes are rounded up to 8, so 5 bytes move the next buffer on by 8.
  EXPECT_EQ(y, x + 8);
  EXPECT_EQ(doc.AllocTempBuffer(0xFFFFFFFFu, x, true), kOutOfMemory);
}

TEST(DocumentBlocks, RootChainOwnsTheSections) {
  CBaseBson root;
  CBaseBson middle;
  CBaseBson leaf;
  ASSERT_EQ(middle.SetRoot(&root), kOk);
  ASSERT_EQ(leaf.SetRoot(&middle), kOk);
  uint32_t handle = 0;
  uint8_t* p = nullptr;
  // The request climbs from leaf through middle to root, so both sections count there and the leaf
  // keeps none, yet the leaf resolves their numbers.
  ASSERT_EQ(leaf.AllocStringSpace(4, handle, p), kOk);
  ASSERT_EQ(leaf.AllocNodeSpace(p, handle), kOk);
  EXPECT_EQ(root.SectionCount(), 2);
  EXPECT_EQ(leaf.SectionCount(), 0);
  EXPECT_EQ(leaf.GetSectionPointer(2), root.GetSectionPointer(2));
  EXPECT_EQ(leaf.GetCurrentSectionHandle(), root.GetCurrentSectionHandle());
  // A loop would never end: refused.
  EXPECT_EQ(root.SetRoot(&leaf), kBadArgument);
  EXPECT_EQ(root.SetRoot(&root), kBadArgument);
  ASSERT_EQ(root.SetRoot(nullptr), kOk);
}

TEST(DocumentBlocks, ResetMakesTheBufferNewAgain) {
  CBaseBson doc;
  // The second round must see what a new document would: offset 0 first and the same section
  // count.
  for (int round = 0; round < 2; ++round) {
    uint32_t offset = 0;
    uint32_t handle = 0;
    uint8_t* p = nullptr;
    ASSERT_EQ(doc.AllocBuffer(100, offset, p), kOk);
    ASSERT_EQ(offset, 0u);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(doc.AllocStringSpace(5000, handle, p), kOk);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(doc.AllocValueSpace(p, handle), kOk);
    // Strings: 13 of 5000 bytes fit a 64 KB section, so 20 need two. Values: 2340 cells of 28
    // bytes fit, so 3000 need two.
    EXPECT_EQ(doc.SectionCount(), 2 + 2);
    doc.Reset();
    EXPECT_EQ(doc.GetBuffer(), nullptr);
    EXPECT_EQ(doc.Length(), 0u);
    EXPECT_EQ(doc.TotalUsed(), 0u);
    EXPECT_EQ(doc.SectionCount(), 0);
    EXPECT_EQ(doc.GetCurrentSectionHandle(), 0u);
    EXPECT_EQ(doc.BlockPool().Counted(), 0);
  }
}

}  // namespace
}  // namespace trelun
