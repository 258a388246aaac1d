// Opening a cached table file: the header in the cache, the Map chain with
// a descriptor per used Map entry, and the directory with a table manager
// per known table.
#include <algorithm>
#include <new>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "formats/cache_region_view.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_table_file.h"

namespace trelun {
namespace {

using formats::CachedFileHeader;
using formats::FileExtensionHeader;
using formats::FileMapBlock;
using formats::MapEntry;
using formats::TableObjectEntry;

constexpr const char* kOpenName = "CCacheFile::Open";
constexpr const char* kBindName = "CCacheTableFile::SetFileAddr";
// The largest block a Map entry may describe.
constexpr int32_t kLargestBlock = 1 << 30;

// Buckets of the block map for a file of `file_size` bytes. The size is
// read from the cache and not trusted beyond what the cache's Map blocks
// can describe (`map_limit` entries); the map grows when it fills.
uint32_t BlockMapBucketsFor(int64_t file_size, int64_t map_limit) {
  const int64_t n = std::min(std::max<int64_t>(file_size, 0) / formats::kCachedFileUnit, map_limit);
  if (n > 2147483647) return 2147483647u;
  if (n < 32768) return 65536;
  if (n < 67108864) return static_cast<uint32_t>((3 * n / 8192) * 4096);
  return static_cast<uint32_t>(n);
}

int32_t TagAsNumber(const std::byte* block) {
  int32_t tag = 0;
  std::memcpy(&tag, block, sizeof tag);
  return tag;
}

}  // namespace

CCacheTableFile::CCacheTableFile(const CachedTableServices& services) : services_(services) {}

CCacheTableFile::~CCacheTableFile() { (void)Close(); }

void CCacheTableFile::UnbindObjects() {
  for (const ManagedEntry& managed : managers_) {
    const CTableManage& manager = *managed.manager;
    ObjectInfo* object = services_.catalog != nullptr ? services_.catalog->FindObject(manager.object_id()) : nullptr;
    ObjectInfo* target =
        object != nullptr && manager.object_kind() == kRelationCompanionKind ? object->m_pCompanion : object;
    // Only what this file bound: a descriptor bound elsewhere since keeps it.
    if (target == nullptr || target->m_pObjectManage != static_cast<const IVirtualObjectManage*>(&manager)) continue;
    target->m_pObjectManage = nullptr;
    target->m_pDataFile = nullptr;
    target->m_pFileEntry = nullptr;
    target->m_pRowCount = nullptr;
    target->m_pAutoIncrement = nullptr;
  }
}

int32_t CCacheTableFile::Close() {
  // The catalogue's descriptors must not keep pointers into the file's
  // managers and header, which go now.
  UnbindObjects();
  managers_.clear();
  if (blocks_.GetState() != CMapPtr::kNotInitialised) {
    blocks_.VisitEntries([](uint32_t, void* value) { delete static_cast<CTableBlock*>(value); });
    blocks_.RemoveAll();
  }
  map_blocks_.RemoveAll();
  header_ = nullptr;
  highest_index_ = -1;
  return kOk;
}

int32_t CCacheTableFile::OpenFile(uint8_t file_number) {
  CBufferCacheManage* cache = services_.cache;
  if (cache == nullptr) {
    TraceText(kOpenName, kLogCachePointerEmptyLoadingCacheTable);
    return kNoBufferCache;
  }
  const formats::CacheRegionView& view = cache->region();
  if (view.base() == nullptr) {
    Trace(kOpenName, kLogGetsEmptyFilePointerFileNumber, int{file_number});
    return kBufferCacheNoMemoryView;
  }
  const uint32_t index = view.header()->FileHeadBlock[file_number];
  const uint32_t last = view.CheckedLastBlock();
  std::byte* header = index == 0 || index > last ? nullptr : view.BlockAt(index);
  if (header == nullptr) {
    Trace(kOpenName, kLogFileNumberFileHeaderLocationError,
          int{file_number}, static_cast<int32_t>(index), static_cast<int32_t>(last));
    return kHeaderBlockBeyondCache;
  }
  if (!formats::BlockHasTag(header, formats::kCachedDataFileTag)) {
    Trace(kOpenName, kLogFileNumberIncorrectHeader,
          int{file_number}, TagAsNumber(header), TagAsNumber(reinterpret_cast<const std::byte*>("CBDF")));
    return kCachedFileHeaderIncorrect;
  }
  const uint8_t found = BYTE_LAYOUT_LOAD(header, CachedFileHeader, FileNumber);
  if (found != file_number) {
    Trace(kOpenName, kLogFileNumberFileNumberCacheInconsistent, int{file_number}, int{found});
    return kCachedFileHeaderIncorrect;
  }
  header_offset_ = static_cast<int64_t>(index) * formats::kCachedFileUnit;
  file_number_ = file_number;
  const int32_t rc = SetFileAddr(header);
  if (rc == kOk) header_ = header;
  return rc;
}

int32_t CCacheTableFile::SetFileAddr(std::byte* header) {
  if (map_blocks_.Init(256) != kOk) return kOutOfMemory;
  if (blocks_.GetState() == CMapPtr::kNotInitialised &&
      blocks_.Init(BlockMapBucketsFor(BYTE_LAYOUT_LOAD(header, CachedFileHeader, FileSize),
                                      int64_t{services_.cache->region().CheckedLastBlock() + 1} *
                                          formats::kMapEntriesPerBlock)) != kOk) {
    return kOutOfMemory;
  }
  header_ = header;  // the walks below read through it
  int64_t first_map = 0;
  const int32_t first = services_.cache->region().FirstMapOffset(header, &first_map);
  int32_t rc = first == kOk ? LoadMapChain(first_map) : first == formats::kFileHasNoMapLink ? kNullArgument : kFailed;
  if (rc == kOk) {
    if (BYTE_LAYOUT_LOAD(header, CachedFileHeader, MaxObjectCount) == 0) {
      const int32_t block_size = BYTE_LAYOUT_LOAD(header, CachedFileHeader, BlockSize);
      BYTE_LAYOUT_STORE(header, CachedFileHeader, MaxObjectCount, (block_size - 194) / 32);
    }
    rc = BindDirectory();
  }
  if (rc != kOk) header_ = nullptr;
  return rc;
}

int32_t CCacheTableFile::LoadMapChain(int64_t first_map) {
  const formats::CacheRegionView& view = services_.cache->region();
  int64_t at = first_map;
  for (uint32_t number = 1; at != 0; ++number) {
    std::byte* map = number <= view.CheckedLastBlock() + 1 ? view.CacheBlockAt(at) : nullptr;
    const bool tagged = map != nullptr && formats::BlockHasTag(map, formats::kMapBlockTag);
    if (!tagged || BYTE_LAYOUT_LOAD(map, FileMapBlock, MapBlockNumber) != static_cast<int32_t>(number)) {
      Trace(kBindName, kLogErrorLoadingSystemMapBlockData,
            map != nullptr ? TagAsNumber(map) : 0, TagAsNumber(reinterpret_cast<const std::byte*>("QKDM")));
      return kCachedMapBlockIncorrect;
    }
    if (map_blocks_.Insert(number, map) != kOk) return kOutOfMemory;
    if (int32_t rc = AddDescriptors(map, static_cast<int32_t>(number)); rc != kOk) return rc;
    at = BYTE_LAYOUT_LOAD(map, FileMapBlock, NextCacheOffset);
  }
  return kOk;
}

int32_t CCacheTableFile::AddDescriptors(std::byte* map, int32_t map_number) {
  const int32_t block_size = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, BlockSize);
  const int32_t used = std::clamp(BYTE_LAYOUT_LOAD(map, FileMapBlock, UsedEntries), 0, formats::kMapEntriesPerBlock);
  for (int32_t i = 0; i < used; ++i) {
    const std::byte* at = map + formats::kMapEntriesOffset + i * formats::kCachedMapEntrySize;
    const uint32_t number = BYTE_LAYOUT_LOAD(at, MapEntry, BlockNumber);
    const int32_t size = BYTE_LAYOUT_LOAD(at, MapEntry, Size);
    // An entry that does not sit where its number puts it, or whose size
    // no block can have, is not followed: lookups go by place.
    const auto expected = static_cast<uint32_t>((map_number - 1) * formats::kMapEntriesPerBlock + i + 1);
    if (number == 0 || BYTE_LAYOUT_LOAD(at, MapEntry, FilePosition) < block_size || number != expected ||
        size <= 0 || size > kLargestBlock || size % formats::kCachedFileUnit != 0) {
      continue;
    }
    auto* block = new (std::nothrow)
        CTableBlock(number, size, file_number_, BYTE_LAYOUT_LOAD(at, MapEntry, OwnerTableId));
    if (block == nullptr) return kOutOfMemory;
    block->Bind(this, nullptr, static_cast<size_t>(size));
    if (blocks_.Insert(number, block) != kOk) {
      delete block;
      return kOutOfMemory;
    }
    // A Map block reaches the disk before its header, so after a kill in
    // between it lists blocks the header does not count yet. They are the
    // file's blocks all the same: the next number and the used end move
    // past them, or the next new block would take the place of one.
    if (number >= static_cast<uint32_t>(BYTE_LAYOUT_LOAD(header_, CachedFileHeader, NextBlockNumber))) {
      BYTE_LAYOUT_STORE(header_, CachedFileHeader, NextBlockNumber, static_cast<int32_t>(number + 1));
    }
    const int64_t end = BYTE_LAYOUT_LOAD(at, MapEntry, FilePosition) + size;
    if (end > BYTE_LAYOUT_LOAD(header_, CachedFileHeader, UsedEnd)) {
      BYTE_LAYOUT_STORE(header_, CachedFileHeader, UsedEnd, end);
    }
  }
  return kOk;
}

