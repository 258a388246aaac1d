// Every write stamps what it changed, and the saver's exchange rule never
// leaves a change both unsaved and marked clean.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "formats/system_file_allocation.h"
#include "formats/system_file_compaction.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_results.h"
#include "formats/system_file_snapshot.h"
#include "formats/system_file_stamp.h"
#include "formats/tests/system_file/system_image_fixture.h"

namespace trelun::testing {
namespace {

// Checks that each kind of write leaves its stamp and changed flags on the block, its kind and the
// header, and that a saver relying on the dirty flag loses no change. The table test resets all of
// these with ClearStamps, runs one write with kWrite, then compares through ReadStamps and
// ExpectStamped. kBefore is lower than kWrite, so finding kWrite afterwards proves that the write
// itself put it there. The last test runs a writer and a saver on two threads over the same
// blocks.
constexpr int64_t kBefore = kCreationStamp + 100;
constexpr int64_t kWrite = kCreationStamp + 500;

// The three places a write must mark, each as a flag and a time: the block, the header, and the
// kind's entry in the header.
struct Stamps {
  bool block_dirty;
  int64_t block_change;
  uint8_t header_changed;
  int64_t header_change;
  uint8_t kind_changed;
  int64_t kind_change;
};

// Gathers the values without clearing any flag, so it can be called at any point of a test.
Stamps ReadStamps(const SystemImage& file, uint8_t* block, OBJECTID kind) {
  uint8_t* h = file.header();
  return Stamps{IsBlockDirty(block),
                BLOCK_FIELD(block, last_change),
                LoadHeaderFlag(h, HeaderFlag::kChanged),
                HEADER_FIELD(h, last_change),
                KindChangedFlag(h, kind).load(),
                KIND_FIELD(h, kind, last_change)};
}

// Expects exactly kWrite in all three places, so it suits only writes whose stamp is newer than
// what was there.
void ExpectStamped(const Stamps& s) {
  EXPECT_TRUE(s.block_dirty);
  EXPECT_EQ(s.block_change, kWrite);
  EXPECT_EQ(s.header_changed, 1);
  EXPECT_EQ(s.header_change, kWrite);
  EXPECT_EQ(s.kind_changed, 1);
  EXPECT_EQ(s.kind_change, kWrite);
}

// Clears every flag and lowers every stamp to kBefore.
void ClearStamps(const SystemImage& file, uint8_t* block, OBJECTID kind) {
  uint8_t* h = file.header();
  // Taking the flag clears it; whether it was set does not matter here. Only this block and this
  // kind are reset, so a test must look at the same pair afterwards.
  TakeBlockDirty(block);
  LAYOUT_STORE(block, SystemBlockHead, last_change, kBefore);
  PublishHeaderFlag(h, HeaderFlag::kChanged, 0);
  LAYOUT_STORE(h, SystemFileHeader, last_change, kBefore);
  KindChangedFlag(h, kind).store(0);
  LAYOUT_STORE(KindEntry(h, kind), ObjectMapEntry, last_change, kBefore);
}

TEST(Stamping, EveryWriteStampsBlockKindAndHeader) {
  std::vector<uint8_t> work(kCompactionWorkSize);
  using Write = std::function<int32_t(const SystemFileImage&, uint8_t*)>;
  // Each write receives a block that already holds one record, which gives the deletion its
  // position 0 and compaction something to keep.
  struct Case {
    const char* name;
    OBJECTID kind;
    Write write;
  } cases[] = {
      {"add a fixed record", system_kind::kIndexes,
       [](const SystemFileImage& image, uint8_t* block) {
         AddedRecord added;
         return AddSystemRecord(image, block, RecordBytes(system_kind::kIndexes), {}, kWrite, &added);
       }},
      {"add a record with data", system_kind::kObjects,
       [](const SystemFileImage& image, uint8_t* block) {
         AddedRecord added;
         return AddSystemRecord(image, block, RecordBytes(system_kind::kObjects), DataBytes(30), kWrite, &added);
       }},
      {"delete a record", system_kind::kIndexes,
       [](const SystemFileImage& image, uint8_t* block) { return DeleteSystemRecord(image, block, 0, kWrite); }},
      {"compact fixed records", system_kind::kIndexes,
       [](const SystemFileImage& image, uint8_t* block) {
         return CompactSystemBlock(image, block, system_kind::kIndexes, kWrite, false, {});
       }},
      {"compact variable records", system_kind::kObjects,
       [&work](const SystemFileImage& image, uint8_t* block) {
         return CompactSystemBlock(image, block, system_kind::kObjects, kWrite, true, work);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemImage file(3);
    uint8_t* block = NewBlock(file.image(), c.kind);
    // Kinds with slots carry data next to the record, so they get ten bytes; fixed kinds get none.
    AddRecord(file.image(), block, RecordBytes(c.kind), RecordKindOf(c.kind).slot ? DataBytes(10) : std::vector<uint8_t>{});
    // Has to follow the setup, because creating the block and adding the record leave stamps and
    // flags of their own.
    ClearStamps(file, block, c.kind);
    ASSERT_EQ(c.write(file.image(), block), kOk);
    ExpectStamped(ReadStamps(file, block, c.kind));
  }
}

TEST(Stamping, NewBlockIsStampedAndEnteredInItsKind) {
  SystemImage file(3);
  SystemBlockRef block;
  ASSERT_EQ(AllocateSystemBlock(file.image(), system_kind::kViews, 10, kWrite, &block), kOk);
  ExpectStamped(ReadStamps(file, block.data, system_kind::kViews));
  // Allocation also changes the map, so the map block carries the stamp as well.
  EXPECT_EQ(LAYOUT_LOAD(file.image().map_block(), SystemMapBlockHead, last_change), kWrite);
}

TEST(Stamping, OlderStampDoesNotLowerTheHeaderOrTheKind) {
  SystemImage file(3);
  uint8_t* block = NewBlock(file.image(), system_kind::kIndexes, kWrite);
  // The block was created at kWrite and now gets a change 50 older. The block takes the stamp as
  // given, while header and kind keep the highest they have seen.
  AddRecord(file.image(), block, RecordBytes(system_kind::kIndexes), {}, kWrite - 50);
  EXPECT_EQ(BLOCK_FIELD(block, last_change), kWrite - 50);
  EXPECT_EQ(HEADER_FIELD(file.header(), last_change), kWrite);
  EXPECT_EQ(KIND_FIELD(file.header(), system_kind::kIndexes, last_change), kWrite);
}

TEST(Stamping, ParameterWriteStampsTheHeader) {
  SystemImage file(1);
  // Cleared first, so the flag seen afterwards can only come from the parameter write.
  PublishHeaderFlag(file.header(), HeaderFlag::kChanged, 0);
  ASSERT_EQ(WriteSystemParameter(file.image(), 18, 7, kWrite), kOk);
  EXPECT_EQ(LoadHeaderFlag(file.header(), HeaderFlag::kChanged), 1);
  EXPECT_EQ(HEADER_FIELD(file.header(), last_change), kWrite);
}

// A writer changes records and stamps them while a saver copies dirty
// blocks to a disk image by the exchange rule. When both stop, every block
// is either still dirty or equal on disk.
TEST(Stamping, SaverNeverMarksAnUnsavedChangeClean) {
  constexpr int kBlocks = 4;
  SystemImage file(kBlocks);
  std::vector<uint8_t*> blocks;
  for (int i = 0; i < kBlocks; ++i) {
    blocks.push_back(NewBlock(file.image(), system_kind::kGrants));
    // Fifty records in each block, matching the writer's round % 50, so it always lands in an
    // existing record.
    for (int r = 0; r < 50; ++r) AddRecord(file.image(), blocks.back(), RecordBytes(system_kind::kGrants));
  }
  // As large as the image, so a block is saved at the same offset it has in memory.
  std::vector<uint8_t> disk(file.size());
  std::atomic<bool> stop{false};
  std::atomic<bool> started{false};
  std::atomic<int> saves{0};
  std::thread saver([&] {
    std::vector<uint8_t> copy(kSystemBlockSize);
    started.store(true);
    while (!stop.load()) {
      for (uint8_t* block : blocks) {
        // Taking a block clears its dirty flag. A change stamped after that sets it again, and a
        // later pass copies the block once more.
        if (!TakeBlockForSave(block, copy)) continue;
        std::memcpy(disk.data() + (block - file.base()), copy.data(), copy.size());
        saves.fetch_add(1);
      }
    }
  });
  while (!started.load()) std::this_thread::yield();
  int64_t stamp = kWrite;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // At least 20000 rounds, then on until 100 saves are made or 20 seconds have passed, so a slow
  // saver can't keep the test running forever.
  for (uint32_t round = 0; round < 20000 || (saves.load() < 100 && std::chrono::steady_clock::now() < deadline);
       ++round) {
    uint8_t* block = blocks[round % kBlocks];
    // Round 53 goes to block 1 and record 3, which starts 60 bytes into the records.
    uint8_t* record = block + kBlockRecordsOffset + 20 * (round % 50);
    std::memcpy(record + 4, &round, sizeof round);
    // Must come after the bytes are changed. Stamped first, the flag could be taken and the old
    // bytes copied, leaving the change unsaved in a block marked clean.
    StampBlockChange(file.image(), block, ++stamp);
  }
  stop.store(true);
  // The comparison below needs both sides at rest, so the saver has to be finished first.
  saver.join();
  EXPECT_GT(saves.load(), 0);
  // The flag byte is left out by comparing what lies before and after it, since it may differ
  // between the copy and the block without any data being lost.
  constexpr size_t kDirtyAt = offsetof(SystemBlockHead, dirty);
  for (uint8_t* block : blocks) {
    // The saver may stop before reaching a block's last change. Such a block is still marked for
    // saving, which is a correct outcome.
    if (IsBlockDirty(block)) continue;
    const uint8_t* saved = disk.data() + (block - file.base());
    EXPECT_EQ(std::memcmp(block, saved, kDirtyAt), 0);
    EXPECT_EQ(std::memcmp(block + kDirtyAt + 1, saved + kDirtyAt + 1, kSystemBlockSize - kDirtyAt - 1), 0);
  }
}

}  // namespace
}  // namespace trelun::testing
