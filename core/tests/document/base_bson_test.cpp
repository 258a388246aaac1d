#include "core/document/base_bson.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/document/buffer_section.h"
#include "core/document/document_head.h"
#include "core/tests/document/test_bson.h"

namespace trelun {
namespace {

using testing::TestBson;

constexpr uint32_t kUnit = CBaseBson::kDefaultUnit;

TEST(DocumentMainBuffer, FirstItemMakesTheMainBlock) {
  CBaseBson doc;
  uint32_t offset = 99;
  uint8_t* p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(1, offset, p), 0);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(doc.Capacity(), 0x20000u - 112);
  EXPECT_EQ(doc.GetBuffer(), p);
  EXPECT_EQ(doc.GetHeaderRoom() + 112, p);
  // Offset 0 is the head record, reached through GetBuffer, not an item.
  EXPECT_EQ(doc.ConvertOffset2Addr(0), nullptr);

  uint8_t* q = nullptr;
  ASSERT_EQ(doc.AllocBuffer(10, offset, q), 0);
  EXPECT_EQ(offset, 1u);
  EXPECT_EQ(doc.ConvertOffset2Addr(1), q);
  EXPECT_EQ(doc.ConvertOffset2Addr(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(doc.ConvertOffset2Addr(doc.Capacity()), nullptr);
  EXPECT_EQ(doc.Length(), 11u);
  EXPECT_EQ(doc.TotalUsed(), 11u);
  EXPECT_EQ(doc.FreeBytes(), doc.Capacity() - 11);
  EXPECT_EQ(doc.GetUsedSize(), 11u);

  ASSERT_EQ(doc.AllocBuffer(0, offset, q), 0);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(doc.Length(), 11u);
}

TEST(DocumentMainBuffer, BaseOffsetNestsOffsets) {
  CBaseBson doc;
  uint32_t offset = 0;
  uint8_t* p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(1000, offset, p), 0);
  doc.SetBaseOffset(1000);
  uint8_t* item = nullptr;
  ASSERT_EQ(doc.AllocBuffer(8, offset, item), 0);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(doc.ConvertOffset2Addr(4), item + 4);
  EXPECT_EQ(doc.GetUsedSize(), 8u);
}

TEST(DocumentMainBuffer, FullBufferRefusesUntilFrozenThenUsesTempSections) {
  TestBson doc;
  uint32_t offset = 0;
  uint8_t* p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(1, offset, p), 0);
  p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(doc.Capacity() - 1, offset, p), 0);
  EXPECT_EQ(doc.FreeBytes(), 0u);
  uint8_t* more = nullptr;
  EXPECT_EQ(doc.AllocBuffer(16, offset, more), 3);
  EXPECT_EQ(more, nullptr);

  doc.Freeze();
  ASSERT_EQ(doc.AllocBuffer(16, offset, more), 0);
  EXPECT_TRUE(IsTempHandle(offset));
  EXPECT_EQ(offset, MakeTempHandle(1, 0));
  std::memset(more, 0x11, 16);
  EXPECT_EQ(doc.Length(), doc.Capacity());
}

TEST(DocumentMainBuffer, ResizingTheLastItem) {
  CBaseBson doc;
  uint32_t offset = 0;
  uint8_t* head = nullptr;
  ASSERT_EQ(doc.AllocBuffer(64, offset, head), 0);
  uint8_t* item = nullptr;
  ASSERT_EQ(doc.AllocBuffer(10, offset, item), 0);
  uint8_t* same = item;
  ASSERT_EQ(doc.AllocBuffer(100, offset, same), 0);
  EXPECT_EQ(same, item);
  EXPECT_EQ(offset, 64u);
  EXPECT_EQ(doc.Length(), 164u);
  EXPECT_EQ(doc.TotalUsed(), 164u);
  EXPECT_EQ(doc.FreeBytes(), doc.Capacity() - 164);

  // Past the capacity, or a pointer outside the data: 25, nothing changes.
  same = item;
  EXPECT_EQ(doc.AllocBuffer(doc.Capacity(), offset, same), 25);
  uint8_t outside[4];
  uint8_t* stray = outside;
  EXPECT_EQ(doc.AllocBuffer(4, offset, stray), 25);
  EXPECT_EQ(doc.Length(), 164u);
}

TEST(DocumentMainBuffer, ExtendKeepsTheData) {
  CBaseBson doc;
  uint32_t offset = 0;
  uint8_t* p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(300, offset, p), 0);
  for (int i = 0; i < 300; ++i) p[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(doc.ExtendMainBuffer(0x50000), 0);
  EXPECT_EQ(doc.Capacity(), 0x100000u - 112);  // 0x60000 asked, the 1 MB class given
  EXPECT_EQ(doc.FreeBytes(), doc.Capacity() - 300);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(doc.GetBuffer()[i], static_cast<uint8_t>(i));
  EXPECT_EQ(doc.ExtendMainBuffer(0xFFFFFFF0u), 3);
}

TEST(DocumentMainBuffer, OversizedRequestsAnswerOutOfMemory) {
  TestBson doc;
  uint32_t offset = 0;
  uint32_t handle = 0;
  uint8_t* p = nullptr;
  for (uint32_t n : {0xFFFFFFFFu, 0x50000000u}) {
    EXPECT_EQ(doc.AllocBuffer(n, offset, p), 3) << n;
    EXPECT_EQ(doc.AllocStringSpace(n, handle, p), 3) << n;
    EXPECT_EQ(doc.AllocTempBuffer(n, p, true), 3) << n;
    EXPECT_EQ(doc.ExtendMainBuffer(n), 3) << n;
  }
  doc.Freeze();
  EXPECT_EQ(doc.AllocTempSpace(0xFFFFFFFFu, p, handle), 3);
  EXPECT_EQ(doc.NewTempSection(0x50000000u), 3);
  EXPECT_EQ(doc.SectionCount(), 0);
  EXPECT_EQ(doc.BlockPool().Counted(), 0);
}

}  // namespace
}  // namespace trelun
