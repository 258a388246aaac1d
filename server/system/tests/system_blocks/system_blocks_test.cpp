// The manager's record space: allocation through its block map and lock,
// and record lookup through the same map.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/system_data_id.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_compaction.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_results.h"
#include "formats/system_file_snapshot.h"
#include "formats/system_file_walk.h"
#include "formats/tests/system_file/system_image_fixture.h"
#include "server/system/system_blocks.h"

namespace trelun::testing {
namespace {

// Tests run the block manager against a system file image held in memory. The fixture attaches the
// manager to the image through Reset in its constructor body, so a test starts with a manager that
// can allocate. Requests go in through Take, and the tests then check the outcome in two places:
// the manager's own map, through Find, and the image's header fields and chains. Blocks made with
// NewBlock go straight into the image, past the manager.
struct Blocks {
  explicit Blocks(int32_t count = 10) : file(count) { EXPECT_EQ(blocks.Reset(&file.image()), kOk); }
  // Returns the reference as the call left it. A refused request is seen as a null data pointer,
  // so callers test data as well as the result code.
  SystemBlockRef Take(OBJECTID kind, int32_t bytes, int32_t expected = kOk) {
    SystemBlockRef block;
    EXPECT_EQ(blocks.GetSystemFreeBlock(7, kind, bytes, &block), expected);
    return block;
  }
  SystemImage file;
  LockPair lock;
  // Declared after the lock because members are built in order and the manager is given the lock
  // at construction.
  SystemBlocks blocks{lock};
};

// A block's room is the gap between fixed_end and variable_start. Moving variable_start alone
// fakes a block that is nearly full, without writing records: with free = 100 the gap is exactly
// 100 bytes, and with 0 the block has no room.
void LeaveFree(uint8_t* block, int32_t free) {
  LAYOUT_STORE(block, SystemBlockHead, variable_start, BLOCK_FIELD(block, fixed_end) + free);
}

// Follows a chain of map entries, which are linked by their offsets from the image base, with 0 as
// the end. The limit of 100 makes a chain that loops back on itself fail the test instead of
// hanging it.
std::vector<int32_t> ChainNumbers(const SystemFileImage& image, int64_t entry) {
  std::vector<int32_t> numbers;
  while (entry != 0 && numbers.size() < 100) {
    SystemBlockRef block;
    EXPECT_EQ(OpenMapEntryBlock(image, entry, &block), kOk);
    numbers.push_back(block.number);
    entry = LAYOUT_LOAD(image.base() + entry, SystemMapEntry, next_entry);
  }
  return numbers;
}

TEST(SystemBlocks, AllocatedBlocksAreInTheBlockMap) {
  Blocks t;
  SystemBlockRef first = t.Take(system_kind::kIndexes, 100);
  ASSERT_NE(first.data, nullptr);
  EXPECT_EQ(t.blocks.Find(first.number), first.data);
  // A second request that fits is served by the same block.
  EXPECT_EQ(t.Take(system_kind::kIndexes, 100).data, first.data);
}

// The fit is strict: a block with exactly 4000 bytes free does not serve a request for 4000, so
// the block count goes to 2.
TEST(SystemBlocks, ExactFitTakesANewBlock) {
  Blocks t;
  SystemBlockRef first = t.Take(system_kind::kIndexes, 100);
  LeaveFree(first.data, 4000);
  SystemBlockRef second = t.Take(system_kind::kIndexes, 4000);
  ASSERT_NE(second.data, nullptr);
  EXPECT_NE(second.data, first.data);
  EXPECT_EQ(t.blocks.Find(second.number), second.data);
  EXPECT_EQ(HEADER_FIELD(t.file.header(), block_count), 2);
}

// The walk for 500 bytes passes c and b, each with 100 bytes free, and moves both to the full
// chain before it reaches a. Moving an entry rewrites its link, so a walk that read the next entry
// only afterwards would lose the rest of the free chain.
TEST(SystemBlocks, TwoBlocksRetiredInOneWalkKeepBothChains) {
  Blocks t;
  SystemBlockRef a = t.Take(system_kind::kIndexes, 10);
  uint8_t* b = NewBlock(t.file.image(), system_kind::kIndexes);
  uint8_t* c = NewBlock(t.file.image(), system_kind::kIndexes);
  // Chain with room: c, b, a. c and b are nearly full; a keeps room.
  LeaveFree(c, 100);
  LeaveFree(b, 100);
  SystemBlockRef got = t.Take(system_kind::kIndexes, 500);
  EXPECT_EQ(got.data, a.data);
  uint8_t* entry = KindEntry(t.file.header(), system_kind::kIndexes);
  const auto number = [](const uint8_t* block) { return BLOCK_FIELD(block, block_number); };
  EXPECT_EQ(ChainNumbers(t.file.image(), LAYOUT_LOAD(entry, ObjectMapEntry, free_chain)),
            std::vector<int32_t>{a.number});
  std::vector<int32_t> full = ChainNumbers(t.file.image(), LAYOUT_LOAD(entry, ObjectMapEntry, full_chain));
  // Both lists are sorted because the order within the full chain is not part of what is checked.
  std::sort(full.begin(), full.end());
  std::vector<int32_t> expected{number(b), number(c)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(full, expected);
}

TEST(SystemBlocks, TheLastBlockOfTheFileIsTakenOnceThen11) {
  Blocks t(1);
  const int64_t size = HEADER_FIELD(t.file.header(), file_size);
  // The test rests on room for exactly one more block, so this is checked before anything is
  // taken.
  ASSERT_EQ(HEADER_FIELD(t.file.header(), next_block_position) + kSystemBlockSize, size);
  EXPECT_NE(t.Take(system_kind::kIndexes, 100).data, nullptr);
  // A different kind is needed here: another 100 bytes for indexes would be served from the block
  // just taken. The refused request must also leave block_count at 1.
  EXPECT_EQ(t.Take(system_kind::kUsers, 100, kSystemFileNoSpace).data, nullptr);
  EXPECT_EQ(HEADER_FIELD(t.file.header(), block_count), 1);
}

// A kind of 0, 100 or -1 is answered with kOk and no block, while a bad size is an error. Callers
// therefore can't take kOk alone as proof that they hold a block.
TEST(SystemBlocks, RefusalsChangeNothing) {
  struct Case {
    OBJECTID kind;
    int32_t bytes;
    int32_t expected;
  } cases[] = {{0, 10, kOk}, {100, 10, kOk}, {-1, 10, kOk}, {3, 0, kAllocationSizeInvalid},
               {3, kLargestSystemWrite + 1, kAllocationSizeInvalid}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // A new file for each case keeps a change made by one from showing up in another.
    Blocks t;
    std::vector<uint8_t> before(t.file.header(), t.file.header() + kSystemHeaderSize);
    EXPECT_EQ(t.Take(c.kind, c.bytes, c.expected).data, nullptr);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), t.file.header()));
  }
}

