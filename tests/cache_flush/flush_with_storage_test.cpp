// The server's road to disk for a cached table file against a real
// TrelunStorage in an instance of its own: FlushAll with the service
// running and stopped, a Map write the service failed, and a server killed
// with SIGKILL right after its FlushAll.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "formats/byte_layout_field.h"
#include "formats/system_file.h"
#include "formats/tests/support/test_objects.h"
#include "platform/clock.h"
#include "platform/service/service_control.h"
#include "platform/service/service_status.h"
#include "server/storage/cache/flush_entry_access.h"
#include "server/storage/tests/support/cache_server_stand_in.h"
#include "storage_service/tests/shell/storage_service_instance.h"
#include "storage_service/tests/support/cached_file_image.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service::testing {
namespace {

namespace fs = std::filesystem;
using platform::ServiceResult;
using storage::testing::CacheServerStandIn;

constexpr uint8_t kFile = 10;
// Room enough that the service never grows the file meanwhile.
constexpr int64_t kFileSize = 160 * 1048576;
constexpr int32_t kUnit = 16384;
constexpr uint32_t kTimeoutMs = 20000;
const std::string kServerProgram = std::string(TRELUN_E2E_PROGRAM_DIR) + "/cache_flush_server";

// The bytes of a block without the fields the writer clears on disk and
// the load clears in the cache.
std::vector<std::byte> WithoutWriterFlags(std::vector<std::byte> block) {
  if (block.size() < sizeof(BlockHeader)) return block;
  std::byte* head = block.data();
  BYTE_LAYOUT_STORE(head, BlockHeader, Dirty, uint8_t{0});
  BYTE_LAYOUT_STORE(head, BlockHeader, FlushQueued, uint8_t{0});
  BYTE_LAYOUT_STORE(head, BlockHeader, BlockLockOwner, int64_t{0});
  BYTE_LAYOUT_STORE(head, BlockHeader, BlockLockMode, uint8_t{0});
  BYTE_LAYOUT_STORE(head, BlockHeader, ShareLockCount, uint8_t{0});
  return block;
}

std::vector<std::byte> FileBytes(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  std::vector<std::byte> out(bytes.size());
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

// True once every thread of the process is stopped (SIGSTOP reaches each
// of them in its own time).
bool AllThreadsStopped(pid_t pid) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'T') return false;
  }
  return !error;
}

// The block's Map entry as the file on disk holds it (one Map block, at
// the first Map position of the header).
formats::MapEntry MapEntryOnDisk(const std::string& path, uint32_t block) {
  const std::vector<std::byte> header = ReadFileBytes(path, 0, kUnit);
  const int32_t map_at = BYTE_LAYOUT_LOAD(header.data(), formats::CachedFileHeader, FirstMapPosition);
  const std::vector<std::byte> map = ReadFileBytes(path, map_at, kUnit);
  formats::MapEntry entry{};
  std::memcpy(&entry, map.data() + formats::kMapEntriesOffset + (block - 1) * sizeof entry, sizeof entry);
  return entry;
}

