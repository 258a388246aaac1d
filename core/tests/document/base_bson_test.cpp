/*
 * Exercises the main buffer of a document and the freeze that closes it. Items are appended to one
 * contiguous block and named by offset; after a freeze, new items go to temp sections and get temp
 * handles instead. The pointer passed to AllocBuffer is also an input: null asks for a new item,
 * while a pointer to the last item re-sizes it, so the tests clear or copy pointers between calls.
 * Thaw takes the mark that Freeze returned and restores the fill of that moment.
 */
#include "core/document/base_bson.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/common/dcheck.h"
#include "core/document/buffer_section.h"
#include "core/document/document_head.h"
#include "core/tests/document/test_bson.h"

namespace trelun {
namespace {

using testing::TestBson;

TEST(DocumentMainBuffer, FirstItemMakesTheMainBlock) {
  CBaseBson doc;
  uint32_t offset = 99;
  uint8_t* p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(1, offset, p), kOk);
  EXPECT_EQ(offset, 0u);
  // The block is 0x20000 bytes, of which 112 in front of the data are header room, leaving 130,960
  // for items.
  EXPECT_EQ(doc.Capacity(), 0x20000u - 112);
  EXPECT_EQ(doc.GetBuffer(), p);
  EXPECT_EQ(doc.GetHeaderRoom() + 112, p);
  // Offset 0 is the head record, reached through GetBuffer, not an item.
  EXPECT_EQ(doc.ConvertOffset2Addr(0), nullptr);

  uint8_t* q = nullptr;
  ASSERT_EQ(doc.AllocBuffer(10, offset, q), kOk);
  // Items are packed without alignment: the first took one byte, so this one starts at offset 1.
  EXPECT_EQ(offset, 1u);
  EXPECT_EQ(doc.ConvertOffset2Addr(1), q);
  EXPECT_EQ(doc.ConvertOffset2Addr(0xFFFFFFFFu), nullptr);
  // The capacity is one past the last valid offset, so it is refused as well.
  EXPECT_EQ(doc.ConvertOffset2Addr(doc.Capacity()), nullptr);
  EXPECT_EQ(doc.Length(), 11u);
  EXPECT_EQ(doc.TotalUsed(), 11u);
  EXPECT_EQ(doc.FreeBytes(), doc.Capacity() - 11);
  EXPECT_EQ(doc.GetUsedSize(), 11u);

  // A request for zero bytes succeeds with offset 0 and leaves the length at 11, although q still
  // points to the last item.
  ASSERT_EQ(doc.AllocBuffer(0, offset, q), kOk);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(doc.Length(), 11u);
}

TEST(DocumentMainBuffer, BaseOffsetNestsOffsets) {
  CBaseBson doc;
  uint32_t offset = 0;
  uint8_t* p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(1000, offset, p), kOk);
  // From here offsets count from byte 1000: the next item reports 0, offset 4 resolves to byte
  // 1004, and the used size is 1008 - 1000 = 8.
  doc.SetBaseOffset(1000);
  uint8_t* item = nullptr;
  ASSERT_EQ(doc.AllocBuffer(8, offset, item), kOk);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(doc.ConvertOffset2Addr(4), item + 4);
  EXPECT_EQ(doc.GetUsedSize(), 8u);
}

TEST(DocumentMainBuffer, FullBufferRefusesUntilFrozenThenUsesTempSections) {
  TestBson doc;
  uint32_t offset = 0;
  uint8_t* p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(1, offset, p), kOk);
  // Null makes this a new item; the old pointer would ask for a re-size of the first one.
  p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(doc.Capacity() - 1, offset, p), kOk);
  EXPECT_EQ(doc.FreeBytes(), 0u);
  uint8_t* more = nullptr;
  EXPECT_EQ(doc.AllocBuffer(16, offset, more), kOutOfMemory);
  EXPECT_EQ(more, nullptr);

  doc.Freeze();
  ASSERT_EQ(doc.AllocBuffer(16, offset, more), kOk);
  EXPECT_TRUE(IsTempHandle(offset));
  // First temp section, offset 0. The main buffer's length does not count these bytes, as the last
  // check shows.
  EXPECT_EQ(offset, MakeTempHandle(1, 0));
  std::memset(more, 0x11, 16);
  EXPECT_EQ(doc.Length(), doc.Capacity());
}

