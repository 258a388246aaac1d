#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/common/result_codes.h"
#include "core/tests/support/test_files.h"
#include "formats/block_change_guard.h"
#include "formats/byte_layout_field.h"
#include "formats/flush_queue_entry.h"
#include "formats/row_block.h"
#include "formats/row_block_access.h"
#include "formats/status_block.h"
#include "formats/status_block_view.h"
#include "platform/named_event.h"
#include "platform/tests/support/wait_until.h"
#include "storage_service/redo/redo_save_gate.h"
#include "storage_service/tests/redo_files/redo_ring_fixture.h"
#include "storage_service/tests/support/cache_fixture.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service {
namespace {

using formats::DataFileType;
using formats::FlushKind;
using formats::FlushQueueEntry;
constexpr int32_t kUnit = 16384;

// A cached file whose buffers are on or off, and a scratch cache block.
class LoadAndFlush : public testing::CacheFixture {
 protected:
  void Start(bool buffers, DataFileType type = DataFileType::kCachedTableDataFile) {
    ASSERT_EQ(cache.Initialize(Settings(32, buffers)), kOk);
    entry = MakeEntry(90, type, 4194304, 10, "blocks.dbf");
    ASSERT_EQ(CreateFile(*entry), kOk);
    int64_t offset = 0;
    ASSERT_EQ(cache.AllocFileHeaderBlock(&owner, 200, &offset), kOk);
    block_offset = offset;
    block = cache.region().base() + offset;
  }
  // A row block as the server keeps it: tag, number, file, size, flags.
  void MakeBlock(uint32_t number, int64_t change_stamp) {
    std::memset(block, 0x11, kUnit);
    std::memcpy(block, "QKDB", 4);
    BYTE_LAYOUT_STORE(block, BlockHeader, BlockNumber, number);
    BYTE_LAYOUT_STORE(block, BlockHeader, ChangeStamp, change_stamp);
    BYTE_LAYOUT_STORE(block, BlockHeader, BlockLockOwner, int64_t{55});
    BYTE_LAYOUT_STORE(block, BlockHeader, BlockSize, kUnit);
    BYTE_LAYOUT_STORE(block, BlockHeader, BlockLockMode, uint8_t{2});
    BYTE_LAYOUT_STORE(block, BlockHeader, FileNumber, uint8_t{90});
    BYTE_LAYOUT_STORE(block, BlockHeader, Dirty, uint8_t{0});
    BYTE_LAYOUT_STORE(block, BlockHeader, ShareLockCount, uint8_t{3});
    BYTE_LAYOUT_STORE(block, BlockHeader, FlushCounter, uint8_t{6});
    BYTE_LAYOUT_STORE(block, BlockHeader, FlushQueued, uint8_t{1});
    BYTE_LAYOUT_STORE(block, BlockHeader, HeaderSize, kRowBlockHeaderSize);
    BYTE_LAYOUT_STORE(block, BlockHeader, ChangeGuard, uint32_t{0});  // no row change inside
  }
  // Block `number` of `size` bytes at `position`, as the file's Map says.
  void Describe(uint32_t number, int64_t position, int32_t size = kUnit, uint32_t owner_table = 0) {
    std::byte* header = cache.FileHeaderBlock(90);
    ASSERT_NE(header, nullptr);
    std::byte* described = cache.region().FindMapEntry(header, number);
    ASSERT_NE(described, nullptr);
    BYTE_LAYOUT_STORE(described, formats::MapEntry, BlockNumber, number);
    BYTE_LAYOUT_STORE(described, formats::MapEntry, Size, size);
    BYTE_LAYOUT_STORE(described, formats::MapEntry, FilePosition, position);
    BYTE_LAYOUT_STORE(described, formats::MapEntry, OwnerTableId, owner_table);
  }
  // Writes the file's cached Map block where its header says it lies.
  void FlushMap() {
    std::byte* header = cache.FileHeaderBlock(90);
    ASSERT_NE(header, nullptr);
    FlushQueueEntry map_entry = Entry(FlushKind::kMapBlock, 1, kUnit, 0);
    map_entry.CacheOffset = BYTE_LAYOUT_LOAD(header, formats::CachedFileHeader, NextHeaderCacheOffset);
    ASSERT_EQ(Flush(map_entry), kOk);
  }
  FlushQueueEntry Entry(FlushKind kind, uint32_t number, int64_t position, int64_t stamp) const {
    FlushQueueEntry queued{};
    queued.Ready = 1;
    queued.Kind = static_cast<uint8_t>(kind);
    queued.FileNumber = 90;
    queued.FlushCounter = 6;
    queued.BlockNumber = number;
    queued.Size = kUnit;
    queued.Stamp = stamp;
    queued.SecondStamp = stamp;
    queued.CacheOffset = block_offset;
    queued.FilePosition = position;
    return queued;
  }
  int32_t Flush(FlushQueueEntry queued) {
    return entry->storage->FlushBlock(&owner, &queued, work);
  }
  uint8_t BlockByte(size_t offset) const { return static_cast<uint8_t>(block[offset]); }
  std::string OnDisk() {
    EXPECT_EQ(StorageOf(*entry).WriteBackAndSync(&owner), kOk);
    return trelun::testing::ReadBytes(entry->path);
  }

