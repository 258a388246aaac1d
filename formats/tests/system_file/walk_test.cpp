// The layout of a new file built by the allocation rule, and walking the
// records of a kind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/system_file_header_fields.h"
#include "formats/system_file_results.h"
#include "formats/system_file_walk.h"
#include "formats/tests/system_file/system_image_fixture.h"

namespace trelun::testing {
namespace {

TEST(NewFileLayout, SevenKindsTakeBlocksOneToSevenInOrder) {
  SystemImage file;
  AllocateNewFileKinds(file.image());
  uint8_t* h = file.header();
  EXPECT_EQ(CheckSystemFileHeader(file.image()), kOk);
  EXPECT_EQ(HEADER_FIELD(h, next_block_number), 8);
  EXPECT_EQ(HEADER_FIELD(h, block_count), 7);
  EXPECT_EQ(HEADER_FIELD(h, kinds_in_use), 7);
  EXPECT_EQ(HEADER_FIELD(h, next_block_position), 0x84000 + 7 * 0x40000);
  EXPECT_EQ(HEADER_FIELD(h, restart_counter), 0);  // "none" in a fresh file
  EXPECT_EQ(LAYOUT_LOAD(file.image().map_block(), SystemMapBlockHead, entry_count), 7);
  for (int32_t k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    OBJECTID kind = kNewFileKinds[k];
    int64_t offset = 0x84000 + int64_t{k} * 0x40000;
    const uint8_t* entry = file.base() + MapEntryOffset(k);
    EXPECT_EQ(LAYOUT_LOAD(entry, SystemMapEntry, block_number), k + 1);
    EXPECT_EQ(LAYOUT_LOAD(entry, SystemMapEntry, block_offset), offset);
    EXPECT_EQ(LAYOUT_LOAD(entry, SystemMapEntry, next_entry), 0);
    EXPECT_EQ(KIND_FIELD(h, kind, object_id), kind);
    EXPECT_EQ(KIND_FIELD(h, kind, free_chain), MapEntryOffset(k));
    EXPECT_EQ(KIND_FIELD(h, kind, full_chain), 0);
    const uint8_t* block = file.base() + offset;
    EXPECT_EQ(std::memcmp(block, "QKDB", 4), 0);
    EXPECT_EQ(BLOCK_FIELD(block, block_number), k + 1);
    EXPECT_EQ(BLOCK_FIELD(block, object_id), kind);
    EXPECT_EQ(BLOCK_FIELD(block, record_size), RecordKindOf(kind).record_size);
    EXPECT_EQ(BLOCK_FIELD(block, file_number), 1);
    EXPECT_EQ(BLOCK_FIELD(block, fixed_end), 60);
    EXPECT_EQ(BLOCK_FIELD(block, variable_start), 0x40000);
  }
  EXPECT_EQ(0x84000 + 6 * 0x40000, 0x204000);
}

// Blocks of one kind: three on the free-space chain, two moved to the full
// chain by hand. The walk visits the full chain first.
TEST(KindWalk, TakesTheFullChainThenTheFreeChain) {
  SystemImage file;
  AllocateNewFileKinds(file.image());
  std::vector<int32_t> numbers;
  for (int i = 0; i < 3; ++i) {
    uint8_t* block = NewBlock(file.image(), system_kind::kIndexes);
    // Each block carries one record whose fill byte names its block.
    AddRecord(file.image(), block, RecordBytes(system_kind::kIndexes, uint8_t(BLOCK_FIELD(block, block_number))));
  }
  // Free chain now: 10 -> 9 -> 8 -> 3 (heads are pushed). Move 9 and 3 to
  // the full chain, keeping the rule's head-push order: full = 3 -> 9.
  uint8_t* entry = KindEntry(file.header(), system_kind::kIndexes);
  auto link = [&](int64_t at) { return file.base() + at + offsetof(SystemMapEntry, next_entry); };
  int64_t e10 = MapEntryOffset(9), e9 = MapEntryOffset(8), e8 = MapEntryOffset(7), e3 = MapEntryOffset(2);
  StoreUnaligned<int64_t>(entry, offsetof(ObjectMapEntry, free_chain), e10);
  StoreUnaligned<int64_t>(link(e10), 0, e8);
  StoreUnaligned<int64_t>(link(e8), 0, 0);
  StoreUnaligned<int64_t>(entry, offsetof(ObjectMapEntry, full_chain), e3);
  StoreUnaligned<int64_t>(link(e3), 0, e9);
  StoreUnaligned<int64_t>(link(e9), 0, 0);

  KindBlockWalk walk(file.image(), system_kind::kIndexes);
  SystemBlockRef block;
  while (walk.Next(&block) == kOk && block.data != nullptr) numbers.push_back(block.number);
  EXPECT_EQ(numbers, (std::vector<int32_t>{3, 9, 10, 8}));

  std::vector<int32_t> fills;
  int32_t rc = ForEachSystemRecord(file.image(), system_kind::kIndexes, [&](const SystemBlockRef&, int32_t, uint8_t* r) {
    fills.push_back(r[10]);
    return 0;
  });
  EXPECT_EQ(rc, kOk);
  EXPECT_EQ(fills, (std::vector<int32_t>{9, 10, 8}));
}

TEST(KindWalk, UnusedOrForeignKindHasNoRecords) {
  SystemImage file;
  AllocateNewFileKinds(file.image());
  // Kind 5 was never used; entry 12 carries another OBJECTID; 0 and 100 are
  // outside the kinds that carry blocks.
  LAYOUT_STORE(KindEntry(file.header(), 12), ObjectMapEntry, object_id, 13);
  LAYOUT_STORE(KindEntry(file.header(), 12), ObjectMapEntry, free_chain, MapEntryOffset(0));
  for (OBJECTID kind : {5, 12, 0, 100, -1}) {
    SCOPED_TRACE(kind);
    int visits = 0;
    EXPECT_EQ(ForEachSystemRecord(file.image(), kind, [&](auto&&...) { return ++visits, 0; }), kOk);
    EXPECT_EQ(visits, 0);
  }
}

TEST(KindWalk, BlockOfAnotherSizeOrKindStopsTheWalk) {
  struct Case {
    const char* name;
    int32_t record_size;
    OBJECTID object_id;
    int32_t expected;
  } cases[] = {
      {"sound", 72, 3, kOk},
      {"record size of another kind", 68, 3, kBlockStructureDamaged},
      {"another OBJECTID", 72, 4, kObjectIdMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemImage file;
    AllocateNewFileKinds(file.image());
    uint8_t* block = file.base() + 0x84000 + 2 * 0x40000;  // kind 3
    LAYOUT_STORE(block, SystemBlockHead, record_size, c.record_size);
    LAYOUT_STORE(block, SystemBlockHead, object_id, c.object_id);
    EXPECT_EQ(ForEachSystemRecord(file.image(), system_kind::kIndexes, [](auto&&...) { return 0; }), c.expected);
  }
}

TEST(KindWalk, OldWidthUserAndDatabaseBlocksAreReadable) {
  for (auto [kind, old_size] : {std::pair{OBJECTID{8}, 128}, std::pair{OBJECTID{11}, 52}}) {
    SystemImage file;
    AllocateNewFileKinds(file.image());
    KindBlockWalk walk(file.image(), kind);
    SystemBlockRef block;
    ASSERT_EQ(walk.Next(&block), kOk);
    LAYOUT_STORE(block.data, SystemBlockHead, record_size, old_size);
    KindBlockWalk again(file.image(), kind);
    EXPECT_EQ(again.Next(&block), kOk);
    EXPECT_NE(block.data, nullptr);
  }
}

}  // namespace
}  // namespace trelun::testing
