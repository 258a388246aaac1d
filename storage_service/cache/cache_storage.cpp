#include "storage_service/cache/cache_storage.h"

#include <atomic>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "formats/flush_queue_entry.h"
#include "formats/load_slot_group.h"
#include "platform/paths.h"
#include "storage_service/cache/file_storage.h"
#include "storage_service/shared_object_adoption.h"
#include "storage_service/storage_file_entry.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kInitializeLog = "Initialize";
constexpr const char* kMappingLog = "CreateEventAndThread";

using formats::CacheBufferHeader;
using formats::kCacheBlockSize;

// Load-slot blocks of the persistence service come from the free chain.
class FreeChainBlocks final : public formats::LoadSlotBlockSource {
 public:
  explicit FreeChainBlocks(const formats::CacheRegionView& region) : region_(region) {}
  int32_t TakeLoadSlotBlock(uint32_t* block) override { return region_.TakeFreeBlock(block); }

 private:
  const formats::CacheRegionView& region_;
};

void PublishLoadState(CacheBufferHeader* header, formats::CacheLoadState state) {
  std::atomic_ref<uint8_t>(header->LoadState).store(static_cast<uint8_t>(state), std::memory_order_release);
}

// The head's layout offsets are fixed: a kept region must carry them.
bool HasFixedOffsets(const CacheBufferHeader* header) {
  return header->HeaderBlockCount == formats::kCacheHeaderBlocks &&
         header->TableRingOffset == formats::kTableFlushRingOffset &&
         header->IndexRingOffset == formats::kIndexFlushRingOffset &&
         header->HeaderStagingOffset == formats::kHeaderStagingOffset &&
         header->StampStagingOffset == formats::kStampStagingOffset &&
         header->LoadSlotAreaOffset == formats::kLoadSlotAreaOffset;
}

}  // namespace

void InlineCacheThreadSeams::OpenFileOnFlushThread(HeldLockTable* owner, StorageFileEntry* entry) {
  if (entry->storage != nullptr && entry->storage->OpenFile(owner, entry, 0) != kOk) {
    entry->read_write_file.Close();
    entry->read_only_file.Close();
  }
}

int32_t CTrelunCacheStorage::Initialize(const CacheStorageSettings& settings) {
  Release();
  settings_ = settings;
  seams_ = settings_.seams != nullptr ? settings_.seams : &inline_seams_;
  if (settings_.instance_folder.empty()) settings_.instance_folder = platform::ProgramFolder();
  stop_.store(false, std::memory_order_release);
  moving_file_.store(0, std::memory_order_release);
  adopted_ = false;

  if (settings_.cache_megabytes < formats::kMinimumCacheMegabytes) {
    Trace(kInitializeLog, kLogCacheSizeDoesNotSupportLess, settings_.cache_megabytes);
    return kCacheStartFailed;
  }
  formats::CacheRegionLayout layout;
  if (!formats::LayoutOfCache(settings_.cache_megabytes, settings_.lru_percent, &layout)) return kCacheStartFailed;

  bool existed = false;
  if (OpenRegion(layout, &existed) != kOk) return kCacheStartFailed;
  if (existed) {
    if (AdoptOrRebuild() != kOk) {
      Release();
      return kCacheStartFailed;
    }
  } else {
    FormatHead(layout);
    Trace(kInitializeLog, kLogInitializingCacheHeaderInformation,
          static_cast<long long>(layout.fifo_start), static_cast<long long>(layout.fifo_end));
    BuildFreeChain(layout);
  }
  PointAtQueues();
  return kOk;
}

int32_t CTrelunCacheStorage::OpenRegion(const formats::CacheRegionLayout& layout, bool* existed) {
  const std::string& name = settings_.region_name;
  if (mapping_.Open(name) == 0) {
    const bool keep = settings_.server_attached ? settings_.server_attached() : LiveServerAttached();
    if (keep) {
      adopted_ = true;
      *existed = true;
      region_ = formats::CacheRegionView(static_cast<std::byte*>(mapping_.data()), mapping_.size());
      Trace(kInitializeLog, kLogMemoryFileMappingFoundFileAlready, EEXIST, name.c_str());
      return kOk;
    }
    // Nobody uses it: a crashed run's leftover, made afresh.
    mapping_.Close();
    if (const int rc = platform::RemoveSharedMemory(name); rc != 0) {
      Trace(kInitializeLog, kLogOpenMemoryFileFailed,
            "unlink", rc, name.c_str(), static_cast<long long>(layout.total_size));
      return kFailed;
    }
  }
  // A new region shows "loading" from the moment it can be opened.
  std::byte initial[8] = {};
  std::memcpy(initial, formats::kCacheRegionTag, 4);
  initial[4] = static_cast<std::byte>(formats::CacheLoadState::kLoading);
  initial[5] = static_cast<std::byte>(formats::kCacheHeaderBlocks);
  bool created = false;
  if (const int rc = mapping_.CreateOrOpen(name, static_cast<size_t>(layout.total_size), initial, &created);
      rc != 0) {
    Trace(kInitializeLog, kLogOpenMemoryFileFailed,
          "open", rc, name.c_str(), static_cast<long long>(layout.total_size));
    return kFailed;
  }
  region_ = formats::CacheRegionView(static_cast<std::byte*>(mapping_.data()), mapping_.size());
  *existed = !created;
  adopted_ = !created;
  return kOk;
}