  HeldLockTable owner;
  std::unique_ptr<StorageFileEntry> entry;
  std::byte* block = nullptr;
  int64_t block_offset = 0;
  std::vector<std::byte> work = std::vector<std::byte>(kUnit);
};

TEST_F(LoadAndFlush, AFlushedBlockIsStoredCleanAndItsQueuedFlagCleared) {
  Start(true);
  MakeBlock(4, 100);
  ASSERT_EQ(Flush(Entry(FlushKind::kBlock, 4, 5 * kUnit, 100)), kOk);
  const std::string after = OnDisk();
  EXPECT_EQ(after.substr(5 * kUnit, 4), "QKDB");
  EXPECT_EQ(static_cast<uint8_t>(after[5 * kUnit + offsetof(BlockHeader, FlushQueued)]), 0);
  EXPECT_EQ(static_cast<uint8_t>(after[5 * kUnit + offsetof(BlockHeader, ShareLockCount)]), 0);
  EXPECT_EQ(static_cast<uint8_t>(after[5 * kUnit + offsetof(BlockHeader, BlockLockMode)]), 0);
  EXPECT_EQ(after.substr(5 * kUnit + 100, 100), std::string(100, '\x11'));
  EXPECT_EQ(BlockByte(offsetof(BlockHeader, FlushQueued)), 0);  // stamp and counter matched

  // Back into the cache with LoadBlock: the share count is cleared there.
  Describe(4, 5 * kUnit);
  std::memset(block, 0, kUnit);
  int64_t position = 5 * kUnit;
  ASSERT_EQ(entry->storage->LoadBlock(&owner, 90, 4, &position, kUnit, block), kOk);
  EXPECT_EQ(std::memcmp(block, after.data() + 5 * kUnit, 40), 0);
}

TEST_F(LoadAndFlush, EntriesThatMustNotWriteDoNot) {
  Start(true);
  MakeBlock(4, 100);
  const std::string before = OnDisk();
  storage_service::testing::LogCapture log;
  struct Case {
    const char* what;
    FlushQueueEntry queued;
    int32_t result;
    int32_t code;  // logged, 0 = none
  };
  FlushQueueEntry other_file = Entry(FlushKind::kBlock, 4, 5 * kUnit, 100);
  other_file.FileNumber = 91;
  FlushQueueEntry outside = Entry(FlushKind::kBlock, 4, 4194304 - kUnit + 1, 100);
  FlushQueueEntry over_header = Entry(FlushKind::kBlock, 4, 0, 100);
  FlushQueueEntry wrong_map = Entry(FlushKind::kMapBlock, 1, kUnit, 0);
  FlushQueueEntry stamp_block = Entry(FlushKind::kConfirmedStamp, 0, 0, 9);
  FlushQueueEntry bad_cache = Entry(FlushKind::kBlock, 4, 5 * kUnit, 100);
  bad_cache.CacheOffset = 100;
  FlushQueueEntry too_large = Entry(FlushKind::kBlock, 4, 5 * kUnit, 100);
  too_large.Size = 2 * kUnit;
  const Case cases[] = {
      {"stamp 0", Entry(FlushKind::kBlock, 4, 5 * kUnit, 0), kOk, 0},
      {"block number 0", Entry(FlushKind::kBlock, 0, 5 * kUnit, 100), kFailed, 80005006},
      {"another block in the cache", Entry(FlushKind::kBlock, 8, 5 * kUnit, 100), kOk, 0},
      {"another file", other_file, kFailed, 80005001},
      {"past the file's end", outside, kFailed, 80005005},
      {"over the header", over_header, kFailed, 80005005},
      {"not a Map block", wrong_map, kFailed, 80005004},
      {"not a header", Entry(FlushKind::kFileHeader, 0, 0, 0), kFailed, 80005002},
      {"not an extension header", Entry(FlushKind::kExtensionHeader, 0, 2 * kUnit, 0), kFailed, 80005102},
      {"a stamp record", stamp_block, kOk, 0},
      {"an offset off the blocks", bad_cache, kFailed, 80005005},
      {"larger than a block", too_large, kFailed, 80005005},
  };
  for (const Case& c : cases) {
    const int before_count = c.code == 0 ? 0 : log.Count(c.code);
    EXPECT_EQ(Flush(c.queued), c.result) << c.what;
    if (c.code != 0) {
      EXPECT_EQ(log.Count(c.code), before_count + 1) << c.what;
    }
  }
  EXPECT_EQ(OnDisk(), before);
  BYTE_LAYOUT_STORE(block, BlockHeader, FlushQueued, uint8_t{0});  // neither dirty nor queued
  EXPECT_EQ(Flush(Entry(FlushKind::kBlock, 4, 5 * kUnit, 100)), kOk);
  EXPECT_EQ(OnDisk(), before);
}

TEST_F(LoadAndFlush, HeaderMapAndExtensionEntriesGoWhereTheySay) {
  Start(true);
  // The file's cached Map block is the header chain's last block.
  std::byte* header = cache.FileHeaderBlock(90);
  ASSERT_NE(header, nullptr);
  const int64_t map_offset = BYTE_LAYOUT_LOAD(header, formats::CachedFileHeader, NextHeaderCacheOffset);
  std::byte* map = cache.region().base() + map_offset;
  BYTE_LAYOUT_STORE(map, formats::FileMapBlock, UsedEntries, 3);
  BYTE_LAYOUT_STORE(header, formats::CachedFileHeader, NextBlockNumber, 4);
  FlushQueueEntry map_entry = Entry(FlushKind::kMapBlock, 1, kUnit, 0);
  map_entry.CacheOffset = map_offset;
  ASSERT_EQ(Flush(map_entry), kOk);
  map_entry.BlockNumber = 2;
  storage_service::testing::LogCapture log;
  EXPECT_EQ(Flush(map_entry), kFailed);
  EXPECT_EQ(log.Count(80005007), 1);
  FlushQueueEntry header_entry = Entry(FlushKind::kFileHeader, 0, 0, 0);
  header_entry.CacheOffset = header - cache.region().base();
  ASSERT_EQ(Flush(header_entry), kOk);
  // An extension header at the position the server gives.
  std::memcpy(block, "CBDE", 4);
  ASSERT_EQ(Flush(Entry(FlushKind::kExtensionHeader, 0, 2 * kUnit, 0)), kOk);
  const std::string disk = OnDisk();
  int32_t used = 0;
  std::memcpy(&used, disk.data() + kUnit + 4, sizeof used);
  EXPECT_EQ(used, 3);
  int32_t next_block = 0;
  std::memcpy(&next_block, disk.data() + 66, sizeof next_block);
  EXPECT_EQ(next_block, 4);
  EXPECT_EQ(disk.substr(2 * kUnit, 4), "CBDE");
}

TEST_F(LoadAndFlush, AFailedWriteMarksTheBlockDirtyAgain) {
  Start(false);
  MakeBlock(4, 100);
  // Writes to this handle fail.
  ASSERT_EQ(entry->read_write_file.Open(entry->path, platform::FileAccess::kReadOnly), 0);
  EXPECT_EQ(Flush(Entry(FlushKind::kBlock, 4, 5 * kUnit, 100)), kFailed);
  EXPECT_EQ(BlockByte(offsetof(BlockHeader, Dirty)), 1);
  EXPECT_EQ(BlockByte(offsetof(BlockHeader, FlushQueued)), 0);
}

// A redo writer attached to a ring in memory, as the block writes see it.
struct AttachedRedo {
  AttachedRedo() : status_memory(static_cast<size_t>(formats::kStatusHeaderSize) / 8 + 1) {
    const auto image = formats::NewStatusBlockImage(1);
    std::memcpy(status_memory.data(), image.data(), image.size());
    status = formats::StatusBlockView(reinterpret_cast<std::byte*>(status_memory.data()), image.size());
    gate.Attach(ring.view(), status, &data);
    status.SetRedoDrainRunning(true);
  }
  ~AttachedRedo() { gate.Detach(); }
  std::atomic_ref<uint8_t> FlushAsked() const {
    return std::atomic_ref<uint8_t>(
        *reinterpret_cast<uint8_t*>(ring.view().base() + offsetof(formats::LogRingHeader, redoRequest)));
  }

