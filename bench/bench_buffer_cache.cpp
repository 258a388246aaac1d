// The server's buffer cache against the plain alternatives. A hit (a pin
// and its release through the guard, the descriptor already bound) against
// an unordered_map lookup of a pointer, with 1 and 8 threads. A miss (the
// copy dropped, then allocation plus a load request that a loader thread
// answers by pread of 16 KiB) against a raw 16 KiB pread of the same file.
// The region is formatted by the persistence service's code in-process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "formats/load_event_names.h"
#include "formats/load_slot_answer.h"
#include "formats/load_slot_group.h"
#include "formats/row_block.h"
#include "formats/row_block_access.h"
#include "platform/named_event.h"
#include "platform/paths.h"
#include "server/storage/blocks/table_block.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/system/timestamps/lock_queue.h"
#include "storage_service/cache/cache_storage.h"

namespace {

using namespace trelun;

constexpr int32_t kBlock = 16384;
constexpr uint8_t kFile = 1;
// 512 blocks of 16 KiB are 8 MiB, which fits in the 64 MB cache. Blocks would therefore stay
// resident, and the miss benchmark has to drop each one itself.
constexpr uint32_t kFileBlocks = 512;
constexpr uint32_t kHitBlocksPerThread = 16;
// Bounds the sessions that exist. A benchmark registered with more threads would index past the
// arrays of BenchSession.
constexpr int kMaxThreads = 8;

// Stands in for the server's file layer: it owns the block descriptors and answers the cache's
// callbacks for one file that is always open. The benchmarks change no block, so the flush
// callbacks do nothing.
struct BenchFiles final : ICachedFiles {
  std::vector<std::unique_ptr<CTableBlock>> blocks;
  BenchFiles() {
    // Slot 0 is filled too, so that a block number serves directly as the index; the file's blocks
    // are numbered 1 to 512.
    for (uint32_t n = 0; n <= kFileBlocks; ++n) blocks.push_back(std::make_unique<CTableBlock>(n, kBlock, kFile, 1));
  }
  CachedFileStanding Standing(uint8_t, uint8_t* kind) override {
    *kind = kCachedTableFileKind;
    return CachedFileStanding::kOpen;
  }
  int32_t ReleaseCachedBlock(uint8_t, uint32_t block, CacheBlockEntry* entry, uint16_t) override {
    void* bound = nullptr;
    uint8_t hold = 0;
    blocks[block]->GetHolder(&bound, &hold);
    // The descriptor is cleared only while it is still bound to the entry being released. If it
    // has been bound to another entry meanwhile, that newer binding must survive.
    if (bound == entry) blocks[block]->SetHolder(nullptr, kHoldNothing, nullptr);
    return 0;
  }
  int32_t AttachCacheBlock(uint8_t, uint32_t, CacheBlockEntry*, uint8_t*, CachedBlockDescriptor**) override {
    return 0;
  }
  void QueueBlockFlush(SessionTransaction*, uint8_t, uint32_t, int64_t) override {}
  void RequeueBlockFlush(SessionTransaction*, uint8_t, uint32_t) override {}
};

// One transaction with its own core context and wake event for each benchmark thread, so threads
// never wait on each other's event. The cores point into the transactions array and back, so an
// object of this type must not be copied or moved.
struct BenchSession {
  BenchSession() {
    for (int i = 0; i < kMaxThreads; ++i) {
      transactions[i].core = &cores[i];
      transactions[i].session_id = i + 1;
      cores[i].load_wait.event = &transactions[i].wake_event;
      cores[i].load_wait.session_id = i + 1;
    }
  }
  CoreSessionContext cores[kMaxThreads];
  SessionTransaction transactions[kMaxThreads];
};

// Builds the map entry that tells the loader where a block lies. Numbers start at 1, so block 1 is
// at position 0 and block 3 at 2 * 16384 = 32768. Block 0 must not be passed: the unsigned
// subtraction would wrap.
formats::MapEntry MapOf(uint32_t block) {
  formats::MapEntry entry{};
  entry.BlockNumber = block;
  entry.Size = kBlock;
  entry.FilePosition = static_cast<int64_t>(block - 1) * kBlock;
  return entry;
}

// Plays both sides of a load in one process: the cache manager posts requests in the shared
// region, and the loader thread answers them from the file. Start may fail half-way, so the caller
// runs Stop in either case.
struct Stand {
  std::string home;
  std::string path;
  storage_service::CTrelunCacheStorage storage;
  int fd = -1;
  platform::NamedEvent cache_event;
  platform::NamedEvent storage_event;
  std::atomic<bool> stopping{false};
  std::thread loader;
  CLockQueueManage queues;
  BenchFiles files;
  BenchSession sessions;
  std::unique_ptr<CBufferCacheManage> cache;
  std::unordered_map<uint64_t, void*> map;

