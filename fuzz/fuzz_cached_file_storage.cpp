// Damages a cached table data file on disk (header, extension header, two
// Map blocks, a data block) and opens it as the service does at start:
// its header, extension headers and Map blocks are read into the block
// cache and linked. Then the input's flush entry and load request, as the
// server would post them, are served. None may crash, loop, write outside
// the file's blocks or read outside the cache.
// Input: a 48-byte flush entry, a 4-byte load position (in 16 KB units),
// then patches of 7 bytes onto the file: a unit byte (0-4), a 16-bit offset
// within the unit and a 32-bit value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/byte_layout_field.h"
#include "formats/flush_queue_entry.h"
#include "formats/row_block.h"
#include "platform/file.h"
#include "storage_service/cache/cache_storage.h"
#include "storage_service/cache/cached_file_blocks.h"
#include "storage_service/cache/file_storage.h"
#include "storage_service/storage_file_entry.h"

namespace {

using namespace trelun;
using namespace trelun::storage_service;

constexpr int64_t kUnit = 16384;
constexpr int64_t kFileSize = 4194304;
constexpr uint8_t kFileNumber = 9;

struct Setting {
  std::string home;
  std::vector<std::byte> pristine;
  std::vector<std::byte> system_header = std::vector<std::byte>(16384);
};

Setting& Setup() {
  static Setting* setting = [] {
    auto* made = new Setting;
    std::string pattern = (std::filesystem::temp_directory_path() / "trelun-fuzz-cache-XXXXXX").string();
    made->home = mkdtemp(pattern.data());
    setenv("TRELUN_HOME", made->home.c_str(), 1);
    made->pristine.assign(5 * kUnit, std::byte{0});
    NewCachedFile file{&formats::kCachedDataFileKind, kFileNumber, 1, 600, kFileSize, 5};
    BuildFirstBlocks(file, 1, made->pristine);
    // A second Map block at unit 3, a row block at unit 4 that the first
    // Map block's first entry describes.
    BYTE_LAYOUT_STORE(made->pristine.data() + 2 * kUnit, formats::FileMapBlock, NextPosition, 3 * kUnit);
    std::byte* described = made->pristine.data() + 2 * kUnit + formats::kMapEntriesOffset;
    BYTE_LAYOUT_STORE(described, formats::MapEntry, BlockNumber, 1u);
    BYTE_LAYOUT_STORE(described, formats::MapEntry, Size, static_cast<int32_t>(kUnit));
    BYTE_LAYOUT_STORE(described, formats::MapEntry, FilePosition, 4 * kUnit);
    // The header counts what the Map places: block 1 handed out, the
    // units up to the row block used (the open refuses a header that
    // disagrees, so damaged counters are refused, not trusted).
    BYTE_LAYOUT_STORE(made->pristine.data(), formats::CachedFileHeader, NextBlockNumber, 2);
    BYTE_LAYOUT_STORE(made->pristine.data(), formats::CachedFileHeader, UsedEnd, 5 * kUnit);
    BYTE_LAYOUT_STORE(made->pristine.data() + 2 * kUnit, formats::FileMapBlock, UsedEntries, 1);
    std::memcpy(made->pristine.data() + 3 * kUnit, formats::kMapBlockTag, 4);
    BYTE_LAYOUT_STORE(made->pristine.data() + 3 * kUnit, formats::FileMapBlock, MapBlockNumber, 2);
    std::byte* block = made->pristine.data() + 4 * kUnit;
    std::memcpy(block, kRowBlockTag, 4);
    BYTE_LAYOUT_STORE(block, BlockHeader, BlockNumber, 1u);
    BYTE_LAYOUT_STORE(block, BlockHeader, BlockSize, static_cast<int32_t>(kUnit));
    BYTE_LAYOUT_STORE(block, BlockHeader, FileNumber, kFileNumber);
    return made;
  }();
  return *setting;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setting& setting = Setup();
  if (size < 52) return 0;
  std::vector<std::byte> image = setting.pristine;
  for (size_t at = 52; at + 7 <= size; at += 7) {
    const size_t unit = data[at] % 5;
    const size_t offset = (data[at + 1] | (data[at + 2] << 8)) % (kUnit - 3);
    std::memcpy(image.data() + unit * kUnit + offset, data + at + 3, 4);
  }
  const std::string path = setting.home + "/fuzz.dbf";
  {
    platform::File file;
    if (file.Open(path, platform::FileAccess::kReadWrite, platform::FileCreation::kCreateIfMissing) != 0) std::abort();
    if (file.SetSize(kFileSize) != 0 || file.WriteAt(0, image.data(), image.size()) != 0) std::abort();
  }

  CTrelunCacheStorage cache;
  CacheStorageSettings settings;
  settings.cache_megabytes = 32;
  settings.server_attached = [] { return false; };
  settings.instance_folder = setting.home;
  settings.system_file_header = setting.system_header.data();
  if (cache.Initialize(settings) != 0) std::abort();
  StorageFileEntry entry;
  entry.file_number = kFileNumber;
  entry.file_type = formats::DataFileType::kCachedTableDataFile;
  entry.file_size = kFileSize;
  entry.path = path;
  entry.storage = std::make_unique<CTrelunFileStorage>(&cache);
  HeldLockTable owner;
  if (entry.storage->Initialize(&owner, &entry, 0, nullptr, {}, 0, 0) == 0) {
    formats::FlushQueueEntry queued;
    std::memcpy(&queued, data, sizeof queued);
    std::vector<std::byte> work(kUnit);
    (void)entry.storage->FlushBlock(&owner, &queued, work);
    uint32_t unit = 0;
    std::memcpy(&unit, data + 48, 4);
    int64_t position = static_cast<int64_t>(unit % 512) * kUnit;
    std::byte* target = cache.region().BlockAt(cache.header()->LastBlock);
    (void)entry.storage->LoadBlock(&owner, kFileNumber, 1, &position, static_cast<int32_t>(kUnit), target);
    uint64_t file_size = 0;
    if (entry.read_write_file.ReadSize(&file_size) != 0 || file_size != static_cast<uint64_t>(kFileSize)) std::abort();
  }
  return 0;
}