  testing::Ring ring{64 * testing::KiB};
  std::vector<uint64_t> status_memory;
  formats::StatusBlockView status;
  platform::NamedEvent data;
  RedoSaveGate gate;
};

// Recovery takes back what an unfinished transaction left in a written
// block by that transaction's redo, so a block holding a change whose redo
// is still only in the ring must not reach its file: killed together, the
// services would lose the redo and keep the change. A drain that stops
// leaves the block changed, to be queued again; without a redo writer
// nothing is waited for.
// While the redo writer holds its bytes back until a save passes the group
// it wants to reuse, the save waits for the cached blocks: a block write
// that waited for the redo would wait for itself. After a restart the
// durable count may lie below what the writer took and nothing publishes
// it before the writer's next sync, which never comes while it waits.
TEST_F(LoadAndFlush, ABlockWriteDoesNotWaitForTheRedoWhileTheWriterWaitsForASave) {
  Start(false);
  AttachedRedo redo;
  cache.set_redo_gate(&redo.gate);
  redo.ring.PutAtWritePosition(24, 1);
  redo.status.SetRedoTakenBytes(48);
  redo.status.PublishRedoDurableBytes(24);
  redo.gate.SetClaimBlocked(true);
  MakeBlock(4, 100);
  EXPECT_EQ(Flush(Entry(FlushKind::kBlock, 4, 5 * kUnit, 100)), kOk);
  EXPECT_EQ(OnDisk().substr(5 * kUnit, 4), "QKDB");
  // The save still waits for what the writer took.
  EXPECT_FALSE(redo.gate.WaitDurable(48, 10));
}

TEST_F(LoadAndFlush, ABlockReachesItsFileOnlyOnceTheRedoInTheRingAtItsCopyIsDurable) {
  Start(false);
  AttachedRedo redo;
  cache.set_redo_gate(&redo.gate);
  redo.ring.PutAtWritePosition(24, 1);
  redo.ring.PutAtWritePosition(24, 2);
  redo.status.PublishRedoDurableBytes(24);  // one entry of two
  MakeBlock(4, 100);
  std::atomic<int32_t> result{-1};
  std::thread flush([&] { result = Flush(Entry(FlushKind::kBlock, 4, 5 * kUnit, 100)); });
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return redo.FlushAsked().load() == 1; }));  // it asks for a sync
  redo.FlushAsked().store(0);
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return redo.FlushAsked().load() == 1; }));  // and asks again
  EXPECT_EQ(result.load(), -1);
  EXPECT_NE(trelun::testing::ReadBytes(entry->path).substr(5 * kUnit, 4), "QKDB");
  redo.status.PublishRedoDurableBytes(48);
  flush.join();
  EXPECT_EQ(result.load(), kOk);
  EXPECT_EQ(OnDisk().substr(5 * kUnit, 4), "QKDB");

  storage_service::testing::LogCapture log;
  redo.ring.PutAtWritePosition(24, 3);
  redo.status.SetRedoDrainRunning(false);
  MakeBlock(6, 100);
  EXPECT_EQ(Flush(Entry(FlushKind::kBlock, 6, 7 * kUnit, 100)), kFailed);
  EXPECT_EQ(BlockByte(offsetof(BlockHeader, Dirty)), 1);
  EXPECT_EQ(BlockByte(offsetof(BlockHeader, FlushQueued)), 0);
  EXPECT_EQ(log.Count(80005030), 1);
  EXPECT_NE(OnDisk().substr(7 * kUnit, 4), "QKDB");

  redo.gate.Detach();  // redo off: the block goes at once
  MakeBlock(6, 100);
  EXPECT_EQ(Flush(Entry(FlushKind::kBlock, 6, 7 * kUnit, 100)), kOk);
  EXPECT_EQ(OnDisk().substr(7 * kUnit, 4), "QKDB");
  cache.set_redo_gate(nullptr);
}