// Without a call to Reset the manager has no image, and the request is refused as a null argument.
TEST(SystemBlocks, NotAttachedGives4) {
  LockPair lock;
  SystemBlocks blocks(lock);
  SystemBlockRef block;
  EXPECT_EQ(blocks.GetSystemFreeBlock(1, 3, 10, &block), kNullArgument);
}

// Writers of different kinds share the file's chains, its block count and
// its count of kinds in use; under the one lock nothing is lost.
TEST(SystemBlocks, ConcurrentWritersOfManyKindsKeepTheFileConsistent) {
  // Eight kinds with three blocks each need 24 blocks, so 40 leaves room and no request fails for
  // lack of space.
  Blocks t(40);
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (OBJECTID kind = 20; kind < 28; ++kind) {
    writers.emplace_back([&, kind] {
      // Setting the room to 0 after each request makes the next one for that kind take a new
      // block. Each kind belongs to one thread, so this write, made outside the manager's lock,
      // touches only a block of the writer's own kind.
      for (int i = 0; i < 3; ++i) {
        SystemBlockRef block;
        // Each request needs a block of its own.
        if (t.blocks.GetSystemFreeBlock(7, kind, kLargestSystemWrite, &block) != kOk || block.data == nullptr) ++failures;
        else LeaveFree(block.data, 0);
      }
    });
  }
  for (std::thread& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(HEADER_FIELD(t.file.header(), kinds_in_use), 8);
  EXPECT_EQ(HEADER_FIELD(t.file.header(), block_count), 24);
  EXPECT_EQ(MapEntryCount(t.file.image()), 24);
  for (OBJECTID kind = 20; kind < 28; ++kind) {
    KindBlockWalk walk(t.file.image(), kind);
    SystemBlockRef block;
    int blocks = 0;
    // The walk reports its end as kOk with a null block. An error also ends the loop, and the
    // count of 3 below then shows it.
    while (walk.Next(&block) == kOk && block.data != nullptr) {
      ++blocks;
      EXPECT_EQ(t.blocks.Find(block.number), block.data);
    }
    EXPECT_EQ(blocks, 3) << kind;
  }
}

// A snapshot taken while other threads allocate always shows a map whose
// entry count agrees with the header's block count.
TEST(SystemBlocks, SnapshotsTakenDuringAllocationAreConsistent) {
  // The writer fills 50 blocks, ten for each of five kinds, which fits in 60.
  Blocks t(60);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 50; ++i) {
      SystemBlockRef block;
      if (t.blocks.GetSystemFreeBlock(7, 20 + i % 5, kLargestSystemWrite, &block) == kOk && block.data != nullptr)
        LeaveFree(block.data, 0);
    }
    done = true;
  });
  std::vector<uint8_t> copy(kSystemHeaderSize);
  int inconsistent = 0;
  while (!done) {
    ASSERT_EQ(t.blocks.TakeHeaderSnapshot(copy), kOk);
    // The shadow map block lies directly behind the first one. It is compared with the header copy
    // from the same call, not with the live header, which the writer may already have moved on.
    const uint8_t* shadow = t.file.base() + kSystemMapBlockOffset + kSystemMapBlockSize;
    if (LAYOUT_LOAD(copy.data(), SystemFileHeader, block_count) != LAYOUT_LOAD(shadow, SystemMapBlockHead, entry_count))
      ++inconsistent;
  }
  writer.join();
  EXPECT_EQ(inconsistent, 0);
}

