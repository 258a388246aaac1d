/*
 * Builds small documents through CBaseBson, serializes them into one flat buffer and checks the
 * bytes a receiver would see. A document has a main part that starts with the head words, and
 * sections of strings, nodes and cells follow it. The head gives the total length and the offset
 * of the first section, and each section gives the offset of the next, with 0 at the end. Handles
 * must still resolve in the flat copy, and a document may grow and be serialized again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/document/base_bson.h"
#include "core/document/buffer_section.h"
#include "core/document/document_head.h"

namespace trelun {
namespace {

uint32_t U32(const std::vector<uint8_t>& bytes, size_t at) { return LoadUnaligned<uint32_t>(bytes.data(), at); }

// Asks for the size first, so the copy must fill the buffer exactly. The checks are EXPECT because
// a gtest ASSERT returns without a value and can't be used in a function that returns one.
std::vector<uint8_t> Serialize(CBaseBson& doc) {
  std::vector<uint8_t> out(doc.GetSerializedSize());
  uint32_t copied = 0;
  EXPECT_EQ(doc.CopySerialized(out.data(), static_cast<uint32_t>(out.size()), copied), kOk);
  EXPECT_EQ(copied, out.size());
  return out;
}

TEST(DocumentSerialize, SmallDocumentByteForByte) {
  CBaseBson doc;
  uint32_t offset = 0, handle = 0;
  uint8_t* p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(kDocumentHeadSize, offset, p), kOk);
  p[4] = 0x5C;  // a field of the head's owner, left alone
  ASSERT_EQ(doc.AllocStringSpace(2, handle, p), kOk);
  std::memcpy(p, "ab", 2);
  ASSERT_EQ(doc.AllocNodeSpace(p, handle), kOk);
  p[0] = 0xAA;

  // The sizes are the 44-byte head, a string section of 12 header bytes plus 2 of text, and a node
  // section of 16 header bytes plus one 48-byte node, 122 in total.
  std::vector<uint8_t> expected(44 + 14 + 64, 0);
  auto put = [&expected](size_t at, uint32_t v) { StoreUnaligned(expected.data(), at, v); };
  put(0, 122);               // total length
  expected[4] = 0x5C;
  put(24, 44);               // main part
  put(32, 2u << 16 | 64);    // two sections, the last ends at 64
  put(36, 44);               // first section behind the main part
  put(40, 0);                // none inside it
  expected[44] = 1;          // string section
  put(48, 14);
  // Offsets count from the start of the whole output, not from the section: 44 + 14 = 58.
  put(52, 58);
  expected[56] = 'a';
  expected[57] = 'b';
  expected[58] = 2;          // node section
  put(62, 64);
  put(66, 0);
  expected[74] = 0xAA;
  EXPECT_EQ(Serialize(doc), expected);
}

TEST(DocumentSerialize, SectionsChainBehindTheMainPart) {
  CBaseBson doc;
  uint32_t offset = 0;
  uint8_t* p = nullptr;
  // 48 + 17 = 65 bytes of main part, with no padding before the first section.
  ASSERT_EQ(doc.AllocBuffer(48, offset, p), kOk);
  p = nullptr;  // a new item, not a re-size of the head
  ASSERT_EQ(doc.AllocBuffer(17, offset, p), kOk);  // the sections start at an odd offset
  std::memset(p, 0x17, 17);

  uint32_t hello = 0, big = 0, abc = 0, lastNode = 0, cell = 0;
  ASSERT_EQ(doc.AllocStringSpace(5, hello, p), kOk);
  std::memcpy(p, "hello", 5);
  // Too long to share a section with "hello", so the three strings end up in three sections, this
  // one using 12 + 70000 bytes.
  ASSERT_EQ(doc.AllocStringSpace(70000, big, p), kOk);
  std::memset(p, 'z', 70000);
  ASSERT_EQ(doc.AllocStringSpace(3, abc, p), kOk);
  std::memcpy(p, "abc", 3);
  // A full node section holds 1365 nodes, as 16 + 1365 * 48 = 65536, so the last round has to open
  // a second one.
  for (int i = 0; i < 1366; ++i) {
    ASSERT_EQ(doc.AllocNodeSpace(p, lastNode), kOk);
    std::memset(p + 8, i & 0xFF, 40);
  }
  for (int i = 0; i < 3; ++i) ASSERT_EQ(doc.AllocValueSpace(p, cell), kOk);
  ASSERT_EQ(doc.SectionCount(), 6);

  std::vector<uint8_t> out = Serialize(doc);
  EXPECT_EQ(out.size(), doc.TotalUsed());
  EXPECT_EQ(U32(out, 0), out.size());
  EXPECT_EQ(U32(out, 24), 65u);
  EXPECT_EQ(U32(out, 32), 6u << 16 | (16 + 3 * 28));
  EXPECT_EQ(U32(out, 36), 65u);
  EXPECT_EQ(U32(out, 40), 0u);

  // Walk the chain as a receiver does and compare every section.
  const SectionKind kinds[] = {SectionKind::kString, SectionKind::kString, SectionKind::kString,
                               SectionKind::kNode,   SectionKind::kNode,   SectionKind::kCell};
  std::vector<size_t> starts;
  size_t at = U32(out, 36);
  for (uint32_t n = 1; n <= 6; ++n) {
    starts.push_back(at);
    ASSERT_LT(at, out.size());
    const uint8_t* section = out.data() + at;
    EXPECT_EQ(SectionKindOf(section), kinds[n - 1]) << n;
    const uint32_t used = SectionUsedSize(section);
    // The compared bytes include the section header, so the document's own section must carry the
    // same next offset as the copy.
    EXPECT_EQ(std::memcmp(section, doc.GetSectionPointer(n), used), 0) << n;
    const uint32_t next = SectionNext(section);
    if (n < 6) {
      EXPECT_EQ(next, at + used) << n;
      at = next;
    } else {
      EXPECT_EQ(next, 0u);
      EXPECT_EQ(at + used, out.size());
    }
  }
  // Section numbers in handles start at 1, while starts is indexed from 0.
  auto item = [&](uint32_t handle) { return out.data() + starts[HandleSection(handle) - 1] + HandleOffset(handle); };
  EXPECT_EQ(std::memcmp(item(hello), "hello", 5), 0);
  EXPECT_EQ(std::memcmp(item(abc), "abc", 3), 0);
  EXPECT_EQ(item(big)[69999], 'z');
  EXPECT_EQ(item(lastNode)[8], 1365 & 0xFF);
  EXPECT_EQ(SectionUsedSize(out.data() + starts[1]), 70012u);
  EXPECT_EQ(SectionUsedSize(out.data() + starts[3]), 65536u);
  // Sections of one kind are also linked by section number, apart from the chain of byte offsets:
  // the two node sections are 4 and 5.
  EXPECT_EQ(SectionFollowing(out.data() + starts[3]), 5);
  EXPECT_EQ(SectionPrevious(out.data() + starts[4]), 4);

  // Growing the current sections and sending again gives their new fill.
  ASSERT_EQ(doc.AllocValueSpace(p, cell), kOk);
  std::vector<uint8_t> again = Serialize(doc);
  EXPECT_EQ(again.size(), out.size() + 28);
  EXPECT_EQ(U32(again, 0), again.size());
  EXPECT_EQ(SectionUsedSize(again.data() + starts[5]), 16u + 4 * 28);
}

TEST(DocumentSerialize, RefusesWithoutHeadOrRoom) {
  CBaseBson doc;
  // Starts nonzero so that the 0 expected at the end must have been written by a call.
  uint32_t copied = 7;
  uint8_t out[64];
  EXPECT_EQ(doc.CopySerialized(out, sizeof out, copied), kBadArgument);
  uint32_t offset = 0;
  uint8_t* p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(40, offset, p), kOk);
  EXPECT_EQ(doc.PrepareForSend(), kBadArgument);  // shorter than the head words
  p = nullptr;
  ASSERT_EQ(doc.AllocBuffer(40, offset, p), kOk);
  // The main part is now 80 bytes, enough for the head words but more than the 64 of out.
  EXPECT_EQ(doc.CopySerialized(out, sizeof out, copied), 1312);
  EXPECT_EQ(copied, 0u);
}

}  // namespace
}  // namespace trelun