// A row change touches a block in several places one after the other; a
// copy taken in the middle would put a torn block on the disk, which is
// what the start reads after a kill of both services.
TEST_F(LoadAndFlush, ARowBlockIsWrittenOnlyWhileNoRowChangeIsInsideIt) {
  Start(false);
  storage_service::testing::LogCapture log;
  MakeBlock(4, 100);
  formats::EnterBlockChange(block);
  EXPECT_EQ(Flush(Entry(FlushKind::kBlock, 4, 5 * kUnit, 100)), kFailed);
  EXPECT_EQ(log.Count(80005031), 1);
  EXPECT_EQ(BlockByte(offsetof(BlockHeader, Dirty)), 1);  // queued again by the server
  EXPECT_EQ(BlockByte(offsetof(BlockHeader, FlushQueued)), 0);
  EXPECT_NE(OnDisk().substr(5 * kUnit, 4), "QKDB");
  // Nothing is asked of a block with nothing to write, changing or not.
  EXPECT_EQ(Flush(Entry(FlushKind::kBlock, 4, 5 * kUnit, 0)), kOk);

  formats::LeaveBlockChange(block);
  ASSERT_EQ(Flush(Entry(FlushKind::kBlock, 4, 5 * kUnit, 100)), kOk);
  const std::string after = OnDisk();
  EXPECT_EQ(after.substr(5 * kUnit, 4), "QKDB");
  uint32_t stored = 1;
  std::memcpy(&stored, after.data() + 5 * kUnit + offsetof(BlockHeader, ChangeGuard), sizeof stored);
  EXPECT_EQ(stored, 0u);  // the count of changes that ended stays in the cache
  EXPECT_NE(formats::BlockChangeGuard(block).load(), 0u);
}

