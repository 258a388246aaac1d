#pragma once
// The persistence environment of TrelunStorage: the status block, the
// system file loaded into "Global\TrelunSysFile", the block cache, the
// rollback zone and every memory data file loaded into its own region. It
// carries out the server's file commands (add, move, resize, drop) and
// saves every changed file as of the header's newest change stamp while the
// server keeps changing them.
//
// Start order (the shell calls these in turn): InitSysEnvironment (status
// block at "loading", the system file mapped and read, the loading byte 1,
// the configuration copied in, the block cache, the file registry),
// InitRollback, LoadFile (the data files, the load area rising), StartCache;
// the shell then clears the loading byte and sets the state word 2.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/locks/lock_pair.h"
#include "storage_service/cache/cache_storage.h"
#include "storage_service/cache_service_hooks.h"
#include "storage_service/flashback_manage.h"
#include "storage_service/memory/memory_storage.h"
#include "storage_service/memory/rollback_zone_owner.h"
#include "storage_service/redo/redo_save_gate.h"
#include "storage_service/storage_environment.h"
#include "storage_service/storage_file_registry.h"

namespace trelun::storage_service {

struct PersistenceOptions {
  // The cache side's threads and start-up checks; null until they exist.
  CacheServiceHooks* cache_hooks = nullptr;
  // Data files are created, moved and deleted only below this folder;
  // empty: the program folder.
  std::string instance_folder;
  // True while the attached server's process runs; null: the trace ring's
  // server process id decides.
  std::function<bool()> server_alive;
  // For tests: see MemoryStorageServices::write_fails.
  std::function<bool(const std::string& path, uint64_t offset, size_t size)> write_fails;
  // Where the save pass meets the redo log writer: the save point is made
  // persistent only once the redo put in before the pass is durable. Null:
  // no redo log runs.
  RedoSaveGate* redo_gate = nullptr;
  // For tests: called after each data file is loaded.
  std::function<void(const StorageFileEntry&)> file_loaded;
};

class PersistenceEnvironment final : public IStorageEnvironment {
 public:
  explicit PersistenceEnvironment(PersistenceOptions options = {});
  ~PersistenceEnvironment() override;

  int32_t InitSysEnvironment(StorageThreadContext* context, StorageModuleSettings* settings) override;
  SystemFileImage header() const override;
  formats::StatusBlockView status_block() const override { return status_.status_block(); }
  CFlashbackManage* status_area() override { return &status_; }
  bool InitRollback(StorageThreadContext* context, int32_t undo_megabytes) override;
  int32_t LoadFile(StorageThreadContext* context) override;
  int32_t StartCache(StorageThreadContext* context) override;
  int32_t SaveChange2File(StorageThreadContext* context) override;
  int32_t FileCMD(StorageThreadContext* context) override;
  int32_t FlushBlockFiles(StorageThreadContext* context) override;
  void WriteCachedBlocks(StorageThreadContext* context) override;
  void FreeData(StorageThreadContext* context, StorageModuleSettings* settings) override;

  // The save pass with its stamp (0: the header's newest change stamp) and
  // the force flag: 0, or the first failure (the saved stamp then stays).
  [[nodiscard]] int32_t SavePass(StorageThreadContext* context, bool force, int64_t stamp);

  const StorageFileRegistry& files() const { return files_; }
  StorageFileEntry& system_file() { return system_file_; }
  CTrelunCacheStorage* cache() const { return cache_.get(); }
  const RollbackZoneOwner& rollback_zone() const { return zone_; }

 private:
  int32_t OpenSystemFile(StorageThreadContext* context);
  int32_t CreateBlockCache(StorageModuleSettings* settings);
  int32_t LoadQuoltFileData(uint8_t* block);
  int32_t MemFileCMD(StorageThreadContext* context, uint8_t* block);
  uint8_t AddFile(StorageThreadContext* context, uint8_t* record, uint8_t* block_dirty, bool* stop_block);
  uint8_t MoveFile(StorageThreadContext* context, uint8_t* record);
  uint8_t ResizeFile(StorageThreadContext* context, uint8_t* record);
  uint8_t DropFile(uint8_t* record);
  uint8_t ResizeSystemFile(StorageThreadContext* context, int64_t size);
  int32_t WriteSaveArea(int64_t stamp);
  int64_t PassStamp(int64_t memory_stamp, int64_t saved);
  std::unique_ptr<StorageFileEntry> EntryFromRecord(uint8_t* record, uint8_t* block_dirty) const;
  std::unique_ptr<IVirtualStorageFile> MakeStorage(formats::DataFileType type);
  bool InsideInstance(const std::string& path) const;
  int32_t StartCacheThreads(StorageThreadContext* context);
  CacheServiceContext CacheContext();
  uint8_t ReadUseBuffer() const;

  PersistenceOptions options_;
  MemoryStorageServices services_;
  CFlashbackManage status_;
  RollbackZoneOwner zone_;
  StorageFileEntry system_file_;
  int64_t system_loaded_bytes_ = 0;
  StorageFileRegistry files_;
  std::unique_ptr<CTrelunCacheStorage> cache_;
  bool cache_threads_started_ = false;
  // Every start step is done; until then the header is not copied back
  // into the configuration.
  bool started_ = false;
  LockPair module_lock_;
  std::vector<std::byte> work_buffer_;
  std::vector<std::byte> head_buffer_;
  uint32_t kept_log_number_ = 0;
  // The memory stamp found above the saved stamp in a system file read from
  // disk (a pass was cut short after the system file): the memory files on
  // disk reach only the saved stamp. 0 once the server moved the memory
  // stamp on, or when there was none.
  int64_t unreached_memory_stamp_ = 0;
};

}  // namespace trelun::storage_service
