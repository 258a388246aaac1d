// Opening a cached block file and reading its header blocks into the
// cache; what the cached header tells of the file.
#include "storage_service/cache/file_storage.h"

#include <atomic>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "formats/cached_file_header_check.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_records.h"
#include "platform/machine_info.h"
#include "platform/system_error.h"
#include "storage_service/cache/loaded_size.h"
#include "storage_service/storage_file_entry.h"

namespace trelun::storage_service {
namespace {

using formats::CachedFileHeader;
using formats::FileExtensionHeader;
using formats::FileMapBlock;

constexpr int64_t kRoomBeforeGrowth = 134217728;
constexpr int64_t kFreeSpaceUnknownMegabytes = 524288;
constexpr size_t kSizeProbeBytes = 8192;

// Where the next header block of a file's chain is linked from.
enum class LinkField { kHeader, kExtension, kMap };

void Link(std::byte* from, LinkField field, int64_t offset) {
  switch (field) {
    case LinkField::kHeader:
      BYTE_LAYOUT_STORE(from, CachedFileHeader, NextHeaderCacheOffset, offset);
      break;
    case LinkField::kExtension:
      BYTE_LAYOUT_STORE(from, FileExtensionHeader, NextCacheOffset, offset);
      break;
    case LinkField::kMap:
      BYTE_LAYOUT_STORE(from, FileMapBlock, NextCacheOffset, offset);
      break;
  }
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

CTrelunFileStorage::~CTrelunFileStorage() {
  if (entry_ == nullptr) return;
  // Bounded: a buffer that can never be written stops the loop after each
  // buffer has had its try.
  for (int i = 0; i <= kWriteBufferCount && entry_->read_write_file.is_open(); ++i) {
    if (FlushBuffer(nullptr) == kNoDirtyBuffer) break;
  }
  entry_->read_write_file.Close();
  entry_->read_only_file.Close();
}

BlockFileHandles CTrelunFileStorage::Handles() const {
  return {&entry_->read_write_file, &entry_->read_only_file, &entry_->path};
}

std::byte* CTrelunFileStorage::CachedHeader(const StorageFileEntry* entry) const {
  if (cache_ == nullptr || entry == nullptr) return nullptr;
  return cache_->FileHeaderBlock(entry->file_number);
}

void CTrelunFileStorage::SetLoadedSize(int64_t value) { StoreLoadedSize(*entry_, value); }

void CTrelunFileStorage::RecordFileSize(int64_t size) {
  if (entry_->file_record != nullptr) {
    BYTE_LAYOUT_STORE(entry_->file_record, QuoltFileRecord, file_size, size);
  }
  if (entry_->record_block_changed != nullptr) {
    std::atomic_ref<uint8_t>(*entry_->record_block_changed).store(1, std::memory_order_release);
  }
  auto* header = reinterpret_cast<uint8_t*>(cache_->settings().system_file_header);
  if (header != nullptr) {
    KindChangedFlag(header, system_kind::kFiles).store(1, std::memory_order_release);
    PublishHeaderFlag(header, HeaderFlag::kChanged, 1);
  }
}

void CTrelunFileStorage::ReportDiskFreeSpace() {
  uint64_t free_bytes = 0;
  uint64_t total_bytes = 0;
  const int64_t megabytes = platform::ReadDiskSpace(FolderOf(entry_->path), &free_bytes, &total_bytes)
                                ? static_cast<int64_t>(free_bytes / 1048576)
                                : kFreeSpaceUnknownMegabytes;
  cache_->seams().OnFileSpaceChange(entry_->file_type, megabytes);
}

int32_t CTrelunFileStorage::OpenHandles(StorageFileEntry* entry, uint8_t read_use_buffer, platform::File* read_write,
                                        platform::File* read_only, const char* log, int32_t code) {
  int rc = read_write->Open(entry->path, platform::FileAccess::kReadWrite);
  if (rc == 0) rc = read_only->Open(entry->path, platform::FileAccess::kReadOnly);
  if (rc != 0) {
    Trace(log, 0, code, LocalText("打开文件失败，错误：%s(%d)，路径：%s", "Failed to open file, error: %s(%d), path: %s"),
          platform::SystemErrorText(rc).c_str(), rc, entry->path.c_str());
    read_write->Close();
    read_only->Close();
    return kFailed;
  }
  if (read_use_buffer == 0 && cache_ != nullptr && cache_->settings().direct_io) {
    // Without O_DIRECT on this file system the handles stay buffered.
    (void)read_write->EnableDirect();
    (void)read_only->EnableDirect();
  }
  return kOk;
}

int32_t CTrelunFileStorage::Initialize(HeldLockTable* owner, StorageFileEntry* entry, int64_t, CFlashbackManage* flashback,
                                       const formats::StatusBlockView&, int64_t, uint8_t read_use_buffer) {
  LockPairScope hold(lock_);
  entry_ = entry;
  flashback_ = flashback;
  const formats::CachedFileKind* kind = formats::KindOfCachedFile(entry->file_type);
  if (kind == nullptr) {
    Trace("Initialize", kLogCacheFileTypeError, static_cast<int>(entry->file_type));
    return kFailed;
  }
  platform::File read_write;
  platform::File read_only;
  if (OpenHandles(entry, read_use_buffer, &read_write, &read_only, "Initialize", 80001002) != kOk) return kFailed;
  entry->read_write_file = std::move(read_write);
  entry->read_only_file = std::move(read_only);

  uint64_t size = 0;
  if (entry->read_write_file.ReadSize(&size) != 0) return kFailed;
  if (static_cast<int64_t>(size) != entry->file_size) {
    std::byte probe[kSizeProbeBytes];
    if (entry->read_write_file.ReadAt(0, probe, sizeof probe) != 0) return kFailed;
    entry->file_size = static_cast<int64_t>(size);
  }
  if (cache_ == nullptr || !cache_->region().valid()) {
    TraceText("Initialize", kLogCachePointerEmpty);
    return kFailed;
  }
  SetLoadedSize(0);
  if (cache_->adopted()) {
    if (CachedHeader(entry) == nullptr) {
      Trace("Initialize", kLogFoundLoadedFileButFileHeader,
            entry->file_number, static_cast<int>(cache_->header()->FileHeadBlock[entry->file_number]));
      return kFailed;
    }
  } else if (const int32_t rc = ReadHeaderChain(owner, *kind); rc != kOk) {
    return rc;
  }
  if (const int32_t rc = cache_->seams().CreateFileLoadThread(entry->file_number); rc != kOk) return rc;
  if (entry->file_type == formats::DataFileType::kCachedTableDataFile) SetLoadedSize(entry->file_size);
  ReportDiskFreeSpace();
  return kOk;
}

int32_t CTrelunFileStorage::ReadHeaderBlockIntoCache(HeldLockTable* owner, int64_t position, std::byte** block) {
  int64_t offset = 0;
  if (cache_->AllocFileHeaderBlock(owner, entry_->file_number, &offset) != kOk) return kFailed;
  std::byte* at = cache_->region().CacheBlockAt(offset);
  if (at == nullptr) return kFailed;
  std::memset(at, 0, formats::kCachedFileUnit);
  if (position < 0 || entry_->read_write_file.ReadAt(static_cast<uint64_t>(position), at, formats::kCachedFileUnit) != 0) {
    return kFailed;
  }
  *block = at;
  return kOk;
}

int32_t CTrelunFileStorage::ReadHeaderChain(HeldLockTable* owner, const formats::CachedFileKind& kind) {
  const bool index_file = kind.type == formats::DataFileType::kCachedIndexFile;
  const char* path = entry_->path.c_str();
  std::byte* header = nullptr;
  if (ReadHeaderBlockIntoCache(owner, 0, &header) != kOk) {
    Trace("Initialize", kLogFailedLoadFileHeader, entry_->file_number, path);
    return kFailed;
  }
  const uint8_t type = BYTE_LAYOUT_LOAD(header, CachedFileHeader, FileType);
  if (type != static_cast<uint8_t>(entry_->file_type)) {
    Trace("Initialize", kLogFailedReadHeaderFileType, type, path);
    return kFailed;
  }
  if (BYTE_LAYOUT_LOAD(header, CachedFileHeader, DirectoryCapacity) == 0) {
    BYTE_LAYOUT_STORE(header, CachedFileHeader, DirectoryCapacity, static_cast<uint16_t>(kind.header_capacity));
  }
  // The cache links are the cache's own: whatever the disk holds there goes.
  Link(header, LinkField::kHeader, 0);
  std::byte* previous = header;
  LinkField previous_field = LinkField::kHeader;
  auto link = [&](std::byte* block, LinkField field) {
    Link(previous, previous_field, block - cache_->region().base());
    Link(block, field, 0);
    previous = block;
    previous_field = field;
  };

  // The chain of extension headers ends at a next position of 0. Files
  // whose directory grew before that was so name the first Map block after
  // their last extension header instead: an extension header never lies
  // there, so the chain ends there too.
  const int64_t first_map_position = BYTE_LAYOUT_LOAD(header, CachedFileHeader, FirstMapPosition);
  int64_t position = BYTE_LAYOUT_LOAD(header, CachedFileHeader, FirstExtensionPosition);
  for (int32_t count = 1; position != 0 && position != first_map_position; ++count) {
    std::byte* extension = nullptr;
    if (count > formats::kMaxExtensionHeaders || ReadHeaderBlockIntoCache(owner, position, &extension) != kOk) {
      Trace("Initialize",
            index_file ? kLogFailedAllocateExtendedFileHeaderSpaceWhenIndexFile
                : kLogFailedAllocateExtendedFileHeaderSpace, entry_->file_number, path);
      return kFailed;
    }
    const uint8_t extension_type = BYTE_LAYOUT_LOAD(extension, FileExtensionHeader, FileType);
    if (extension_type != static_cast<uint8_t>(entry_->file_type)) {
      Trace("Initialize",
            index_file ? kLogFailedReadHeaderFileTypeWhenIndexFile : kLogFailedReadHeaderFileTypeWhenTableFile,
            extension_type, path);
      return kFailed;
    }
    link(extension, LinkField::kExtension);
    position = BYTE_LAYOUT_LOAD(extension, FileExtensionHeader, NextPosition);
  }

  position = BYTE_LAYOUT_LOAD(header, CachedFileHeader, FirstMapPosition);
  const int64_t most_maps = entry_->file_size / formats::kCachedFileUnit;
  formats::CachedMapFacts facts;
  facts.file_size = entry_->file_size;
  for (int64_t count = 1; position != 0; ++count) {
    if (!index_file) SetLoadedSize(position);
    std::byte* map = nullptr;
    if (count > most_maps || ReadHeaderBlockIntoCache(owner, position, &map) != kOk) {
      Trace("Initialize", kLogMapBlockSpaceAllocationFailed,
            entry_->file_number, path, static_cast<long long>(position));
      return kFailed;
    }
    if (std::memcmp(map, formats::kMapBlockTag, 4) != 0) {
      Trace("Initialize", kLogIncorrectFileMapInformation, path);
      return kFailed;
    }
    link(map, LinkField::kMap);
    formats::AddMapBlockFacts(map, position, &facts);
    position = BYTE_LAYOUT_LOAD(map, FileMapBlock, NextPosition);
  }
  // Nothing trusts the header's counters before they agree with the file;
  // counters a kill left behind the Map are raised to it first.
  (void)formats::RaiseLaggingCounters(header, facts);
  formats::CachedHeaderRefusal refusal;
  if (!formats::CheckCachedFileHeader(header, kind, entry_->file_size, facts, &refusal)) {
    Trace("Initialize", kLogCachedFileHeaderFieldRefused, path, refusal.field, static_cast<long long>(refusal.value),
          static_cast<long long>(refusal.bound));
    return kFailed;
  }
  return kOk;
}

int32_t CTrelunFileStorage::OpenFile(HeldLockTable*, StorageFileEntry* entry, uint8_t read_use_buffer) {
  if (formats::KindOfCachedFile(entry->file_type) == nullptr) {
    Trace("OpenFile", kLogCacheFileTypeIncorrect, static_cast<int>(entry->file_type));
    return kFailed;
  }
  platform::File read_write;
  platform::File read_only;
  if (OpenHandles(entry, read_use_buffer, &read_write, &read_only, "OpenFile", 80009002) != kOk) return kFailed;
  uint64_t size = 0;
  if (read_write.ReadSize(&size) != 0) size = 0;
  if (static_cast<int64_t>(size) != entry->file_size) {
    Trace("OpenFile", kLogFileSizeExceptionInOpenFile,
          static_cast<long long>(entry->file_size), static_cast<long long>(size), entry->path.c_str());
    return kFailed;
  }
  if (cache_ == nullptr) {
    TraceText("OpenFile", kLogCachePointerEmptyInOpenFile);
    return kFailed;
  }
  entry->read_write_file = std::move(read_write);
  entry->read_only_file = std::move(read_only);
  return kOk;
}

int64_t CTrelunFileStorage::GetUsedSize(StorageFileEntry* entry) {
  const std::byte* header = CachedHeader(entry);
  return header == nullptr ? 0 : BYTE_LAYOUT_LOAD(header, CachedFileHeader, UsedEnd);
}

int32_t CTrelunFileStorage::GetBlockSize(StorageFileEntry* entry) {
  const std::byte* header = CachedHeader(entry);
  return header == nullptr ? 0 : BYTE_LAYOUT_LOAD(header, CachedFileHeader, BlockSize);
}

int64_t CTrelunFileStorage::GetFileStamp(StorageFileEntry* entry) {
  const std::byte* header = CachedHeader(entry);
  return header == nullptr ? 0 : BYTE_LAYOUT_LOAD(header, CachedFileHeader, NewestChange);
}

int32_t CTrelunFileStorage::HasFreeSpace(StorageFileEntry* entry) {
  const std::byte* header = CachedHeader(entry);
  if (header == nullptr) return 1;
  const int64_t room = BYTE_LAYOUT_LOAD(header, CachedFileHeader, FileSize) - BYTE_LAYOUT_LOAD(header, CachedFileHeader, UsedEnd);
  return room > kRoomBeforeGrowth ? 1 : 0;
}

}  // namespace trelun::storage_service