TEST_F(LoadAndFlush, IndexBlocksKeepTheBytesWhereRowBlocksCountTheirChanges) {
  Start(false, DataFileType::kCachedIndexFile);
  MakeBlock(4, 100);
  BYTE_LAYOUT_STORE(block, BlockHeader, HeaderSize, kCommonBlockHeaderSize);
  BYTE_LAYOUT_STORE(block, BlockHeader, ChangeGuard, uint32_t{0x00050003});  // node bytes
  ASSERT_EQ(Flush(Entry(FlushKind::kBlock, 4, 5 * kUnit, 100)), kOk);
  uint32_t stored = 0;
  std::memcpy(&stored, OnDisk().data() + 5 * kUnit + offsetof(BlockHeader, ChangeGuard), sizeof stored);
  EXPECT_EQ(stored, 0x00050003u);
}

// A writer changing a "row" at both ends of the block while the flush
// copies it: every copy that reaches the file holds one change whole.
TEST_F(LoadAndFlush, CopiesTakenWhileRowsChangeAreWhole) {
  Start(false);
  MakeBlock(4, 100);
  constexpr size_t kHead = 200;
  constexpr size_t kTail = kUnit - 16;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (uint64_t value = 1; !stop.load(std::memory_order_relaxed); ++value) {
      formats::EnterBlockChange(block);
      std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(block + kHead)).store(value, std::memory_order_relaxed);
      std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(block + kTail)).store(value, std::memory_order_relaxed);
      formats::LeaveBlockChange(block);
      // Room for whole copies between the changes.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(2);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
  });
  int written = 0;
  for (int round = 0; round < 4000; ++round) {
    std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(block + offsetof(BlockHeader, FlushQueued))).store(1);
    if (Flush(Entry(FlushKind::kBlock, 4, 5 * kUnit, 100)) != kOk) continue;
    ++written;
    std::string stored(kUnit, '\0');
    std::ifstream file(entry->path, std::ios::binary);
    file.seekg(5 * kUnit);
    file.read(stored.data(), kUnit);
    uint64_t head = 0;
    uint64_t tail = 0;
    std::memcpy(&head, stored.data() + kHead, sizeof head);
    std::memcpy(&tail, stored.data() + kTail, sizeof tail);
    ASSERT_EQ(head, tail) << "a torn copy reached the file in round " << round;
  }
  stop = true;
  writer.join();
  EXPECT_GT(written, 0);
}

