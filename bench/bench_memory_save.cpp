// The save and the load of a memory data file against plain file I/O.
// Save: a pass over a 128 MB image whose 4,096 blocks of 16 KiB (one
// object's chain) are all dirty: the save walks the chain, takes each Dirty
// flag, copies the block, writes it, then the head and the map page, and
// syncs once; the baseline pwrites the same 4,096 blocks from one buffer
// and syncs once. Load: Initialize reads the whole file into a new region;
// the baseline preads it in the same 8 MB pieces into fresh memory.
// The file lies in $TMPDIR (default /var/tmp), so the sync reaches a disk
// when that is one.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/layout_field.h"
#include "formats/memory_file_image.h"
#include "formats/memory_file_init.h"
#include "formats/row_block.h"
#include "formats/row_block_access.h"
#include "platform/file.h"
#include "platform/shared_memory.h"
#include "storage_service/memory/memory_storage.h"

namespace {

using namespace trelun;
namespace fs = std::filesystem;

constexpr int64_t kImageSize = 128 * 1048576;
constexpr int32_t kBlocks = 4096;
constexpr int32_t kBlockSize = 16384;
constexpr int32_t kCapacity = 16;
constexpr size_t kPiece = 8 * 1048576;

struct Bench {
  std::string folder;
  std::string path;
  std::vector<uint8_t> bytes;
  std::vector<int64_t> offsets;

  Bench() : bytes(static_cast<size_t>(kImageSize), 0) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/var/tmp") + "/trelun-bench-save-XXXXXX";
    folder = mkdtemp(pattern.data());
    setenv("TRELUN_HOME", folder.c_str(), 1);
    path = folder + "/data2.dbf";
    BuildImage();
    platform::File file;
    if (file.Open(path, platform::FileAccess::kReadWrite, platform::FileCreation::kCreateNew) != 0 ||
        file.WriteAt(0, bytes.data(), bytes.size()) != 0 || file.SyncData() != 0) {
      offsets.clear();
    }
  }
  ~Bench() {
    std::error_code error;
    fs::remove_all(folder, error);
  }

  void BuildImage() {
    uint8_t* h = bytes.data();
    LAYOUT_STORE(h, MemoryFileHeader, directory_capacity, kCapacity);
    LAYOUT_STORE(h, MemoryFileHeader, file_size, kImageSize);
    InitMemoryFileImage(MemoryImage{h, bytes.size()}, 1);
    LAYOUT_STORE(h, MemoryFileHeader, file_number, uint8_t{2});
    const int64_t page = LAYOUT_LOAD(h, MemoryFileHeader, first_map_page);
    int64_t at = LAYOUT_LOAD(h, MemoryFileHeader, allocation_mark);
    for (int32_t i = 0; i < kBlocks; ++i, at += kBlockSize) {
      InitBlockHeader(h + at, static_cast<uint32_t>(i + 1), kBlockSize, 2, 1);
      InitRowBlock(h + at, 7);
      const int64_t entry = MapEntryOffset(page, i);
      LAYOUT_STORE(h + entry, BlockMapEntry, block_number, i + 1);
      LAYOUT_STORE(h + entry, BlockMapEntry, block_offset, at);
      LAYOUT_STORE(h + entry, BlockMapEntry, next, i + 1 < kBlocks ? MapEntryOffset(page, i + 1) : int64_t{0});
      offsets.push_back(at);
    }
    LAYOUT_STORE(h + page, BlockMapPageHead, used_entries, kBlocks);
    LAYOUT_STORE(h, MemoryFileHeader, allocation_mark, kImageSize);
    LAYOUT_STORE(h, MemoryFileHeader, next_block_number, kBlocks + 1);
    uint8_t* directory = h + DirectoryEntryOffset(0);
    LAYOUT_STORE(directory, ObjectDirectoryEntry, object_id, 7);
    LAYOUT_STORE(directory, ObjectDirectoryEntry, empty_chain, MapEntryOffset(page, 0));
  }
};

