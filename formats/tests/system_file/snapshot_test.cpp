// The header snapshot for saving: the copy, the changed flags, the shadow
// of the map block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/system_file_flags.h"
#include "formats/system_file_results.h"
#include "formats/system_file_snapshot.h"
#include "formats/tests/system_file/system_image_fixture.h"

namespace trelun::testing {
namespace {

// Takes copies for saving and checks both the copy and the flags left behind in the live image.
// TakeHeaderSnapshot fills the caller's buffer with the header and also copies each map block into
// the space directly behind it, following next_map_block until it is 0. TakeBlockForSave does the
// like for a single block, and only while that block is dirty. The tests allocate their blocks
// first, since a snapshot works on a map that is laid out.
TEST(Snapshot, CopiesTheHeaderAndClearsOnlyTheFlagsItCarries) {
  SystemImage file;
  AllocateNewFileKinds(file.image());
  uint8_t* h = file.header();
  // Starts from no changed kinds, so the two set next are the only ones the snapshot can carry.
  for (OBJECTID kind = 0; kind < kObjectMapEntries; ++kind) KindChangedFlag(h, kind).store(0);
  KindChangedFlag(h, 3).store(1);
  KindChangedFlag(h, 9).store(1);
  PublishHeaderFlag(h, HeaderFlag::kChanged, 1);
  std::vector<uint8_t> copy(kSystemHeaderSize);
  ASSERT_EQ(TakeHeaderSnapshot(file.image(), copy), kOk);

  EXPECT_EQ(LoadHeaderFlag(h, HeaderFlag::kChanged), 0);
  EXPECT_EQ(copy[offsetof(SystemFileHeader, changed)], 0) << "cleared before the copy";
  // The kind flags go the other way from the header flag: the copy keeps them as 1, so it records
  // which kinds it carries, and only the live ones are cleared.
  EXPECT_EQ(copy[ObjectMapEntryOffset(3) + 53], 1);
  EXPECT_EQ(copy[ObjectMapEntryOffset(9) + 53], 1);
  EXPECT_EQ(KindChangedFlag(h, 3).load(), 0);
  EXPECT_EQ(KindChangedFlag(h, 9).load(), 0);
  // Apart from the flags it cleared, the copy is the header.
  KindChangedFlag(h, 3).store(1);
  KindChangedFlag(h, 9).store(1);
  // Equal only because the two kind flags were set again above; the header flag is 0 on both
  // sides.
  EXPECT_EQ(std::memcmp(copy.data(), h, kSystemHeaderSize), 0);
}

TEST(Snapshot, CopiesTheMapBlockIntoItsShadow) {
  SystemImage file;
  AllocateNewFileKinds(file.image());
  std::vector<uint8_t> copy(kSystemHeaderSize);
  ASSERT_EQ(TakeHeaderSnapshot(file.image(), copy), kOk);
  const uint8_t* map = file.image().map_block();
  EXPECT_EQ(std::memcmp(map + kSystemMapBlockSize, map, kSystemMapBlockSize), 0);
  EXPECT_EQ(std::memcmp(file.base() + 0x44000, "QKMB", 4), 0);
}

TEST(Snapshot, FollowsAFurtherMapBlock) {
  SystemImage file;
  AllocateNewFileKinds(file.image());
  // Puts the second map block where the next block would be allocated, an area not yet in use. The
  // magic is what makes it count as a map block.
  int64_t further = HEADER_FIELD(file.header(), next_block_position);
  std::memcpy(file.base() + further, "QKMB", 4);
  // A single marked byte, looked for at the same place in the shadow further down.
  file.base()[further + 100] = 0x5A;
  LAYOUT_STORE(file.image().map_block(), SystemMapBlockHead, next_map_block, further);
  std::vector<uint8_t> copy(kSystemHeaderSize);
  ASSERT_EQ(TakeHeaderSnapshot(file.image(), copy), kOk);
  EXPECT_EQ(file.base()[further + kSystemMapBlockSize + 100], 0x5A);
}

TEST(Snapshot, RefusesANextMapBlockThatIsNotOne) {
  struct Case {
    int64_t next;
    int32_t expected;
  } cases[] = {{0, kOk}, {0x84000, kSystemImageDamaged}, {0x4000, kSystemImageDamaged}, {-1, kSystemImageDamaged}};
  // A link of 0 ends the chain and is fine. The others must be refused before anything is copied,
  // because a shadow written behind a wrong link would land on live data.
  for (const Case& c : cases) {
    SystemImage file;
    AllocateNewFileKinds(file.image());
    LAYOUT_STORE(file.image().map_block(), SystemMapBlockHead, next_map_block, c.next);
    std::vector<uint8_t> copy(kSystemHeaderSize);
    // Kept from before the call, to compare the first block with afterwards.
    std::vector<uint8_t> first_block(file.base() + 0x84000, file.base() + 0x84000 + kSystemBlockSize);
    EXPECT_EQ(TakeHeaderSnapshot(file.image(), copy), c.expected) << c.next;
    EXPECT_EQ(std::memcmp(first_block.data(), file.base() + 0x84000, kSystemBlockSize), 0) << "no block overwritten";
  }
  SystemImage file(1);
  std::vector<uint8_t> small(100);
  EXPECT_EQ(TakeHeaderSnapshot(file.image(), small), kBadArgument);
}

TEST(Snapshot, SaverTakesOnlyDirtyBlocks) {
  SystemImage file(2);
  uint8_t* block = NewBlock(file.image(), system_kind::kIndexes);
  std::vector<uint8_t> copy(kSystemBlockSize);
  // A new block is dirty from the start, so it can be taken without any further write.
  EXPECT_TRUE(TakeBlockForSave(block, copy));
  EXPECT_FALSE(IsBlockDirty(block));
  EXPECT_EQ(std::memcmp(copy.data() + 36, block + 36, kSystemBlockSize - 36), 0);
  // The first call took the flag and nothing has changed since, so there is nothing to save.
  EXPECT_FALSE(TakeBlockForSave(block, copy));
}

}  // namespace
}  // namespace trelun::testing