TEST_F(LoadAndFlush, ANewerChangeKeepsTheBlockQueued) {
  Start(true);
  MakeBlock(4, 300);  // changed after the entry's stamp
  ASSERT_EQ(Flush(Entry(FlushKind::kBlock, 4, 5 * kUnit, 100)), kOk);
  EXPECT_EQ(BlockByte(offsetof(BlockHeader, FlushQueued)), 1);
  MakeBlock(4, 100);
  FlushQueueEntry counted = Entry(FlushKind::kBlock, 4, 5 * kUnit, 100);
  counted.FlushCounter = 5;  // queued again since
  ASSERT_EQ(Flush(counted), kOk);
  EXPECT_EQ(BlockByte(offsetof(BlockHeader, FlushQueued)), 1);
}

TEST_F(LoadAndFlush, LoadingAWrongBlockFails) {
  Start(true);
  MakeBlock(4, 100);
  ASSERT_EQ(Flush(Entry(FlushKind::kBlock, 4, 5 * kUnit, 100)), kOk);
  storage_service::testing::LogCapture log;
  int64_t position = 5 * kUnit;
  // Without a Map entry the block is no block of the file.
  EXPECT_EQ(entry->storage->LoadBlock(&owner, 90, 4, &position, kUnit, block), kFailed);
  Describe(4, 5 * kUnit);
  Describe(7, 5 * kUnit);
  EXPECT_EQ(entry->storage->LoadBlock(&owner, 90, 7, &position, kUnit, block), kFailed);
  EXPECT_EQ(log.Count(80002002), 2);
  // A Map entry of another size, or another position than the one asked
  // for: the bytes are not the block the Map describes.
  Describe(4, 5 * kUnit, 2 * kUnit);
  EXPECT_EQ(entry->storage->LoadBlock(&owner, 90, 4, &position, kUnit, block), kFailed);
  Describe(4, 6 * kUnit);
  EXPECT_EQ(entry->storage->LoadBlock(&owner, 90, 4, &position, kUnit, block), kFailed);
  Describe(4, 5 * kUnit);
  EXPECT_EQ(entry->storage->LoadBlock(&owner, 91, 4, &position, kUnit, block), kFailed);
  EXPECT_EQ(log.Count(80002001), 1);
  Describe(4, 6 * kUnit);
  position = 6 * kUnit;  // zeros: no block there
  EXPECT_EQ(entry->storage->LoadBlock(&owner, 90, 4, &position, kUnit, block), kFailed);
  Describe(4, 5 * kUnit);
  std::vector<std::byte> outside(kUnit);  // not a cache address
  position = 5 * kUnit;
  EXPECT_EQ(entry->storage->LoadBlock(&owner, 90, 4, &position, kUnit, outside.data()), kFailed);
  EXPECT_EQ(entry->storage->LoadBlock(&owner, 90, 4, &position, kUnit, block), kOk);
}

