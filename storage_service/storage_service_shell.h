#pragma once
// The persistence service's process shell: start-up in order, the main loop
// (server watchdog and storage worker each turn) and the stop in order.
//
// Start-up: the configuration, the language, the Log folder, the start
// line; one instance per folder ("Global\TrelunSvc"); a crashed run's
// objects removed (or a live server's adopted); the configuration's change
// area and the storage event; the environment (status block at "loading"),
// the log threads and rings, the rollback zone, the data files, the block
// cache; then "running" is reported, and only then the state word 2.
// Stop: the server given time to detach, a last save, every object the
// service made released.
#include <memory>

#include "platform/instance_lock.h"
#include "platform/named_event.h"
#include "platform/service/service_dispatcher.h"
#include "storage_service/cluster_command.h"
#include "storage_service/config_copy.h"
#include "storage_service/log_manager.h"
#include "storage_service/log_paths.h"
#include "storage_service/own_log.h"
#include "storage_service/redo/redo_log_threads.h"
#include "storage_service/storage_environment.h"
#include "storage_service/storage_thread_context.h"

namespace trelun::storage_service {

inline constexpr const char* kStorageServiceName = "TrelunStorage";
inline constexpr const char* kStorageInstanceLockName = "Global\\TrelunSvc";
// Exit codes of the service main.
inline constexpr int kStorageExitOk = 0;
inline constexpr int kStorageExitFailed = 1;

// Reads the configuration and points the own log at the Log folder; false
// (after logging why) when the configuration cannot be read or the folder
// made. Shared by the start and by a refused second copy.
[[nodiscard]] bool PrepareOwnLogFolder(OwnLog* own_log, StorageThreadContext* context, StorageLogPaths* paths);

class CGreshMemStorageModule {
 public:
  // The own log is the process's, installed as the log call's ring by the
  // caller; it outlives the module.
  // `save_gate`, when given, is the one the environment's save pass uses;
  // the redo writer meets the save pass through it.
  CGreshMemStorageModule(std::unique_ptr<IStorageEnvironment> environment, OwnLog* own_log,
                         RedoSaveGate* save_gate = nullptr);
  ~CGreshMemStorageModule();
  CGreshMemStorageModule(const CGreshMemStorageModule&) = delete;
  CGreshMemStorageModule& operator=(const CGreshMemStorageModule&) = delete;

  // The jobs of the command slot, registered before Run.
  ClusterCommandTable& slot_jobs() { return slot_jobs_; }

  // The service main: start-up, loop until the stop control, stop. The
  // exit code.
  int Run(platform::ServiceContext* context);
  // After a reload of the data: stops the redo writer, sets the redo log
  // up again (every group afresh with `reset`, as for a restored database)
  // and starts a new writer, which goes on with the ring's counts. False
  // (logged) when the set-up failed; no writer then runs.
  [[nodiscard]] bool RestartRedoLog(bool reset);

 private:
  [[nodiscard]] bool PreMessageLoop();
  int PostMessageLoop(platform::ServiceContext* context);
  [[nodiscard]] bool StartLogThreads();
  RedoLogPlace RedoPlace() const;
  void StopSequence();
  // Releases what the start made, in reverse order.
  void FreeData();

  std::unique_ptr<IStorageEnvironment> environment_;
  OwnLog* own_log_;
  CLogManager log_manager_;
  platform::InstanceLock instance_lock_;
  platform::NamedEvent storage_event_;
  StorageModuleSettings settings_;
  StorageLogPaths log_paths_;
  StorageThreadContext main_context_;
  ClusterCommandTable slot_jobs_;
  RedoSaveGate* save_gate_ = nullptr;
  bool environment_made_ = false;
  bool stopping_ = false;
};

// The program's entry for "/Service" and no switch: runs the service under
// the dispatcher with the persistence environment. The exit code.
int RunStorageService();
// "/RegServer" and "/UnRegServer": 0, or 1 after printing why not.
int RegisterStorageService();
int UnregisterStorageService();

}  // namespace trelun::storage_service
