#pragma once
// What a storage class answers before its operations are built: every
// operation on the file fails, nothing is known of its header (sizes and
// stamps 0, room enough), and there are no write-back buffers (nothing
// dirty, nothing to flush). The two storage classes start from here and
// override their own fixed answers; their full parts override the rest.
#include "storage_service/virtual_storage_file.h"

namespace trelun::storage_service {

class CStorageFileSkeleton : public IVirtualStorageFile {
 public:
  int32_t Release() override { return 0; }
  int32_t Initialize(HeldLockTable*, StorageFileEntry*, int64_t, CFlashbackManage*, const formats::StatusBlockView&,
                     int64_t, uint8_t) override {
    return kStorageOperationFailed;
  }
  int32_t SaveChange2File(HeldLockTable*, StorageFileEntry*, int64_t, std::span<std::byte>, std::span<std::byte>,
                          bool, bool*) override {
    return kStorageOperationFailed;
  }
  int32_t ChangeFileSize(HeldLockTable*, StorageFileEntry*, int64_t, std::span<std::byte>, std::span<std::byte>,
                         int64_t) override {
    return kStorageOperationFailed;
  }
  int32_t NewFile(HeldLockTable*, StorageFileEntry*, std::span<std::byte>*, uint16_t, CFlashbackManage*,
                  const formats::StatusBlockView&) override {
    return kStorageOperationFailed;
  }
  int32_t Save2File(StorageFileEntry*, bool) override { return kStorageOperationFailed; }
  int32_t LoadBlock(HeldLockTable*, uint8_t, uint32_t, int64_t*, int32_t, std::byte*) override {
    return kStorageOperationFailed;
  }
  int32_t FlushBlock(HeldLockTable*, formats::FlushQueueEntry*, std::span<std::byte>) override {
    return kStorageOperationFailed;
  }
  int32_t ChangeFilePath(HeldLockTable*, StorageFileEntry*, std::string_view, std::span<std::byte>,
                         const formats::StatusBlockView&, uint8_t) override {
    return kStorageOperationFailed;
  }
  int64_t GetUsedSize(StorageFileEntry*) override { return 0; }
  int32_t OpenFile(HeldLockTable*, StorageFileEntry*, uint8_t) override { return kStorageOperationFailed; }
  int32_t GetBlockSize(StorageFileEntry*) override { return 0; }
  int32_t ReadBlock(HeldLockTable*, int64_t, std::byte*, int32_t) override { return kStorageOperationFailed; }
  int64_t GetFileStamp(StorageFileEntry*) override { return 0; }
  int32_t HasFreeSpace(StorageFileEntry*) override { return 1; }
  void TestSpeed(HeldLockTable*, std::span<std::byte>, int32_t, int64_t) override {}
  int32_t HasDirtyBuffers() override { return 0; }
  int32_t FlushBuffer(HeldLockTable*) override { return kNoDirtyBuffer; }
};

}  // namespace trelun::storage_service