TEST(DocumentMainBuffer, ResizingTheLastItem) {
  CBaseBson doc;
  uint32_t offset = 0;
  uint8_t* head = nullptr;
  ASSERT_EQ(doc.AllocBuffer(64, offset, head), kOk);
  uint8_t* item = nullptr;
  ASSERT_EQ(doc.AllocBuffer(10, offset, item), kOk);
  uint8_t* same = item;
  // The last item grows in place from 10 to 100 bytes: the address and offset 64 stay, and the
  // length becomes 64 + 100 = 164.
  ASSERT_EQ(doc.AllocBuffer(100, offset, same), kOk);
  EXPECT_EQ(same, item);
  EXPECT_EQ(offset, 64u);
  EXPECT_EQ(doc.Length(), 164u);
  EXPECT_EQ(doc.TotalUsed(), 164u);
  EXPECT_EQ(doc.FreeBytes(), doc.Capacity() - 164);

  // Past the capacity, or a pointer outside the data: 25, nothing changes.
  same = item;
  // The item starts at 64, so a size equal to the whole capacity would end 64 bytes past it.
  EXPECT_EQ(doc.AllocBuffer(doc.Capacity(), offset, same), kBadArgument);
  uint8_t outside[4];
  uint8_t* stray = outside;
  EXPECT_EQ(doc.AllocBuffer(4, offset, stray), kBadArgument);
  EXPECT_EQ(doc.Length(), 164u);
}

TEST(DocumentMainBuffer, ExtendKeepsTheData) {
  CBaseBson doc;
  uint32_t offset = 0;
  uint8_t* p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(300, offset, p), kOk);
  for (int i = 0; i < 300; ++i) p[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(doc.ExtendMainBuffer(0x50000), kOk);
  EXPECT_EQ(doc.Capacity(), 0x100000u - 112);  // 0x60000 asked, the 1 MB class given
  EXPECT_EQ(doc.FreeBytes(), doc.Capacity() - 300);
  // Read through GetBuffer, since growing may move the block and leave p pointing to the old one.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(doc.GetBuffer()[i], static_cast<uint8_t>(i));
  // Adding the 112 header bytes in 32 bits would wrap this size to 96, so the refusal must come
  // before such a sum is used.
  EXPECT_EQ(doc.ExtendMainBuffer(0xFFFFFFF0u), kOutOfMemory);
}

TEST(DocumentMainBuffer, OversizedRequestsAnswerOutOfMemory) {
  TestBson doc;
  uint32_t offset = 0;
  uint32_t handle = 0;
  uint8_t* p = nullptr;
  // The first size wraps 32-bit sums as soon as anything is added; the second, 1.25 GB, does not
  // wrap and must be refused for its size.
  for (uint32_t n : {0xFFFFFFFFu, 0x50000000u}) {
    EXPECT_EQ(doc.AllocBuffer(n, offset, p), kOutOfMemory) << n;
    EXPECT_EQ(doc.AllocStringSpace(n, handle, p), kOutOfMemory) << n;
    EXPECT_EQ(doc.AllocTempBuffer(n, p, true), kOutOfMemory) << n;
    EXPECT_EQ(doc.ExtendMainBuffer(n), kOutOfMemory) << n;
  }
  // An unfrozen document refuses temp space whatever the size, so the freeze is needed for these
  // checks to be about the size.
  doc.Freeze();
  EXPECT_EQ(doc.AllocTempSpace(0xFFFFFFFFu, p, handle), kOutOfMemory);
  EXPECT_EQ(doc.NewTempSection(0x50000000u), kOutOfMemory);
  EXPECT_EQ(doc.SectionCount(), 0);
  EXPECT_EQ(doc.BlockPool().Counted(), 0);
}

