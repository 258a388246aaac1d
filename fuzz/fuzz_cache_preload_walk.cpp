// The preload of the block cache over a cached file whose header, Map
// block and bytes come from the input: the walk follows the Map entries
// through the file's windows and copies blocks into the free chain. It
// must neither crash nor loop, and it ends with the cache ready or failed.
// Input: a kind byte (even: index file, odd: table data file), the used
// end (int64), entries per Map block (int32), the Map's used entries
// (int32), a count byte k (at most 40) and k Map entries of 24 bytes;
// the rest is the file from position 32768 on.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/byte_layout_field.h"
#include "formats/cached_file.h"
#include "storage_service/cache/cache_head_start.h"
#include "storage_service/cache/cache_storage.h"
#include "storage_service/storage_file_entry.h"
#include "storage_service/storage_file_skeleton.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace {

using namespace trelun;
using namespace trelun::storage_service;

constexpr int64_t kFileSize = 16 * 1048576;
constexpr int64_t kFirstWindow = 32768;

// A file whose bytes are the input's.
class InputFile final : public CStorageFileSkeleton {
 public:
  std::string_view bytes;
  int32_t ReadBlock(HeldLockTable*, int64_t position, std::byte* destination, int32_t size) override {
    if (position < 0 || size <= 0 || position > kFileSize - size) return 1;
    std::memset(destination, 0, static_cast<size_t>(size));
    for (int64_t i = 0; i < size; ++i) {
      const int64_t at = position + i - kFirstWindow;
      if (at >= 0 && at < static_cast<int64_t>(bytes.size())) destination[i] = static_cast<std::byte>(bytes[at]);
    }
    return 0;
  }
};

struct Setting {
  CTrelunCacheStorage cache;
  std::vector<std::byte> pristine;  // the region up to the FIFO
  int64_t header_offset[2] = {};
};

Setting& Setup() {
  static Setting* setting = [] {
    auto* made = new Setting;
    std::string pattern = (std::filesystem::temp_directory_path() / "trelun-fuzz-preload-XXXXXX").string();
    const std::string home = mkdtemp(pattern.data());
    setenv("TRELUN_HOME", home.c_str(), 1);
    CacheStorageSettings settings;
    settings.cache_megabytes = 32;
    settings.lru_percent = 2;
    settings.file_cache = false;
    settings.server_attached = [] { return false; };
    settings.instance_folder = home;
    if (made->cache.Initialize(settings) != 0) std::abort();
    HeldLockTable owner;
    for (int k = 0; k < 2; ++k) {
      int64_t map = 0;
      if (made->cache.AllocFileHeaderBlock(&owner, static_cast<uint8_t>(20 + k), &made->header_offset[k]) != 0 ||
          made->cache.AllocFileHeaderBlock(&owner, static_cast<uint8_t>(20 + k), &map) != 0) {
        std::abort();
      }
      const formats::CachedFileKind& kind = k == 0 ? formats::kCachedIndexFileKind : formats::kCachedDataFileKind;
      std::byte* header = made->cache.region().base() + made->header_offset[k];
      std::memcpy(header, kind.header_tag, 4);
      BYTE_LAYOUT_STORE(header, formats::CachedFileHeader, FileType, static_cast<uint8_t>(kind.type));
      BYTE_LAYOUT_STORE(header, formats::CachedFileHeader, BlockSize, formats::kCachedFileUnit);
      BYTE_LAYOUT_STORE(header, formats::CachedFileHeader, NextHeaderCacheOffset, map);
      std::memcpy(made->cache.region().base() + map, formats::kMapBlockTag, 4);
    }
    const auto end = static_cast<size_t>(made->cache.header()->FifoStart);
    made->pristine.assign(made->cache.region().base(), made->cache.region().base() + end);
    return made;
  }();
  return *setting;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setting& setting = Setup();
  CTrelunCacheStorage& cache = setting.cache;
  std::memcpy(cache.region().base(), setting.pristine.data(), setting.pristine.size());
  fuzz::FuzzInput input(data, size);
  const bool index_file = (input.Byte() & 1) == 0;
  const int k = index_file ? 0 : 1;
  std::byte* header = cache.region().base() + setting.header_offset[k];
  BYTE_LAYOUT_STORE(header, formats::CachedFileHeader, UsedEnd, input.Number<int64_t>());
  BYTE_LAYOUT_STORE(header, formats::CachedFileHeader, EntriesPerMapBlock, input.Number<int32_t>());
  std::byte* map = cache.region().base() + BYTE_LAYOUT_LOAD(header, formats::CachedFileHeader, NextHeaderCacheOffset);
  BYTE_LAYOUT_STORE(map, formats::FileMapBlock, UsedEntries, input.Number<int32_t>());
  const int count = input.Byte() % 41;
  for (int i = 0; i < count; ++i) {
    formats::MapEntry entry;
    entry.BlockNumber = input.Number<uint32_t>();
    entry.Size = input.Number<int32_t>();
    entry.NextBlockNumber = input.Number<uint32_t>();
    entry.OwnerTableId = input.Number<uint32_t>();
    entry.FilePosition = input.Number<int64_t>();
    std::memcpy(map + sizeof(formats::FileMapBlock) + i * sizeof entry, &entry, sizeof entry);
  }

  StorageFileEntry entry;
  entry.file_number = static_cast<uint8_t>(20 + k);
  entry.file_type = index_file ? formats::DataFileType::kCachedIndexFile : formats::DataFileType::kCachedTableDataFile;
  entry.file_size = kFileSize;
  auto file = std::make_unique<InputFile>();
  file->bytes = input.Rest();
  entry.storage = std::move(file);
  CachedFileTable files{};
  files[entry.file_number] = &entry;
  CacheThreadsSetup setup;
  setup.cache = &cache;
  setup.files = &files;
  StorageThreadContext context;
  (void)StartCacheHead(&context, setup, [] { return true; });
  const uint8_t state = std::atomic_ref<uint8_t>(cache.header()->LoadState).load();
  FUZZ_CHECK(state == 0 || state == 255);
  files[entry.file_number] = nullptr;
  return 0;
}
