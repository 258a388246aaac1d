#pragma once
// The interface of the persistence service's storage object of one data
// file: every disk operation on that file goes through it. Two classes
// implement it: CTrelunMemoryStorage for the files held whole in a shared
// region (the system file and the memory data and index files) and
// CTrelunFileStorage for the cached block files, whose blocks live in the
// block cache. Callers never know which they hold: each class answers the
// operations that do not concern it with a fixed result.
//
// Results are 0 for success unless an operation says otherwise; `owner` is
// the calling thread's record of held locks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/locks/held_lock_table.h"
#include "formats/status_block_view.h"
#include "storage_service/storage_file_entry.h"

namespace trelun::formats {
struct FlushQueueEntry;
}

namespace trelun::storage_service {

class CFlashbackManage;

class IVirtualStorageFile {
 public:
  virtual ~IVirtualStorageFile() = default;

  // Lets go of the file (flushes, closes, unmaps as the class needs).
  virtual int32_t Release() = 0;
  // Opens an existing file: maps and loads a memory file, or opens a block
  // file and reads its header blocks into the cache.
  virtual int32_t Initialize(HeldLockTable* owner, StorageFileEntry* entry, int64_t load_stamp,
                             CFlashbackManage* flashback, const formats::StatusBlockView& progress,
                             int64_t loaded_before, uint8_t read_use_buffer) = 0;
  // Writes the changed blocks of a memory file as of save_stamp.
  virtual int32_t SaveChange2File(HeldLockTable* owner, StorageFileEntry* entry, int64_t save_stamp,
                                  std::span<std::byte> block_buffer, std::span<std::byte> head_buffer, bool force,
                                  bool* newer_changes) = 0;
  virtual int32_t ChangeFileSize(HeldLockTable* owner, StorageFileEntry* entry, int64_t save_stamp,
                                 std::span<std::byte> work_buffer, std::span<std::byte> head_buffer,
                                 int64_t new_size) = 0;
  // Creates the file; may replace the work buffer with a larger one.
  virtual int32_t NewFile(HeldLockTable* owner, StorageFileEntry* entry, std::span<std::byte>* work_buffer,
                          uint16_t database_id, CFlashbackManage* flashback,
                          const formats::StatusBlockView& progress) = 0;
  // Writes the whole image to the file's path (a move of a memory file).
  virtual int32_t Save2File(StorageFileEntry* entry, bool new_path) = 0;
  // Reads a block into the cache; 0 or 1.
  virtual int32_t LoadBlock(HeldLockTable* owner, uint8_t file_number, uint32_t block_number, int64_t* position,
                            int32_t size, std::byte* cache_address) = 0;
  // Writes one queued header, Map block or block; 0 or 1.
  virtual int32_t FlushBlock(HeldLockTable* owner, formats::FlushQueueEntry* entry,
                             std::span<std::byte> work_buffer) = 0;
  // Copies a block file to a new path; 0 or 1.
  virtual int32_t ChangeFilePath(HeldLockTable* owner, StorageFileEntry* entry, std::string_view new_path,
                                 std::span<std::byte> work_buffer, const formats::StatusBlockView& progress,
                                 uint8_t read_use_buffer) = 0;
  // The used end of the file as its header states it; 0 when unknown.
  virtual int64_t GetUsedSize(StorageFileEntry* entry) = 0;
  // Opens both handles of a block file and checks its size; 0 or 1.
  virtual int32_t OpenFile(HeldLockTable* owner, StorageFileEntry* entry, uint8_t read_use_buffer) = 0;
  // The block size as the file's header states it; 0 when unknown.
  virtual int32_t GetBlockSize(StorageFileEntry* entry) = 0;
  // Reads size bytes at a file position; 0 or 1.
  virtual int32_t ReadBlock(HeldLockTable* owner, int64_t position, std::byte* destination, int32_t size) = 0;
  // The newest-change stamp of the file's header; 0 when unknown.
  virtual int64_t GetFileStamp(StorageFileEntry* entry) = 0;
  // 1 when the file has room enough, or no header to judge by; else 0.
  virtual int32_t HasFreeSpace(StorageFileEntry* entry) = 0;
  virtual void TestSpeed(HeldLockTable* owner, std::span<std::byte> work_buffer, int32_t test_kind,
                         int64_t read_size) = 0;
  // 1 when a write-back buffer holds unwritten data, else 0.
  virtual int32_t HasDirtyBuffers() = 0;
  // Writes back one dirty write-back buffer: 0 or 1, or -1 when none is dirty.
  virtual int32_t FlushBuffer(HeldLockTable* owner) = 0;
};

// An operation a class answers only once its full implementation arrives.
inline constexpr int32_t kStorageOperationFailed = 1;
// FlushBuffer: nothing left to write back.
inline constexpr int32_t kNoDirtyBuffer = -1;

}  // namespace trelun::storage_service