int32_t CTrelunCacheStorage::AdoptOrRebuild() {
  CacheBufferHeader* head = region_.header();
  if (!region_.valid() || std::memcmp(head->Tag, formats::kCacheRegionTag, 4) != 0 || !HasFixedOffsets(head)) {
    TraceText(kMappingLog, kLogAbnormalCacheLoad);
    return kFailed;
  }
  if (std::atomic_ref<uint8_t>(head->LoadState).load(std::memory_order_acquire) ==
      static_cast<uint8_t>(formats::CacheLoadState::kReady)) {
    TraceText(kInitializeLog, kLogCacheDataFoundMemory);
    adopted_ = true;
    return kOk;
  }
  // The earlier load did not finish: rebuilt at the size it was made with.
  adopted_ = false;
  formats::CacheRegionLayout layout;
  const int64_t total = head->TotalSize;
  formats::CacheRegionLayout configured;
  formats::LayoutOfCache(settings_.cache_megabytes, settings_.lru_percent, &configured);
  if (total <= 0 || static_cast<uint64_t>(total) > region_.size() ||
      !formats::LayoutOfSizes(total, configured.fifo_size, &layout)) {
    TraceText(kMappingLog, kLogAbnormalCacheLoad);
    return kFailed;
  }
  PublishLoadState(head, formats::CacheLoadState::kLoading);
  std::memset(region_.base() + formats::kTableFlushRingOffset, 0,
              static_cast<size_t>(total - formats::kTableFlushRingOffset));
  // A clean head: no file keeps header blocks or load slots that the new
  // free chain hands out again. The rings restart empty where the server
  // writes next.
  std::memset(head->FileHeadBlock, 0, sizeof head->FileHeadBlock);
  std::memset(head->LoadGroups, 0, sizeof head->LoadGroups);
  head->FreeLoadGroup = 0;
  head->TableRingReadPos = head->TableRingWritePos;
  head->IndexRingReadPos = head->IndexRingWritePos;
  FormatHead(layout);
  Trace(kInitializeLog, kLogCacheResidualDataFoundMemorySystem,
        static_cast<long long>(layout.fifo_start), static_cast<long long>(layout.fifo_end));
  BuildFreeChain(layout);
  return kOk;
}

void CTrelunCacheStorage::FormatHead(const formats::CacheRegionLayout& layout) {
  CacheBufferHeader* head = region_.header();
  PublishLoadState(head, formats::CacheLoadState::kLoading);
  std::memcpy(head->Tag, formats::kCacheRegionTag, 4);
  head->HeaderBlockCount = formats::kCacheHeaderBlocks;
  head->LoadSlotCapacity = formats::kLoadSlotAreaCapacity;
  head->LoadSlotsFree = formats::kLoadSlotAreaCapacity;
  head->LoadBlock = 0;
  head->LoadBlockUsed = 0;
  head->NextBlockEntriesPerBlock = static_cast<int32_t>(formats::kNextBlockEntriesPerBlock);
  head->ReservedTailSize = static_cast<int32_t>(formats::kCacheReservedTail);
  head->LoadSlotAreaOffset = formats::kLoadSlotAreaOffset;
  head->TableRingOffset = formats::kTableFlushRingOffset;
  head->IndexRingOffset = formats::kIndexFlushRingOffset;
  head->HeaderStagingOffset = formats::kHeaderStagingOffset;
  head->StampStagingOffset = formats::kStampStagingOffset;
  head->FifoSize = layout.fifo_size;
  head->TotalSize = layout.total_size;
  head->FifoStart = layout.fifo_start;
  head->FifoEnd = layout.fifo_end;
}

void CTrelunCacheStorage::BuildFreeChain(const formats::CacheRegionLayout& layout) {
  CacheBufferHeader* head = region_.header();
  head->LastBlock = layout.last_block;
  for (uint32_t block = layout.first_free_block; block < layout.last_block; ++block) {
    *region_.NextBlockEntry(block) = block + 1;
  }
  *region_.NextBlockEntry(layout.last_block) = 0;
  head->FreeBlockHead = static_cast<int32_t>(layout.first_free_block);
}

