// Damages a small block cache region holding one cached index file (its
// header, an extension header when the first input byte is odd, two Map
// blocks with entries, a few directory entries) and opens the file over
// it, then asks it what an open file is asked at once (usage, owners,
// roots) and drops every index it holds. Nothing may crash, loop, or read outside the region. The rest of
// the input is a list of patches of 7 bytes: a target (the file's blocks,
// then the head block), a 16-bit offset within the block, and a 32-bit
// value stored there.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/byte_layout_field.h"
#include "formats/cache_region_view.h"
#include "formats/cached_file.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/index/cache_index_file.h"
#include "support/cache_region_image.h"

namespace {

using namespace trelun;
using namespace trelun::formats;

constexpr uint32_t kBlocks = 32;
constexpr uint8_t kFile = 7;
constexpr uint32_t kHeaderBlock = 10;

std::vector<std::byte> Pristine(bool extension) {
  std::vector<std::byte> bytes = EmptyCacheRegion(kBlocks, 16);
  CacheRegionView view(bytes.data(), bytes.size());
  std::byte* header = view.BlockAt(kHeaderBlock);
  const int32_t extensions = extension ? 1 : 0;
  std::memcpy(header, kCachedIndexFileTag, 4);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FileNumber, kFile);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FileType, uint8_t{11});
  BYTE_LAYOUT_STORE(header, CachedFileHeader, MaxObjectCount, kIndexHeaderCapacity + extensions * kIndexExtensionCapacity);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FileSize, int64_t{67108864});
  BYTE_LAYOUT_STORE(header, CachedFileHeader, BlockSize, kCachedFileUnit);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, MapBlockSize, kCachedFileUnit);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, EntriesPerMapBlock, kMapEntriesPerBlock);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, DirectoryCapacity, static_cast<uint16_t>(kIndexHeaderCapacity));
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FirstExtensionPosition, extension ? int64_t{kCachedFileUnit} : 0);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, NextBlockNumber, 684);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, UsedEnd, int64_t{700} * kCachedFileUnit);
  uint32_t first_map = 11;
  if (extension) {
    std::byte* ext = view.BlockAt(11);
    std::memcpy(ext, kIndexExtensionTag, 4);
    BYTE_LAYOUT_STORE(ext, FileExtensionHeader, Sequence, uint8_t{1});
    BYTE_LAYOUT_STORE(ext, FileExtensionHeader, DirectoryCapacity, static_cast<uint16_t>(kIndexExtensionCapacity));
    BYTE_LAYOUT_STORE(ext, FileExtensionHeader, NextCacheOffset, int64_t{12} * kCacheBlockSize);
    reinterpret_cast<IndexObjectEntry*>(ext + kExtensionDirectoryOffset)[3].IndexId = 303;
    first_map = 12;
  }
  BYTE_LAYOUT_STORE(header, CachedFileHeader, NextHeaderCacheOffset, int64_t{first_map} * kCacheBlockSize);
  for (uint32_t m = 0; m < 2; ++m) {
    std::byte* map = view.BlockAt(first_map + m);
    std::memcpy(map, kMapBlockTag, 4);
    BYTE_LAYOUT_STORE(map, FileMapBlock, MapBlockNumber, static_cast<int32_t>(m + 1));
    BYTE_LAYOUT_STORE(map, FileMapBlock, UsedEntries, m == 0 ? kMapEntriesPerBlock : 3);
    if (m == 0) BYTE_LAYOUT_STORE(map, FileMapBlock, NextCacheOffset, int64_t{first_map + 1} * kCacheBlockSize);
    auto* entries = reinterpret_cast<MapEntry*>(map + kMapEntriesOffset);
    const int32_t used = m == 0 ? kMapEntriesPerBlock : 3;
    for (int32_t j = 0; j < used; ++j) {
      const uint32_t b = m * kMapEntriesPerBlock + static_cast<uint32_t>(j) + 1;
      entries[j] = {b, kCachedFileUnit, j % 5 == 0 ? b + 1 : 0, j % 5 == 0 ? 0u : 101u,
                    int64_t{b + 2} * kCachedFileUnit};
    }
  }
  uint32_t head = 3;  // blocks 1, 6, 11, ... are free, chained
  std::memcpy(header + kFreeChainHeadsOffset, &head, 4);
  auto* directory = reinterpret_cast<IndexObjectEntry*>(header + kIndexHeaderDirectoryOffset);
  directory[0] = {101, 2, 0, 1, {11}, 0, 0};
  directory[5] = {102, 0, 0, 0, {}, 0, 0};
  view.header()->FileHeadBlock[kFile] = kHeaderBlock;
  for (uint32_t b = kHeaderBlock; b < first_map + 1; ++b) *view.NextBlockEntry(b) = b + 1;
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::vector<std::byte> pristine[2] = {Pristine(false), Pristine(true)};
  std::vector<std::byte> bytes = pristine[data[0] & 1];
  for (size_t at = 1; at + 7 <= size; at += 7) {
    const uint32_t target = data[at] % 5;
    const uint32_t block = target == 4 ? 0 : kHeaderBlock + target;
    uint16_t offset = 0;
    std::memcpy(&offset, data + at + 1, 2);
    if (offset > kCacheBlockSize - 4) continue;
    std::memcpy(bytes.data() + block * kCacheBlockSize + offset, data + at + 3, 4);
  }
  BufferCacheSettings settings;
  CBufferCacheManage cache(settings);
  if (cache.AttachView(CacheRegionView(bytes.data(), bytes.size())) != 0) return 0;
  CacheIndexFileServices services;
  services.cache = &cache;
  CCacheIndexFile file(services);
  if (file.Open(kFile) != 0) return 0;
  FileUsage usage;
  (void)file.GetFileUsage(StorageCallContext{}, &usage);
  for (uint32_t id : {101u, 102u, 303u, 0u}) {
    uint32_t root = 0;
    (void)file.GetRootBlock(&root, id);
    (void)file.GetBlockOwner(root);
    (void)file.HasObject(static_cast<int32_t>(id));
  }
  for (uint32_t block : {1u, 680u, 681u, 683u, 684u, 0xFFFFFFFFu}) (void)file.GetBlockOwner(block);
  (void)file.RemoveUnnamedEntries(IndexFileContext{}, [](uint32_t) { return true; });
  // Dropping walks the Map, the free chain and the directory the bytes
  // describe.
  (void)file.DropAllObjects(StorageCallContext{});
  (void)file.GetFileUsage(StorageCallContext{}, &usage);
  return 0;
}