  bool Start() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelun-bench-bcache-XXXXXX").string();
    home = mkdtemp(pattern.data());
    setenv("TRELUN_HOME", home.c_str(), 1);
    path = home + "/blocks.dat";
    // The stream is closed when WriteFile returns, so the file is complete before it is opened for
    // reading.
    WriteFile();
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    storage_service::CacheStorageSettings settings;
    settings.region_name = "Global\\CacheBufferBench";
    settings.cache_megabytes = 64;
    settings.lru_percent = 80;
    settings.server_attached = [] { return false; };
    if (fd < 0 || storage.Initialize(settings) != 0) return false;
    // Lets the load slots take their blocks from the region's own free list. The region pointer
    // has to be set before the carving, which calls back into this object.
    struct Source final : formats::LoadSlotBlockSource {
      const formats::CacheRegionView* region;
      int32_t TakeLoadSlotBlock(uint32_t* block) override { return region->TakeFreeBlock(block); }
    } source;
    source.region = &storage.region();
    if (formats::CarveLoadSlotGroup(storage.header(), kFile, source) != 0) return false;
    // Both names are derived from the file number. The first event wakes the loader; the second is
    // set by the loader after it has answered. With auto reset, a successful wait consumes the
    // signal.
    if (cache_event.CreateOrOpen(formats::LoadEventName(formats::kCacheLoadEventPrefix, kFile),
                                 platform::ResetMode::kAuto) != 0 ||
        storage_event.CreateOrOpen(formats::LoadEventName(formats::kStorageLoadEventPrefix, kFile),
                                   platform::ResetMode::kAuto) != 0) {
      return false;
    }
    // The field is a plain byte in the shared header, hence the atomic_ref. The release store
    // comes after the carving, so a thread that reads the value with acquire also sees the
    // finished slots.
    std::atomic_ref<uint8_t>(storage.header()->LoadState).store(0, std::memory_order_release);
    // Started before the cache manager, so a loader is already there for its first request.
    loader = std::thread([this] { Answer(); });

    BufferCacheSettings cache_settings;
    // The manager has to use the name the storage was initialized with, or it would not reach the
    // same region.
    cache_settings.region_name = settings.region_name;
    cache_settings.queues = &queues;
    cache_settings.files = &files;
    cache = std::make_unique<CBufferCacheManage>(cache_settings);
    if (cache->Init() != 0 || cache->io().InitFileLoadEvent(kFile) != 0) return false;
    // Filled completely before any benchmark runs and only read afterwards, so eight threads can
    // search it without a lock.
    for (uint32_t n = 1; n <= kFileBlocks; ++n) map.emplace(n, files.blocks[n].get());
    return true;
  }
  // The cache manager goes first, while the loader and the region still exist. The loader is
  // joined before the descriptor and the region go, because it uses both, and a thread left
  // joinable would terminate the process when destroyed. The checks let this run after a failed
  // Start.
  void Stop() {
    cache.reset();
    stopping = true;
    if (loader.joinable()) loader.join();
    if (fd >= 0) close(fd);
    storage.Release();
    std::error_code ignored;
    std::filesystem::remove_all(platform::InstanceObjectFolder(), ignored);
    std::filesystem::remove_all(home, ignored);
  }
  void WriteFile() {
    std::ofstream out(path, std::ios::binary);
    std::vector<uint8_t> image(kBlock);
    for (uint32_t n = 1; n <= kFileBlocks; ++n) {
      InitBlockHeader(image.data(), n, kBlock, kFile, 0);
      reinterpret_cast<BlockHeader*>(image.data())->Dirty = 0;  // as saved
      // Blocks are written in number order without gaps, so block n lands at (n - 1) * 16384,
      // where MapOf looks for it.
      out.write(reinterpret_cast<const char*>(image.data()), kBlock);
    }
  }
  void Answer() {
    const formats::LoadSlotRead read = [this](const formats::LoadSlot& slot, std::byte* into) {
      // A short read or an error (-1) differs from the slot's size and is reported as a failed
      // load.
      return pread(fd, into, static_cast<size_t>(slot.Size), slot.FilePosition) == slot.Size;
    };
    // The wait is bounded so that the loop notices stopping without a signal. Its result is
    // ignored: posted loads are looked for after a timeout as well, so a missed signal only delays
    // an answer.
    while (!stopping.load(std::memory_order_acquire)) {
      (void)cache_event.Wait(20);
      if (formats::AnswerPostedLoads(storage.region(), kFile, read) > 0) storage_event.Set();
    }
  }
};