class FlushWithStorage : public StorageServiceInstance {
 protected:
  // A cached table file of three blocks, registered, and TrelunStorage
  // running with a block cache of that many megabytes (over 256: with
  // write-back buffers).
  void StartStorage(int32_t cache_megabytes = 32) {
    fs::create_directories(DatabaseFolder());
    const CachedFileImage image = BuildCachedFileImage(formats::kCachedDataFileKind, kFile, kFileSize, {{1}, {2}, {3}});
    FileRecordSpec cached;
    cached.number = kFile;
    cached.type = static_cast<uint8_t>(formats::DataFileType::kCachedTableDataFile);
    cached.path = DataPath(kFile);
    cached.size = kFileSize;
    WriteImage(cached.path, image);
    data_files_.push_back(cached);
    WriteConfig("", cache_megabytes);
    ASSERT_EQ(formats::testing::RunProgram(kStorageProgram, {"/RegServer"}), 0);
    StartLoaded();
  }
  void StartLoaded() {
    ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
    OpenStatusBlock status;
    ASSERT_TRUE(status.Open());
    for (int i = 0; i < 4000 && status.view.StateByte() != static_cast<uint8_t>(formats::StorageState::kLoaded); ++i) {
      platform::SleepMs(5);
    }
    ASSERT_EQ(status.view.StateByte(), static_cast<uint8_t>(formats::StorageState::kLoaded));
  }
  static pid_t StoragePid() {
    platform::ServiceStatus status;
    EXPECT_EQ(platform::QueryService("TrelunStorage", &status), ServiceResult::kOk);
    return status.process.pid;
  }
  static bool SharedRingsEmpty(const formats::CacheRegionView& region) {
    return SharedFlushRing(region, FlushRingClass::kTable).Empty() &&
           SharedFlushRing(region, FlushRingClass::kIndex).Empty();
  }
  // The server's side, attached to the running service; its FlushAll gives
  // up after bound_ms.
  static std::unique_ptr<CacheServerStandIn> AttachServer(uint32_t bound_ms) {
    CacheFlushSettings settings;
    settings.flush_all_bound_ms = bound_ms;
    auto server = std::make_unique<CacheServerStandIn>(settings);
    EXPECT_EQ(server->Start(kFile), kOk);
    return server;
  }
  // The block as the file holds it at its Map entry's position.
  std::vector<std::byte> BlockOnDisk(uint32_t block) {
    const formats::MapEntry entry = MapEntryOnDisk(DataPath(kFile), block);
    return ReadFileBytes(DataPath(kFile), entry.FilePosition, entry.Size);
  }
};

TEST_F(FlushWithStorage, FlushAllReturnsOnceTheServiceTookBothRingsAndFailsAtItsBoundWithoutIt) {
  StartStorage();
  std::unique_ptr<CacheServerStandIn> attached = AttachServer(1500);
  CacheServerStandIn& server = *attached;
  CacheBlockGuard guard(&server.cache());
  ASSERT_EQ(server.Load(2, &guard), kOk);
  server.CommitChange(guard, 5, 9000);
  ASSERT_EQ(server.cache().io().FlushAll(), kOk);
  EXPECT_TRUE(SharedRingsEmpty(server.cache().region()));
  // The confirmed stamp is recorded once the blocks before it are on disk.
  const std::vector<uint8_t> system_file = ReadBytes(DatabaseFolder() + "System.dbf");
  int64_t confirmed = 0;
  std::memcpy(&confirmed, system_file.data() + offsetof(SystemFileHeader, cache_table_timestamp), sizeof confirmed);
  EXPECT_EQ(confirmed, 9000);
  std::vector<std::byte> committed(kUnit);
  std::memcpy(committed.data(), guard.descriptor->DataAddress(), kUnit);
  EXPECT_EQ(WithoutWriterFlags(BlockOnDisk(2)), WithoutWriterFlags(committed));

  ASSERT_EQ(platform::StopService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  LogCapture log;
  server.CommitChange(guard, 6, 9100);
  EXPECT_EQ(server.cache().io().FlushAll(), kServiceWaitTimedOut);
  EXPECT_GE(log.Count(kServiceWaitTimedOut), 1);
}

TEST_F(FlushWithStorage, AMapWriteTheServiceFailedIsWrittenAgain) {
  StartStorage();
  std::unique_ptr<CacheServerStandIn> attached = AttachServer(10000);
  CacheServerStandIn& server = *attached;
  const formats::CacheRegionView& region = server.cache().region();
  const pid_t storage = StoragePid();

  // The service holds still while the server hands over a changed Map
  // block; then the copy it would write is spoilt, and it refuses it.
  kill(storage, SIGSTOP);
  for (int i = 0; i < 2000 && !AllThreadsStopped(storage); ++i) platform::SleepMs(1);
  ASSERT_TRUE(AllThreadsStopped(storage));
  std::byte* map = server.table().MapBlock(kFile, 1);
  ASSERT_NE(map, nullptr);
  std::byte* third = map + formats::kMapEntriesOffset + 2 * sizeof(formats::MapEntry);
  BYTE_LAYOUT_STORE(third, formats::MapEntry, OwnerTableId, uint32_t{55});
  BYTE_LAYOUT_STORE(map, formats::FileMapBlock, Changed, uint8_t{1});
  server.table().MarkHeaderChainChanged(kFile, 0);
  server.flush()->SetHeaderWork(kFile);
  server.cache().io().WakeFlushThreads();
  auto* ring = reinterpret_cast<formats::FlushQueueEntry*>(region.base() + region.header()->TableRingOffset);
  formats::FlushQueueEntry* handed = nullptr;
  for (int turn = 0; turn < 2000 && handed == nullptr; ++turn) {
    platform::SleepMs(5);
    for (int i = 0; i < formats::kFlushRingEntries; ++i) {
      if (IsReady(ring[i]) && ring[i].Kind == static_cast<uint8_t>(formats::FlushKind::kMapBlock)) handed = &ring[i];
    }
  }
  if (handed == nullptr) kill(storage, SIGCONT);
  ASSERT_NE(handed, nullptr);
  std::memcpy(region.base() + handed->CacheOffset, "XXXX", 4);
  kill(storage, SIGCONT);

  // FlushAll returns once the Map block is on disk after all (the writers
  // would only look again at their next idle turn, seconds later).
  ASSERT_EQ(server.cache().io().FlushAll(), kOk);
  const std::vector<std::byte> header = ReadFileBytes(DataPath(kFile), 0, kUnit);
  const int32_t map_at = BYTE_LAYOUT_LOAD(header.data(), formats::CachedFileHeader, FirstMapPosition);
  const std::vector<std::byte> on_disk = ReadFileBytes(DataPath(kFile), map_at, kUnit);
  EXPECT_EQ(std::memcmp(on_disk.data(), formats::kMapBlockTag, 4), 0);
  const std::byte* stored = on_disk.data() + formats::kMapEntriesOffset + 2 * sizeof(formats::MapEntry);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(stored, formats::MapEntry, OwnerTableId), 55u);
  EXPECT_TRUE(WaitForLog(LogFolder(), "Cache MAP header flag is incorrect"));
}