void CTrelunCacheStorage::PointAtQueues() {
  std::byte* base = region_.base();
  table_queue_ = reinterpret_cast<formats::FlushQueueEntry*>(base + formats::kTableFlushRingOffset);
  index_queue_ = reinterpret_cast<formats::FlushQueueEntry*>(base + formats::kIndexFlushRingOffset);
  auto* header_staging = reinterpret_cast<formats::StagingRecord*>(base + formats::kHeaderStagingOffset);
  auto* stamp_staging = reinterpret_cast<formats::StagingRecord*>(base + formats::kStampStagingOffset);
  for (int i = 0; i < formats::kHeaderStagingRecords; ++i) header_staging[i] = {0, static_cast<uint8_t>(i)};
  for (int i = 0; i < formats::kStampStagingRecords; ++i) stamp_staging[i] = {0, static_cast<uint8_t>(i)};
}

std::byte* CTrelunCacheStorage::FileHeaderBlock(uint8_t file_number) const {
  if (!region_.valid()) return nullptr;
  const uint32_t block = region_.header()->FileHeadBlock[file_number];
  return block == 0 ? nullptr : region_.BlockAt(block);
}

int32_t CTrelunCacheStorage::AllocFileHeaderBlock(HeldLockTable*, uint8_t file_number, int64_t* cache_offset) {
  if (!region_.valid()) return kNoFreeCacheBlock;
  LockPairScope hold(allocation_lock_);
  uint32_t block = 0;
  if (const int32_t rc = region_.TakeFreeBlock(&block); rc != kOk) return rc;
  CacheBufferHeader* head = region_.header();
  if (head->FileHeadBlock[file_number] == 0) {
    head->FileHeadBlock[file_number] = block;
    FreeChainBlocks source(region_);
    if (const int32_t rc = formats::CarveLoadSlotGroup(head, file_number, source); rc != kOk) return rc;
  } else {
    uint32_t at = head->FileHeadBlock[file_number];
    uint32_t* next = region_.NextBlockEntry(at);
    // A chain longer than the cache has blocks must loop.
    for (uint32_t steps = 0; next != nullptr && *next != 0 && steps <= head->LastBlock; ++steps) {
      at = *next;
      next = region_.NextBlockEntry(at);
    }
    if (next == nullptr || *next != 0) {
      // The file's chain is damaged: the block goes back to the free chain.
      *region_.NextBlockEntry(block) = static_cast<uint32_t>(head->FreeBlockHead);
      head->FreeBlockHead = static_cast<int32_t>(block);
      return kNoFreeCacheBlock;
    }
    *next = block;
  }
  *cache_offset = static_cast<int64_t>(block) * kCacheBlockSize;
  return kOk;
}

int32_t CTrelunCacheStorage::InstallNewFileHeader(HeldLockTable*, uint8_t file_number, const std::byte* first_blocks,
                                                  int32_t extension_count) {
  if (!region_.valid() || extension_count < 0 || extension_count > formats::kMaxExtensionHeaders) {
    return kNoFreeCacheBlock;
  }
  LockPairScope hold(allocation_lock_);
  const uint32_t head_block = region_.header()->FileHeadBlock[file_number];
  std::byte* head = head_block == 0 ? nullptr : region_.BlockAt(head_block);
  if (head == nullptr) return kNoFreeCacheBlock;
  // The chain after the header block: n extension headers, then the Map block.
  auto next_of = [&](uint32_t block) -> std::byte* {
    const uint32_t* entry = region_.NextBlockEntry(block);
    return entry == nullptr || *entry == 0 ? nullptr : region_.BlockAt(*entry);
  };
  auto offset_of = [&](const std::byte* block) { return static_cast<int64_t>(block - region_.base()); };
  auto block_of = [&](const std::byte* block) { return static_cast<uint32_t>(offset_of(block) / kCacheBlockSize); };

  std::byte* at = next_of(head_block);
  if (at == nullptr) return kNoFreeCacheBlock;
  int64_t head_link = 0;
  std::byte* previous_extension = nullptr;
  for (int32_t i = 0; i < extension_count; ++i) {
    if (previous_extension == nullptr) {
      head_link = offset_of(at);
    } else {
      BYTE_LAYOUT_STORE(previous_extension, formats::FileExtensionHeader, NextCacheOffset, offset_of(at));
    }
    std::memcpy(at, first_blocks + static_cast<size_t>(i + 1) * kCacheBlockSize, kCacheBlockSize);
    previous_extension = at;
    at = next_of(block_of(at));
    if (at == nullptr) return kNoFreeCacheBlock;
  }
  if (previous_extension == nullptr) {
    head_link = offset_of(at);
  } else {
    BYTE_LAYOUT_STORE(previous_extension, formats::FileExtensionHeader, NextCacheOffset, offset_of(at));
  }
  std::memcpy(head, first_blocks, kCacheBlockSize);
  BYTE_LAYOUT_STORE(head, formats::CachedFileHeader, NextHeaderCacheOffset, head_link);
  std::memcpy(at, first_blocks + static_cast<size_t>(extension_count + 1) * kCacheBlockSize, kCacheBlockSize);
  return seams_->CreateFileLoadThread(file_number);
}

void CTrelunCacheStorage::Release() {
  mapping_.Close();
  region_ = {};
  table_queue_ = nullptr;
  index_queue_ = nullptr;
}

}  // namespace trelun::storage_service
