/*
 * Drives a document arena through attaching, filling, freezing, rewinding and serialising, and
 * checks its bookkeeping by exact sizes, offsets and addresses. A test attaches the arena to a
 * buffer it owns, often prepares the work areas, and then allocates. Records fill the buffer from
 * the front while the temp area, check area and tail blocks come off its end, so many expectations
 * are sums over the buffer size. Strings, nodes and cells live in numbered sections reached
 * through handles. Mark freezes the arena, Rewind returns it to that point, and Reset unbinds it
 * and releases what it owns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/common/dcheck.h"
#include "core/document/buffer_section.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/session/temp_result_holder.h"
#include "core/tests/session/trace_recorder.h"

namespace trelun {
namespace {

TEST(CServiceBsonAttach, PrefixRoomAndTempArea) {
  // The prefix counts as used from the start, so Length begins at 1000. The 2048-byte temp area
  // comes off the end, which leaves a Capacity of 1000 + 0x48000 - 2048 = 293864.
  std::vector<uint8_t> buffer(1000 + 0x48000);
  CServiceBson arena;
  // Exactly prefix + 0x48000: accepted, but too small for the large temp
  // area and for tail blocks.
  ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 1000 + 0x48000, 1000), kOk);
  EXPECT_FALSE(arena.TailBlocksAllowed());
  EXPECT_EQ(arena.TempAreaSize(), 2048u);
  EXPECT_EQ(arena.Capacity(), 1000u + 0x48000 - 2048);
  EXPECT_EQ(arena.Length(), 1000u);
  // One byte under the minimum: behind the prefix there would be only 0x47FFF bytes.
  EXPECT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 999 + 0x48000, 1000), kOutOfMemory);

  std::vector<uint8_t> large(0x100000);
  // The same arena takes another buffer without a Reset in between. With 0x100000 bytes there is
  // room for the large temp area, so Capacity drops to 0x100000 - 0x48000 = 0xB8000.
  ASSERT_EQ(arena.AttachWorkBuffer(0, large.data(), 0x100000, 1000), kOk);
  EXPECT_TRUE(arena.TailBlocksAllowed());
  EXPECT_EQ(arena.TempAreaSize(), 0x48000u);
  EXPECT_EQ(arena.Capacity(), 0x100000u - 0x48000);
}

TEST(CServiceBsonAttach, ForeignBufferTakesBlocksFromItsParent) {
  std::vector<uint8_t> parent_buffer(0x100000);
  CServiceBson parent;
  ASSERT_EQ(parent.AttachWorkBuffer(0, parent_buffer.data(), 0x100000, 0), kOk);
  ASSERT_EQ(parent.PrepareWorkAreas(), kOk);

  std::vector<uint8_t> buffer(0x10000);
  CServiceBson child;
  // A temp area of 0x20000 cannot be cut from a buffer of 0x10000. With 0x1000 it can, and 0xF000
  // bytes remain for records.
  EXPECT_EQ(child.AttachForeignBuffer(&parent, buffer.data(), 0x10000, 0x20000, false), kOutOfMemory);
  ASSERT_EQ(child.AttachForeignBuffer(&parent, buffer.data(), 0x10000, 0x1000, false), kOk);
  EXPECT_EQ(child.TempAreaSize(), 0x1000u);
  EXPECT_EQ(child.Capacity(), 0xF000u);
  EXPECT_FALSE(child.TailBlocksAllowed());
  // The child may not cut tail blocks from its own buffer, so its block request goes to the
  // parent. The address range and the parent's count of 1 both show where the block came from.
  void* block = nullptr;
  uint32_t size = 0x4000;
  uint64_t token = 0;
  ASSERT_EQ(child.AllocBlock(block, size, token, 0), kOk);
  EXPECT_NE(token, 0u);  // one of the parent's tail blocks
  EXPECT_GE(static_cast<uint8_t*>(block), parent_buffer.data());
  EXPECT_LT(static_cast<uint8_t*>(block), parent_buffer.data() + 0x100000);
  EXPECT_EQ(parent.TailBlockCount(), 1u);
  // The token leads the block back to the parent although the child frees it; the parent's next
  // request of that size then gets the same address.
  child.FreeBlock(block, token);
  void* again = nullptr;
  ASSERT_EQ(parent.AllocBlock(again, size, token, 0), kOk);
  EXPECT_EQ(again, block);
  child.Reset();
}

// Derives from the arena so that the test can feed it sections directly, without building a
// serialised document that contains them.
struct CountingArena : CServiceBson {
  // Takes over `count` copies of one full string section, as if received.
  int PretendSections(uint16_t count) {
    // Repeated entries share one block, so the section counter can be driven to its limit without
    // allocating memory for tens of thousands of sections.
    uint32_t size = 0x4000;
    auto* block = static_cast<uint8_t*>(BlockPool().Alloc(size));
    if (block == nullptr) return kOutOfMemory;
    // The block must look like a filled string section before it is taken over: header cleared,
    // kind in the first byte, and a used size that ends where the items would start.
    std::memset(block, 0, kStringItemsStart);
    block[0] = static_cast<uint8_t>(SectionKind::kString);
    SetSectionUsedSize(block, kStringItemsStart);
    for (uint32_t i = 0; i < count; ++i) {
      if (int rc = TakeOverSection(block); rc != kOk) return rc;
    }
    return kOk;
  }
};

TEST(CServiceBsonLimits, TheLastSectionNumberIsLoggedAndRefused) {
  std::vector<uint8_t> buffer(0x100000);
  CountingArena arena;
  ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 0x100000, 0), kOk);
  testing::TraceRecorder log;
  // Section numbers have 16 bits, and 65535 is the largest of them. One more would wrap to 0, so
  // the next allocation must fail and leave exactly one log entry that names the count.
  ASSERT_EQ(arena.PretendSections(65535), 0);
  uint8_t* section = nullptr;
  EXPECT_EQ(arena.AllocBufferSection(0x10000, section), kOutOfMemory);
  ASSERT_EQ(log.codes.size(), 1u);
  EXPECT_EQ(log.codes[0], 143001001);
  EXPECT_NE(log.texts[0].find("65535"), std::string::npos);
}

struct TailCase {
  // Size of the work buffer, attached without a prefix.
  uint32_t work_size;
  // Bytes at the front that tail blocks must leave to the document.
  uint32_t reserve;
  // Number of tail blocks expected once the arena has been frozen.
  uint32_t tail_blocks;
};

TEST(CServiceBsonAttach, WorkAreasAndTailBlocks) {
  // For 0x100000 the boundary starts at 0xD8000, which is 0x90000 above the reserve. 36 blocks of
  // 0x4000 would land exactly on the reserve, but 35 are expected, leaving the boundary at
  // 0x4C000. For 0x200000 there would be room for 86, and the count stops at 64.
  for (TailCase c : {TailCase{0x100000, 0x48000, 35}, TailCase{0x200000, 0x80000, 64}}) {
    std::vector<uint8_t> buffer(c.work_size);
    CServiceBson arena;
    ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), c.work_size, 0), kOk);
    EXPECT_EQ(arena.TailReserve(), c.reserve);
    ASSERT_EQ(arena.PrepareWorkAreas(), kOk);
    // Preparing the areas replaces the temp area chosen at attach: 0x20000 for temp and 0x8000 for
    // checks, together the 0x28000 subtracted from the boundary below.
    EXPECT_EQ(arena.TempAreaSize(), 0x20000u);
    EXPECT_EQ(arena.CheckAreaSize(), 0x8000u);
    EXPECT_EQ(arena.TailBoundary(), c.work_size - 0x28000);
    (void)arena.Mark();
    EXPECT_EQ(arena.TailBlockCount(), c.tail_blocks) << c.work_size;
    EXPECT_EQ(arena.TailBoundary(), c.work_size - 0x28000 - c.tail_blocks * 0x4000);
    EXPECT_GE(arena.TailBoundary(), c.reserve);

    // Tail blocks serve small requests from inside the buffer, then the pool.
    std::vector<std::pair<void*, uint64_t>> taken;
    // A request for 100 bytes is raised to the full block size, and the nonzero token marks a
    // block of the buffer. The loop uses up the whole supply, so the next request has to go
    // elsewhere.
    for (uint32_t i = 0; i < c.tail_blocks; ++i) {
      void* block = nullptr;
      uint32_t size = 100;
      uint64_t token = 0;
      ASSERT_EQ(arena.AllocBlock(block, size, token, 1), kOk);
      EXPECT_EQ(size, 0x4000u);
      EXPECT_NE(token, 0u);
      EXPECT_GE(static_cast<uint8_t*>(block), buffer.data());
      EXPECT_LT(static_cast<uint8_t*>(block), buffer.data() + c.work_size);
      taken.emplace_back(block, token);
    }
    void* pooled = nullptr;
    uint32_t size = 100;
    uint64_t token = 0;
    ASSERT_EQ(arena.AllocBlock(pooled, size, token, 1), kOk);
    EXPECT_EQ(token, 0u);
    EXPECT_EQ(size, 0x10000u);  // rounded up once the tail blocks are gone
    arena.FreeBlock(pooled, token);
    // A returned tail block is preferred to the pool again, so the next request that fits gets the
    // address just freed.
    arena.FreeBlock(taken[0].first, taken[0].second);
    void* again = nullptr;
    size = 0x4000;
    ASSERT_EQ(arena.AllocBlock(again, size, token, 0), kOk);
    EXPECT_EQ(again, taken[0].first);
  }
}

// Scratch past the temp area takes tail blocks of the buffer; Reset and
// destruction hand them back while the arena still knows its buffer, and
// the buffer serves all its tail blocks again after a new attach.
TEST(CServiceBsonAttach, ScratchTailBlocksGoBackOnReset) {
  // Declared before the arena, so it is destroyed after it. The arena's destructor still has tail
  // blocks of this buffer to hand back at the end of the test.
  std::vector<uint8_t> buffer(0x200000);
  CServiceBson arena;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 0x200000, 0), kOk);
    ASSERT_EQ(arena.PrepareWorkAreas(), kOk);
    (void)arena.Mark();
    const uint32_t tail_blocks = arena.TailBlockCount();
    ASSERT_GT(tail_blocks, 0u);
    // Past the temp area, each piece from the scratch pool's tail blocks.
    uint8_t* piece = nullptr;
    // The first 0x20000 / 0x1000 = 32 pieces match the size of the temp area, and the rest must
    // come from tail blocks. Three pieces per 0x4000 block, not four, stay within what the tail
    // blocks can supply, so even the last piece still lies inside the buffer.
    for (uint32_t i = 0; i < 0x20000 / 0x1000 + tail_blocks * 3; ++i) {
      ASSERT_EQ(arena.AllocTempBuffer(0x1000, piece, true), kOk);
    }
    EXPECT_GE(piece, buffer.data());
    EXPECT_LT(piece, buffer.data() + buffer.size());
    // The second round repeats the same allocations on the same buffer. It would run short of tail
    // blocks if this Reset had kept some of them.
    arena.Reset();
  }
  ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 0x200000, 0), kOk);
  ASSERT_EQ(arena.PrepareWorkAreas(), kOk);
  uint8_t* piece = nullptr;
  for (uint32_t i = 0; i < 0x20000 / 0x1000 + 8; ++i) ASSERT_EQ(arena.AllocTempBuffer(0x1000, piece, true), kOk);
  // Destruction with tail blocks in use.
}

TEST(CServiceBsonState, RewindReturnsToTheFrozenCounters) {
  std::vector<uint8_t> buffer(0x100000, 0xEE);
  CServiceBson arena;
  ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 0x100000, 0), kOk);
  ASSERT_EQ(arena.PrepareWorkAreas(), kOk);
  uint8_t* p = nullptr;
  uint32_t offset = 0;
  // The document needs both a record in the main buffer and a section before it is frozen, so that
  // the rewind has counters of both kinds to restore.
  ASSERT_EQ(AllocRecord(arena, StatementRecord::kStatementHead, p, offset), kOk);
  EXPECT_EQ(offset, 0u);
  ASSERT_EQ(arena.AllocNodeSpace(p, offset), kOk);
  const ArenaMark mark = arena.Mark();
  EXPECT_TRUE(arena.IsFrozen());
  // These values are read after Mark, because freezing itself cuts tail blocks and closes the main
  // buffer. Rewind is measured against this state.
  const uint32_t length = arena.Length(), free_bytes = arena.FreeBytes(), total = arena.TotalUsed();
  const uint16_t sections = arena.SectionCount();
  const uint32_t tail_blocks = arena.TailBlockCount();
  EXPECT_EQ(arena.Capacity(), length);  // the main buffer takes nothing more
  // Marking a frozen arena again changes nothing and gives the same point.
  const ArenaMark again = arena.Mark();
  EXPECT_EQ(again.freeze, mark.freeze);
  EXPECT_EQ(again.fill.length, mark.fill.length);
  EXPECT_EQ(again.fill.freeBytes, mark.fill.freeBytes);
  EXPECT_EQ(arena.TailBlockCount(), tail_blocks);

  // Items added to the frozen arena go to temp sections and new sections.
  ASSERT_EQ(AllocRecord(arena, StatementRecord::kInsertStatement, p, offset), kOk);
  EXPECT_TRUE(IsTempHandle(offset));
  EXPECT_EQ(arena.ConvertOffset2Addr(offset), p);
  // 2000 nodes of 48 bytes need 96000 bytes, more than the room left in the section that existed
  // at the freeze, so new sections must appear for the rewind to drop.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(arena.AllocNodeSpace(p, offset), kOk);
  EXPECT_GT(arena.SectionCount(), sections);

  arena.Rewind(mark);
  EXPECT_FALSE(arena.IsFrozen());
  EXPECT_EQ(arena.Length(), length);
  EXPECT_EQ(arena.FreeBytes(), free_bytes);
  EXPECT_EQ(arena.TotalUsed(), total);
  EXPECT_EQ(arena.SectionCount(), sections);
  // Rewinding also thaws the arena: the main buffer is open again up to where the tail blocks
  // begin.
  EXPECT_EQ(arena.Capacity(), arena.TailBoundary());
  (void)arena.Mark();
  EXPECT_EQ(arena.Length(), length);
}

// Forgetting the sections of a frozen arena (ReleaseAll) leaves it frozen at
// a point without them: a mark taken afterwards names none.
TEST(CServiceBsonState, ReleasedSectionsLeaveTheFreezeWithoutThem) {
  std::vector<uint8_t> buffer(0x100000);
  CServiceBson arena;
  ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 0x100000, 0), kOk);
  ASSERT_EQ(arena.PrepareWorkAreas(), kOk);
  uint8_t* p = nullptr;
  uint32_t handle = 0;
  ASSERT_EQ(arena.AllocNodeSpace(p, handle), kOk);
  // Holds one section, the one the node was put into. ReleaseAll makes this mark out of date,
  // which shows in the freeze number compared below.
  const ArenaMark before = arena.Mark();
  EXPECT_EQ(before.fill.sectionCount, 1);
  arena.ReleaseAll();
  EXPECT_TRUE(arena.IsFrozen());
  const ArenaMark now = arena.Mark();
  EXPECT_NE(now.freeze, before.freeze);
  EXPECT_EQ(now.fill.sectionCount, 0);
  // The fill position for nodes must be cleared together with the count. Otherwise a rewind to
  // this mark would point the next node at a section that is gone.
  EXPECT_EQ(now.fill.nodes.section, nullptr);
  arena.Rewind(now);
  EXPECT_EQ(arena.SectionCount(), 0);
  ASSERT_EQ(arena.AllocNodeSpace(p, handle), kOk);
  // Numbering starts over, so the first node after the rewind is the first item of section 1.
  EXPECT_EQ(handle, MakeSectionHandle(1, kNodeCellItemsStart));
}

TEST(CServiceBsonAttach, ARefusedBufferLeavesTheArenaUnbound) {
  std::vector<uint8_t> buffer(0x100000);
  CBaseBson parent;
  CServiceBson arena;
  // The size check comes before the arena keeps anything: after a refusal it has neither buffer
  // nor parent, and the next attach starts from an unbound arena.
  EXPECT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 999 + 0x48000, 1000), kOutOfMemory);
  EXPECT_FALSE(arena.IsBound());
  EXPECT_EQ(arena.GetBuffer(), nullptr);
  EXPECT_EQ(arena.AttachForeignBuffer(&parent, buffer.data(), 0x10000, 0x20000, false), kOutOfMemory);
  EXPECT_FALSE(arena.IsBound());
  EXPECT_EQ(arena.Parent(), nullptr);
  // Ten bytes give a different code from a temp area that is too large, but the arena is left
  // unbound in the same way.
  EXPECT_EQ(arena.AttachForeignBuffer(&parent, buffer.data(), 10, 0, true), kBadArgument);
  EXPECT_FALSE(arena.IsBound());
}

// Sizes past the largest request are refused before they are rounded, so
// they cannot wrap into small pieces that the caller would overrun.
TEST(CServiceBsonLimits, OversizedRequestsAreRefused) {
  std::vector<uint8_t> buffer(0x100000);
  CServiceBson arena;
  ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 0x100000, 0), kOk);
  ASSERT_EQ(arena.PrepareWorkAreas(), kOk);
  // Rounding 0xFFFFFFFD up to a multiple of 4 would wrap to 0 and make a huge request look tiny.
  // kMaxRequest + 1 is the smallest size that has to be refused.
  for (uint32_t n : {0xFFFFFFFFu, 0xFFFFFFFDu, 0xFFFFFFF0u, CBaseBson::kMaxRequest + 1}) {
    uint32_t offset = 0;
    uint8_t* p = nullptr;
    EXPECT_EQ(arena.AllocCheckSpace(n, offset, p), kOutOfMemory) << n;
    // The size is passed by reference and may come back changed, so it is set again before the
    // following call.
    uint32_t size = n;
    EXPECT_EQ(arena.AllocTempSection(size, p), CServiceBson::kNoTempSection) << n;
    size = n;
    EXPECT_EQ(arena.GetScratchBuffer(size, p), kOutOfMemory) << n;
  }
  // Refused requests consume nothing. The used count of an untouched part 0 is 1, because offset 0
  // is not handed out.
  EXPECT_EQ(arena.CheckAreaUsed(0), 1u);
  EXPECT_EQ(arena.CheckState(), 0);
}

TEST(CServiceBsonRequest, ReceivedDocumentReadsBackWithTheSameHandles) {
  CBaseBson doc;
  uint8_t* p = nullptr;
  uint32_t offset = 0;
  // One head record and one item each of string, node and cell give the three sections that the
  // receiver must find again.
  ASSERT_EQ(AllocRecord(doc, StatementRecord::kStatementHead, p, offset), kOk);
  uint32_t string_handle = 0, node_handle = 0, cell_handle = 0;
  ASSERT_EQ(doc.AllocStringSpace(6, string_handle, p), kOk);
  std::memcpy(p, "hello", 6);
  ASSERT_EQ(doc.AllocNodeSpace(p, node_handle), kOk);
  std::memset(p, 0x4E, 48);
  ASSERT_EQ(doc.AllocValueSpace(p, cell_handle), kOk);
  std::memset(p, 0x3C, 28);

  const uint32_t serialized = doc.GetSerializedSize();
  // Room behind the serialised bytes for the receiver's own areas: 0x20000 for temp and 0x8000 for
  // checks.
  std::vector<uint8_t> body(serialized + 0x28000);
  uint32_t copied = 0;
  ASSERT_EQ(doc.CopySerialized(body.data(), serialized, copied), kOk);

  CServiceBson arena;
  ASSERT_EQ(arena.AttachRequestBuffer(0, body.data(), static_cast<uint32_t>(body.size())), kOk);
  EXPECT_EQ(arena.SectionCount(), 3);
  EXPECT_EQ(arena.TempAreaSize(), 0x20000u);
  EXPECT_EQ(arena.CheckAreaSize(), 0x8000u);
  uint8_t* q = nullptr;
  ASSERT_EQ(arena.ConvertAddrID2Addr(string_handle, q), kOk);
  EXPECT_STREQ(reinterpret_cast<char*>(q), "hello");
  ASSERT_EQ(arena.ConvertAddrID2Addr(node_handle, q), kOk);
  EXPECT_EQ(std::vector<uint8_t>(q, q + 48), std::vector<uint8_t>(48, 0x4E));
  ASSERT_EQ(arena.ConvertAddrID2Addr(cell_handle, q), kOk);
  EXPECT_EQ(std::vector<uint8_t>(q, q + 28), std::vector<uint8_t>(28, 0x3C));
  // Received sections are used where they lie in the body rather than copied out, so the body must
  // outlive the arena.
  EXPECT_GE(q, body.data());
  EXPECT_LT(q, body.data() + serialized);

  // A reply grown on the received document serialises the received
  // sections and the new one, which read back with the same handles.
  uint32_t added_handle = 0;
  // The received node section is not filled further; the new node opens section 4, after the three
  // received ones.
  ASSERT_EQ(arena.AllocNodeSpace(q, added_handle), kOk);
  std::memset(q, 0x77, 48);
  EXPECT_EQ(HandleSection(added_handle), 4);
  std::vector<uint8_t> reply(arena.GetSerializedSize() + 0x28000);
  ASSERT_EQ(arena.CopySerialized(reply.data(), static_cast<uint32_t>(reply.size()), copied), kOk);
  CServiceBson receiver;
  ASSERT_EQ(receiver.AttachRequestBuffer(0, reply.data(), static_cast<uint32_t>(reply.size())), kOk);
  ASSERT_EQ(receiver.ConvertAddrID2Addr(string_handle, q), kOk);
  EXPECT_STREQ(reinterpret_cast<char*>(q), "hello");
  ASSERT_EQ(receiver.ConvertAddrID2Addr(added_handle, q), kOk);
  EXPECT_EQ(std::vector<uint8_t>(q, q + 48), std::vector<uint8_t>(48, 0x77));
  receiver.Reset();

  // The arena does not own the received sections, so Reset may neither free nor clear them in the
  // caller's body.
  std::vector<uint8_t> before(body.begin(), body.begin() + serialized);
  arena.Reset();
  EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + serialized), before);  // left untouched

  // A truncated body is refused rather than read past its end.
  EXPECT_NE(arena.AttachRequestBuffer(0, body.data(), serialized - 1), kOk);
}

// A long value's item has a section of its own and runs past the 16 bits
// of offset a handle names: its room is its section's, in the arena that
// made it and in one that received the serialised document.
TEST(CServiceBsonHandles, ALongItemHasTheRoomOfItsSectionHereAndWhenReceived) {
  std::vector<uint8_t> buffer(0x100000);
  CServiceBson arena;
  ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 0x100000, 0), kOk);
  uint8_t* p = nullptr;
  uint32_t offset = 0;
  ASSERT_EQ(AllocRecord(arena, StatementRecord::kStatementHead, p, offset), kOk);
  // Far above 65535, the largest offset that fits into the low half of a handle.
  constexpr uint32_t kLong = 200000;
  uint32_t small = 0, long_item = 0, after = 0;
  ASSERT_EQ(arena.AllocStringSpace(6, small, p), kOk);
  ASSERT_EQ(arena.AllocStringSpace(kLong, long_item, p), kOk);
  std::memset(p, 0x6C, kLong);
  ASSERT_EQ(arena.AllocStringSpace(6, after, p), kOk);
  // The next string must not follow the long one in its section, since its offset there would no
  // longer fit into 16 bits.
  EXPECT_NE(HandleSection(after), HandleSection(long_item));
  // The upper bound allows for rounding of the section but rules out an answer taken from
  // something larger, such as the whole buffer.
  EXPECT_GE(arena.ItemRoom(long_item), kLong);
  EXPECT_LT(arena.ItemRoom(long_item), kLong + 0x10000);
  EXPECT_GE(arena.ItemRoom(small), 6u);
  EXPECT_LT(arena.ItemRoom(small), kLong);
  // Handle 0 and a section number one past the last name no item and have room 0; the query does
  // not fail on them.
  EXPECT_EQ(arena.ItemRoom(0), 0u);
  EXPECT_EQ(arena.ItemRoom(MakeSectionHandle(static_cast<uint16_t>(arena.SectionCount() + 1), 0)), 0u);

  std::vector<uint8_t> body(arena.GetSerializedSize() + 0x28000);
  uint32_t copied = 0;
  ASSERT_EQ(arena.CopySerialized(body.data(), static_cast<uint32_t>(body.size()), copied), kOk);
  CServiceBson receiver;
  ASSERT_EQ(receiver.AttachRequestBuffer(0, body.data(), static_cast<uint32_t>(body.size())), kOk);
  // The room must survive serialising, because a receiver has nothing but the section itself to
  // tell how far the item reaches.
  EXPECT_EQ(receiver.ItemRoom(long_item), arena.ItemRoom(long_item));
  uint8_t* q = nullptr;
  ASSERT_EQ(receiver.ConvertAddrID2Addr(long_item, q), kOk);
  EXPECT_EQ(std::vector<uint8_t>(q, q + kLong), std::vector<uint8_t>(kLong, 0x6C));
  receiver.Reset();
}

TEST(CServiceBsonHandles, InvalidHandlesAreLoggedAndRefused) {
  std::vector<uint8_t> buffer(0x100000);
  CServiceBson arena;
  ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 0x100000, 0), kOk);
  uint8_t* p = nullptr;
  uint32_t handle = 0;
  ASSERT_EQ(arena.AllocNodeSpace(p, handle), kOk);
  ASSERT_EQ(arena.SectionCount(), 1);
  uint8_t* q = nullptr;
  // A handle is the section number in the upper 16 bits and the offset in the lower 16. 0x10000 is
  // section 1 at offset 0, the start of the section, which lies the node's own offset before p.
  ASSERT_EQ(arena.ConvertAddrID2Addr(0x10000, q), kOk);
  EXPECT_EQ(q, p - (handle & 0xFFFF));

  testing::TraceRecorder log;
  // Each way of being invalid has its own message: nothing set at all, section 2 where one section
  // exists, and an offset without a section number.
  struct Case {
    uint32_t handle;
    MessageCode code;
  } cases[] = {{0, 143003001}, {0x20000, 143003002}, {0xFFFF, 143003003}};
  for (const Case& c : cases) {
    // Starts as a valid address so that the check below proves a refusal clears the output.
    q = buffer.data();
    EXPECT_EQ(arena.ConvertAddrID2Addr(c.handle, q), kInvalidSectionHandle);
    EXPECT_EQ(q, nullptr);
    ASSERT_FALSE(log.codes.empty());
    EXPECT_EQ(log.codes.back(), c.code);
    EXPECT_EQ(log.names.back(), "ConvertAddrID2Addr");
  }
  // Entry 1 belongs to the second case, 0x20000, whose section number is 2.
  EXPECT_NE(log.texts[1].find("nBufferNo:2"), std::string::npos);
}

TEST(CServiceBsonCheckSpace, PartsAndRewind) {
  std::vector<uint8_t> buffer(0x100000);
  CServiceBson arena;
  ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 0x100000, 0), kOk);
  ASSERT_EQ(arena.PrepareWorkAreas(), kOk);
  uint32_t offset = 0;
  uint8_t* p = nullptr;
  // Check space starts at offset 1 and grows in steps of 4: one byte takes 1 to 4, so the next
  // free offset is 5.
  ASSERT_EQ(arena.AllocCheckSpace(1, offset, p), kOk);
  EXPECT_EQ(offset, 1u);
  EXPECT_EQ(arena.CheckAreaUsed(0), 5u);
  ASSERT_EQ(arena.AllocCheckSpace(0x7000, offset, p), kOk);
  EXPECT_EQ(offset, 5u);
  // Part 0 is used up to 0x7005, and 0x2000 more would pass its end at 0x8000. Offsets run on
  // across the parts, so part 1 begins at 0x8000.
  ASSERT_EQ(arena.AllocCheckSpace(0x2000, offset, p), kOk);  // does not fit part 0
  EXPECT_EQ(arena.CheckState(), 1);
  EXPECT_EQ(offset, 0x8000u);
  uint32_t part1 = offset;
  ASSERT_EQ(arena.AllocCheckSpace(16, offset, p), kOk);
  EXPECT_EQ(offset, part1 + 0x2000);
  // Larger than part 1: part 2, 64 times its size, takes it.
  ASSERT_EQ(arena.AllocCheckSpace(0x8000 * 64 + 4, offset, p), kOk);
  EXPECT_EQ(arena.CheckState(), 2);
  EXPECT_EQ(offset, 0x8000u + 0x8000u * 64);
  // Part 2 is as large as this request, 0x8000 * 64 * 64, but already holds the previous piece.
  EXPECT_EQ(arena.AllocCheckSpace(0x8000u * 64 * 64, offset, p), kOutOfMemory);  // fits no part
  // Offset 5 lies in part 0, so the rewind makes that part current again and empties the later
  // ones. The next piece then starts at 5.
  arena.RewindTo(5);
  EXPECT_EQ(arena.CheckState(), 0);
  EXPECT_EQ(arena.CheckAreaUsed(0), 5u);
  EXPECT_EQ(arena.CheckAreaUsed(1), 0u);
  ASSERT_EQ(arena.AllocCheckSpace(4, offset, p), kOk);
  EXPECT_EQ(offset, 5u);
  // A request above part 0's whole size, in state 0, is part 1's: it was
  // refused, so a sub-query could not take an outer value of 40,000 bytes.
  ASSERT_EQ(arena.AllocCheckSpace(40000, offset, p), kOk);
  EXPECT_EQ(arena.CheckState(), 1);
  EXPECT_EQ(offset, 0x8000u);
  std::memset(p, 0x5A, 40000);
  // An offset in a later part must lead back to the same memory that the allocation returned.
  EXPECT_EQ(arena.CheckSpaceAddress(offset, 40000), p);
}

// Shared by the tests in this file, so a test that counts has to set it to 0 first.
int deleted_objects = 0;
// Makes a release visible by counting its destructor calls.
struct CountedObject : OwnedObject {
  ~CountedObject() override { ++deleted_objects; }
};

TEST(CServiceBsonOwnership, ResetReleasesObjectsHoldersAndNestedArena) {
  deleted_objects = 0;
  std::vector<uint8_t> buffer(0x100000);
  CServiceBson arena;
  ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 0x100000, 0), kOk);
  ASSERT_EQ(arena.RegisterObject(new CountedObject), kOk);
  uint8_t* p = nullptr;
  uint32_t offset = 0;
  ASSERT_EQ(AllocRecord(arena, StatementRecord::kStatementHead, p, offset), kOk);
  // The head takes 88 bytes and this record 1, so the holder starts at offset 89. That is why it
  // is written and read with memcpy and not through a typed pointer.
  ASSERT_EQ(AllocRecord(arena, 1, p, offset), kOk);  // the holder lands at an odd offset
  ASSERT_EQ(AllocRecord(arena, sizeof(TempResultHolder), p, offset), kOk);
  TempResultHolder holder{};
  holder.object = new CountedObject;
  holder.hash_map = new CountedObject;
  holder.pool = new CTrelunBufferPool;
  ASSERT_NE(holder.pool->Alloc(64), nullptr);
  ASSERT_TRUE(holder.cells.Allocate(3));
  // A bytewise copy puts the pointers into the document. Registering its offset lets Reset find
  // the record and release what they point to.
  std::memcpy(p, &holder, sizeof holder);
  ASSERT_EQ(arena.RegisterHolder(offset), kOk);

  CServiceBson* nested = arena.GetNested();
  ASSERT_NE(nested, nullptr);
  // The nested arena is made once and then kept, and Reset releases it with the rest.
  EXPECT_EQ(arena.GetNested(), nested);
  EXPECT_FALSE(nested->TailBlocksAllowed());

  arena.Reset();
  // One registered object plus the holder's object and hash map.
  EXPECT_EQ(deleted_objects, 3);
  EXPECT_EQ(arena.ObjectCount(), 0u);
  EXPECT_EQ(arena.HolderCount(), 0u);
  EXPECT_FALSE(arena.IsBound());
  // Read straight from the buffer, since the arena is unbound. Reset must also clear the pointers
  // in the record, or a later pass over these bytes would meet freed memory.
  TempResultHolder after;
  std::memcpy(&after, buffer.data() + offset, sizeof after);
  EXPECT_EQ(after.object, nullptr);
  EXPECT_EQ(after.pool, nullptr);
  EXPECT_EQ(after.cells.cells, nullptr);
}

TEST(CServiceBsonTempSections, CachedSectionsAreReusedAfterTheCountIsSetBack) {
  std::vector<uint8_t> buffer(0x100000);
  CServiceBson arena;
  ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 0x100000, 0), kOk);
  ASSERT_EQ(arena.PrepareWorkAreas(), kOk);
  uint32_t size = 1000;
  uint8_t* section = nullptr;
  // The result is a section number, so kFailed is compared as a number and not as a failure; the
  // next test expects 1 for the same first request.
  EXPECT_EQ(arena.AllocTempSection(size, section), kFailed);  // not frozen: from the pool
  EXPECT_EQ(size, 0x10000u);
  (void)arena.Mark();
  size = 5000;
  uint8_t* carved = nullptr;
  // Once frozen, the arena can serve temp sections from its tail blocks, so this one lies inside
  // the buffer.
  EXPECT_EQ(arena.AllocTempSection(size, carved), kException);
  EXPECT_GE(carved, buffer.data());
  EXPECT_LT(carved, buffer.data() + 0x100000);

  uint8_t* scratch = nullptr;
  // The size goes in as the need and comes back as what was granted: 100 becomes 0x4000. The
  // buffer is kept, so a smaller need gets the same address.
  uint32_t scratch_size = 100;
  ASSERT_EQ(arena.GetScratchBuffer(scratch_size, scratch), kOk);
  EXPECT_EQ(scratch_size, 0x4000u);
  uint8_t* same = nullptr;
  uint32_t smaller = 50;
  ASSERT_EQ(arena.GetScratchBuffer(smaller, same), kOk);
  EXPECT_EQ(same, scratch);
  // More than the 0x4000 at hand, so a larger buffer is provided, and its size is reported with
  // 224 bytes on top of the request.
  uint32_t bigger = 0x5000;
  ASSERT_EQ(arena.GetScratchBuffer(bigger, same), kOk);
  EXPECT_EQ(bigger, 0x5000u + 224);
}

// Preparing the work areas gives up the pools, and with them the cached
// temporary sections and the table that lists them.
TEST(CServiceBsonTempSections, PreparingTheWorkAreasEmptiesTheCache) {
  std::vector<uint8_t> buffer(0x100000);
  CServiceBson arena;
  ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 0x100000, 0), kOk);
  uint8_t* section = nullptr;
  // Enough for the cache table to outgrow its slots and the inline index page.
  for (int i = 1; i <= 200; ++i) {
    uint32_t size = 1000;
    ASSERT_EQ(arena.AllocTempSection(size, section), i);
  }
  ASSERT_EQ(arena.PrepareWorkAreas(), kOk);
  // The numbers start at 1 again, which shows that none of the 200 earlier sections is still
  // listed. Writing to the new ones would expose a section whose memory went away with the pools.
  for (int i = 1; i <= 20; ++i) {
    uint32_t size = 1000;
    ASSERT_EQ(arena.AllocTempSection(size, section), i);
    std::memset(section + sizeof size, 0x5A, 1000 - sizeof size);
  }
}

#if TRELUN_DCHECK_IS_ON
// EXPECT_DEATH runs its statement in a child process, so the arena here is unchanged by a failed
// check and serves for the next one. The expected strings are parts of the checked conditions.
TEST(CServiceBsonContractsDeathTest, CallerFaultsStopInCheckedBuilds) {
  uint8_t* p = nullptr;
  uint32_t handle = 0;
  CServiceBson unbound;
  EXPECT_DEATH((void)unbound.AllocNodeSpace(p, handle), "m_bBound != 0");

  std::vector<uint8_t> buffer(0x100000);
  CServiceBson arena;
  ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), 0x100000, 0), kOk);
  ASSERT_EQ(arena.PrepareWorkAreas(), kOk);
  // Nothing has been allocated, so the check space ends at 1: 0 lies below the first offset and
  // 100 past the end.
  EXPECT_DEATH(arena.RewindTo(0), "offset >= 1");
  EXPECT_DEATH(arena.RewindTo(100), "CheckSpaceEnd");
  EXPECT_DEATH((void)arena.CheckAreaUsed(3), "part < 3");
  EXPECT_DEATH((void)arena.RegisterHolder(0x7FFFFFF0), "ConvertOffset2Addr");
  EXPECT_DEATH((void)arena.RegisterObject(nullptr), "object != nullptr");
  // A token is the address of a tail block entry. One that is not among the arena's own entries
  // must be stopped before it is followed.
  CServiceBson::TailBlock stranger{};
  EXPECT_DEATH(arena.FreeBlock(buffer.data(), reinterpret_cast<uint64_t>(&stranger)), "m_TailBlocks");

  // A rewind takes a mark of this arena's present freeze.
  EXPECT_DEATH(arena.Rewind(ArenaMark{}), "m_bFrozen != 0");
  const ArenaMark mark = arena.Mark();
  // After this rewind the second Mark begins a new freeze with another number, so the first mark
  // no longer fits although the contents are the same.
  arena.Rewind(mark);
  (void)arena.Mark();
  EXPECT_DEATH(arena.Rewind(mark), "mark.freeze == m_nFreezeNumber");

  // A detached arena holds no document of its own to add sections to.
  std::vector<uint8_t> small(0x10000);
  CServiceBson child;
  // The child borrows memory on behalf of its parent and has no document, so it may hand out
  // blocks but not nodes.
  ASSERT_EQ(child.AttachForeignBuffer(&arena, small.data(), 0x10000, 0, false), kOk);
  EXPECT_DEATH((void)child.AllocNodeSpace(p, handle), "IsDetached");
}
#endif

}  // namespace
}  // namespace trelun
