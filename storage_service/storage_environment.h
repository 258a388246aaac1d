#pragma once
// What the service shell and the main loop ask of the persistence
// environment: the system file and the data files in shared memory, the
// status block, the rollback zone and the block cache, and the storage
// commands that save, change and flush them. The shell never reaches these
// objects in any other way.
//
// Results: negative for a failed start-up step; 0 for success of a command,
// anything else for its failure.
#include <cstdint>

#include "formats/status_block_view.h"
#include "formats/system_file_image.h"
#include "storage_service/config_copy.h"
#include "storage_service/storage_thread_context.h"

namespace trelun::storage_service {

class CFlashbackManage;

class IStorageEnvironment {
 public:
  virtual ~IStorageEnvironment() = default;

  // Builds the environment (the status block with the state word at
  // "loading", the system file, the configuration copy into its header).
  virtual int32_t InitSysEnvironment(StorageThreadContext* context, StorageModuleSettings* settings) = 0;
  // The system-file header; an invalid image while there is none.
  virtual SystemFileImage header() const = 0;
  virtual formats::StatusBlockView status_block() const = 0;
  // The owner of the status block (null before InitSysEnvironment).
  virtual CFlashbackManage* status_area() = 0;
  // The rollback zone of this many megabytes; false when it cannot be made.
  virtual bool InitRollback(StorageThreadContext* context, int32_t undo_megabytes) = 0;
  // Loads the data files.
  virtual int32_t LoadFile(StorageThreadContext* context) = 0;
  // Starts the block cache's flush threads and reads its head, when there
  // is a block cache.
  virtual int32_t StartCache(StorageThreadContext* context) = 0;

  // Storage commands of the main loop.
  virtual int32_t SaveChange2File(StorageThreadContext* context) = 0;
  virtual int32_t FileCMD(StorageThreadContext* context) = 0;
  virtual int32_t FlushBlockFiles(StorageThreadContext* context) = 0;
  // After a server that stopped answering: every cached block to its file.
  virtual void WriteCachedBlocks(StorageThreadContext* context) = 0;

  // At stop: the header back into the configuration, the data files
  // unloaded and every shared object released.
  virtual void FreeData(StorageThreadContext* context, StorageModuleSettings* settings) = 0;
};

}  // namespace trelun::storage_service
