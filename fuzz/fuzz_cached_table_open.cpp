// Damages the header chain of a cached table file (header, an optional
// extension header, two Map blocks) in a small block cache region and opens
// the file over it: the Map chain walk, the block descriptors and the
// directory, whose known tables bind table managers that walk, cut and
// rebuild their block chains; then a statement's search walks table 1's
// free-space chain to its end. Nothing may crash, loop or touch memory
// outside the region.
// The input is one byte (bit 0: the file has an extension header) and then
// patches of 7 bytes: a target block (0 the header, 1 the extension header,
// 2 and 3 the Map blocks), a 16-bit offset within it and a 32-bit value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/byte_layout_field.h"
#include "formats/cache_region_view.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/system/execute_context.h"
#include "support/cache_region_image.h"

namespace {

using namespace trelun;
using namespace trelun::formats;

constexpr uint32_t kBlocks = 64;
constexpr uint8_t kFile = 1;
constexpr uint32_t kHead = 10;
constexpr uint32_t kExtension = 11;
constexpr uint32_t kMaps[] = {12, 13};

struct Catalog final : ICachedTableCatalog {
  ObjectInfo* objects[3] = {};
  ObjectInfo* FindObject(int32_t id) override { return id >= 1 && id <= 2 ? objects[id] : nullptr; }
  int32_t DropObjectById(const StorageCallContext&, int32_t) override { return 0; }
};

struct Stamps final : IStampSource {
  int64_t next = 100;
  int64_t NewStamp() override { return ++next; }
};

void PutEntry(std::byte* map, uint32_t n, uint32_t owner, uint32_t next) {
  std::byte* entry = map + kMapEntriesOffset + (n - 1) * kCachedMapEntrySize;
  BYTE_LAYOUT_STORE(entry, MapEntry, BlockNumber, n);
  BYTE_LAYOUT_STORE(entry, MapEntry, Size, kCachedFileUnit);
  BYTE_LAYOUT_STORE(entry, MapEntry, NextBlockNumber, next);
  BYTE_LAYOUT_STORE(entry, MapEntry, OwnerTableId, owner);
  BYTE_LAYOUT_STORE(entry, MapEntry, FilePosition, int64_t{4 + n} * kCachedFileUnit);
}

void PutDirectoryEntry(std::byte* at, int32_t id, uint8_t kind, int32_t full, int32_t free) {
  BYTE_LAYOUT_STORE(at, TableObjectEntry, ObjectId, id);
  BYTE_LAYOUT_STORE(at, TableObjectEntry, ObjectKind, kind);
  BYTE_LAYOUT_STORE(at, TableObjectEntry, FullChainHead, full);
  BYTE_LAYOUT_STORE(at, TableObjectEntry, FreeSpaceChainHead, free);
}

std::vector<std::byte> Pristine(bool extension) {
  std::vector<std::byte> bytes = EmptyCacheRegion(kBlocks, 14);
  CacheRegionView view(bytes.data(), bytes.size());
  view.header()->FileHeadBlock[kFile] = kHead;
  std::byte* header = view.BlockAt(kHead);
  std::memcpy(header, kCachedDataFileTag, 4);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FileNumber, kFile);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FileType, uint8_t{10});
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FileSize, int64_t{4194304});
  BYTE_LAYOUT_STORE(header, CachedFileHeader, BlockSize, kCachedFileUnit);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, MapBlockSize, kCachedFileUnit);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, EntriesPerMapBlock, kMapEntriesPerBlock);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, DirectoryCapacity, static_cast<uint16_t>(kDataHeaderCapacity));
  BYTE_LAYOUT_STORE(header, CachedFileHeader, NextBlockNumber, 9);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, UsedEnd, int64_t{16} * kCachedFileUnit);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, MaxObjectCount,
                    extension ? kDataHeaderCapacity + kDataExtensionCapacity : kDataHeaderCapacity);
  int64_t first_map = int64_t{kMaps[0]} * kCacheBlockSize;
  if (extension) {
    std::byte* e = view.BlockAt(kExtension);
    std::memcpy(e, kDataExtensionTag, 4);
    BYTE_LAYOUT_STORE(e, FileExtensionHeader, FileNumber, kFile);
    BYTE_LAYOUT_STORE(e, FileExtensionHeader, Sequence, uint8_t{1});
    BYTE_LAYOUT_STORE(e, FileExtensionHeader, DirectoryCapacity, static_cast<uint16_t>(kDataExtensionCapacity));
    BYTE_LAYOUT_STORE(e, FileExtensionHeader, NextCacheOffset, first_map);
    BYTE_LAYOUT_STORE(header, CachedFileHeader, FirstExtensionPosition, int64_t{kCachedFileUnit});
    BYTE_LAYOUT_STORE(header, CachedFileHeader, NextHeaderCacheOffset, int64_t{kExtension} * kCacheBlockSize);
  } else {
    BYTE_LAYOUT_STORE(header, CachedFileHeader, NextHeaderCacheOffset, first_map);
  }
  for (int32_t m = 0; m < 2; ++m) {
    std::byte* map = view.BlockAt(kMaps[m]);
    std::memcpy(map, kMapBlockTag, 4);
    BYTE_LAYOUT_STORE(map, FileMapBlock, MapBlockNumber, m + 1);
  }
  BYTE_LAYOUT_STORE(view.BlockAt(kMaps[0]), FileMapBlock, NextCacheOffset, int64_t{kMaps[1]} * kCacheBlockSize);
  std::byte* map = view.BlockAt(kMaps[0]);
  BYTE_LAYOUT_STORE(map, FileMapBlock, UsedEntries, 8);
  // Table 1: full chain 1-2-3, free-space chain 4-5; table 2 (a graph node)
  // blocks 6 and 7, its companion block 8.
  const uint32_t owners[] = {1, 1, 1, 1, 1, 2, 2, 2};
  const uint32_t nexts[] = {2, 3, 0, 5, 0, 7, 0, 0};
  for (uint32_t n = 1; n <= 8; ++n) PutEntry(map, n, owners[n - 1], nexts[n - 1]);
  std::byte* directory = header + kDataHeaderDirectoryOffset;
  PutDirectoryEntry(directory, 1, 1, 1, 4);
  PutDirectoryEntry(directory + sizeof(TableObjectEntry), 3, 1, 0, 0);  // unknown to the catalogue
  std::byte* graph = extension ? view.BlockAt(kExtension) + kExtensionDirectoryOffset
                               : directory + 2 * sizeof(TableObjectEntry);
  PutDirectoryEntry(graph, 2, 2, 6, 0);
  PutDirectoryEntry(graph + sizeof(TableObjectEntry), 2, 3, 8, 0);
  return bytes;
}

