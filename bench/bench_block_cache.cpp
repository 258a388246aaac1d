// The block file's write-back buffers against the plain alternatives, with
// the page cache warm: a hit (ReadBlock of a buffered 16 KiB unit) against
// an unordered_map lookup of a pointer, with and without copying 16 KiB; a
// miss (ReadBlock of an unbuffered region, which loads the whole 256 KiB
// region) against a raw 16 KiB pread of the same file; a buffered
// WriteBlock against a raw 16 KiB pwrite.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage_service/cache/cache_storage.h"
#include "storage_service/cache/file_storage.h"
#include "storage_service/storage_file_entry.h"

namespace {

using namespace trelun;
using namespace trelun::storage_service;

// A region of 256 KiB holds 16 such units, numbered 0 to 15 in the loops below.
constexpr int32_t kUnit = 16384;
constexpr int64_t kFileSize = 64 * 1048576;
// 64 MiB in regions of 256 KiB makes 256 regions, four times the 64 write-back buffers. The miss
// benchmark depends on this surplus.
constexpr int64_t kRegions = kFileSize / kWriteBufferRegion;

// Holds one 64 MiB block file opened twice: through the storage object and through a plain
// descriptor. entry owns the storage object, and storage only borrows it, so the pointer is dead
// once entry.storage is reset.
struct Stand {
  std::string home;
  std::vector<std::byte> system_header = std::vector<std::byte>(16384);
  CTrelunCacheStorage cache;
  StorageFileEntry entry;
  CTrelunFileStorage* storage = nullptr;
  int raw_fd = -1;
  HeldLockTable owner;

  Stand() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelun-bench-cache-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why the pattern is a mutable string.
    home = mkdtemp(pattern.data());
    setenv("TRELUN_HOME", home.c_str(), 1);
    CacheStorageSettings settings;
    settings.cache_megabytes = 32;
    settings.server_attached = [] { return false; };
    settings.instance_folder = home;
    settings.system_file_header = system_header.data();
    if (cache.Initialize(settings) != 0) std::abort();
    entry.file_number = 5;
    entry.file_type = formats::DataFileType::kCachedTableDataFile;
    entry.file_size = kFileSize;
    entry.max_object_count = 10;
    entry.path = home + "/bench.dbf";
    auto made = std::make_unique<CTrelunFileStorage>(&cache);
    storage = made.get();
    entry.storage = std::move(made);
    int64_t offset = 0;
    // Two header blocks are allocated under number 5, the number entry carries, before NewFile
    // runs. The offsets are received but not used.
    for (int i = 0; i < 2; ++i) {
      if (cache.AllocFileHeaderBlock(&owner, 5, &offset) != 0) std::abort();
    }
    std::vector<std::byte> work(4194304);
    std::span<std::byte> span(work);
    if (storage->NewFile(&owner, &entry, &span, 1, nullptr, {}) != 0) std::abort();
    // This descriptor bypasses the write-back buffers but shares the kernel's page cache with the
    // storage object, so the raw benchmarks measure the same file.
    raw_fd = open(entry.path.c_str(), O_RDWR | O_CLOEXEC);
    // Warm the page cache with the whole file.
    std::vector<std::byte> all(kFileSize);
    // A short read aborts, so this also checks that the file has its full 64 MiB.
    if (pread(raw_fd, all.data(), all.size(), 0) != kFileSize) std::abort();
  }
  // The storage object was built on the cache, so it goes before the cache is released. The
  // directory is removed last, when nothing here uses the file.
  ~Stand() {
    close(raw_fd);
    entry.storage.reset();
    cache.Release();
    std::filesystem::remove_all(home);
  }
};

// Built on the first call and shared by the benchmarks that touch the file. They call it ahead of
// their loops, which keeps the set-up out of the timing.
Stand& TheStand() {
  static Stand* stand = new Stand;
  return *stand;
}

void BM_HitReadBlock(benchmark::State& state) {
  Stand& stand = TheStand();
  std::vector<std::byte> out(kUnit);
  // Reading unit 0 brings the whole of region 0 into a buffer, so the units 1 to 15 read in the
  // loop are hits.
  if (stand.storage->ReadBlock(&stand.owner, 0, out.data(), kUnit) != 0) std::abort();
  int64_t unit = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(stand.storage->ReadBlock(&stand.owner, unit * kUnit, out.data(), kUnit));
    benchmark::ClobberMemory();
    // Cycles through 1 to 15: 14 gives 15, and 15 gives 15 % 15 + 1 = 1. Unit 15 ends exactly at
    // the region's end, so no read crosses into region 1.
    unit = unit % 15 + 1;
  }
}
BENCHMARK(BM_HitReadBlock);