// Reads the child's standard output until a line starting with `prefix`
// (at most timeout_ms): the line, or "" at the end or the time-out.
std::string AwaitLine(int fd, const std::string& prefix, uint32_t timeout_ms) {
  std::string text;
  const uint64_t deadline = platform::MonotonicMs() + timeout_ms;
  while (platform::MonotonicMs() < deadline) {
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      if (text.compare(start, prefix.size(), prefix) == 0) return text.substr(start, end - start);
    }
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return {};
    text.append(chunk, static_cast<size_t>(n));
  }
  return {};
}

// A helper process plays the server: it reads block 2, commits a change,
// returns from FlushAll and is killed with SIGKILL. The block file then
// holds the block as committed at its Map entry's position, and a new run
// of both services reads it back through the Map.
class KilledServer : public FlushWithStorage {
 protected:
  void Run(int32_t cache_megabytes) {
    StartStorage(cache_megabytes);
    const std::string committed_path = home_ + "committed.bin";
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t server = formats::testing::StartProgram(
        kServerProgram, {"commit", std::to_string(kFile), "2", "7", "12000", committed_path}, output[1]);
    close(output[1]);
    const std::string line = AwaitLine(output[0], "flushed", kTimeoutMs);
    close(output[0]);
    formats::testing::KillProgram(server);
    ASSERT_EQ(line, "flushed 0");
    const std::vector<std::byte> committed = WithoutWriterFlags(FileBytes(committed_path));
    ASSERT_EQ(committed.size(), static_cast<size_t>(kUnit));
    // Buffers the service still holds reach the file when it is idle.
    bool on_disk = false;
    for (int i = 0; i < 500 && !on_disk; ++i) {
      on_disk = WithoutWriterFlags(BlockOnDisk(2)) == committed;
      if (!on_disk) platform::SleepMs(10);
    }
    EXPECT_TRUE(on_disk);

    ASSERT_EQ(platform::StopService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
    StartLoaded();
    const std::string loaded_path = home_ + "loaded.bin";
    std::string printed;
    ASSERT_EQ(formats::testing::RunProgramForOutput(kServerProgram, {"read", std::to_string(kFile), "2", loaded_path},
                                                    &printed),
              0);
    EXPECT_EQ(printed, "loaded 0\n");
    EXPECT_EQ(WithoutWriterFlags(FileBytes(loaded_path)), committed);
  }
};

TEST_F(KilledServer, WithoutWriteBackBuffers) { Run(32); }

TEST_F(KilledServer, WithWriteBackBuffers) { Run(260); }

}  // namespace
}  // namespace trelun::storage_service::testing