Stand* stand = nullptr;

// Hit: the thread's own resident blocks, pinned and released through a
// guard.
void BM_HitGuard(benchmark::State& state) {
  SessionTransaction* session = &stand->sessions.transactions[state.thread_index()];
  // Gives each thread 16 blocks of its own: thread 0 takes 1 to 16, thread 7 takes 113 to 128.
  // Threads thus never pin the same block.
  const uint32_t first = 1 + static_cast<uint32_t>(state.thread_index()) * kHitBlocksPerThread;
  for (uint32_t n = first; n < first + kHitBlocksPerThread; ++n) {
    CacheBlockGuard guard(stand->cache.get());
    // Loads the blocks ahead of the timed loop, so each descriptor is already bound when
    // PinResidentBlock is called.
    if (LoadBlock(guard, session, stand->files.blocks[n].get(), MapOf(n), 7, false) != 0) {
      state.SkipWithError("load failed");
      return;
    }
    guard.Release(session);
  }
  uint32_t i = 0;
  for (auto _ : state) {
    const uint32_t n = first + (i++ % kHitBlocksPerThread);
    CacheBlockGuard guard(stand->cache.get());
    int32_t rc = PinResidentBlock(guard, session, stand->files.blocks[n].get(), false);
    benchmark::DoNotOptimize(rc);
    guard.Release(session);
  }
}
BENCHMARK(BM_HitGuard)->Threads(1)->Threads(8)->UseRealTime();

void BM_HitUnorderedMap(benchmark::State& state) {
  const uint32_t first = 1 + static_cast<uint32_t>(state.thread_index()) * kHitBlocksPerThread;
  uint32_t i = 0;
  for (auto _ : state) {
    // Uses the same key ranges as BM_HitGuard. Each key is in the map, so the iterator is not
    // checked.
    auto it = stand->map.find(first + (i++ % kHitBlocksPerThread));
    void* found = it->second;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_HitUnorderedMap)->Threads(1)->Threads(8)->UseRealTime();

// Miss: the copy is dropped first, so every load allocates and asks the
// loader thread for the block.
void BM_MissLoad(benchmark::State& state) {
  SessionTransaction* session = &stand->sessions.transactions[0];
  uint32_t i = 0;
  for (auto _ : state) {
    const uint32_t n = 1 + (i++ % kFileBlocks);
    CTableBlock* descriptor = stand->files.blocks[n].get();
    // The drop is inside the timed loop, so its cost counts towards the miss.
    stand->cache->DropCacheBlock(session, descriptor, kFile, n);
    CacheBlockGuard guard(stand->cache.get());
    if (LoadBlock(guard, session, descriptor, MapOf(n), 7, false) != 0) {
      state.SkipWithError("load failed");
      return;
    }
    guard.Release(session);
  }
}
// Real time is needed here: the thread waits for the loader, and its own CPU time would leave that
// wait out.
BENCHMARK(BM_MissLoad)->UseRealTime();

void BM_MissRawPread(benchmark::State& state) {
  std::vector<std::byte> buffer(kBlock);
  uint32_t i = 0;
  for (auto _ : state) {
    // Visits blocks 1 to 512 in the same order as BM_MissLoad, and from the same file.
    const uint32_t n = 1 + (i++ % kFileBlocks);
    ssize_t got = pread(stand->fd, buffer.data(), kBlock, static_cast<off_t>(n - 1) * kBlock);
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_MissRawPread)->UseRealTime();

}  // namespace

// A main of its own is needed because the stand must be running before the benchmarks start and be
// stopped after them. The global pointer refers to a local object, so it is valid only until main
// returns.
int main(int argc, char** argv) {
  Stand local;
  stand = &local;
  if (!local.Start()) {
    std::fprintf(stderr, "the cache stand did not start\n");
    // Start may already have launched the loader thread, which must be joined before the stand is
    // destroyed.
    local.Stop();
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  local.Stop();
  return 0;
}
