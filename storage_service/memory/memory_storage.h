#pragma once
// CTrelunMemoryStorage: the storage object of a file held whole in a shared
// region: the system file (type 1), memory data files (2), memory B-tree and
// hash index files (3, 4) and type 5, loaded like them without a tag check.
// It creates the region and reads the file into it (files are read in,
// never mapped), creates, grows and moves files on command, and writes the
// changed blocks back as of a save stamp while the server keeps changing
// the image (memory_save.cpp).
//
// Writes go through exact-size pread/pwrite on a buffered descriptor and
// reach the disk with one fdatasync per save; nothing uses O_DIRECT, since
// heads, map pages and blocks are not on its grid.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/common/internal_codes.h"
#include "storage_service/memory/rollback_zone_owner.h"
#include "storage_service/storage_file_skeleton.h"

namespace trelun::storage_service {

// What the memory storage objects of one environment share.
struct MemoryStorageServices {
  // The status block and the head-copy exchange with the server.
  CFlashbackManage* status = nullptr;
  // The old row images for blocks changed after the save stamp.
  const RollbackZoneOwner* zone = nullptr;
  // True while the attached server's process runs; null: never.
  std::function<bool()> server_alive;
  // For tests: true makes the write of `size` bytes at `offset` of `path`
  // fail (EIO), as a full or failing disk would.
  std::function<bool(const std::string& path, uint64_t offset, size_t size)> write_fails;
};

class CTrelunMemoryStorage : public CStorageFileSkeleton {
 public:
  explicit CTrelunMemoryStorage(const MemoryStorageServices* services = nullptr) : services_(services) {}

  int32_t Release() override;
  int32_t Initialize(HeldLockTable* owner, StorageFileEntry* entry, int64_t load_stamp, CFlashbackManage* flashback,
                     const formats::StatusBlockView& progress, int64_t loaded_before,
                     uint8_t read_use_buffer) override;
  int32_t SaveChange2File(HeldLockTable* owner, StorageFileEntry* entry, int64_t save_stamp,
                          std::span<std::byte> block_buffer, std::span<std::byte> head_buffer, bool force,
                          bool* newer_changes) override;
  int32_t ChangeFileSize(HeldLockTable* owner, StorageFileEntry* entry, int64_t save_stamp,
                         std::span<std::byte> work_buffer, std::span<std::byte> head_buffer,
                         int64_t new_size) override;
  int32_t NewFile(HeldLockTable* owner, StorageFileEntry* entry, std::span<std::byte>* work_buffer,
                  uint16_t database_id, CFlashbackManage* flashback, const formats::StatusBlockView& progress) override;
  int32_t Save2File(StorageFileEntry* entry, bool new_path) override;
  int32_t LoadBlock(HeldLockTable*, uint8_t, uint32_t, int64_t*, int32_t, std::byte*) override { return 0; }
  int32_t FlushBlock(HeldLockTable*, formats::FlushQueueEntry*, std::span<std::byte>) override { return 0; }
  int32_t ChangeFilePath(HeldLockTable*, StorageFileEntry*, std::string_view, std::span<std::byte>,
                         const formats::StatusBlockView&, uint8_t) override {
    return 0;
  }
  int32_t OpenFile(HeldLockTable*, StorageFileEntry*, uint8_t) override { return 0; }
  int64_t GetUsedSize(StorageFileEntry* entry) override;
  int32_t GetBlockSize(StorageFileEntry* entry) override;
  int32_t ReadBlock(HeldLockTable* owner, int64_t position, std::byte* destination, int32_t size) override;
  int64_t GetFileStamp(StorageFileEntry* entry) override;

  StorageFileEntry* entry() const { return entry_; }

 private:
  friend class MemoryFileSave;
  // Exact write through the entry's descriptor (or `file`); 0 or errno.
  int WriteAt(platform::File& file, uint64_t offset, const void* data, size_t size) const;
  int32_t MapRegion(StorageFileEntry* entry, bool* created);
  int32_t LoadImage(StorageFileEntry* entry, const formats::StatusBlockView& progress, int64_t loaded_before);
  int32_t CheckImageTag(StorageFileEntry* entry);
  int32_t AppendZeros(StorageFileEntry* entry, platform::File& file, int64_t from, int64_t to,
                      std::span<std::byte> buffer, const formats::StatusBlockView* progress);
  void UndoNewFile(StorageFileEntry* entry, bool region_created);

  const MemoryStorageServices* services_;
  StorageFileEntry* entry_ = nullptr;
};

// The tag a memory file of this type carries; null for types without one.
const char* MemoryFileTag(formats::DataFileType type);

}  // namespace trelun::storage_service