std::byte* CCacheTableFile::DirectoryEntry(int32_t index) const {
  if (header_ == nullptr || index < 0) return nullptr;
  const uint16_t stated = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, DirectoryCapacity);
  const int32_t in_header = std::clamp<int32_t>(stated != 0 ? stated : formats::kDataHeaderCapacity, 1,
                                                formats::kDataHeaderCapacity);
  const formats::DirectoryPlace place = formats::DirectoryPlaceOf(formats::kCachedDataFileKind, index, in_header);
  if (place.sequence == 0) return header_ + place.byte_offset;
  if (BYTE_LAYOUT_LOAD(header_, CachedFileHeader, FirstExtensionPosition) == 0) return nullptr;
  const formats::CacheRegionView& view = services_.cache->region();
  int64_t at = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, NextHeaderCacheOffset);
  for (int32_t s = 1; s <= formats::kMaxExtensionHeaders; ++s) {
    std::byte* extension = view.CacheBlockAt(at);
    if (extension == nullptr || !formats::BlockHasTag(extension, formats::kDataExtensionTag)) return nullptr;
    if (s == place.sequence) return extension + place.byte_offset;
    at = BYTE_LAYOUT_LOAD(extension, FileExtensionHeader, NextCacheOffset);
  }
  return nullptr;
}