std::byte* Target(const CacheRegionView& view, uint8_t which) {
  switch (which % 4) {
    case 0: return view.BlockAt(kHead);
    case 1: return view.BlockAt(kExtension);
    case 2: return view.BlockAt(kMaps[0]);
    default: return view.BlockAt(kMaps[1]);
  }
}

// Walks table 1's free-space chain as a statement's search does, taking
// the blocks without claiming or loading them, until the walk ends.
void SearchFreeSpace(CCacheTableFile& file, CBufferCacheManage& cache, int64_t stamp) {
  CTableManage* manager = file.ManagerOf(1, 1);
  if (manager == nullptr) return;
  uint16_t slot = 0;
  CExecuteContext exec;
  exec.stamp = stamp;
  exec.holder_cache = &slot;
  BlockContext context;
  context.rows.context = &exec;
  context.manager = manager;
  AllocCursor cursor;
  cursor.claim = false;
  CacheBlockGuard guard(&cache);
  for (int32_t calls = 0; calls < 2 * static_cast<int32_t>(kBlocks); ++calls) {
    CTableBlock* found = nullptr;
    if (file.GetBlockFromTransSlot(context, guard, nullptr, cursor, 100, &found) != 0 || found == nullptr) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool extension = size > 0 && (data[0] & 1) != 0;
  std::vector<std::byte> bytes = Pristine(extension);
  CacheRegionView view(bytes.data(), bytes.size());
  for (size_t at = 1; at + 7 <= size; at += 7) {
    uint16_t offset = 0;
    std::memcpy(&offset, data + at + 1, 2);
    if (offset > kCacheBlockSize - 4) continue;
    std::memcpy(Target(view, data[at]) + offset, data + at + 3, 4);
  }
  BufferCacheSettings settings;
  CBufferCacheManage cache(settings);
  if (cache.AttachView(view) != 0) return 0;
  Catalog catalog;
  for (int32_t id = 1; id <= 2; ++id) {
    catalog.objects[id] = NewObjectInfo();
    catalog.objects[id]->m_nObjectID = id;
    catalog.objects[id]->m_nObjectType = static_cast<uint8_t>(id);
  }
  catalog.objects[2]->m_pCompanion = NewObjectInfo();
  // Table 1's statement: its insert slot is entry 0 of the holder table.
  TableTransSlot slots[kTableTransSlotCount] = {};
  constexpr int64_t kStatementStamp = 50;
  slots[0].m_nTransactionId = kStatementStamp;
  catalog.objects[1]->m_pTransSlots = slots;
  Stamps stamps;
  CachedTableServices services;
  services.cache = &cache;
  services.catalog = &catalog;
  services.stamps = &stamps;
  {
    CCacheTableFile file(services);
    if (file.OpenFile(kFile) == 0) {
      (void)file.HasObject(1);
      int64_t* a = nullptr;
      int64_t* b = nullptr;
      uint8_t* entry = nullptr;
      (void)file.FindObjectEntry(2, 3, &a, &b, &entry);
      SearchFreeSpace(file, cache, kStatementStamp);
      // What a start gives back: entries and blocks no table names.
      int32_t entries = 0;
      int32_t blocks = 0;
      (void)file.FreeUnnamedStorage(StorageCallContext{kStatementStamp, nullptr, nullptr}, &entries, &blocks);
    }
  }
  catalog.objects[1]->m_pTransSlots = nullptr;
  for (ObjectInfo* object : catalog.objects) {
    if (object != nullptr) FreeObjectInfo(object);
  }
  return 0;
}
