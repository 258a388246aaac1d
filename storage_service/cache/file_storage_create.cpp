// Creating, growing and moving a cached block file.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "platform/folder_ops.h"
#include "platform/path_inside.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "storage_service/cache/cached_file_blocks.h"
#include "storage_service/cache/file_storage.h"
#include "storage_service/cache/zero_fill.h"
#include "storage_service/storage_file_entry.h"

namespace trelun::storage_service {
namespace {

using formats::CachedFileHeader;

constexpr int64_t kSyncEveryBytes = 8388608;
constexpr int64_t kMegabyte = 1048576;

bool FileExists(const std::string& path) {
  platform::File probe;
  return probe.Open(path, platform::FileAccess::kReadOnly) == 0;
}

bool MakeParentFolders(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 || platform::MakeFolders(path.substr(0, slash));
}

// A file this call created and must not leave behind; nothing to report when
// it is gone already.
void DiscardFile(const std::string& path) { (void)platform::RemoveFile(path); }

// The syncs on the way through a long write. The first failure is kept: a
// later sync of the same file need not report it again, though what it
// covered may be lost.
class SyncsOnTheWay {
 public:
  void Sync(platform::File& file) {
    if (const int rc = file.SyncData(); rc != 0 && failed_ == 0) failed_ = rc;
  }
  // kOk, or kFailed with the failure logged.
  int32_t Outcome(const char* name, MessageCode code, const std::string& path) const {
    if (failed_ == 0) return kOk;
    Trace(name, 1, code,
          LocalText("写入数据途中同步文件失败，错误：%s(%d)，路径：%s",
                    "Syncing the file while writing its data failed, error: %s(%d), path: %s"),
          platform::SystemErrorText(failed_).c_str(), failed_, path.c_str());
    return kFailed;
  }

