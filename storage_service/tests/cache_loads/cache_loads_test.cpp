/*
 * Checks how blocks are loaded from data files into the shared cache when the request comes from
 * another process. The fixture starts the cache with file 21 on disk and file 12 without a storage
 * object, then runs a peer program that posts load requests and prints one result line for each.
 * The tests compare that text with the expected results. They then look into this process's own
 * mapping of the cache to see whether the block arrived or the target stayed untouched. Free
 * blocks must therefore be taken before the peer runs, since their offsets go onto its command
 * line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/load_event_names.h"
#include "formats/tests/support/test_objects.h"
#include "platform/named_event.h"
#include "storage_service/tests/support/cache_threads_fixture.h"

namespace trelun::storage_service {
namespace {

using formats::DataFileType;
using testing::BuildCachedFileImage;
constexpr int64_t kUnit = 16384;
constexpr int64_t kFileSize = 160 * 1048576;
const std::string kPeer = TRELUN_TEST_PROGRAM_DIR "/cache_server_peer";

class LoadThreads : public testing::CacheThreadsFixture {
 protected:
  void SetUp() override { StartCache(32, 80, false); }
};

// The suffix is the file number as two upper-case hex digits: 10 gives 0A and 255 gives FF. A
// second call for the same number answers 1 instead of 0, which tells "already there" from
// "created".
TEST_F(LoadThreads, EachFileNumberGetsItsTwoEventsOnce) {
  for (const auto& [number, suffix] : {std::pair<uint8_t, const char*>{10, "0A"}, {255, "FF"}}) {
    SCOPED_TRACE(suffix);
    ASSERT_EQ(threads->CreateFileLoadThread(number), 0);
    for (const char* base : {"Global\\CacheLoadEvent", "Global\\StorageLoadEvent"}) {
      platform::NamedEvent event;
      EXPECT_EQ(event.Open(std::string(base) + suffix), 0) << base;
    }
    EXPECT_EQ(threads->CreateFileLoadThread(number), 1);
  }
}

// A running cache with table file 21 (blocks 1-3) and an entry of file 12
// that has no storage object; the server is another process.
class CrossProcessLoads : public LoadThreads {
 protected:
  void SetUp() override {
    LoadThreads::SetUp();
    image = BuildCachedFileImage(formats::kCachedDataFileKind, 21, kFileSize, {{1}, {2}, {3}});
    ImageFile(21, DataFileType::kCachedTableDataFile, image, "table.dbf");
    memory_entry.file_number = 12;
    memory_entry.file_type = DataFileType::kMemoryDataFile;
    SetFile(12, &memory_entry);
    ASSERT_EQ(StartThreadsAndHead(), 0);
  }
  // The threads stop before the entry of file 12 is taken out, so none of them can still be using
  // it. The entry is a member of this class and is destroyed before the base fixture, which must
  // not keep a pointer to it.
  void TearDown() override {
    StopAll();
    SetFile(12, nullptr);
  }
  // Takes a block off the free chain and returns its byte offset in the region, so block 5 gives 5
  // * 16384 = 81920. The block is cleared so that a test can later tell from its bytes whether
  // anything was loaded into it.
  int64_t FreeBlock() {
    uint32_t block = 0;
    EXPECT_EQ(cache.region().TakeFreeBlock(&block), 0);
    std::memset(cache.region().base() + block * kUnit, 0, kUnit);
    return static_cast<int64_t>(block) * kUnit;
  }
  // One slot's arguments: file, block, cache offset, position, size, check.
  static std::vector<std::string> Slot(int file, uint32_t block, int64_t offset, int64_t position, int64_t size,
                                       std::string check = "-") {
    return {std::to_string(file),     std::to_string(block), std::to_string(offset),
            std::to_string(position), std::to_string(size),  check};
  }
  // The peer must exit with 0 even when its loads are refused: a refusal shows only in the printed
  // result lines.
  std::string RunPeer(std::vector<std::string> arguments) {
    std::string output;
    EXPECT_EQ(formats::testing::RunProgramForOutput(kPeer, arguments, &output), 0);
    return output;
  }

  testing::CachedFileImage image;
  StorageFileEntry memory_entry;
};

TEST_F(CrossProcessLoads, BlocksArriveAsTheFileHoldsThemAndFailuresAreAnswered) {
  // The two good slots get a target each, because both are compared afterwards. The failing slots
  // can share the spare one, as no block is expected to arrive there.
  const int64_t first = FreeBlock();
  const int64_t second = FreeBlock();
  const int64_t spare = FreeBlock();
  struct Case {
    const char* name;
    std::vector<std::string> slot;
    int result;
  } cases[] = {
      {"block 1", Slot(21, 1, first, image.positions[0], kUnit), 0},
      {"block 3", Slot(21, 3, second, image.positions[2], kUnit), 0},
      {"no file entry", Slot(77, 1, spare, image.positions[0], kUnit), 255},
      {"no storage object", Slot(12, 1, spare, image.positions[0], kUnit), 254},
      {"another block's position", Slot(21, 3, spare, image.positions[1], kUnit), 252},
  };
  // All slots go into one run of the peer under file 21, even those that name file 77 or 12. The
  // output must hold one line for each slot in the same order, here 0, 0, 255, 254, 252.
  std::vector<std::string> arguments = {"load", "21"};
  std::string expected;
  for (const Case& c : cases) {
    arguments.insert(arguments.end(), c.slot.begin(), c.slot.end());
    expected += "result " + std::to_string(c.result) + "\n";
  }
  EXPECT_EQ(RunPeer(arguments), expected);
  // positions[i] belongs to block i + 1, so block 3 is compared with the bytes at positions[2].
  EXPECT_EQ(std::memcmp(cache.region().base() + first, image.bytes.data() + image.positions[0], kUnit), 0);
  EXPECT_EQ(std::memcmp(cache.region().base() + second, image.bytes.data() + image.positions[2], kUnit), 0);
}

TEST_F(CrossProcessLoads, ATargetOutsideTheBlockAreasIsRefusedUntouched) {
  const auto& head = cache.region();
  const int64_t beyond = static_cast<int64_t>(head.size());
  struct Case {
    const char* name;
    int64_t offset;
    int64_t size;
  } cases[] = {
      {"in the header blocks", kUnit, kUnit},
      {"past the mapping", beyond, kUnit},
      {"in the copy area", cache.header()->FifoEnd, kUnit},
      {"not a block size", 0, 1000},
      {"above 8 MiB", 0, 16777216 + kUnit},
  };
  // The index ring's last entries lie in header block 1: nothing in this
  // test uses them, so they must stay as they are.
  const std::vector<std::byte> header_before(head.base() + kUnit, head.base() + formats::kStampStagingOffset);
  const int64_t target = FreeBlock();
  std::vector<std::string> arguments = {"load", "21"};
  std::string expected;
  for (const Case& c : cases) {
    // Offset 0 stands for the free block. The last two cases thus have a good target, and only
    // their size can be the reason for the refusal.
    const auto slot = Slot(21, 1, c.offset == 0 ? target : c.offset, image.positions[0], c.size);
    arguments.insert(arguments.end(), slot.begin(), slot.end());
    expected += "result 252\n";
  }
  EXPECT_EQ(RunPeer(arguments), expected);
  // The first case aims at offset kUnit, the start of header block 1, so a load let through would
  // show up here.
  EXPECT_EQ(std::memcmp(head.base() + kUnit, header_before.data(), header_before.size()), 0);
  // Relies on FreeBlock having cleared the target: any byte loaded by the two wrong-size cases
  // would break the run of zeros.
  EXPECT_TRUE(
      std::all_of(head.base() + target, head.base() + target + kUnit, [](std::byte b) { return b == std::byte{0}; }));
}

TEST_F(CrossProcessLoads, ASlotWhoseCheckByteNeverMatchesIsServedCheckedAllTheSame) {
  const int64_t target = FreeBlock();
  // The cast wraps 256 to 0, so the byte differs from the right one even when that is 255.
  const uint8_t wrong = static_cast<uint8_t>(formats::LoadSlotCheckByte(target) + 1);
  std::vector<std::string> arguments = {"load", "21"};
  for (const auto& slot : {Slot(21, 2, target, image.positions[1], kUnit, std::to_string(wrong)),
                           Slot(21, 2, kUnit, image.positions[1], kUnit, "9")}) {
    arguments.insert(arguments.end(), slot.begin(), slot.end());
  }
  // The first slot is loaded in spite of its check byte. The second aims at header block 1 and
  // gets 252, so a mismatch does not get a slot past the range check.
  EXPECT_EQ(RunPeer(arguments), "result 0\nresult 252\n");
  EXPECT_EQ(std::memcmp(cache.region().base() + target, image.bytes.data() + image.positions[1], kUnit), 0);
}

TEST_F(CrossProcessLoads, TheRingWrapsAroundItsSlots) {
  const int64_t target = FreeBlock();
  // 150 requests go round the file's 64 slots more than twice.
  const std::string output = RunPeer({"repeat", "21", "150", "21", "1", std::to_string(target),
                                      std::to_string(image.positions[0]), std::to_string(kUnit)});
  // rfind with position 0 tests only the start of the output, so the peer may print more after its
  // first line.
  EXPECT_EQ(output.rfind("results OK\n", 0), 0u) << output;
}

}  // namespace
}  // namespace trelun::storage_service
