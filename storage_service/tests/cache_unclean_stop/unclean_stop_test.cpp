/*
 * Checks that changes left in the shared cache by a server that died, or by a broken neighbour
 * file, still reach the data files when the storage side stops. The tests start the cache on files
 * built from images, change blocks or Map blocks in the region, stop the threads and call the
 * flush directly to see its result. What was written is then judged from the disk: once through a
 * complete new start that preloads the blocks, once by reading the file's bytes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/tests/support/test_objects.h"
#include "storage_service/tests/support/cache_threads_fixture.h"

namespace trelun::storage_service {
namespace {

using formats::DataFileType;
using testing::BuildCachedFileImage;
constexpr int32_t kUnit = 16384;
constexpr int64_t kFileSize = 160 * 1048576;
constexpr uint32_t kServerSeed = 42;
const std::string kPeer = TRELUN_TEST_PROGRAM_DIR "/cache_server_peer";

class UncleanStop : public testing::CacheThreadsFixture {
 protected:
  // The file's entry at a new start: the same file, no storage object yet.
  void Reopen(uint8_t number, const std::string& path) {
    // The entry is kept in owned because the cache gets only a raw pointer to it, which must stay
    // valid until the threads are stopped.
    auto entry = std::make_unique<StorageFileEntry>();
    entry->file_number = number;
    entry->file_type = DataFileType::kCachedTableDataFile;
    entry->file_size = kFileSize;
    entry->max_object_count = 10;
    entry->path = path;
    owned.push_back(std::move(entry));
    SetFile(number, owned.back().get());
  }
};

TEST_F(UncleanStop, BlocksOfAKilledServerAreWrittenAtStopAndLoadedBackAtTheNextStart) {
  StartCache(32, 80, false);
  const auto image = BuildCachedFileImage(formats::kCachedDataFileKind, 21, kFileSize, {{1}, {2}, {3}});
  // The path is copied out because it is needed again after owned has been cleared for the second
  // start.
  const std::string path = ImageFile(21, DataFileType::kCachedTableDataFile, image, "table.dbf").path;
  ASSERT_EQ(StartThreadsAndHead(), 0);
  std::map<uint32_t, int64_t> offsets;
  // The peer is told where to write by cache offset, so the offsets of the preloaded blocks are
  // collected by block number first.
  for (const auto& [number, offset] : PreloadedBlocks(21)) offsets[number] = offset;
  ASSERT_EQ(offsets.size(), 3u);

  // The server changes blocks 1 and 2 and entry 3 of the Map, and dies
  // before it queues anything.
  const std::string ready = instance.home() + "/peer-ready";
  const pid_t server = formats::testing::StartProgram(kPeer, {"dirty", "21", std::to_string(kServerSeed), ready,
                                                              std::to_string(offsets[1]), std::to_string(offsets[2])});
  ASSERT_GT(server, 0);
  const uint64_t deadline = platform::MonotonicMs() + 10000;
  while (!std::filesystem::exists(ready) && platform::MonotonicMs() < deadline) platform::SleepMs(1);
  // The ready file is the peer's sign that its changes are made. Killing it earlier could leave
  // the blocks unchanged and the test without a subject.
  ASSERT_TRUE(std::filesystem::exists(ready));
  // SIGKILL cannot be caught, so no shutdown code of the server gets to run.
  kill(server, SIGKILL);
  int status = 0;
  waitpid(server, &status, 0);
  std::vector<std::vector<std::byte>> changed;
  // The expected bytes are computed from the seed the peer was given, not read from the cache, so
  // a change lost at any step shows up.
  for (uint32_t number : {1u, 2u}) {
    std::vector<std::byte> block(kUnit);
    testing::FillBlock(block.data(), 21, number, kUnit, 0, kServerSeed);
    changed.push_back(block);
  }

  threads->StopThreads();
  StorageThreadContext context;
  // No request names the changed blocks, so the stop has to find them by itself. The call is made
  // here, before StopAll, to check its result.
  ASSERT_EQ(threads->FlushFileBlock(&context), 0);
  StopAll();

  // A new start: a new region, the file read again from disk.
  owned.clear();
  // Drops the pointers to the entries just destroyed, before a new cache is started over the
  // table.
  files = {};
  StartCache(32, 80, false);
  Reopen(21, path);
  ASSERT_EQ(StartThreadsAndHead(), 0);
  std::map<uint32_t, const std::byte*> loaded;
  for (const auto& [number, offset] : PreloadedBlocks(21)) loaded[number] = cache.region().base() + offset;
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(std::memcmp(loaded[1], changed[0].data(), kUnit), 0);
  EXPECT_EQ(std::memcmp(loaded[2], changed[1].data(), kUnit), 0);
  // Block 3 was not touched by the server and must still have its first content.
  EXPECT_EQ(std::memcmp(loaded[3], image.bytes.data() + image.positions[2], kUnit), 0);
  const std::byte* map = cache.region().FindMapBlock(cache.FileHeaderBlock(21), 3);
  ASSERT_NE(map, nullptr);
  // Entry n sits at index n - 1 behind the Map block's own fields, so entry 3 is two entries in.
  // The 5 is the server's change to the Map, back from disk.
  EXPECT_EQ(BYTE_LAYOUT_LOAD(map + sizeof(formats::FileMapBlock) + 2 * sizeof(formats::MapEntry), formats::MapEntry,
                             OwnerTableId),
            5u);
}

TEST_F(UncleanStop, AFileWithABrokenMapChainDoesNotKeepTheFilesAfterItFromBeingWritten) {
  StartCache(32, 80, false);
  const auto first = BuildCachedFileImage(formats::kCachedDataFileKind, 21, kFileSize, {{1}});
  const auto second = BuildCachedFileImage(formats::kCachedDataFileKind, 22, kFileSize, {{1}});
  ImageFile(21, DataFileType::kCachedTableDataFile, first, "first.dbf");
  const std::string path = ImageFile(22, DataFileType::kCachedTableDataFile, second, "second.dbf").path;
  // The chain is broken only after the start, which follows it too and would fail.
  ASSERT_EQ(StartThreadsAndHead(), 0);
  // File 21's header now links to no Map block; file 22's Map changed.
  BYTE_LAYOUT_STORE(cache.FileHeaderBlock(21), formats::CachedFileHeader, NextHeaderCacheOffset, int64_t{0});
  std::byte* map = cache.region().FindMapBlock(cache.FileHeaderBlock(22), 1);
  ASSERT_NE(map, nullptr);
  BYTE_LAYOUT_STORE(map, formats::FileMapBlock, UsedEntries, int32_t{7});
  BYTE_LAYOUT_STORE(map, formats::FileMapBlock, Changed, uint8_t{1});
  threads->StopThreads();
  testing::LogCapture log;
  StorageThreadContext context;
  // The result is 1 instead of 0 and the broken chain is logged once, yet the pass goes on to file
  // 22.
  EXPECT_EQ(threads->FlushFileBlock(&context), 1);
  EXPECT_EQ(log.Count(60007003), 1);
  const auto on_disk = testing::ReadFileBytes(path, kUnit, kUnit);
  // Guards the load below against a short read. The Map block lies in the file's second 16384
  // bytes, and the 7 set above must be found there.
  ASSERT_EQ(on_disk.size(), static_cast<size_t>(kUnit));
  EXPECT_EQ(BYTE_LAYOUT_LOAD(on_disk.data(), formats::FileMapBlock, UsedEntries), 7);
}

}  // namespace
}  // namespace trelun::storage_service