// The crash point: the Map naming a new block reached the disk, the
// block's own first write did not. The block was never part of a persisted
// point, so it loads as an empty block of its table, and loads the same
// again; anything else at that position still fails.
TEST_F(LoadAndFlush, AMapFlushedAheadOfANewBlockLoadsItEmpty) {
  Start(true);
  Describe(4, 5 * kUnit, kUnit, 33);
  FlushMap();  // ... and the process is killed before block 4 is written
  ASSERT_EQ(OnDisk().substr(5 * kUnit, kUnit), std::string(kUnit, '\0'));

  storage_service::testing::LogCapture log;
  std::memset(block, 0x5A, kUnit);  // whatever the cache block held before
  int64_t position = 5 * kUnit;
  ASSERT_EQ(entry->storage->LoadBlock(&owner, 90, 4, &position, kUnit, block), kOk);
  EXPECT_EQ(log.Count(80002003), 1);
  EXPECT_EQ(std::memcmp(block, kRowBlockTag, 4), 0);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(block, BlockHeader, BlockNumber), 4u);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(block, BlockHeader, BlockSize), kUnit);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(block, BlockHeader, FileNumber), 90);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(block, BlockHeader, ObjectId), 33u);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(block, BlockHeader, ChangeStamp), 0);
  EXPECT_EQ(BlockByte(offsetof(BlockHeader, Dirty)), 0);
  EXPECT_TRUE(RowBlockIsSound(reinterpret_cast<const uint8_t*>(block), kUnit));
  EXPECT_FALSE(RowBlockHoldsRows(reinterpret_cast<const uint8_t*>(block), kUnit));
  const std::vector<std::byte> first(block, block + kUnit);
  std::memset(block, 0x5A, kUnit);
  ASSERT_EQ(entry->storage->LoadBlock(&owner, 90, 4, &position, kUnit, block), kOk);
  EXPECT_EQ(std::memcmp(block, first.data(), kUnit), 0);
  EXPECT_EQ(OnDisk().substr(5 * kUnit, kUnit), std::string(kUnit, '\0'));  // loading wrote nothing
}