void BM_HitMapLookup(benchmark::State& state) {
  std::vector<std::byte> data(kWriteBufferRegion);
  std::unordered_map<int64_t, std::byte*> map;
  // All keys lead to one shared region, because this benchmark fetches the pointer and never reads
  // through it.
  for (int64_t region = 0; region < kWriteBufferCount; ++region) map[region * kWriteBufferRegion] = data.data();
  int64_t key = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(key)->second);
    // Wraps to 0 after the last key, so find always succeeds and its result needs no check against
    // end().
    key = (key + kWriteBufferRegion) % (kWriteBufferCount * kWriteBufferRegion);
  }
}
BENCHMARK(BM_HitMapLookup);

void BM_HitMapLookupCopy(benchmark::State& state) {
  // 64 regions of their own, as the buffers hold them.
  std::vector<std::vector<std::byte>> regions(kWriteBufferCount, std::vector<std::byte>(kWriteBufferRegion, std::byte{1}));
  std::vector<std::byte> out(kUnit);
  std::unordered_map<int64_t, std::byte*> map;
  for (int64_t region = 0; region < kWriteBufferCount; ++region) {
    map[region * kWriteBufferRegion] = regions[static_cast<size_t>(region)].data();
  }
  int64_t unit = 1;
  for (auto _ : state) {
    // Region 0 is looked up each time and its units 1 to 15 copied, the same pattern as in
    // BM_HitReadBlock.
    std::memcpy(out.data(), map.find(0)->second + unit * kUnit, kUnit);
    benchmark::ClobberMemory();
    unit = unit % 15 + 1;
  }
}
BENCHMARK(BM_HitMapLookupCopy);

// More regions than buffers, taken in turn: every read misses.
void BM_MissReadBlock(benchmark::State& state) {
  Stand& stand = TheStand();
  std::vector<std::byte> out(kUnit);
  int64_t region = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(stand.storage->ReadBlock(&stand.owner, region * kWriteBufferRegion + kUnit, out.data(), kUnit));
    // Runs through regions 1 to 255 and back to 1, so 254 other regions are read before one comes
    // round again.
    region = region % (kRegions - 1) + 1;
  }
}
BENCHMARK(BM_MissReadBlock);

void BM_RawPread16K(benchmark::State& state) {
  Stand& stand = TheStand();
  std::vector<std::byte> out(kUnit);
  int64_t region = 1;
  for (auto _ : state) {
    // The offsets and their order match BM_MissReadBlock, but 16 KiB is read where a miss loads
    // 256 KiB.
    benchmark::DoNotOptimize(pread(stand.raw_fd, out.data(), kUnit, region * kWriteBufferRegion + kUnit));
    region = region % (kRegions - 1) + 1;
  }
}
BENCHMARK(BM_RawPread16K);

void BM_WriteBlockBuffered(benchmark::State& state) {
  Stand& stand = TheStand();
  std::vector<std::byte> in(kUnit, std::byte{3});
  int64_t unit = 1;
  for (auto _ : state) {
    // Stays within region 2, so repeated writes meet the same buffer.
    benchmark::DoNotOptimize(stand.storage->WriteBlock(&stand.owner, 2 * kWriteBufferRegion + unit * kUnit, in.data(), kUnit));
    unit = unit % 15 + 1;
  }
}
BENCHMARK(BM_WriteBlockBuffered);

void BM_RawPwrite16K(benchmark::State& state) {
  Stand& stand = TheStand();
  std::vector<std::byte> in(kUnit, std::byte{3});
  int64_t unit = 1;
  for (auto _ : state) {
    // Writes the same bytes to the same offsets as BM_WriteBlockBuffered, so the file and a buffer
    // of region 2 agree on these units whichever was written last.
    benchmark::DoNotOptimize(pwrite(stand.raw_fd, in.data(), kUnit, 2 * kWriteBufferRegion + unit * kUnit));
    unit = unit % 15 + 1;
  }
}
BENCHMARK(BM_RawPwrite16K);

}  // namespace

BENCHMARK_MAIN();