 private:
  int failed_ = 0;
};

}  // namespace

bool CTrelunFileStorage::InstanceFolderHolds(std::string_view path, const char* log, int32_t code) {
  if (cache_ != nullptr && platform::PathInsideFolder(cache_->settings().instance_folder, std::string(path))) {
    return true;
  }
  Trace(log, 1, code,
        LocalText("执行命令时创建并打开文件失败，错误：%s(%d)，路径：%s",
                  "Failed to create and open file when executing the command, error: %s(%d), path: %s"),
        platform::SystemErrorText(EACCES).c_str(), EACCES, std::string(path).c_str());
  return false;
}

int32_t CTrelunFileStorage::FailNewFile(platform::File* file) {
  const std::string path = entry_->path;
  if (file != nullptr) file->Close();
  entry_->read_write_file.Close();
  entry_->read_only_file.Close();
  DiscardFile(path);
  return kFailed;
}

int32_t CTrelunFileStorage::CreateFirstBlocks(platform::File& file, std::span<std::byte>* work_buffer,
                                              uint16_t database_id, int32_t extension_count,
                                              const formats::StatusBlockView& progress) {
  const int64_t first_size = formats::FirstBlocksSize(extension_count);
  if (static_cast<int64_t>(work_buffer->size()) < first_size) {
    grown_work_buffer_.resize(static_cast<size_t>(first_size));
    *work_buffer = grown_work_buffer_;
  }
  NewCachedFile fresh{formats::KindOfCachedFile(entry_->file_type), entry_->file_number, database_id,
                      entry_->max_object_count, entry_->file_size, entry_->last_save_stamp};
  BuildFirstBlocks(fresh, extension_count, *work_buffer);
  if (const int rc = file.WriteAt(0, work_buffer->data(), static_cast<size_t>(first_size)); rc != 0) {
    Trace("NewFile", kLogFailedWriteFirstPieceDataAfter,
          platform::SystemErrorText(rc).c_str(), rc, entry_->path.c_str());
    return kFailed;
  }
  int64_t synced_from = 0;
  SyncsOnTheWay syncs;
  int64_t failed_at = 0;
  int64_t failed_size = 0;
  auto before_piece = [&](int64_t position, int64_t) {
    SetLoadedSize(position);
    if (progress.valid()) progress.SetProgressFigures(progress.ProgressTotal(), static_cast<int32_t>(position / kMegabyte));
  };
  // Synced every 8 MB, so the page cache never holds much of a new file.
  auto step = [&](int64_t position, int64_t size) {
    before_piece(position, size);
    if (position - synced_from > kSyncEveryBytes) {
      syncs.Sync(file);
      synced_from = position;
    }
  };
  if (const int rc = ZeroFill(file, first_size, entry_->file_size, *work_buffer, step, &failed_at, &failed_size);
      rc != 0) {
    Trace("NewFile",
          failed_size == static_cast<int64_t>(work_buffer->size()) ? kLogNewFileWriteFailed : kLogNewFileWriteShort,
          platform::SystemErrorText(rc).c_str(), rc, entry_->path.c_str(), static_cast<long long>(failed_at),
          static_cast<int>(failed_size));
    return kFailed;
  }
  if (syncs.Outcome("NewFile", 80006006, entry_->path) != kOk) return kFailed;
  return file.SyncData() == 0 ? kOk : kFailed;
}

int32_t CTrelunFileStorage::NewFile(HeldLockTable* owner, StorageFileEntry* entry, std::span<std::byte>* work_buffer,
                                    uint16_t database_id, CFlashbackManage* flashback,
                                    const formats::StatusBlockView& progress) {
  if (progress.valid()) {
    progress.SetProgressText(ProgressTextOfPath(entry->path));
    progress.SetProgressFigures(static_cast<int32_t>(entry->file_size / kMegabyte), 0);
  }
  entry_ = entry;
  flashback_ = flashback;
  const char* path = entry->path.c_str();
  if (entry->file_size < formats::kMinimumCachedFileSize) {
    Trace("NewFile", kLogFailedExecuteAddFileCommandBecause, static_cast<long long>(entry->file_size), path);
    return kFailed;
  }
  if (!InstanceFolderHolds(entry->path, "NewFile", 80006003)) return kFailed;
  if (FileExists(entry->path)) {
    Trace("NewFile", kLogFailedExecuteAddFileCommandBecauseFileAlreadyExists, path);
    return kFailed;
  }
  const formats::CachedFileKind* kind = formats::KindOfCachedFile(entry->file_type);
  const int32_t extension_count = kind == nullptr ? 0 : formats::ExtensionHeaderCount(*kind, entry->max_object_count);
  platform::File file;
  int rc = MakeParentFolders(entry->path) ? 0 : errno;
  if (rc == 0) rc = file.Open(entry->path, platform::FileAccess::kReadWrite, platform::FileCreation::kCreateNew);
  if (rc != 0) {
    Trace("NewFile", kLogFailedCreateOpenFileExecutingAdd, platform::SystemErrorText(rc).c_str(), rc, path);
    return kFailed;
  }
  if (kind == nullptr || extension_count > formats::kMaxExtensionHeaders ||
      formats::FirstBlocksSize(extension_count) > entry->file_size) {
    return FailNewFile(&file);
  }
  if (CreateFirstBlocks(file, work_buffer, database_id, extension_count, progress) != kOk) return FailNewFile(&file);
  file.Close();

  cache_->seams().OpenFileOnFlushThread(owner, entry);
  if (!entry->read_write_file.is_open() || !entry->read_only_file.is_open()) {
    Trace("NewFile", kLogFailedLoadFileInformationIntoCache, platform::SystemErrorText(ENOENT).c_str(), ENOENT, path);
    return FailNewFile(nullptr);
  }
  const auto first_size = static_cast<size_t>(formats::FirstBlocksSize(extension_count));
  if (entry->read_write_file.ReadAt(0, work_buffer->data(), first_size) != 0) return FailNewFile(nullptr);
  if (const int32_t installed =
          cache_->InstallNewFileHeader(owner, entry->file_number, work_buffer->data(), extension_count);
      installed != kOk) {
    FailNewFile(nullptr);
    return installed;
  }
  if (progress.valid()) {
    progress.SetProgressFigures(progress.ProgressTotal(), static_cast<int32_t>(entry->file_size / kMegabyte));
  }
  SetLoadedSize(entry->file_size);
  ReportDiskFreeSpace();
  Trace("NewFile", kLogNewFileAddedSuccessfullyInNewFile, path, static_cast<long long>(entry->file_size));
  return kOk;
}

int32_t CTrelunFileStorage::ChangeFileSize(HeldLockTable*, StorageFileEntry* entry, int64_t,
                                           std::span<std::byte> work_buffer, std::span<std::byte>, int64_t new_size) {
  // Without the system file the new size could not be recorded: the resize
  // is refused rather than reported done.
  if (cache_ == nullptr || cache_->settings().system_file_header == nullptr) return kFailed;
  bool grown = false;
  if (const int32_t rc = GrowLocked(entry, work_buffer, &new_size, &grown); rc != kOk || !grown) return rc;
  ReportDiskFreeSpace();
  Trace("ChangeFileSize", kLogSuccessfullyModifiedFileSizeInChangeFileSize,
        entry->path.c_str(), static_cast<long long>(new_size));
  return kOk;
}

int32_t CTrelunFileStorage::GrowLocked(StorageFileEntry* entry, std::span<std::byte> work_buffer, int64_t* new_size,
                                       bool* grown) {
  LockPairScope hold(lock_);
  entry_ = entry;
  const char* path = entry->path.c_str();
  uint64_t current = 0;
  if (entry->read_write_file.ReadSize(&current) != 0) current = 0;
  const auto size = static_cast<int64_t>(current);
  std::byte* header = CachedHeader(entry);
  if (size >= *new_size) {
    if (entry->file_size < size) entry->file_size = size;
    if (header != nullptr && BYTE_LAYOUT_LOAD(header, CachedFileHeader, FileSize) < size) {
      BYTE_LAYOUT_STORE(header, CachedFileHeader, FileSize, *new_size);
      RecordFileSize(*new_size);
    }
    Trace("ChangeFileSize", kLogFileSizeDoesNotNeedModified,
          path, static_cast<long long>(size), static_cast<long long>(*new_size));
    return kOk;
  }
  if (entry->read_write_file.SyncData() != 0) return kFailed;
  SyncsOnTheWay syncs;
  int64_t failed_at = 0;
  int64_t failed_size = 0;
  auto step = [&](int64_t position, int64_t) {
    SetLoadedSize(position);
    // Each piece is synced before the next, as the growth is written through.
    if (position > size) syncs.Sync(entry->read_write_file);
  };
  if (const int rc = ZeroFill(entry->read_write_file, size, *new_size, work_buffer, step, &failed_at, &failed_size);
      rc != 0) {
    Trace("ChangeFileSize",
          failed_size == static_cast<int64_t>(work_buffer.size()) ? kLogChangeFileSizeWriteFailed
              : kLogChangeFileSizeWriteShort, platform::SystemErrorText(rc).c_str(), rc, path,
          static_cast<long long>(failed_at), static_cast<int>(failed_size));
    return kFailed;
  }
  if (syncs.Outcome("ChangeFileSize", 80007007, entry->path) != kOk) return kFailed;
  if (entry->read_write_file.SyncData() != 0) return kFailed;
  if (entry->read_write_file.ReadSize(&current) != 0) current = 0;
  entry->file_size = static_cast<int64_t>(current);
  if (entry->file_size != *new_size) {
    Trace("ChangeFileSize_Cache", kLogFileSizeExceptionInChangeFileSizeCache,
          static_cast<long long>(*new_size), static_cast<long long>(entry->file_size), path);
    *new_size = entry->file_size;
  }
  SetLoadedSize(*new_size);
  RecordFileSize(*new_size);
  if (header != nullptr) {
    BYTE_LAYOUT_STORE(header, CachedFileHeader, FileSize, *new_size);
    // Through the buffers, so that none of them keeps an older header.
    if (buffers_.Write(Handles(), 0, header, formats::kCachedFileUnit) != kOk || WriteBackAndSync(nullptr) != kOk) {
      Trace("ChangeFileSize", kLogFailedWriteMemoryPhysicalFileInChangeFileSize5,
            platform::SystemErrorText(EIO).c_str(), EIO, path, formats::kCachedFileUnit);
      return kFailed;
    }
  }
  *grown = true;
  return kOk;
}

int32_t CTrelunFileStorage::ChangeFilePath(HeldLockTable* owner, StorageFileEntry* entry, std::string_view new_path,
                                           std::span<std::byte> work_buffer, const formats::StatusBlockView&,
                                           uint8_t) {
  if (cache_ == nullptr) return kFailed;
  const std::string target(new_path);
  if (!InstanceFolderHolds(target, "ChangeFilePath", 80008002)) return kFailed;
  if (CopyLocked(entry, target, work_buffer) != kOk) return kFailed;
  // Reopened after the lock is let go: the flush thread that opens the file
  // may be waiting for this file's lock in its idle write-back.
  cache_->seams().OpenFileOnFlushThread(owner, entry);
  if (!entry->read_write_file.is_open()) {
    Trace("ChangeFilePath", kLogFailedLoadFileInformationIntoCacheInChangeFilePath,
          platform::SystemErrorText(ENOENT).c_str(), ENOENT, target.c_str());
    return kFailed;
  }
  Trace("ChangeFilePath", kLogSuccessfullyModifiedFilePathInChangeFilePath,
        target.c_str(), static_cast<long long>(entry->file_size));
  return kOk;
}

int32_t CTrelunFileStorage::CopyLocked(StorageFileEntry* entry, const std::string& target,
                                       std::span<std::byte> work_buffer) {
  LockPairScope hold(lock_);
  entry_ = entry;
  if (FileExists(target)) {
    Trace("ChangeFilePath", kLogCommandModifyPhysicalFilePathFailedInChangeFilePath, target.c_str());
    return kFailed;
  }
  platform::File copy;
  int rc = MakeParentFolders(target) ? 0 : errno;
  if (rc == 0) rc = copy.Open(target, platform::FileAccess::kReadWrite, platform::FileCreation::kCreateNew);
  if (rc != 0) {
    Trace("ChangeFilePath", kLogExecutingCommandModifyPathPhysicalFileInChangeFilePath,
          platform::SystemErrorText(rc).c_str(), rc, target.c_str());
    return kFailed;
  }
  auto fail = [&] {
    copy.Close();
    DiscardFile(target);
    return kFailed;
  };
  // The copy reads the file: what the buffers hold must be in it first.
  if (work_buffer.empty() || WriteBackAndSync(nullptr) != kOk) return fail();
  for (int64_t position = 0; position < entry->file_size;) {
    SetLoadedSize(position);
    const int64_t size = std::min<int64_t>(static_cast<int64_t>(work_buffer.size()), entry->file_size - position);
    const bool full = size == static_cast<int64_t>(work_buffer.size());
    if (rc = entry->read_write_file.ReadAt(static_cast<uint64_t>(position), work_buffer.data(), static_cast<size_t>(size));
        rc != 0) {
      Trace("ChangeFilePath", full ? kLogFailedReadDataPhysicalFileWhenFull : kLogFailedReadDataPhysicalFileWhenPartial,
            platform::SystemErrorText(rc).c_str(), rc, entry->path.c_str(), static_cast<long long>(position),
            static_cast<int>(size));
      return fail();
    }
    if (rc = copy.WriteAt(static_cast<uint64_t>(position), work_buffer.data(), static_cast<size_t>(size)); rc != 0) {
      Trace("ChangeFilePath",
            full ? kLogFailedWriteMemoryDataPhysicalFileWhenFull : kLogFailedWriteMemoryDataPhysicalFileWhenPartial,
            platform::SystemErrorText(rc).c_str(), rc, target.c_str(), static_cast<long long>(position),
            static_cast<int>(size));
      return fail();
    }
    position += size;
  }
  SetLoadedSize(entry->file_size);
  if (copy.SyncData() != 0) return fail();
  const std::string old_path = entry->path;
  entry->read_write_file.Close();
  entry->read_only_file.Close();
  if (const int error = platform::RemoveFile(old_path); error != 0) {
    Trace("ChangeFilePath", kLogSystemReceivedCommandDeletePhysicalFilePathButFaield,
          platform::SystemErrorText(error).c_str(), error, entry->file_number, old_path.c_str(),
          entry->mapping_name.c_str());
  }
  copy.Close();
  entry->path = target;
  buffers_.DropAll();
  return kOk;
}

}  // namespace trelun::storage_service
