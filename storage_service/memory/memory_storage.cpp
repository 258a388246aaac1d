/*
 * Moves data files between disk and named shared memory regions, keeping the state of each file in
 * its StorageFileEntry. Initialize opens a file, maps its region, fills the region from disk only
 * when it is new, and then checks the header; NewFile builds the file first and the region after
 * it. One of the two must run before ReadBlock, which works on the remembered entry_, while the
 * other operations take an entry as argument. ChangeFileSize saves pending changes and then grows
 * the file, the region and the header in that order. entry->image points into the region, so it is
 * reset to null wherever the region is closed.
 */
#include "storage_service/memory/memory_storage.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/memory_file_image.h"
#include "formats/system_file.h"
#include "platform/system_error.h"
#include "storage_service/storage_file_io.h"

namespace trelun::storage_service {
namespace {

constexpr int64_t kMegabyte = 1048576;
// Piece size for reading a file in and for writing a whole image out in Save2File.
constexpr int64_t kLoadPiece = 8 * kMegabyte;
constexpr int64_t kFlushEvery = 8 * kMegabyte;
// Largest first piece of a new file. NewFile also fills the rest of the file in pieces of this
// size, so its caller's buffer must hold 1 MB, or the whole file if that is smaller.
constexpr int64_t kFirstWrite = kMegabyte;
constexpr size_t kSizeProbe = 8192;
// Header offsets both image layouts share.
constexpr size_t kTagOffset = 0;
constexpr size_t kNewestChangeOffset = offsetof(MemoryFileHeader, newest_change);
constexpr size_t kFileNumberOffset = offsetof(MemoryFileHeader, file_number);
constexpr size_t kFileSizeOffset = offsetof(MemoryFileHeader, file_size);
constexpr size_t kDataStartOffset = offsetof(MemoryFileHeader, data_start);
constexpr size_t kAllocationMarkOffset = offsetof(MemoryFileHeader, allocation_mark);
// The loading, creating and growing code uses one set of offsets for every file type. If the two
// header layouts drifted apart, a system file would have its size, mark or number read from the
// wrong field, so the build stops instead.
static_assert(kFileSizeOffset == offsetof(SystemFileHeader, file_size));
static_assert(kAllocationMarkOffset == offsetof(SystemFileHeader, next_block_position));
static_assert(kFileNumberOffset == offsetof(SystemFileHeader, file_number));

std::string ErrorText(int error) { return platform::SystemErrorText(error); }

int32_t Megabytes(int64_t bytes) { return formats::ProgressMegabytes(bytes); }

// Copies the bytes out instead of casting the pointer, so the offset needs no alignment and no
// aliasing rule is broken. The caller must make sure that offset plus the size of T lies inside
// the image.
template <typename T>
T LoadAt(const std::byte* image, size_t offset) {
  T value;
  std::memcpy(&value, image + offset, sizeof value);
  return value;
}

template <typename T>
void StoreAt(std::byte* image, size_t offset, T value) {
  std::memcpy(image + offset, &value, sizeof value);
}

// Publishes how many bytes are in place so far. An entry may come without a loaded_size slot, and
// then the call does nothing.
void SetLoaded(StorageFileEntry* entry, int64_t bytes) {
  if (entry->loaded_size != nullptr) std::memcpy(entry->loaded_size, &bytes, sizeof bytes);
}

// A region kept from a run of the service that ended in the middle of a
// pass: that pass's head copy cleared the file's changed flag, and it may
// have died before it wrote the head and map or set the flag again. Only
// the flag tells a pass of changes whose stamp does not pass the saved
// one, so the first pass of this run looks at the file (it writes the
// head, the map and the blocks still dirty).
void MarkKeptImageChanged(StorageFileEntry* entry) {
  // The flag lies in shared memory that other processes may be using at the same moment, so it is
  // set by an atomic store on the byte itself, not by a plain write.
  auto* changed = reinterpret_cast<uint8_t*>(entry->image) + offsetof(MemoryFileHeader, changed);
  std::atomic_ref<uint8_t>(*changed).store(1, std::memory_order_release);
}

}  // namespace

// Callers compare or copy exactly four bytes of the result and must test for null first. Type 5
// falls to the default and so has no tag.
const char* MemoryFileTag(formats::DataFileType type) {
  switch (type) {
    case formats::DataFileType::kSystemFile: return kSystemFileMagic;
    case formats::DataFileType::kMemoryDataFile: return kMemoryDataFileTag;
    case formats::DataFileType::kMemoryBTreeIndexFile: return kMemoryBTreeFileTag;
    case formats::DataFileType::kMemoryHashIndexFile: return kMemoryHashFileTag;
    default: return nullptr;
  }
}

int CTrelunMemoryStorage::WriteAt(platform::File& file, uint64_t offset, const void* data, size_t size) const {
  // The test hook is asked before the file is touched, so a simulated failure leaves the disk as
  // it was. It is optional at both levels: the services pointer and the function may each be
  // empty.
  if (services_ != nullptr && services_->write_fails && services_->write_fails(file.path(), offset, size)) return EIO;
  return file.WriteAt(offset, data, size);
}

int32_t CTrelunMemoryStorage::Release() {
  // Clearing entry_ at the end makes a second call do nothing. Closing the region ends this
  // mapping but does not remove the named memory; RemoveSharedMemory does that. A later Initialize
  // can therefore find the image still there.
  if (entry_ != nullptr) {
    (void)FlushFileHandle(entry_->read_write_file);  // each save synced and checked what it wrote
    entry_->read_write_file.Close();
    entry_->region.Close();
    entry_->image = nullptr;
    entry_ = nullptr;
  }
  return 0;
}

// The region takes its size from entry->file_size, which must be settled before the call. The
// created flag tells the caller whether the region is new and zeroed or already holds an image.
int32_t CTrelunMemoryStorage::MapRegion(StorageFileEntry* entry, bool* created) {
  const int rc = entry->region.CreateOrOpen(entry->mapping_name, static_cast<size_t>(entry->file_size), created);
  if (rc != 0) {
    Trace("Initialize", kLogFailedOpenMemoryFile,
          ErrorText(rc).c_str(), rc, entry->mapping_name.c_str(), static_cast<long long>(entry->file_size));
    return 1;
  }
  entry->image = static_cast<std::byte*>(entry->region.data());
  return 0;
}

int32_t CTrelunMemoryStorage::LoadImage(StorageFileEntry* entry, const formats::StatusBlockView& progress,
                                        int64_t loaded_before) {
  // Starts at the full size so that the first piece, which holds the header, is read in any case.
  // The real mark is known only after that.
  int64_t mark = entry->file_size;
  for (int64_t position = 0; position < entry->file_size;) {
    const int64_t piece = std::min(kLoadPiece, entry->file_size - position);
    SetLoaded(entry, position);
    if (progress.valid()) progress.SetProgressFigures(progress.ProgressTotal(), Megabytes(loaded_before + position));
    // Nothing was handed out beyond the allocation mark: the new region's
    // zeros stand for it.
    if (position < mark) {
      if (int rc = entry->read_write_file.ReadAt(position, entry->image + position, static_cast<size_t>(piece));
          rc != 0) {
        Trace("Initialize", kLogFailedReadDataPhysicalFile,
              ErrorText(rc).c_str(), rc, entry->path.c_str(), static_cast<long long>(position),
              static_cast<int>(kLoadPiece));
        return 1;
      }
    }
    // The mark is taken over only if it lies inside the file; a zero, as in a file fresh from
    // NewFile, leaves the whole file to be read. With a 40 MB file and a mark at 20 MB, the pieces
    // at 0, 8 and 16 MB are read and those at 24 and 32 MB are skipped. The piece that contains
    // the mark is read in full.
    if (position == 0) {
      const int64_t stored = LoadAt<int64_t>(entry->image, kAllocationMarkOffset);
      if (stored > 0 && stored < entry->file_size) mark = stored;
    }
    position += piece;
  }
  SetLoaded(entry, entry->file_size);
  return 0;
}

int32_t CTrelunMemoryStorage::CheckImageTag(StorageFileEntry* entry) {
  // The system file's header is checked field by field once it is open
  // (CheckSystemFileAtStart), and its refusal names the field.
  if (entry->file_type == formats::DataFileType::kSystemFile) return 0;
  const char* tag = MemoryFileTag(entry->file_type);
  // Type 5 has no tag and goes straight on to the file number check.
  if (tag != nullptr && std::memcmp(entry->image + kTagOffset, tag, 4) != 0) {
    // The four tag bytes are logged as integers, found and expected, since the bytes found may not
    // be printable.
    const int32_t found = LoadAt<int32_t>(entry->image, kTagOffset);
    int32_t expected = 0;
    std::memcpy(&expected, tag, sizeof expected);
    switch (entry->file_type) {
      case formats::DataFileType::kMemoryDataFile:
        Trace("Initialize", kLogHeaderInformationDataContentReadData, found, expected, entry->path.c_str());
        break;
      case formats::DataFileType::kMemoryBTreeIndexFile:
        Trace("Initialize", kLogHeaderInformationDataContentReadB, found, expected, entry->path.c_str());
        break;
      default:
        Trace("Initialize", kLogHeaderInformationDataContentReadKv, found, expected, entry->path.c_str());
        break;
    }
    return 1;
  }
  // Catches a file of the right type that sits at the path of another entry: its tag matches, but
  // the number in its header does not.
  const uint8_t number = LoadAt<uint8_t>(entry->image, kFileNumberOffset);
  if (number != entry->file_number) {
    Trace("Initialize", kLogFileNumberRecordedFileHeaderInformation, number, entry->file_number, entry->path.c_str());
    return 1;
  }
  return 0;
}

int32_t CTrelunMemoryStorage::Initialize(HeldLockTable*, StorageFileEntry* entry, int64_t load_stamp,
                                         CFlashbackManage*, const formats::StatusBlockView& progress,
                                         int64_t loaded_before, uint8_t) {
  // Set before the first step that can fail. The error returns below leave the file and region
  // open, and Release can close them only through entry_.
  entry_ = entry;
  const auto type = static_cast<uint8_t>(entry->file_type);
  if (type < 1 || type > 5) return 1;
  if (int rc = entry->read_write_file.Open(entry->path, platform::FileAccess::kReadWrite); rc != 0) {
    Trace("Initialize", kLogFailedOpenFile, ErrorText(rc).c_str(), rc, entry->path.c_str());
    return 1;
  }
  const auto disk_size = static_cast<int64_t>(GetFileHandleSize(entry->read_write_file));
  // A size that differs from the entry's is no error in itself, but the start of the file must
  // then be readable. The system file is exempt.
  if (entry->file_type != formats::DataFileType::kSystemFile && disk_size != entry->file_size) {
    std::byte probe[kSizeProbe];
    if (entry->read_write_file.ReadAt(0, probe, sizeof probe) != 0) return 1;
  }
  // The size on disk replaces the one in the entry, and the region, the load and the progress
  // figures all follow it.
  entry->file_size = disk_size;
  // An image smaller than its header cannot be checked; nothing reads it.
  if (entry->file_size < static_cast<int64_t>(sizeof(MemoryFileHeader))) {
    const int64_t header = entry->file_type == formats::DataFileType::kSystemFile
                               ? kSystemHeaderSize
                               : static_cast<int64_t>(sizeof(MemoryFileHeader));
    Trace("Initialize", kLogFileTooShortHoldHeader,
          entry->path.c_str(), static_cast<long long>(entry->file_size), static_cast<long long>(header));
    return 1;
  }
  // Stays true only for a new region. A region found under the name is used as it is and the file
  // is not read over it, because the image may hold changes that never reached the disk.
  bool created = false;
  if (MapRegion(entry, &created) != 0) return 1;
  entry->read_from_disk = created;
  if (!created) {
    Trace("Initialize", kLogMappingMemoryFileFoundFileAlready, EEXIST, entry->mapping_name.c_str());
    SetLoaded(entry, entry->file_size);
  } else if (LoadImage(entry, progress, loaded_before) != 0) {
    return 1;
  }
  // Runs for a kept region as well as for a freshly loaded one, so an image left under the same
  // name must also match the entry.
  if (CheckImageTag(entry) != 0) return 1;
  if (entry->file_type != formats::DataFileType::kSystemFile) {
    // A later save measures changes against this stamp. It is set before the changed flag, which
    // covers what the stamp alone would not show.
    entry->last_save_stamp = load_stamp;
    if (!created) MarkKeptImageChanged(entry);
  }
  return 0;
}

// Fills the range from..to with zeros and flushes it. The buffer's old content is lost, and the
// buffer must not be empty when there is something to write: pieces of zero bytes would never move
// the position forward.
int32_t CTrelunMemoryStorage::AppendZeros(StorageFileEntry* entry, platform::File& file, int64_t from, int64_t to,
                                          std::span<std::byte> buffer, const formats::StatusBlockView* progress) {
  std::fill(buffer.begin(), buffer.end(), std::byte{0});
  int64_t since_flush = 0;
  for (int64_t position = from; position < to;) {
    const int64_t piece = std::min<int64_t>(static_cast<int64_t>(buffer.size()), to - position);
    SetLoaded(entry, position);
    if (progress != nullptr && progress->valid()) {
      progress->SetProgressFigures(progress->ProgressTotal(), Megabytes(position));
    }
    if (int rc = WriteAt(file, position, buffer.data(), static_cast<size_t>(piece)); rc != 0) {
      Trace("NewFile",
            piece == static_cast<int64_t>(buffer.size()) ? kLogMemoryNewFileWriteFailed : kLogMemoryNewFileWriteShort,
            ErrorText(rc).c_str(), rc, entry->path.c_str(), static_cast<long long>(position), static_cast<int>(piece));
      return 1;
    }
    position += piece;
    since_flush += piece;
    // The count must pass the limit, not just reach it. With 1 MB pieces the first flush comes
    // after the ninth piece.
    if (since_flush > kFlushEvery) {
      if (FlushFileHandle(file) != 0) return 1;
      since_flush = 0;
    }
  }
  // Covers what was written since the last flush. When from equals to, the loop writes nothing and
  // this flush still puts the caller's own earlier write on disk, as for a new file of 1 MB or
  // less.
  return FlushFileHandle(file) == 0 ? 0 : 1;
}

// Call it only after this call's own create of the file has succeeded, since it deletes whatever
// is at the path. Pass region_created as true only if the region is new too; otherwise the named
// memory belongs to someone else and must stay.
void CTrelunMemoryStorage::UndoNewFile(StorageFileEntry* entry, bool region_created) {
  // Best effort, after a failure that is logged already: a file left behind
  // makes a later add at the path refuse itself with its own message.
  entry->read_write_file.Close();
  (void)unlink(entry->path.c_str());
  entry->image = nullptr;
  entry->region.Close();
  if (region_created) (void)platform::RemoveSharedMemory(entry->mapping_name);
}

int32_t CTrelunMemoryStorage::NewFile(HeldLockTable*, StorageFileEntry* entry, std::span<std::byte>* work_buffer,
                                      uint16_t database_id, CFlashbackManage*,
                                      const formats::StatusBlockView& progress) {
  entry_ = entry;
  if (progress.valid()) {
    progress.SetProgressText(entry->path);
    progress.SetProgressFigures(Megabytes(entry->file_size), 0);
  }
  // For a 300 KB file the first piece is the whole file; for a 50 MB file it is 1 MB and
  // AppendZeros writes the other 49.
  const int64_t first = std::min(entry->file_size, kFirstWrite);
  std::span<std::byte> buffer = *work_buffer;
  if (entry->file_size < static_cast<int64_t>(sizeof(MemoryFileHeader)) || buffer.size() < static_cast<size_t>(first)) {
    return 1;
  }
  (void)EnsureDirectoryPath(entry->path);  // a folder missing shows as the open's failure
  // Created new only: an existing file at the path is never taken over.
  if (int rc = entry->read_write_file.Open(entry->path, platform::FileAccess::kReadWrite,
                                           platform::FileCreation::kCreateNew);
      rc != 0) {
    if (rc == EEXIST) {
      Trace("NewFile", kLogFileCreationFailedBecauseFileAlready, entry->path.c_str());
    } else {
      Trace("NewFile", kLogFileCreationOpeningFailedExecutingAdd, ErrorText(rc).c_str(), rc, entry->path.c_str());
    }
    // Returns without UndoNewFile, which would delete the file that was already at the path.
    return 1;
  }
  // Only the fields set below are non-zero in a new file. The allocation mark stays 0, which
  // LoadImage takes as no mark.
  std::fill(buffer.begin(), buffer.begin() + first, std::byte{0});
  if (const char* tag = MemoryFileTag(entry->file_type); tag != nullptr) std::memcpy(buffer.data(), tag, 4);
  StoreAt<uint8_t>(buffer.data(), kFileNumberOffset, entry->file_number);
  StoreAt<uint8_t>(buffer.data(), offsetof(MemoryFileHeader, file_type), static_cast<uint8_t>(entry->file_type));
  StoreAt<uint16_t>(buffer.data(), offsetof(MemoryFileHeader, database_id), database_id);
  StoreAt<int64_t>(buffer.data(), kFileSizeOffset, entry->file_size);
  StoreAt<int32_t>(buffer.data(), offsetof(MemoryFileHeader, directory_capacity), entry->max_object_count);
  if (int rc = WriteAt(entry->read_write_file, 0, buffer.data(), static_cast<size_t>(first)); rc != 0) {
    Trace("NewFile", kLogExecutingAddFileCommandFailedWriteFirstPieceData,
          ErrorText(rc).c_str(), rc, entry->path.c_str());
    UndoNewFile(entry, false);
    return 1;
  }
  // AppendZeros clears the buffer that held the header, so the header has to be on its way to the
  // file before this call.
  if (AppendZeros(entry, entry->read_write_file, first, entry->file_size, buffer.first(static_cast<size_t>(first)),
                  &progress) != 0) {
    UndoNewFile(entry, false);
    return 1;
  }
  bool created = false;
  // Unlike Initialize, a region that already exists is refused here: its content would belong to
  // some other file. CreateOrOpen reports no error in that case, so EEXIST is put in its place for
  // the log.
  const int rc = entry->region.CreateOrOpen(entry->mapping_name, static_cast<size_t>(entry->file_size), &created);
  if (rc != 0 || !created) {
    Trace("NewFile", kLogExecutingAddFileCommandOpenMemory,
          ErrorText(rc != 0 ? rc : EEXIST).c_str(), rc != 0 ? rc : EEXIST, entry->mapping_name.c_str(),
          static_cast<long long>(entry->file_size));
    UndoNewFile(entry, false);
    return 1;
  }
  entry->image = static_cast<std::byte*>(entry->region.data());
  // Only the first piece has to be brought into the image. The rest of the file is zeros, and so
  // is the rest of a new region.
  if (entry->read_write_file.ReadAt(0, entry->image, static_cast<size_t>(first)) != 0) {
    UndoNewFile(entry, true);
    return 1;
  }
  SetLoaded(entry, entry->file_size);
  Trace("NewFile", kLogNewFileAddedSuccessfully, entry->path.c_str(), static_cast<long long>(entry->file_size));
  if (progress.valid()) progress.SetProgressFigures(progress.ProgressTotal(), Megabytes(entry->file_size));
  return 0;
}

int32_t CTrelunMemoryStorage::ChangeFileSize(HeldLockTable* owner, StorageFileEntry* entry, int64_t save_stamp,
                                             std::span<std::byte> work_buffer, std::span<std::byte> head_buffer,
                                             int64_t new_size) {
  // The image is null after Release and after a failed remapping further down, so an entry in that
  // state cannot be grown again until it is loaded anew.
  if (entry->image == nullptr) {
    Trace("ChangeFileSize", kLogMemoryPointerEmptyModifyingFileSize, entry->path.c_str());
    return 1;
  }
  // Files only grow: the server hands out space below the mark it keeps.
  if (new_size < entry->file_size || work_buffer.empty()) return 1;
  bool newer = false;
  // Changes are saved, with force set, while file and region still have their old size. If that
  // fails, its code goes back to the caller and nothing has grown yet.
  if (int32_t rc = SaveChange2File(owner, entry, save_stamp, work_buffer, head_buffer, true, &newer); rc != 0) {
    return rc;
  }
  const int64_t old_size = entry->file_size;
  // The header names the new size only once the region holds it: a kill
  // before that leaves the old size, which both the region and the file
  // still hold, and a start that keeps the region then reads it as sound.
  if (AppendZeros(entry, entry->read_write_file, old_size, new_size, work_buffer, nullptr) != 0) return 1;
  SetLoaded(entry, old_size / 2);
  const auto disk_size = static_cast<int64_t>(GetFileHandleSize(entry->read_write_file));
  // The file must end exactly at the new size. One that was already longer than the entry said
  // would pass AppendZeros but is stopped here, before the region changes.
  if (disk_size != new_size) {
    Trace("ChangeFileSize", kLogFileSizeException,
          static_cast<long long>(new_size), static_cast<long long>(disk_size), entry->path.c_str());
    return 1;
  }
  entry->file_size = new_size;
  // The region grows in place: whoever still maps it keeps a valid view of
  // its first bytes, and the new tail reads as the zeros now on disk.
  entry->image = nullptr;
  entry->region.Close();
  bool created = false;
  // The region must still exist under its name. If created comes back true, the old one is gone
  // and this one is empty, without the file's data, so it counts as a failure and is logged as
  // ENOENT.
  if (int rc = entry->region.CreateOrOpen(entry->mapping_name, static_cast<size_t>(new_size), &created);
      rc != 0 || created) {
    Trace("ChangeFileSize", kLogExecutingAddFileCommandFailedOpen,
          ErrorText(rc != 0 ? rc : ENOENT).c_str(), rc != 0 ? rc : ENOENT, entry->mapping_name.c_str(),
          static_cast<long long>(new_size));
    // An empty region left under the name would be taken for a loaded image by the next
    // Initialize.
    if (created) (void)platform::RemoveSharedMemory(entry->mapping_name);  // best effort, after the logged failure
    entry->region.Close();
    return 1;
  }
  // The region may be mapped at a different address now, so pointers taken from the old image are
  // no longer valid.
  entry->image = static_cast<std::byte*>(entry->region.data());
  StoreAt<int64_t>(entry->image, kFileSizeOffset, new_size);
  const int32_t data_start = LoadAt<int32_t>(entry->image, kDataStartOffset);
  // Limits the write to the head of the file. A data_start of 0 still writes the full header, and
  // one beyond the old size is cut to the old size, so the write stays within what the file held
  // before it grew.
  const size_t head = static_cast<size_t>(std::clamp<int64_t>(data_start, sizeof(MemoryFileHeader), old_size));
  if (int rc = WriteAt(entry->read_write_file, 0, entry->image, head); rc != 0 ||
                                                                     FlushFileHandle(entry->read_write_file) != 0) {
    Trace("ChangeFileSize", kLogFailedWriteMemoryPhysicalFileInChangeFileSize,
          ErrorText(rc).c_str(), rc, entry->path.c_str(), static_cast<int>(head));
    return 1;
  }
  SetLoaded(entry, new_size);
  Trace("ChangeFileSize", kLogSuccessfullyModifiedFileSize, entry->path.c_str(), static_cast<long long>(new_size));
  return 0;
}

// Writes the whole image, changed or not. With new_path the entry must already carry the new path;
// the file is created there and becomes the entry's file only at the very end. Without it, the
// open file is overwritten in place.
int32_t CTrelunMemoryStorage::Save2File(StorageFileEntry* entry, bool new_path) {
  if (entry->image == nullptr) {
    Trace("Save2File", kLogWritingMemoryDataPhysicalFileMemory, entry->path.c_str());
    return 1;
  }
  platform::File moved;
  platform::File* target = &entry->read_write_file;
  if (new_path) {
    (void)EnsureDirectoryPath(entry->path);  // a folder missing shows as the open's failure
    if (int rc = moved.Open(entry->path, platform::FileAccess::kReadWrite, platform::FileCreation::kCreateNew); rc != 0) {
      if (rc == EEXIST) {
        Trace("Save2File", kLogCommandModifyPhysicalFilePathFailed, entry->path.c_str());
      } else {
        Trace("Save2File", kLogExecutingCommandModifyPathPhysicalFile, ErrorText(rc).c_str(), rc, entry->path.c_str());
      }
      // An open that fails returns before the cleanup below exists, so a file already at the new
      // path is not deleted.
      return 1;
    }
    target = &moved;
  } else if (!entry->read_write_file.is_open()) {
    Trace("Save2File", kLogWritingMemoryDataPhysicalFileFile, entry->path.c_str());
    return 1;
  }
  // Removes the file only when this call created it. Without new_path, entry->path names the live
  // file, which must survive a failed write.
  auto fail = [&] {
    if (new_path) {
      moved.Close();
      (void)unlink(entry->path.c_str());  // best effort: the copy this call made, after the logged failure
    }
    return 1;
  };
  int64_t since_flush = 0;
  for (int64_t position = 0; position < entry->file_size;) {
    const int64_t piece = std::min(kLoadPiece, entry->file_size - position);
    if (new_path) SetLoaded(entry, position);
    if (int rc = WriteAt(*target, position, entry->image + position, static_cast<size_t>(piece)); rc != 0) {
      Trace("Save2File", piece == kLoadPiece ? kLogSaveFileWriteFailed : kLogSaveFileWriteShort,
            ErrorText(rc).c_str(), rc, entry->path.c_str(), static_cast<long long>(position), static_cast<int>(piece));
      return fail();
    }
    position += piece;
    since_flush += piece;
    // Pieces are 8 MB and the count must exceed 8 MB, so a large file is flushed after every
    // second full piece.
    if (since_flush > kFlushEvery) {
      if (FlushFileHandle(*target) != 0) return fail();
      since_flush = 0;
    }
  }
  if (FlushFileHandle(*target) != 0) return fail();
  if (!new_path) return 0;
  SetLoaded(entry, entry->file_size);
  // The switch comes after the last flush. Until then the entry keeps its old descriptor, so a
  // failure on the way leaves it working with the old file.
  entry->read_write_file = std::move(moved);
  Trace("Save2File", kLogSuccessfullyModifiedFilePath, entry->path.c_str(), static_cast<long long>(entry->file_size));
  return 0;
}

// Read from the image at the moment of the call, so the figure moves as space is handed out. A
// result of 0 can mean no entry, no image or a mark not yet set.
int64_t CTrelunMemoryStorage::GetUsedSize(StorageFileEntry* entry) {
  return entry != nullptr && entry->image != nullptr ? LoadAt<int64_t>(entry->image, kAllocationMarkOffset) : 0;
}

int32_t CTrelunMemoryStorage::GetBlockSize(StorageFileEntry* entry) {
  // The value is the header's data_start, the same field that ChangeFileSize uses to measure the
  // head it writes.
  return entry != nullptr && entry->image != nullptr ? LoadAt<int32_t>(entry->image, kDataStartOffset) : 0;
}

int64_t CTrelunMemoryStorage::GetFileStamp(StorageFileEntry* entry) {
  return entry != nullptr && entry->image != nullptr ? LoadAt<int64_t>(entry->image, kNewestChangeOffset) : 0;
}

// The sign of size picks the source: a positive size reads that many bytes from the file, while a
// negative one copies its absolute value from the image, which may be newer than the disk. The
// destination must have room for that count.
int32_t CTrelunMemoryStorage::ReadBlock(HeldLockTable*, int64_t position, std::byte* destination, int32_t size) {
  if (entry_ == nullptr || position < 0) return 1;
  if (size <= 0) {
    // Widened before the minus sign, because the smallest int32_t has no positive counterpart in
    // 32 bits.
    const int64_t count = -static_cast<int64_t>(size);
    // Written as a subtraction so that a huge position cannot overflow a sum. With a file size of
    // 1000 and a size of -200, position 800 is the last one accepted. A size of 0 copies nothing
    // and succeeds if the position is not past the end.
    if (entry_->image == nullptr || count > entry_->file_size || position > entry_->file_size - count) return 1;
    std::memcpy(destination, entry_->image + position, static_cast<size_t>(count));
    return 0;
  }
  int rc = 0;
  // A failed read is tried up to three times in a row without a pause, and only the last error is
  // logged.
  for (int attempt = 0; attempt < 3; ++attempt) {
    rc = entry_->read_write_file.ReadAt(static_cast<uint64_t>(position), destination, static_cast<size_t>(size));
    if (rc == 0) return 0;
  }
  Trace("ReadBlock", kLogFileDataBlockSizeReadIncorrect,
        ErrorText(rc).c_str(), rc, entry_->path.c_str(), size, 0, static_cast<long long>(position));
  return 1;
}

}  // namespace trelun::storage_service
