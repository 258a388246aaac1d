// The persistence service's side of the block cache against the plain
// alternatives, in one run:
//   - 16 KiB block entries through the table flush drain into a block
//     file, 128 entries (one full ring) per iteration, with the file's
//     write-back buffers on and off, against a plain pwrite loop of the
//     same blocks at the same positions followed by one fdatasync (the
//     drain syncs the file after each burst);
//   - a load-slot round trip between two processes (this one posts as the
//     server does, the other runs the cache's load thread and reads the
//     block from its file) against a bare named-event ping-pong between
//     the same two processes.
// The other process is forked before the benchmarks start; it owns a
// cache region of its own name, so the two never share events or rings.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/named_event_bench.h"
#include "formats/byte_layout_field.h"
#include "formats/cached_file.h"
#include "formats/flush_event_names.h"
#include "formats/load_event_names.h"
#include "formats/load_slot_group.h"
#include "formats/row_block.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "storage_service/cache/cache_storage.h"
#include "storage_service/cache/cache_threads.h"
#include "storage_service/cache/cached_file_blocks.h"
#include "storage_service/cache/file_storage.h"

namespace {

using namespace trelun;
using namespace trelun::storage_service;

constexpr int32_t kBlock = 16384;
constexpr int32_t kEntries = 128;
constexpr int64_t kFileSize = 160 * 1048576;
constexpr const char* kPeerRegion = "Global\\BenchPeerCache";
constexpr uint8_t kPeerFile = 21;
constexpr uint8_t kDrainFile = 30;

void FillBlock(std::byte* block, uint8_t file, uint32_t number) {
  std::memset(block, static_cast<int>(number & 0xFF), kBlock);
  std::memcpy(block, kRowBlockTag, 4);
  BYTE_LAYOUT_STORE(block, BlockHeader, BlockNumber, number);
  BYTE_LAYOUT_STORE(block, BlockHeader, ChangeStamp, int64_t{1000} + number);
  BYTE_LAYOUT_STORE(block, BlockHeader, BlockLockOwner, int64_t{0});
  BYTE_LAYOUT_STORE(block, BlockHeader, BlockSize, kBlock);
  BYTE_LAYOUT_STORE(block, BlockHeader, FileNumber, file);
  BYTE_LAYOUT_STORE(block, BlockHeader, Dirty, uint8_t{0});
  BYTE_LAYOUT_STORE(block, BlockHeader, FlushCounter, uint8_t{0});
  BYTE_LAYOUT_STORE(block, BlockHeader, FlushQueued, uint8_t{0});
}

// A cached table file of `blocks` blocks at 32768 + 16384 k, one Map
// block; the rest of its size a hole.
std::string WriteBlockFile(const std::string& name, uint8_t file, uint32_t blocks) {
  const std::string path = std::filesystem::temp_directory_path() / name;
  std::vector<std::byte> bytes(static_cast<size_t>(2 + blocks) * kBlock);
  NewCachedFile description{&formats::kCachedDataFileKind, file, 1, 10, kFileSize, 500};
  BuildFirstBlocks(description, 0, bytes);
  std::byte* map = bytes.data() + kBlock;
  for (uint32_t n = 1; n <= blocks; ++n) {
    const int64_t position = static_cast<int64_t>(n + 1) * kBlock;
    FillBlock(bytes.data() + position, file, n);
    formats::MapEntry entry{n, kBlock, 0, 1, position};
    std::memcpy(map + sizeof(formats::FileMapBlock) + (n - 1) * sizeof entry, &entry, sizeof entry);
  }
  BYTE_LAYOUT_STORE(map, formats::FileMapBlock, UsedEntries, static_cast<int32_t>(blocks));
  BYTE_LAYOUT_STORE(bytes.data(), formats::CachedFileHeader, UsedEnd, static_cast<int64_t>(bytes.size()));
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::resize_file(path, kFileSize);
  return path;
}

// A cache with its threads over one block file.
struct CacheService {
  CTrelunCacheStorage cache;
  CachedFileTable files{};
  StorageFileEntry entry;
  int64_t loaded = 0;
  CacheThreadsSetup setup;
  std::unique_ptr<CacheThreads> threads;