int32_t CCacheTableFile::BindDirectory() {
  const int32_t max = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, MaxObjectCount);
  for (int32_t i = 0; i < max; ++i) {
    std::byte* entry = DirectoryEntry(i);
    if (entry == nullptr) return kFailed;
    if (BYTE_LAYOUT_LOAD(entry, TableObjectEntry, ObjectId) == 0) continue;
    highest_index_ = i;
    if (int32_t rc = BindEntry(i, entry); rc != kOk) return rc;
  }
  return kOk;
}

int32_t CCacheTableFile::BindEntry(int32_t, std::byte* entry) {
  const int32_t id = BYTE_LAYOUT_LOAD(entry, TableObjectEntry, ObjectId);
  const uint8_t kind = BYTE_LAYOUT_LOAD(entry, TableObjectEntry, ObjectKind);
  ObjectInfo* object = services_.catalog != nullptr ? services_.catalog->FindObject(id) : nullptr;
  if (object == nullptr) {
    Trace(kBindName, kLogObjectFileDoesNotExistSystemInCacheTableOpen, id, int{file_number_});
    return kOk;
  }
  ObjectInfo* target = kind == kRelationCompanionKind ? object->m_pCompanion : object;
  if (target == nullptr) {
    Trace(kBindName, kLogRelationalPointerObjectFileNull, id, object->m_sObjectName, int{file_number_});
    return kNullArgument;
  }
  CTableManage* manager = nullptr;
  const int32_t rc = MakeManager(target, entry, &manager);
  if (rc == kOutOfMemory) return rc;
  if (rc != kOk) {
    Trace(kBindName,
          kind == kRelationCompanionKind ? kLogObjectFileFailedInitializeWhenCompanion : kLogObjectFileFailedInitialize,
          id, object->m_sObjectName, int{file_number_}, rc);
    return rc;
  }
  target->m_pObjectManage = static_cast<IVirtualObjectManage*>(manager);
  target->m_pDataFile = static_cast<IVirtualMemoryFile*>(this);
  target->m_pFileEntry = entry;
  target->m_pRowCount = reinterpret_cast<uint64_t*>(entry + offsetof(TableObjectEntry, CounterA));
  target->m_pAutoIncrement =
      kind == kRelationCompanionKind ? nullptr : reinterpret_cast<uint64_t*>(entry + offsetof(TableObjectEntry, CounterB));
  target->m_nFileType = kCachedTableFileKind;
  return kOk;
}

