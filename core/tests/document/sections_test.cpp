/*
 * Checks how strings, nodes and value cells are placed in numbered sections, and how temp sections
 * serve a frozen document. A handle joins a section number and an offset in that section, so most
 * checks compare exact handles worked out from header and item sizes. Each kind fills its own open
 * section and turns to a new one when an item does not fit, leaving marks and links at the turn.
 * The limits on section numbers and on 16-bit offsets are reached with fake sections or large
 * items.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/document/base_bson.h"
#include "core/document/buffer_section.h"
#include "core/tests/document/test_bson.h"

namespace trelun {
namespace {

using testing::TestBson;

uint8_t* Resolve(const CBaseBson& doc, uint32_t handle) {
  // Only the section number is checked; the offset is added as it stands, so it must come from a
  // handle the document gave out.
  uint8_t* section = doc.GetSectionPointer(HandleSection(handle));
  return section == nullptr ? nullptr : section + HandleOffset(handle);
}

TEST(DocumentSections, LongStringGetsASectionOfItsOwn) {
  CBaseBson doc;
  uint32_t handle = 0;
  uint8_t* p = nullptr;
  ASSERT_EQ(doc.AllocStringSpace(5, handle, p), kOk);
  // A string section begins with a 12-byte header, so the first string is at 12 and the fill after
  // it is 12 + 5 = 17.
  EXPECT_EQ(handle, MakeSectionHandle(1, 12));
  EXPECT_EQ(SectionKindOf(doc.GetSectionPointer(1)), SectionKind::kString);

  ASSERT_EQ(doc.AllocStringSpace(70000, handle, p), kOk);
  EXPECT_EQ(handle, MakeSectionHandle(2, 12));
  EXPECT_TRUE(doc.StringSectionTurned());
  EXPECT_EQ(SectionUsedSize(doc.GetSectionPointer(1)), 17u);  // closed: its fill written
  std::memset(p, 'x', 70000);
  doc.ClearStringSectionTurned();

  // The 70,012-byte section is full: the next string opens another one, and
  // so does an empty one, whose offset would not fit a handle.
  ASSERT_EQ(doc.AllocStringSpace(0, handle, p), kOk);
  EXPECT_EQ(handle, MakeSectionHandle(3, 12));
  EXPECT_EQ(SectionUsedSize(doc.GetSectionPointer(2)), 70012u);
  // The empty string took no bytes, so this one gets the same handle.
  ASSERT_EQ(doc.AllocStringSpace(3, handle, p), kOk);
  EXPECT_EQ(handle, MakeSectionHandle(3, 12));
  // Three headers and the string bytes: 36 + 5 + 70000 + 3 = 70,044. The empty string adds only
  // the header of the section it opened.
  EXPECT_EQ(doc.TotalUsed(), 3 * 12 + 5 + 70000 + 3u);
}

TEST(DocumentSections, NodesFillSectionsAndMarkTheTurn) {
  CBaseBson doc;
  uint8_t* node = nullptr;
  uint32_t handle = 0;
  uint8_t* last = nullptr;
  // 16 + 1365 * 48 = 65,536, so these nodes fill the section to the last byte and the next must
  // turn.
  for (int i = 0; i < 1365; ++i) {
    ASSERT_EQ(doc.AllocNodeSpace(node, handle), kOk);
    last = node;
  }
  EXPECT_EQ(handle, MakeSectionHandle(1, 16 + 1364 * 48));
  EXPECT_EQ(doc.SectionCount(), 1);
  last[2] = 0x40;  // a byte the caller uses; the mark is ORed into it

  ASSERT_EQ(doc.AllocNodeSpace(node, handle), kOk);  // the 1366th
  EXPECT_EQ(handle, MakeSectionHandle(2, 16));
  // The turn sets bit 0x02 in the last node of the full section: 0x40 | 0x02 = 0x42. Plain
  // assignment would lose the caller's bit.
  EXPECT_EQ(last[2], 0x42);
  EXPECT_EQ(doc.LastNode(), node);
  EXPECT_EQ(Resolve(doc, handle), node);

  uint8_t* first = doc.GetSectionPointer(1);
  uint8_t* second = doc.GetSectionPointer(2);
  EXPECT_EQ(SectionKindOf(second), SectionKind::kNode);
  EXPECT_EQ(SectionUsedSize(first), 65536u);
  // Sections of one kind are linked both ways by number, and 0 ends the chain because numbering
  // starts at 1.
  EXPECT_EQ(SectionPrevious(first), 0);
  EXPECT_EQ(SectionFollowing(first), 2);
  EXPECT_EQ(SectionPrevious(second), 1);
  EXPECT_EQ(SectionFollowing(second), 0);
  EXPECT_EQ(doc.TotalUsed(), 2 * 16 + 1366 * 48u);
}

TEST(DocumentSections, CellsMarkBothSidesOfTheTurn) {
  CBaseBson doc;
  uint8_t* cell = nullptr;
  uint32_t handle = 0;
  uint8_t* last = nullptr;
  // Cells are 28 bytes: 16 + 2340 * 28 = 65,536, again an exact fill.
  for (int i = 0; i < 2340; ++i) {
    ASSERT_EQ(doc.AllocValueSpace(cell, handle), kOk);
    last = cell;
  }
  EXPECT_EQ(doc.SectionCount(), 1);
  EXPECT_EQ(last[1], 0);
  ASSERT_EQ(doc.AllocValueSpace(cell, handle), kOk);
  EXPECT_EQ(handle, MakeSectionHandle(2, 16));
  // Byte 1 of a cell is 2 just before a turn, 1 just after it and 0 elsewhere, so a walk can
  // notice the turn from either direction.
  EXPECT_EQ(last[1], 2);
  EXPECT_EQ(cell[1], 1);
  ASSERT_EQ(doc.AllocValueSpace(cell, handle), kOk);
  EXPECT_EQ(cell[1], 0);
  EXPECT_EQ(handle, MakeSectionHandle(2, 16 + 28));
}

TEST(DocumentSections, KindsKeepTheirOwnSections) {
  CBaseBson doc;
  uint8_t* p = nullptr;
  uint32_t s = 0, n = 0, c = 0;
  ASSERT_EQ(doc.AllocStringSpace(7, s, p), kOk);
  ASSERT_EQ(doc.AllocNodeSpace(p, n), kOk);
  ASSERT_EQ(doc.AllocValueSpace(p, c), kOk);
  ASSERT_EQ(doc.AllocStringSpace(7, s, p), kOk);
  EXPECT_EQ(HandleSection(s), 1);
  // The second string goes back to section 1 behind the first, at 12 + 7 = 19, although two newer
  // sections exist.
  EXPECT_EQ(HandleOffset(s), 19u);
  EXPECT_EQ(n, MakeSectionHandle(2, 16));
  EXPECT_EQ(c, MakeSectionHandle(3, 16));
  // Names the newest section and its fill, 16 + 28 = 44, not the place of the last allocation,
  // which was in section 1.
  EXPECT_EQ(doc.GetCurrentSectionHandle(), MakeSectionHandle(3, 16 + 28));
}

TEST(DocumentSections, HandlesThatNameNothingAreRefused) {
  CBaseBson doc;
  uint8_t* p = nullptr;
  uint32_t handle = 0;
  ASSERT_EQ(doc.AllocStringSpace(4, handle, p), kOk);
  EXPECT_EQ(doc.GetSectionPointer(0), nullptr);
  EXPECT_EQ(doc.GetSectionPointer(2), nullptr);
  EXPECT_NE(doc.GetSectionPointer(1), nullptr);
  // A plain buffer resolves no handle and leaves the pointer alone.
  uint8_t marker = 0;
  uint8_t* out = &marker;
  EXPECT_EQ(doc.ConvertAddrID2Addr(handle, out), kFailed);
  EXPECT_EQ(out, &marker);
  doc.GetBufferSection(1, out);
  EXPECT_EQ(out, &marker);
}

TEST(DocumentSections, SectionCountStopsAt65535) {
  TestBson doc;
  // One below the limit, so a single real section reaches 65535, the largest 16-bit number.
  ASSERT_EQ(doc.FakeSections(65534), 0);
  uint8_t* section = nullptr;
  ASSERT_EQ(doc.AllocBufferSection(100, section), kOk);
  EXPECT_EQ(doc.SectionCount(), 65535);
  EXPECT_EQ(doc.GetSectionPointer(65535), section);
  EXPECT_EQ(doc.AllocBufferSection(100, section), kOutOfMemory);
  uint32_t handle = 0;
  uint8_t* p = nullptr;
  // Even four bytes fail here: no string section is open and another cannot be numbered.
  EXPECT_EQ(doc.AllocStringSpace(4, handle, p), kOutOfMemory);
  EXPECT_EQ(doc.AllocNodeSpace(p, handle), kOutOfMemory);
  EXPECT_EQ(doc.SectionCount(), 65535);
}

TEST(DocumentSections, SectionTableGrowsIntoIndexPages) {
  CBaseBson doc;
  uint8_t* sections[300];
  // The loop variable is a reference, so each address lands in the array. Section i + 1 must still
  // resolve to it after the table has grown.
  for (uint8_t*& s : sections) ASSERT_EQ(doc.AllocBufferSection(1, s), kOk);
  for (uint32_t i = 0; i < 300; ++i) EXPECT_EQ(doc.GetSectionPointer(i + 1), sections[i]) << i;
  doc.Reset();
  EXPECT_EQ(doc.SectionCount(), 0);
  EXPECT_EQ(doc.GetSectionPointer(1), nullptr);
}

TEST(DocumentTempSections, OnlyAFrozenDocumentTakesTempSpace) {
  TestBson doc;
  uint8_t* p = nullptr;
  uint32_t handle = 0;
  EXPECT_EQ(doc.AllocTempSpace(8, p, handle), kOutOfMemory);
  doc.Freeze();
  ASSERT_EQ(doc.AllocTempSpace(8, p, handle), kOk);
  // Bit 31 marks a temp handle, the next 15 bits hold the section number and the low 16 the
  // offset: section 1, offset 0.
  EXPECT_EQ(handle, 0x80010000u);
  // 8 + 65,528 fills the 64 KB unit exactly.
  ASSERT_EQ(doc.AllocTempSpace(0x10000 - 8, p, handle), kOk);
  EXPECT_EQ(handle, 0x80010008u);
  // The section is full: the next item starts a second one.
  ASSERT_EQ(doc.AllocTempSpace(1, p, handle), kOk);
  EXPECT_EQ(handle, 0x80020000u);
  // Larger than the unit: a section of its size rounded to 8 KB.
  ASSERT_EQ(doc.AllocTempSpace(70000, p, handle), kOk);
  EXPECT_EQ(handle, 0x80030000u);
  std::memset(p, 1, 70000);
  EXPECT_EQ(doc.TempSectionCount(), 3);
}

TEST(DocumentTempSections, NoItemStartsBeyondSixteenBitsOfOffset) {
  TestBson doc;
  doc.Freeze();
  uint8_t* p = nullptr;
  uint32_t handle = 0;
  // A 128 KB section: the first item fills 65,537 bytes of it.
  ASSERT_EQ(doc.AllocTempSpace(0x10001, p, handle), kOk);
  // About half of the section is still free, but the item would start at 65,537, which 16 bits
  // cannot hold, so a second section opens.
  ASSERT_EQ(doc.AllocTempSpace(4, p, handle), kOk);
  EXPECT_EQ(handle, 0x80020000u);
}

TEST(DocumentTempSections, CountStopsAt0x7FFF) {
  TestBson doc;
  doc.Freeze();
  // Leaves one number free, so the section opened next is 0x7FFF, the largest that 15 bits hold;
  // with bit 31 set its handle starts at 0xFFFF0000.
  ASSERT_EQ(doc.FakeTempSections(0x7FFE), 0);
  ASSERT_EQ(doc.NewTempSection(16), kOk);
  uint8_t* p = nullptr;
  uint32_t handle = 0;
  ASSERT_EQ(doc.AllocTempSpace(16, p, handle), kOk);
  EXPECT_EQ(handle, 0xFFFF0000u);
  EXPECT_EQ(doc.NewTempSection(16), kOutOfMemory);
  // The 16 bytes already taken leave too little room for 64 KB, so this needs another section and
  // is refused with the count unchanged.
  ASSERT_EQ(doc.AllocTempSpace(0x10000, p, handle), kOutOfMemory);
  EXPECT_EQ(doc.TempSectionCount(), 0x7FFF);
}

}  // namespace
}  // namespace trelun