TEST_F(LoadAndFlush, OnlyAnUntouchedTableBlockLoadsEmpty) {
  Start(false);
  struct Case {
    const char* what;
    uint32_t number;
    uint32_t owner_table;  // 0: the Map entry is free
    int64_t torn_at;       // a byte of the block's place written, 0 = none
  };
  const Case cases[] = {
      {"a free Map entry", 4, 0, 0},
      {"a torn write: the tag lost, a later byte there", 5, 33, kUnit - 1},
      {"a torn write: one byte of the header there", 6, 33, 5},
  };
  for (const Case& c : cases) Describe(c.number, (c.number + 1) * kUnit, kUnit, c.owner_table);
  FlushMap();
  for (const Case& c : cases) {
    if (c.torn_at == 0) continue;
    std::fstream file(entry->path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((c.number + 1) * kUnit + c.torn_at);
    file.put('\x01');
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    storage_service::testing::LogCapture log;
    int64_t position = (c.number + 1) * kUnit;
    EXPECT_EQ(entry->storage->LoadBlock(&owner, 90, c.number, &position, kUnit, block), kFailed);
    EXPECT_EQ(log.Count(80002003), 0);
    EXPECT_EQ(log.Count(80002002), 1);
  }
}

// A kill leaves on disk what the storage handed to the system so far. The
// block named by a Map entry or header goes into one write-back buffer,
// the Map or header into another, a later block refreshes the first
// buffer, and one buffer goes back (least recently used first) before the
// kill: whenever the Map or header on disk is the new one, the block it
// names is there too.
TEST_F(LoadAndFlush, AMapOrHeaderReachesTheDiskOnlyAfterTheBlocksBeforeIt) {
  Start(true);
  std::byte* header = cache.FileHeaderBlock(90);
  ASSERT_NE(header, nullptr);
  const int64_t header_offset = header - cache.region().base();
  const int64_t map_offset = BYTE_LAYOUT_LOAD(header, formats::CachedFileHeader, NextHeaderCacheOffset);
  struct Case {
    const char* what;
    FlushKind kind;
    uint32_t named;  // the block it names, alone in its 256 KB region with `later`
    uint32_t later;
  };
  const Case cases[] = {
      {"a Map entry naming a new block", FlushKind::kMapBlock, 20, 21},
      {"a header whose change names a block", FlushKind::kFileHeader, 40, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeBlock(c.named, 100);
    ASSERT_EQ(Flush(Entry(FlushKind::kBlock, c.named, c.named * kUnit, 100)), kOk);
    // What tells the new Map or header on disk from the old one.
    size_t mark_at = 0;
    FlushQueueEntry naming{};
    if (c.kind == FlushKind::kMapBlock) {
      Describe(c.named, c.named * kUnit, kUnit, 33);
      naming = Entry(FlushKind::kMapBlock, 1, kUnit, 0);
      naming.CacheOffset = map_offset;
      mark_at = kUnit + static_cast<size_t>(cache.region().FindMapEntry(header, c.named) -
                                            (cache.region().base() + map_offset)) +
                offsetof(formats::MapEntry, OwnerTableId);
    } else {
      BYTE_LAYOUT_STORE(header, formats::CachedFileHeader, NewestChange, int64_t{c.named});
      naming = Entry(FlushKind::kFileHeader, 0, 0, 0);
      naming.CacheOffset = header_offset;
      mark_at = offsetof(formats::CachedFileHeader, NewestChange);
    }
    ASSERT_EQ(Flush(naming), kOk);
    MakeBlock(c.later, 101);
    ASSERT_EQ(Flush(Entry(FlushKind::kBlock, c.later, c.later * kUnit, 101)), kOk);
    ASSERT_EQ(StorageOf(*entry).FlushBuffer(&owner), kOk);

    const std::string killed = trelun::testing::ReadBytes(entry->path);  // no write-back: the kill
    ASSERT_GE(killed.size(), static_cast<size_t>(c.later + 1) * kUnit);
    uint32_t mark = 0;
    std::memcpy(&mark, killed.data() + mark_at, sizeof mark);
    if (mark == (c.kind == FlushKind::kMapBlock ? 33u : c.named)) {
      EXPECT_EQ(killed.substr(static_cast<size_t>(c.named) * kUnit, 4), "QKDB");
    }
    EXPECT_EQ(OnDisk().substr(static_cast<size_t>(c.named) * kUnit, 4), "QKDB");
  }
}

// An index block has no empty form that is safe to make up: the tree that
// names it would not agree.
TEST_F(LoadAndFlush, AnUnwrittenIndexBlockStillFailsToLoad) {
  Start(true, DataFileType::kCachedIndexFile);
  Describe(4, 5 * kUnit, kUnit, 33);
  FlushMap();
  int64_t position = 5 * kUnit;
  EXPECT_EQ(entry->storage->LoadBlock(&owner, 90, 4, &position, kUnit, block), kFailed);
}

}  // namespace
}  // namespace trelun::storage_service