  bool Start(const char* region, bool buffers, uint8_t file, const std::string& path) {
    CacheStorageSettings settings;
    settings.cache_megabytes = 64;
    settings.file_cache = buffers;
    settings.region_name = region;
    settings.server_attached = [] { return false; };
    settings.instance_folder = std::filesystem::temp_directory_path();
    if (cache.Initialize(settings) != 0) return false;
    entry.file_number = file;
    entry.file_type = formats::DataFileType::kCachedTableDataFile;
    entry.file_size = kFileSize;
    entry.max_object_count = 10;
    entry.path = path;
    entry.loaded_size = &loaded;
    files[file] = &entry;
    setup.cache = &cache;
    setup.files = &files;
    threads = std::make_unique<CacheThreads>(setup);
    return true;
  }
  ~CacheService() {
    if (threads) threads->StopThreads();
    threads.reset();
    entry.storage.reset();
  }
};

// --- the drain ---

struct DrainBench {
  CacheService service;
  std::vector<int64_t> offsets;
  platform::NamedEvent posted;
  bool ok = false;

  explicit DrainBench(bool buffers) {
    const std::string path =
        WriteBlockFile(buffers ? "trelun-bench-drain-b.dbf" : "trelun-bench-drain.dbf", kDrainFile, kEntries);
    if (!service.Start(formats::kCacheRegionName, buffers, kDrainFile, path)) return;
    StorageThreadContext context;
    if (service.threads->CreateFlushEventsAndThreads() != 0 || service.threads->InitCacheHead(&context) != 0) return;
    if (posted.CreateOrOpen(formats::kCacheFlushEventName, platform::ResetMode::kAuto) != 0) return;
    for (uint32_t n = 1; n <= kEntries; ++n) {
      uint32_t block = 0;
      if (service.cache.region().TakeFreeBlock(&block) != 0) return;
      offsets.push_back(static_cast<int64_t>(block) * kBlock);
      FillBlock(service.cache.region().base() + offsets.back(), kDrainFile, n);
    }
    ok = true;
  }
  // One full ring, as the server posts it, and the wait for all of it.
  void Burst() {
    formats::CacheRegionView region = service.cache.region();
    formats::FlushQueueEntry* ring = service.cache.table_queue();
    for (uint32_t n = 1; n <= kEntries; ++n) {
      std::byte* block = region.base() + offsets[n - 1];
      BYTE_LAYOUT_STORE(block, BlockHeader, FlushQueued, uint8_t{1});
      formats::FlushQueueEntry& entry = ring[n - 1];
      entry.Kind = static_cast<uint8_t>(formats::FlushKind::kBlock);
      entry.StagingOrResult = 1;
      entry.FileNumber = kDrainFile;
      entry.BlockNumber = n;
      entry.Size = kBlock;
      entry.Stamp = 1000 + n;
      entry.SecondStamp = 1000 + n;
      entry.CacheOffset = offsets[n - 1];
      entry.FilePosition = static_cast<int64_t>(n + 1) * kBlock;
      std::atomic_ref<uint8_t>(entry.Ready).store(1, std::memory_order_release);
    }
    posted.Set();
    std::atomic_ref<uint8_t> last(ring[kEntries - 1].Ready);
    while (last.load(std::memory_order_acquire) != 0) sched_yield();
  }
};

void DrainBlocks(benchmark::State& state) {
  bench::Instance();
  DrainBench bench(state.range(0) != 0);
  if (!bench.ok) return state.SkipWithError("cache");
  for (auto _ : state) bench.Burst();
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(DrainBlocks)->ArgName("buffers")->Arg(0)->Arg(1)->UseRealTime();

void PwriteBlocks(benchmark::State& state) {
  const std::string path = WriteBlockFile("trelun-bench-pwrite.dbf", kDrainFile, kEntries);
  const int fd = open(path.c_str(), O_RDWR);
  std::vector<std::byte> block(kBlock);
  FillBlock(block.data(), kDrainFile, 1);
  for (auto _ : state) {
    for (uint32_t n = 1; n <= kEntries; ++n) {
      if (pwrite(fd, block.data(), kBlock, static_cast<off_t>(n + 1) * kBlock) != kBlock) state.SkipWithError("pwrite");
    }
    fdatasync(fd);
  }
  close(fd);
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(PwriteBlocks)->UseRealTime();

// --- the two processes ---

pid_t peer = -1;

// The other process: a cache with the file's load thread, and the echo of
// the bare ping-pong. Ends when killed.
[[noreturn]] void RunPeer(const std::string& path) {
  CacheService service;
  platform::NamedEvent ready;
  if (!service.Start(kPeerRegion, false, kPeerFile, path) ||
      ready.CreateOrOpen("Global\\BenchPeerReady", platform::ResetMode::kManual) != 0) {
    _exit(2);
  }
  service.entry.storage = std::make_unique<CTrelunFileStorage>(&service.cache);
  HeldLockTable owner;
  if (service.entry.storage->Initialize(&owner, &service.entry, 0, nullptr, {}, 0, 0) != 0) _exit(2);
  platform::NamedEvent ping;
  platform::NamedEvent pong;
  if (ping.CreateOrOpen("Global\\BenchPeerPing", platform::ResetMode::kAuto) != 0 ||
      pong.CreateOrOpen("Global\\BenchPeerPong", platform::ResetMode::kAuto) != 0) {
    _exit(2);
  }
  ready.Set();
  for (;;) {
    if (ping.Wait(1000)) pong.Set();
  }
}

void ProcessPingPong(benchmark::State& state) {
  platform::NamedEvent ping;
  platform::NamedEvent pong;
  if (ping.Open("Global\\BenchPeerPing") != 0 || pong.Open("Global\\BenchPeerPong") != 0) {
    return state.SkipWithError("events");
  }
  for (auto _ : state) {
    ping.Set();
    pong.Wait();
  }
}
BENCHMARK(ProcessPingPong)->UseRealTime();

void LoadSlotRoundTrip(benchmark::State& state) {
  platform::SharedMemory memory;
  if (memory.Open(kPeerRegion) != 0) return state.SkipWithError("region");
  formats::CacheRegionView region(static_cast<std::byte*>(memory.data()), memory.size());
  formats::LoadSlot* slots = nullptr;
  int32_t count = 0;
  platform::NamedEvent posted;
  platform::NamedEvent answered;
  if (formats::LoadSlotsOfFile(region, kPeerFile, &slots, &count) != 0 ||
      posted.Open(formats::LoadEventName(formats::kCacheLoadEventPrefix, kPeerFile)) != 0 ||
      answered.Open(formats::LoadEventName(formats::kStorageLoadEventPrefix, kPeerFile)) != 0) {
    return state.SkipWithError("ring");
  }
  uint32_t target = 0;
  if (region.TakeFreeBlock(&target) != 0) return state.SkipWithError("block");
  const int64_t offset = static_cast<int64_t>(target) * kBlock;
  formats::FileLoadRing& ring = region.header()->LoadGroups[kPeerFile];
  for (auto _ : state) {
    std::atomic_ref<uint8_t> producer(ring.ProducerPos);
    const uint8_t at = producer.load(std::memory_order_relaxed);
    formats::LoadSlot& slot = slots[at];
    slot.FileNumber = kPeerFile;
    slot.BlockNumber = 1;
    slot.CacheOffset = offset;
    slot.FilePosition = 2 * kBlock;
    slot.Size = kBlock;
    slot.Result = 1;
    slot.CheckByte = formats::LoadSlotCheckByte(offset);
    producer.store(static_cast<uint8_t>((at + 1) % count), std::memory_order_relaxed);
    std::atomic_ref<uint8_t> state_byte(slot.State);
    state_byte.store(1, std::memory_order_release);
    posted.Set();
    while (state_byte.load(std::memory_order_acquire) != 2) (void)answered.Wait(256);
    if (slot.Result != 0) return state.SkipWithError("load");
    state_byte.store(0, std::memory_order_relaxed);
  }
}
BENCHMARK(LoadSlotRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::Instance();
  const std::string path = WriteBlockFile("trelun-bench-peer.dbf", kPeerFile, 4);
  peer = fork();
  if (peer == 0) RunPeer(path);
  platform::NamedEvent ready;
  if (peer < 0 || ready.CreateOrOpen("Global\\BenchPeerReady", platform::ResetMode::kManual) != 0 ||
      !ready.Wait(30000)) {
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kill(peer, SIGKILL);
  waitpid(peer, nullptr, 0);
  for (const char* name : {"trelun-bench-peer.dbf", "trelun-bench-drain.dbf", "trelun-bench-drain-b.dbf"}) {
    std::filesystem::remove(std::filesystem::temp_directory_path() / name);
  }
  return 0;
}
