/*
 * Drives the flush queue drains: threads that take entries from a ring, write cache blocks and
 * header snapshots to their files, and record stamps. A test puts bytes into the cache, posts an
 * entry that points at them, waits for its result and compares the file on disk. A ring is served
 * in order, and a stamp is held back while a failure before it stands, so many tests watch which
 * stamp is on disk. A replacement fdatasync makes one file's syncs fail, and the last tests watch
 * a file grow while its drain runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "formats/byte_layout_field.h"
#include "formats/cached_file.h"
#include "formats/row_block.h"
#include "storage_service/cache/cache_entry_checks.h"
#include "storage_service/cache_stamps.h"
#include "storage_service/tests/support/cache_threads_fixture.h"
#include "storage_service/tests/support/log_capture.h"
#include "storage_service/tests/support/system_file_on_disk.h"

namespace trelun::storage_service {
namespace {

// The file whose syncs fail (by inode; 0: none) and the syncs failed so far,
// for the fdatasync below.
std::atomic<ino_t> g_failing_inode{0};
std::atomic<int> g_failed_syncs{0};

}  // namespace
}  // namespace trelun::storage_service

// This program's fdatasync: the calls of the code under test come here, so a
// test can make the syncs of one file fail as a failing disk does.
extern "C" int fdatasync(int fd) {
  const ino_t failing = trelun::storage_service::g_failing_inode.load();
  struct stat info {};
  if (failing != 0 && fstat(fd, &info) == 0 && info.st_ino == failing) {
    trelun::storage_service::g_failed_syncs.fetch_add(1);
    errno = EIO;
    return -1;
  }
  // Goes to the kernel directly, since a call by name would come back to this function.
  return static_cast<int>(syscall(SYS_fdatasync, fd));
}

namespace trelun::storage_service {
namespace {

using formats::DataFileType;
using formats::FlushKind;
using formats::FlushQueueEntry;
using testing::BuildCachedFileImage;
using testing::ImageBlock;
constexpr DataFileType kTable = DataFileType::kCachedTableDataFile;
constexpr int32_t kUnit = 16384;
constexpr int64_t kFileSize = 160 * 1048576;

// Two table files of four blocks (file 21 also has a 2 MB block 5), the
// drains running without write-back buffers, and cache blocks the test
// fills as the server does before it posts.
class Drains : public testing::CacheThreadsFixture {
 protected:
  // Starts no threads, so a test can still set a ring's position before it calls Start(). The
  // first image is kept because PositionOf looks up block positions in it.
  void SetUp() override {
    StartCache(32, 80, false);
    first =
        BuildCachedFileImage(formats::kCachedDataFileKind, 21, kFileSize, {{1}, {2}, {3}, {4}, {5, 0, true, 2097152}});
    ImageFile(21, kTable, first, "first.dbf");
    ImageFile(22, kTable, BuildCachedFileImage(formats::kCachedDataFileKind, 22, kFileSize, {{1}, {2}}), "second.dbf");
  }
  void Start() { ASSERT_EQ(StartThreadsAndHead(), 0); }

  // A cache block (or FIFO bytes) holding a changed block, queued as the
  // server queues it.
  int64_t PlaceBlock(uint8_t file, uint32_t number, int32_t size = kUnit, int64_t offset = 0) {
    if (offset == 0) {
      uint32_t block = 0;
      EXPECT_EQ(cache.region().TakeFreeBlock(&block), 0);
      offset = static_cast<int64_t>(block) * kUnit;
    }
    std::byte* at = cache.region().base() + offset;
    testing::FillBlock(at, file, number, size, 0, 77);
    BYTE_LAYOUT_STORE(at, BlockHeader, FlushQueued, uint8_t{1});
    return offset;
  }
  // The bytes a written block has on disk: no flags.
  std::vector<std::byte> Written(int64_t offset, int32_t size) {
    // Clears the flags in a copy, so the result is the same whether or not the drain has already
    // changed them in the cache.
    std::vector<std::byte> bytes(cache.region().base() + offset, cache.region().base() + offset + size);
    BYTE_LAYOUT_STORE(bytes.data(), BlockHeader, FlushQueued, uint8_t{0});
    BYTE_LAYOUT_STORE(bytes.data(), BlockHeader, Dirty, uint8_t{0});
    return bytes;
  }
  std::vector<std::byte> OnDisk(uint8_t file, int64_t position, int32_t size) {
    return testing::ReadFileBytes(files[file]->path, position, size);
  }
  int64_t PositionOf(uint32_t number) const { return first.positions[number - 1]; }
  uint8_t Flag(int64_t offset, size_t field) {
    return std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(cache.region().base() + offset + field))
        .load(std::memory_order_acquire);
  }

  testing::CachedFileImage first;
};

// The position wraps from 127 to 0. A service killed between marking an
// entry done and moving its position on leaves the position at a free
// entry; the server goes on filling the entries behind it, which the next
// run writes.
TEST_F(Drains, TheConsumerPositionWrapsAndPassesAnEntryAKilledRunDid) {
  struct Case {
    const char* what;
    uint8_t start;
    uint8_t first;  // where the two entries go
    uint8_t second;
    uint8_t after;
    uint32_t blocks[2];
  } const cases[] = {
      {"from 127 to 0", 127, 127, 0, 1, {1, 2}},
      {"past an entry a killed run did", 40, 41, 42, 43, {3, 4}},
  };
  ConsumerPosition(kTable) = cases[0].start;
  Start();
  // Stamps must not be 0: such a block entry would be marked done without a write.
  int64_t stamp = 1078;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the second case the position is 40 and the entries go to 41 and 42. The drain must step
    // over the free entry 40 to reach them and ends at 43.
    ConsumerPosition(kTable) = c.start;
    const int64_t a = PlaceBlock(21, c.blocks[0]);
    const int64_t b = PlaceBlock(21, c.blocks[1]);
    Post(kTable, c.first, BlockEntry(21, c.blocks[0], kUnit, stamp++, a, PositionOf(c.blocks[0])));
    Post(kTable, c.second, BlockEntry(21, c.blocks[1], kUnit, stamp++, b, PositionOf(c.blocks[1])));
    EXPECT_EQ(WaitDone(kTable, c.first), 0);
    EXPECT_EQ(WaitDone(kTable, c.second), 0);
    EXPECT_EQ(ConsumerPosition(kTable), c.after);
    EXPECT_EQ(OnDisk(21, PositionOf(c.blocks[0]), kUnit), Written(a, kUnit));
    EXPECT_EQ(OnDisk(21, PositionOf(c.blocks[1]), kUnit), Written(b, kUnit));
    EXPECT_EQ(Flag(a, offsetof(BlockHeader, FlushQueued)), 0);
  }
}

TEST_F(Drains, AnEntryOfTheMovingFileWaitsAndNothingBehindItGoesFirst) {
  Start();
  const int64_t a = PlaceBlock(21, 1);
  const int64_t b = PlaceBlock(22, 1);
  // Set before posting, or the drain could serve entry 0 at once. Entry 1 belongs to another file
  // and could be written, but entries are served in order.
  cache.set_moving_file(21);
  Post(kTable, 0, BlockEntry(21, 1, kUnit, 1078, a, PositionOf(1)));
  Post(kTable, 1, BlockEntry(22, 1, kUnit, 1078, b, 32768));
  platform::SleepMs(100);
  EXPECT_TRUE(IsReady(kTable, 0));
  EXPECT_TRUE(IsReady(kTable, 1));
  cache.set_moving_file(0);
  EXPECT_EQ(WaitDone(kTable, 0), 0);
  EXPECT_EQ(WaitDone(kTable, 1), 0);
}

TEST_F(Drains, ABlockEntryWithStampZeroWritesNothing) {
  Start();
  const std::vector<std::byte> before = OnDisk(21, PositionOf(3), kUnit);
  const int64_t a = PlaceBlock(21, 3);
  Post(kTable, 0, BlockEntry(21, 3, kUnit, 0, a, PositionOf(3)));
  EXPECT_EQ(WaitDone(kTable, 0), 0);
  EXPECT_EQ(OnDisk(21, PositionOf(3), kUnit), before);
}

TEST_F(Drains, ATwoMegabyteTableBlockGoesThroughABufferOfItsOwnSize) {
  Start();
  const int32_t size = 2097152;
  // 2097152 bytes are 128 cache blocks, so the block goes into the FIFO area instead.
  const int64_t fifo = PlaceBlock(21, 5, size, cache.header()->FifoStart);
  Post(kTable, 0, BlockEntry(21, 5, size, 1082, fifo, PositionOf(5)));
  EXPECT_EQ(WaitDone(kTable, 0), 0);
  EXPECT_EQ(OnDisk(21, PositionOf(5), size), Written(fifo, size));
}

TEST_F(Drains, EntriesOutsideTheirAreasAreRefused) {
  Start();
  const CacheAreas areas = AreasOfRegion(cache.region());
  const int64_t block = PlaceBlock(21, 1);
  auto snapshot = [](FlushKind kind, uint32_t number, int32_t size, int64_t cache_offset, int64_t position) {
    FlushQueueEntry entry{};
    entry.Kind = static_cast<uint8_t>(kind);
    entry.StagingOrResult = 3;
    entry.FileNumber = 21;
    entry.BlockNumber = number;
    entry.Size = size;
    entry.Stamp = 1;
    entry.CacheOffset = cache_offset;
    entry.FilePosition = position;
    return entry;
  };
  struct Case {
    const char* name;
    FlushQueueEntry entry;
    // True where the drain is expected to hand the block back: Dirty set again and FlushQueued
    // cleared. False checks neither flag, only the result.
    bool block_stays_dirty;
  } cases[] = {
      {"size 0", BlockEntry(21, 1, 0, 1078, block, PositionOf(1)), false},
      {"size not a block size", BlockEntry(21, 1, 10000, 1078, block, PositionOf(1)), true},
      {"a block of 16 MiB in the block region", BlockEntry(21, 1, 16777216, 1078, block, PositionOf(1)), false},
      {"two cache blocks in the block region", BlockEntry(21, 1, 2 * kUnit, 1078, block, PositionOf(1)), false},
      {"a block larger than the FIFO area",
       BlockEntry(21, 1, static_cast<int32_t>(areas.fifo_end - areas.fifo_start + kUnit), 1078, areas.fifo_start,
                  PositionOf(1)),
       false},
      {"in the header blocks", BlockEntry(21, 1, kUnit, 1078, kUnit, PositionOf(1)), false},
      {"across the block region's end", BlockEntry(21, 1, 2 * kUnit, 1078, areas.blocks_end - kUnit, PositionOf(1)),
       false},
      {"in the copy area", BlockEntry(21, 1, kUnit, 1078, areas.copy_slots_start, PositionOf(1)), false},
      {"not at its Map entry's position", BlockEntry(21, 1, kUnit, 1078, block, PositionOf(2)), true},
      {"a block number without Map entry", BlockEntry(21, 999, kUnit, 1078, block, PositionOf(1)), false},
      {"a header snapshot in the block region", snapshot(FlushKind::kFileHeader, 0, kUnit, block, 0), false},
      {"a Map snapshot of two blocks", snapshot(FlushKind::kMapBlock, 1, 2 * kUnit, areas.copy_slots_start, kUnit),
       false},
      {"a stamp list in the copy slots", StampEntry(5, areas.copy_slots_start, 3), false},
      {"a stamp list of 513 stamps", StampEntry(5, areas.list_slots_start, 513), false},
      {"a stamp count of 600 without a list", StampEntry(5, 0, 600), false},
  };
  // Two units, because some of the entries ask for 2 * kUnit from this position on.
  const std::vector<std::byte> disk = OnDisk(21, PositionOf(1), 2 * kUnit);
  uint8_t position = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flags go back to the queued state for each case, so a Dirty flag left by the one before
    // cannot pass for this one's.
    BYTE_LAYOUT_STORE(cache.region().base() + block, BlockHeader, FlushQueued, uint8_t{1});
    BYTE_LAYOUT_STORE(cache.region().base() + block, BlockHeader, Dirty, uint8_t{0});
    Post(kTable, position, c.entry);
    EXPECT_EQ(WaitDone(kTable, position), 250);
    if (c.block_stays_dirty) {
      EXPECT_EQ(Flag(block, offsetof(BlockHeader, Dirty)), 1);
      EXPECT_EQ(Flag(block, offsetof(BlockHeader, FlushQueued)), 0);
    }
    ++position;
  }
  EXPECT_EQ(OnDisk(21, PositionOf(1), 2 * kUnit), disk);
}

TEST_F(Drains, AFileMadeWhileTheDrainsRunIsOpenedByItsDrainAndWritten) {
  Start();
  StorageFileEntry& made = NewCachedFile(40, DataFileType::kCachedIndexFile, 4194304, "made.dbf");
  ASSERT_TRUE(made.read_write_file.is_open());
  ASSERT_TRUE(made.read_only_file.is_open());
  // Its header, posted as a snapshot from a copy slot, reaches the file.
  const CacheAreas areas = AreasOfRegion(cache.region());
  std::byte* copy = cache.region().base() + areas.copy_slots_start;
  // Only the copy gets the count 3, so finding 3 in the file shows that the snapshot was written
  // and not the live header block. The copy is complete before the entry is posted, as the drain
  // may read it right away.
  std::memcpy(copy, cache.FileHeaderBlock(40), kUnit);
  BYTE_LAYOUT_STORE(copy, formats::CachedFileHeader, ObjectCount, int32_t{3});
  Post(DataFileType::kCachedIndexFile, 0,
       formats::MakeFlushEntry(FlushKind::kFileHeader, 40, 0, kUnit, 1, areas.copy_slots_start, 0));
  EXPECT_EQ(WaitDone(DataFileType::kCachedIndexFile, 0), 0);
  const auto header = OnDisk(40, 0, kUnit);
  ASSERT_EQ(header.size(), static_cast<size_t>(kUnit));
  EXPECT_EQ(BYTE_LAYOUT_LOAD(header.data(), formats::CachedFileHeader, ObjectCount), 3);
}

// The stamp of the table ring, with the system file on disk.
class DrainStamps : public Drains {
 protected:
  // The writer is put into setup before Drains::SetUp runs StartCache. It is built from the
  // targets of system_file, which therefore comes first.
  void SetUp() override {
    system_file = std::make_unique<testing::SystemFileOnDisk>(instance.home());
    writer = std::make_unique<CacheStampWriter>(system_file->Targets());
    setup.stamps = writer.get();
    Drains::SetUp();
  }
  // Entry n sits n - 1 entries behind the block's header, which holds for numbers in the file's
  // first Map block; block 2's is one entry in.
  std::byte* MapEntryOf(uint32_t number) {
    std::byte* map = cache.region().FindMapBlock(cache.FileHeaderBlock(21), number);
    return map + sizeof(formats::FileMapBlock) + (number - 1) * sizeof(formats::MapEntry);
  }
  int64_t StoredStamp() const { return system_file->StampOnDisk(offsetof(SystemFileHeader, cache_table_timestamp)); }

  std::unique_ptr<testing::SystemFileOnDisk> system_file;
  std::unique_ptr<CacheStampWriter> writer;
};

TEST_F(DrainStamps, AStampBehindAFailedWriteIsNotRecordedUntilTheBlockIsWritten) {
  Start();
  const int64_t a = PlaceBlock(21, 1);
  Post(kTable, 0, BlockEntry(21, 1, kUnit, 1078, a, PositionOf(1)));
  Post(kTable, 1, StampEntry(2000));
  EXPECT_EQ(WaitDone(kTable, 1), 0);
  EXPECT_EQ(StoredStamp(), 2000);

  // Block 2's Map entry now places it past the file's end: its write fails.
  BYTE_LAYOUT_STORE(MapEntryOf(2), formats::MapEntry, FilePosition, kFileSize);
  const int64_t b = PlaceBlock(21, 2);
  // The entry's position agrees with the changed Map entry. If the two differed, the entry would
  // be refused with 250; here the write itself is tried and fails with 252.
  Post(kTable, 2, BlockEntry(21, 2, kUnit, 1079, b, kFileSize));
  Post(kTable, 3, StampEntry(3000));
  EXPECT_EQ(WaitDone(kTable, 2), 252);
  EXPECT_EQ(Flag(b, offsetof(BlockHeader, Dirty)), 1);
  EXPECT_EQ(WaitDone(kTable, 3), 252);
  EXPECT_EQ(StoredStamp(), 2000);
  EXPECT_EQ(system_file->InMemory<int64_t>(offsetof(SystemFileHeader, cache_table_timestamp)), 2000);

  // A later stamp with nothing written since still waits for block 2.
  Post(kTable, 4, StampEntry(3500));
  EXPECT_EQ(WaitDone(kTable, 4), 252);

  // Queued again and written: the next stamp is recorded.
  BYTE_LAYOUT_STORE(MapEntryOf(2), formats::MapEntry, FilePosition, PositionOf(2));
  BYTE_LAYOUT_STORE(cache.region().base() + b, BlockHeader, FlushQueued, uint8_t{1});
  // Same block, but with the Map entry and the position both back at the real place, so this write
  // succeeds and clears what held the stamps back.
  Post(kTable, 5, BlockEntry(21, 2, kUnit, 1079, b, PositionOf(2)));
  Post(kTable, 6, StampEntry(4000));
  EXPECT_EQ(WaitDone(kTable, 5), 0);
  EXPECT_EQ(WaitDone(kTable, 6), 0);
  EXPECT_EQ(StoredStamp(), 4000);
}

TEST_F(DrainStamps, AnEntryOfADroppedFileNoLongerHoldsTheStampBack) {
  Start();
  const int64_t a = PlaceBlock(22, 1);
  Post(kTable, 0, BlockEntry(22, 1, 0, 1078, a, 32768));  // refused: size 0
  Post(kTable, 1, StampEntry(2000));
  EXPECT_EQ(WaitDone(kTable, 0), 250);
  // A refused entry holds stamps back just as a failed write does: its block is not on disk.
  EXPECT_EQ(WaitDone(kTable, 1), 252);
  SetFile(22, nullptr);  // the file is dropped
  Post(kTable, 2, StampEntry(2100));
  EXPECT_EQ(WaitDone(kTable, 2), 0);
  EXPECT_EQ(StoredStamp(), 2100);
}

TEST_F(DrainStamps, AFailedSyncHoldsEveryLaterStampBackUntilTheFileIsDropped) {
  Start();
  const int64_t stored = StoredStamp();
  struct stat info {};
  ASSERT_EQ(stat(files[21]->path.c_str(), &info), 0);
  testing::LogCapture log;
  g_failed_syncs.store(0);
  // Set before posting, because the drain syncs on its own soon after the write. The counter is
  // reset first so that it counts this test's failures only.
  g_failing_inode.store(info.st_ino);
  const int64_t a = PlaceBlock(21, 1);
  Post(kTable, 0, BlockEntry(21, 1, kUnit, 1078, a, PositionOf(1)));
  // The result is 0 because the write succeeded; the sync comes later, and its failure shows in
  // the results of the stamps that follow.
  EXPECT_EQ(WaitDone(kTable, 0), 0);
  // The drain syncs the file once the entries in hand are served.
  for (int waited = 0; g_failed_syncs.load() == 0 && waited < 10000; ++waited) platform::SleepMs(1);
  g_failing_inode.store(0);
  ASSERT_EQ(g_failed_syncs.load(), 1);

  // Every sync from here on succeeds, yet the block may not be on disk.
  Post(kTable, 1, StampEntry(2000));
  EXPECT_EQ(WaitDone(kTable, 1), 252);
  EXPECT_EQ(StoredStamp(), stored);
  EXPECT_EQ(log.Count(60006022), 1);
  BYTE_LAYOUT_STORE(cache.region().base() + a, BlockHeader, FlushQueued, uint8_t{1});
  Post(kTable, 2, BlockEntry(21, 1, kUnit, 1079, a, PositionOf(1)));
  Post(kTable, 3, StampEntry(2100));
  EXPECT_EQ(WaitDone(kTable, 2), 0);
  // Writing block 1 again is not enough, unlike after a failed write: a failed fdatasync does not
  // tell which written pages were lost, and a later one can succeed without them. Dropping the
  // file is what lifts the hold.
  EXPECT_EQ(WaitDone(kTable, 3), 252);
  EXPECT_EQ(StoredStamp(), stored);

  SetFile(21, nullptr);  // the file is dropped
  Post(kTable, 4, StampEntry(2200));
  EXPECT_EQ(WaitDone(kTable, 4), 0);
  EXPECT_EQ(StoredStamp(), 2200);
}

TEST_F(DrainStamps, AStampWithAListRecordsItAndFreesItsListSlot) {
  Start();
  const CacheAreas areas = AreasOfRegion(cache.region());
  // Slot 2 is used throughout: the list's offset, the Busy flag and StagingOrResult must name the
  // same slot, or the check that the slot was freed would look at the wrong one.
  const int64_t list = areas.list_slots_start + 2 * kListSlotBytes;
  const int64_t stamps[3] = {11, 12, 13};
  std::memcpy(cache.region().base() + list, stamps, sizeof stamps);
  auto* staging = reinterpret_cast<formats::StagingRecord*>(cache.region().base() + formats::kStampStagingOffset);
  staging[2].Busy = 1;
  FlushQueueEntry entry = StampEntry(5000, list, 3);
  entry.StagingOrResult = 2;
  Post(kTable, 0, entry);
  EXPECT_EQ(WaitDone(kTable, 0), 0);
  EXPECT_EQ(StoredStamp(), 5000);
  EXPECT_EQ(system_file->CountOnDisk(6822), 3);
  // The third stamp lies 2 * 8 = 16 bytes into the list.
  EXPECT_EQ(system_file->StampOnDisk(6826 + 16), 13);
  EXPECT_EQ(std::atomic_ref<uint8_t>(staging[2].Busy).load(), 0);
}

TEST_F(Drains, WithoutAStampWriterNoStampIsConfirmed) {
  Start();
  Post(kTable, 0, StampEntry(6000));
  // 252 is also the result of a stamp held back, so a poster cannot take it as recorded.
  EXPECT_EQ(WaitDone(kTable, 0), 252);
}

// Growth of a file with 128 MB or less free: a new 4 MB file.
class Growth : public testing::CacheThreadsFixture {
 protected:
  void SetUp() override {
    StartCache(32, 80, false);
    file = &NewCachedFile(30, kTable, 4194304, "grow.dbf");
  }
  int64_t HeaderFileSize() { return BYTE_LAYOUT_LOAD(cache.FileHeaderBlock(30), formats::CachedFileHeader, FileSize); }
  // Points to an entry the fixture owns, so it has to be set anew after owned.clear().
  StorageFileEntry* file = nullptr;
};

TEST_F(Growth, AnIdleTurnGrowsByExactly64Megabytes) {
  ASSERT_EQ(threads->CreateFlushEventsAndThreads(), 0);
  const uint64_t deadline = platform::MonotonicMs() + 20000;
  while (HeaderFileSize() == 4194304 && platform::MonotonicMs() < deadline) platform::SleepMs(1);
  // The loop ends at the first change or after 20 seconds; the size must then be 4194304 +
  // 67108864 = 71303168, one step and no more.
  EXPECT_EQ(HeaderFileSize(), 4194304 + 67108864);
}

TEST_F(Growth, TheThirtyThirdEntryGrowsTheFilesFirst) {
  // Entries posted before the drain starts are served in one burst, with
  // no idle turn; an entry of a file being moved then holds the drain.
  for (int entries : {32, 33}) {
    SCOPED_TRACE(entries);
    // A stopped cache is not started again: a new one, as after a reload.
    StopAll();
    // The threads are stopped before the entries they use are destroyed, and files is emptied so
    // that it keeps no pointers to them.
    owned.clear();
    files = {};
    StartCache(32, 80, false);
    file = &NewCachedFile(30, kTable, 4194304, entries == 32 ? "grow32.dbf" : "grow33.dbf");
    // File 77 is marked as moving and its entry comes last in the ring. The drain stops there and
    // gets no idle turn, in which it would grow the file for either count.
    cache.set_moving_file(77);
    for (int i = 0; i < entries; ++i) Post(kTable, static_cast<uint8_t>(i), StampEntry(100 + i));
    Post(kTable, static_cast<uint8_t>(entries), BlockEntry(77, 1, kUnit, 1, 0, 0));
    const int64_t before = HeaderFileSize();
    ASSERT_EQ(threads->CreateFlushEventsAndThreads(), 0);
    // No stamp writer is set, so the stamps are not recorded; it matters only that the entry was
    // finished.
    EXPECT_NE(WaitDone(kTable, static_cast<uint8_t>(entries - 1)), -1);
    // Leaves the drain time for a growth that must not happen with 32 entries.
    platform::SleepMs(20);
    EXPECT_TRUE(IsReady(kTable, static_cast<uint8_t>(entries)));
    EXPECT_EQ(HeaderFileSize(), entries == 33 ? before + 67108864 : before);
    cache.set_moving_file(0);
    EXPECT_NE(WaitDone(kTable, static_cast<uint8_t>(entries)), -1);
  }
}

}  // namespace
}  // namespace trelun::storage_service
