#pragma once
// The persistence environment as far as it exists so far: the status block
// and its events. There is no system file yet, so every step that needs
// its header is skipped: nothing to load, save or flush, and only the
// service's own settings are read from the configuration.
#include <memory>

#include "storage_service/flashback_manage.h"
#include "storage_service/storage_environment.h"

namespace trelun::storage_service {

class StatusOnlyEnvironment final : public IStorageEnvironment {
 public:
  int32_t InitSysEnvironment(StorageThreadContext* context, StorageModuleSettings* settings) override;
  SystemFileImage header() const override { return {}; }
  formats::StatusBlockView status_block() const override { return status_.status_block(); }
  CFlashbackManage* status_area() override { return &status_; }
  bool InitRollback(StorageThreadContext*, int32_t) override { return true; }
  int32_t LoadFile(StorageThreadContext*) override { return 0; }
  int32_t StartCache(StorageThreadContext*) override { return 0; }
  int32_t SaveChange2File(StorageThreadContext*) override { return 0; }
  int32_t FileCMD(StorageThreadContext*) override { return 0; }
  int32_t FlushBlockFiles(StorageThreadContext*) override { return 0; }
  void WriteCachedBlocks(StorageThreadContext*) override {}
  void FreeData(StorageThreadContext*, StorageModuleSettings*) override { status_.Shutdown(); }

 private:
  CFlashbackManage status_;
};

}  // namespace trelun::storage_service