TableManageBinding CCacheTableFile::BindingFor(std::byte* entry) {
  TableManageBinding binding;
  binding.file_header = header_;
  binding.map_blocks = &map_blocks_;
  binding.blocks = &blocks_;
  binding.file_lock = &file_lock_;
  binding.entry = entry;
  binding.stamps = services_.stamps;
  binding.header_work = [this] { NoteHeaderWork(); };
  binding.cache = services_.cache;
  binding.pin = [this](SessionTransaction* session, CacheBlockGuard& guard, uint32_t block_number) {
    CTableBlock* block = nullptr;
    return LoadTableBlock(session, guard, block_number, &block);
  };
  return binding;
}

int32_t CCacheTableFile::MakeManager(ObjectInfo* target, std::byte* entry, CTableManage** made) {
  TableLockView view;
  if (target != nullptr) {
    view = TableLockViewOf(*target);
  } else {
    view.object_id = BYTE_LAYOUT_LOAD(entry, TableObjectEntry, ObjectId);
  }
  auto manager = std::unique_ptr<CTableManage>(new (std::nothrow) CTableManage(view, services_.locks));
  if (!manager) return kOutOfMemory;
  const int32_t rc = manager->InitData(BindingFor(entry));
  if (rc != kOk) return rc;
  *made = manager.get();
  managers_.push_back(ManagedEntry{std::move(manager), entry});
  return kOk;
}

CTableManage* CCacheTableFile::ManagerOf(int32_t object_id, uint8_t kind) const {
  for (const ManagedEntry& managed : managers_) {
    if (managed.entry != nullptr && managed.manager->object_id() == object_id &&
        managed.manager->object_kind() == kind && BYTE_LAYOUT_LOAD(managed.entry, TableObjectEntry, ObjectId) == object_id) {
      return managed.manager.get();
    }
  }
  return nullptr;
}

}  // namespace trelun
