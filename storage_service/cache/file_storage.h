#pragma once
// CTrelunFileStorage: the storage object of a cached block file (table data
// or index), whose header blocks live in the block cache and whose blocks
// the server loads and flushes through it. It opens, creates, grows and
// moves the file, reads its header blocks into the cache, and performs
// every block read and write, through the file's write-back buffers when
// the cache owner has them on.
//
// A write is on disk once WriteBackAndSync has returned 0: blocks may wait
// in a buffer, and the file's written data is synced at the flush points
// (end of creation, every growth piece, FlushBuffer with nothing left).
// A header or Map block goes to the file only once every block written
// before it is on disk.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/locks/lock_pair.h"
#include "formats/cached_file.h"
#include "storage_service/cache/cache_storage.h"
#include "storage_service/cache/redo_after_copy.h"
#include "storage_service/cache/write_back_buffers.h"
#include "storage_service/storage_file_skeleton.h"

namespace trelun::storage_service {

class CTrelunFileStorage : public CStorageFileSkeleton {
 public:
  // Without a cache owner: no header to read, no buffers; the file
  // operations fail.
  CTrelunFileStorage() : buffers_(false) {}
  explicit CTrelunFileStorage(CTrelunCacheStorage* cache)
      : cache_(cache), buffers_(cache != nullptr && cache->file_cache()) {}
  ~CTrelunFileStorage() override;

  int32_t Initialize(HeldLockTable* owner, StorageFileEntry* entry, int64_t load_stamp, CFlashbackManage* flashback,
                     const formats::StatusBlockView& progress, int64_t loaded_before,
                     uint8_t read_use_buffer) override;
  int32_t SaveChange2File(HeldLockTable*, StorageFileEntry*, int64_t, std::span<std::byte>, std::span<std::byte>,
                          bool, bool*) override {
    return 0;
  }
  int32_t ChangeFileSize(HeldLockTable* owner, StorageFileEntry* entry, int64_t save_stamp,
                         std::span<std::byte> work_buffer, std::span<std::byte> head_buffer,
                         int64_t new_size) override;
  int32_t NewFile(HeldLockTable* owner, StorageFileEntry* entry, std::span<std::byte>* work_buffer,
                  uint16_t database_id, CFlashbackManage* flashback, const formats::StatusBlockView& progress) override;
  int32_t Save2File(StorageFileEntry*, bool) override { return 0; }
  int32_t LoadBlock(HeldLockTable* owner, uint8_t file_number, uint32_t block_number, int64_t* position, int32_t size,
                    std::byte* cache_address) override;
  int32_t FlushBlock(HeldLockTable* owner, formats::FlushQueueEntry* entry, std::span<std::byte> work_buffer) override;
  int32_t ChangeFilePath(HeldLockTable* owner, StorageFileEntry* entry, std::string_view new_path,
                         std::span<std::byte> work_buffer, const formats::StatusBlockView& progress,
                         uint8_t read_use_buffer) override;
  int64_t GetUsedSize(StorageFileEntry* entry) override;
  int32_t OpenFile(HeldLockTable* owner, StorageFileEntry* entry, uint8_t read_use_buffer) override;
  int32_t GetBlockSize(StorageFileEntry* entry) override;
  int32_t ReadBlock(HeldLockTable* owner, int64_t position, std::byte* destination, int32_t size) override;
  int64_t GetFileStamp(StorageFileEntry* entry) override;
  int32_t HasFreeSpace(StorageFileEntry* entry) override;
  int32_t HasDirtyBuffers() override { return buffers_.HasDirty(); }
  int32_t FlushBuffer(HeldLockTable* owner) override;

  // Writes size bytes at a file position, into a buffer when one takes
  // them; 0 or 1.
  [[nodiscard]] int32_t WriteBlock(HeldLockTable* owner, int64_t position, const std::byte* source, int32_t size);
  // Writes back every dirty buffer and syncs the file: 0 once everything
  // written so far is on disk, else 1. Callers that record a stamp as
  // confirmed call this first.
  [[nodiscard]] int32_t WriteBackAndSync(HeldLockTable* owner);

  // Not for use while other threads use the storage: see BufferSnapshot.
  const WriteBackBuffers& buffers() const { return buffers_; }
  // The bound buffers, read under the storage's lock.
  std::vector<WriteBufferFacts> BufferSnapshot();
  StorageFileEntry* entry() const { return entry_; }

 private:
  BlockFileHandles Handles() const;
  std::byte* CachedHeader(const StorageFileEntry* entry) const;
  int32_t OpenHandles(StorageFileEntry* entry, uint8_t read_use_buffer, platform::File* read_write,
                      platform::File* read_only, const char* log, int32_t code);
  int32_t ReadHeaderBlockIntoCache(HeldLockTable* owner, int64_t position, std::byte** block);
  int32_t ReadHeaderChain(HeldLockTable* owner, const formats::CachedFileKind& kind);
  bool InstanceFolderHolds(std::string_view path, const char* log, int32_t code);
  void ReportDiskFreeSpace();
  void SetLoadedSize(int64_t value);
  void RecordFileSize(int64_t size);
  int32_t FailNewFile(platform::File* file);
  int32_t GrowLocked(StorageFileEntry* entry, std::span<std::byte> work_buffer, int64_t* new_size, bool* grown);
  int32_t CopyLocked(StorageFileEntry* entry, const std::string& new_path, std::span<std::byte> work_buffer);
  int32_t CreateFirstBlocks(platform::File& file, std::span<std::byte>* work_buffer, uint16_t database_id,
                            int32_t extension_count, const formats::StatusBlockView& progress);
  int32_t FlushHeaderBlock(const formats::FlushQueueEntry& entry, const std::byte* block, std::span<std::byte> work);
  int32_t FlushMapBlock(const formats::FlushQueueEntry& entry, const std::byte* block, std::span<std::byte> work);
  // Writes a header or Map block once every block written before it is on disk.
  int32_t WriteAfterNamedBlocks(int64_t position, const std::byte* source, int32_t size);
  int32_t FlushDataBlock(const formats::FlushQueueEntry& entry, std::byte* block, std::span<std::byte> work);
  // Waits until the redo up to the mark is durable; false, logged, when it
  // does not get there: the copy is not written.
  bool RedoReached(const formats::FlushQueueEntry& entry, const RedoMark& mark) const;
  bool InsideFile(int64_t position, int64_t size) const;

  CTrelunCacheStorage* cache_ = nullptr;
  StorageFileEntry* entry_ = nullptr;
  CFlashbackManage* flashback_ = nullptr;
  LockPair lock_;
  WriteBackBuffers buffers_;
  // A work buffer NewFile grew for a file with many extension headers.
  std::vector<std::byte> grown_work_buffer_;
};

}  // namespace trelun::storage_service