// A freeze keeps the main buffer at its length; the mark holds the fill of
// that moment, stays the same while the document is frozen, and a thaw gives
// every counter and section cursor back.
TEST(DocumentFreeze, TheMarkIsTheFillAtTheFreeze) {
  TestBson doc;
  uint32_t offset = 0, handle = 0;
  uint8_t* p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(100, offset, p), kOk);
  ASSERT_EQ(doc.AllocStringSpace(10, handle, p), kOk);
  ASSERT_EQ(doc.AllocNodeSpace(p, handle), kOk);
  const uint32_t length = doc.Length(), capacity = doc.Capacity(), total = doc.TotalUsed();
  const uint32_t sectionHandle = doc.GetCurrentSectionHandle();

  // A copy, because Freeze returns a reference to the document's mark and the values are compared
  // again after a later freeze.
  const ArenaMark mark = doc.Freeze();
  EXPECT_TRUE(doc.IsFrozen());
  EXPECT_EQ(mark.fill.capacity, capacity);
  EXPECT_EQ(mark.fill.length, length);
  EXPECT_EQ(mark.fill.totalUsed, total);
  // The string opened section 1 and the node section 2, which is also the number kept for the node
  // cursor.
  EXPECT_EQ(mark.fill.sectionCount, 2);
  EXPECT_EQ(mark.fill.nodes.number, 2);
  // With the capacity cut down to the length, no new item fits the main buffer, which is what
  // sends the next one to a temp section.
  EXPECT_EQ(doc.Capacity(), length);
  EXPECT_EQ(&doc.Freeze(), &doc.Freeze());  // frozen once
  EXPECT_EQ(doc.Freeze().freeze, mark.freeze);

  p = nullptr;  // a new item, not a re-size
  ASSERT_EQ(doc.AllocBuffer(16, offset, p), kOk);
  EXPECT_TRUE(IsTempHandle(offset));
  // One node exists already and a section holds 1365, so 2001 nodes need two sections. The
  // 70,000-byte string does not fit the open string section and adds the fourth.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(doc.AllocNodeSpace(p, handle), kOk);
  ASSERT_EQ(doc.AllocStringSpace(70000, handle, p), kOk);
  EXPECT_EQ(doc.SectionCount(), 4);  // a second node section and a string section

  doc.Thaw(mark);
  EXPECT_FALSE(doc.IsFrozen());
  EXPECT_EQ(doc.Capacity(), capacity);
  EXPECT_EQ(doc.Length(), length);
  EXPECT_EQ(doc.TotalUsed(), total);
  EXPECT_EQ(doc.SectionCount(), 2);
  EXPECT_EQ(doc.GetCurrentSectionHandle(), sectionHandle);
  // The next node continues the node section of the mark.
  ASSERT_EQ(doc.AllocNodeSpace(p, handle), kOk);
  // A 16-byte section header and the one 48-byte node from before the freeze: the 2000 later nodes
  // have left no trace in the cursor.
  EXPECT_EQ(handle, MakeSectionHandle(2, 16 + 48));
  EXPECT_EQ(doc.LastNode(), p);
  // A new freeze is told apart from the one before.
  EXPECT_NE(doc.Freeze().freeze, mark.freeze);
}

#if TRELUN_DCHECK_IS_ON
TEST(DocumentContractsDeathTest, CallerFaultsStopInCheckedBuilds) {
  TestBson doc;
  uint32_t offset = 0;
  uint8_t* p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(64, offset, p), kOk);
  // The length is 64, so 64 is the largest base offset allowed. EXPECT_DEATH runs its statement in
  // a child process, so doc here is unchanged for the next check.
  EXPECT_DEATH(doc.SetBaseOffset(65), "offset <= m_Fill.length");
  EXPECT_DEATH((void)doc.NewTempSection(16), "m_bFrozen != 0");
  uint32_t copied = 0;
  EXPECT_DEATH((void)doc.CopySerialized(nullptr, 100, copied), "output != nullptr");
  EXPECT_DEATH(doc.Thaw(ArenaMark{}), "m_bFrozen != 0");

  const ArenaMark mark = doc.Freeze();
  TestBson other;
  const ArenaMark foreign = other.Freeze();
  EXPECT_DEATH(doc.Thaw(foreign), "mark.arena == this");
  // This thaw runs in the test process itself. The freeze after it has a new number, which makes
  // the first mark stale although it belongs to the right document.
  doc.Thaw(mark);
  (void)doc.Freeze();
  EXPECT_DEATH(doc.Thaw(mark), "mark.freeze == m_nFreezeNumber");  // a mark of the freeze before
}
#endif

}  // namespace
}  // namespace trelun