struct LookupCase {
  const char* name;
  DataID id;
  int32_t expected;
};

// Lookup must match the record's number, not its position. After the removal the block holds 0, 2,
// 4 and 5, so record 5 sits in the fourth place and an index computed from its number would miss
// it.
TEST(SystemBlocks, LookupGoesThroughTheBlockMap) {
  Blocks t;
  SystemBlockRef block = t.Take(system_kind::kFiles, 348);
  for (int i = 0; i < 6; ++i) AddRecord(t.file.image(), block.data, RecordBytes(system_kind::kFiles, 1));
  // Records 1 and 3 go; compaction is not done for files, so drop them by
  // hand the way a compaction would: move the later records down.
  auto numbers_before = RecordNumbers(block.data);
  ASSERT_EQ(numbers_before, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  const int32_t size = BLOCK_FIELD(block.data, record_size);
  uint8_t* records = block.data + kBlockRecordsOffset;
  // The records are gathered in a separate buffer first because the old and new places overlap.
  std::vector<uint8_t> kept;
  for (int32_t i : {0, 2, 4, 5}) kept.insert(kept.end(), records + i * size, records + (i + 1) * size);
  std::copy(kept.begin(), kept.end(), records);
  // The count and fixed_end must shrink together with the move, so that the block head describes
  // four records and not six.
  LAYOUT_STORE(block.data, SystemBlockHead, record_count, 4);
  LAYOUT_STORE(block.data, SystemBlockHead, fixed_end, kBlockRecordsOffset + 4 * size);

  const LookupCase cases[] = {
      {"first", MakeDataID(block.number, 0), kOk},
      {"after a gap", MakeDataID(block.number, 2), kOk},
      {"last of its block", MakeDataID(block.number, 5), kOk},
      {"removed", MakeDataID(block.number, 3), kDataIdRecordNotFound},
      {"never written", MakeDataID(block.number, 6), kDataIdRecordNotFound},
      {"file byte 2", MakeDataID(block.number, 0, 2), kDataIdWrongFile},
      {"block not in the map", MakeDataID(block.number + 50, 0), kDataIdBlockNotFound},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs start with values no lookup should leave behind, which proves that they are
    // written on failure too.
    int32_t offset = -1;
    uint8_t* found = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(t.blocks.ConvertDataID2Offset(c.id, &offset, &found), c.expected);
    if (c.expected == kOk) {
      ASSERT_EQ(found, block.data);
      // The offset counts from the start of the block. SystemMapEntry serves here only as a layout
      // to read the record's own number, which must equal the one in the id.
      EXPECT_EQ(LAYOUT_LOAD(found + offset, SystemMapEntry, block_number), static_cast<int32_t>(DataIDRecord(c.id)));
    } else {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(offset, 0);
    }
  }
}

// A block the file holds but the map does not (not loaded yet) is not found:
// the map is the manager's one view of its blocks.
TEST(SystemBlocks, ABlockOutsideTheMapIsNotFound) {
  Blocks t;
  // The block is added after Reset and without the manager, so the manager's map has no entry for
  // it although the image holds it.
  uint8_t* block = NewBlock(t.file.image(), system_kind::kFiles);
  AddRecord(t.file.image(), block, RecordBytes(system_kind::kFiles));
  int32_t offset = 0;
  uint8_t* found = nullptr;
  EXPECT_EQ(t.blocks.ConvertDataID2Offset(MakeDataID(BLOCK_FIELD(block, block_number), 0), &offset, &found),
            kDataIdBlockNotFound);
}

}  // namespace
}  // namespace trelun::testing