Bench& Shared() {
  static Bench* bench = new Bench();
  return *bench;
}

// The image loaded into its region by the storage object.
struct LoadedFile {
  storage_service::StorageFileEntry entry;
  storage_service::CTrelunMemoryStorage storage;
  bool Load() {
    entry.path = Shared().path;
    entry.mapping_name = "Global\\BenchData2";
    entry.file_number = 2;
    entry.file_type = formats::DataFileType::kMemoryDataFile;
    entry.file_size = kImageSize;
    return storage.Initialize(nullptr, &entry, 1, nullptr, {}, 0, 0) == 0;
  }
  void Unload() {
    (void)storage.Release();
    (void)platform::RemoveSharedMemory("Global\\BenchData2");
  }
};

void MarkAllDirty(uint8_t* image, int64_t stamp) {
  for (const int64_t offset : Shared().offsets) {
    LAYOUT_STORE(image + offset, BlockHeader, Dirty, uint8_t{1});
  }
  uint8_t* directory = image + DirectoryEntryOffset(0);
  LAYOUT_STORE(directory, ObjectDirectoryEntry, newest_change, stamp);
  LAYOUT_STORE(directory, ObjectDirectoryEntry, changed, uint8_t{1});
  LAYOUT_STORE(image, MemoryFileHeader, newest_change, stamp);
  LAYOUT_STORE(image, MemoryFileHeader, changed, uint8_t{1});
}

void BM_SavePass(benchmark::State& state) {
  LoadedFile file;
  if (Shared().offsets.empty() || !file.Load()) {
    state.SkipWithError("no file");
    return;
  }
  std::vector<std::byte> blocks(1048576);
  std::vector<std::byte> head(1048576);
  auto* image = reinterpret_cast<uint8_t*>(file.entry.image);
  int64_t stamp = 1;
  for (auto _ : state) {
    state.PauseTiming();
    MarkAllDirty(image, ++stamp);
    state.ResumeTiming();
    bool newer = false;
    if (file.storage.SaveChange2File(nullptr, &file.entry, stamp, blocks, head, false, &newer) != 0) {
      state.SkipWithError("save failed");
      break;
    }
  }
  file.Unload();
  state.SetBytesProcessed(state.iterations() * int64_t{kBlocks} * kBlockSize);
}
BENCHMARK(BM_SavePass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PwriteLoop(benchmark::State& state) {
  platform::File file;
  if (Shared().offsets.empty() || file.Open(Shared().path, platform::FileAccess::kReadWrite) != 0) {
    state.SkipWithError("no file");
    return;
  }
  const uint8_t* image = Shared().bytes.data();
  for (auto _ : state) {
    for (const int64_t offset : Shared().offsets) {
      if (file.WriteAt(static_cast<uint64_t>(offset), image + offset, kBlockSize) != 0) state.SkipWithError("write");
    }
    if (file.SyncData() != 0) state.SkipWithError("sync");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kBlocks} * kBlockSize);
}
BENCHMARK(BM_PwriteLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadFile(benchmark::State& state) {
  for (auto _ : state) {
    LoadedFile file;
    if (Shared().offsets.empty() || !file.Load()) {
      state.SkipWithError("load failed");
      break;
    }
    state.PauseTiming();
    file.Unload();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kImageSize);
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadLoop(benchmark::State& state) {
  platform::File file;
  if (Shared().offsets.empty() || file.Open(Shared().path, platform::FileAccess::kReadOnly) != 0) {
    state.SkipWithError("no file");
    return;
  }
  for (auto _ : state) {
    // Fresh memory each time, as the load gets a new region.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(kImageSize)]);
    for (size_t at = 0; at < static_cast<size_t>(kImageSize); at += kPiece) {
      if (file.ReadAt(at, buffer.get() + at, kPiece) != 0) state.SkipWithError("read");
    }
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetBytesProcessed(state.iterations() * kImageSize);
}
BENCHMARK(BM_ReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
