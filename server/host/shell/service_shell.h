#pragma once
// The process shell of TrelunService. Under the platform's service
// dispatcher the main thread starts the server in order, runs the main
// loop and shuts it down in order:
//
// Start-up: the configuration and the language; one server per instance
// ("Global\GreshMemoryService"); the thread stack size; the main session;
// the service manager's configuration and the attach to TrelunStorage; the
// crash handler with the database path; the stand-alone role; the MySQL
// listener (a port that cannot be bound stops the start); the start line;
// "running" is reported once clients can connect.
// Main loop: until the stop control (or a client's shutdown), the service
// manager's work, the watch over TrelunStorage and the look for idle
// transactions that hold the redo log, 1 ms a turn.
// Shut-down: the system file told to save, the stop flags, the listener
// closed, the client sessions drained (bounded; threads that still run are
// logged by name and the process ends around them), the stop line, the
// attach undone (its teardown sets the restart byte 0).
#include <cstdint>

#include "platform/instance_lock.h"
#include "platform/service/service_dispatcher.h"
#include "server/host/shell/mysql_service.h"
#include "server/host/shell/native_service.h"
#include "server/host/wiring/server_runtime.h"
#include "server/host/shell/service_manager.h"
#include "server/host/shell/session_drain.h"
#include "server/host/entry/host_statements.h"
#include "server/host/entry/host_system_kind.h"
#include "server/host/transactions/idle_redo_holders.h"

namespace trelun {

inline constexpr const char* kServerServiceName = "TrelunService";
inline constexpr const char* kServerInstanceLockName = "Global\\GreshMemoryService";
inline constexpr int kServiceExitOk = 0;
inline constexpr int kServiceExitFailed = 1;

struct ServiceShellSettings {
  SystemManageSettings system;
  DrainSettings drain;
  // How often the main loop looks at TrelunStorage.
  uint32_t storage_watch_ms = 100;
};

class ServiceHost {
 public:
  explicit ServiceHost(ServiceShellSettings settings = {});
  ~ServiceHost();
  ServiceHost(const ServiceHost&) = delete;
  ServiceHost& operator=(const ServiceHost&) = delete;

  // The service main: the exit code. `context` may be null (no dispatcher:
  // the loop then ends at once after start-up).
  int Run(platform::ServiceContext* context);
  // True when client threads still ran at the end of the shut-down: the
  // process must end without freeing what they use.
  bool abandoned_threads() const { return abandoned_; }

 private:
  [[nodiscard]] bool StartUp(platform::ServiceContext* context);
  void MainLoop(platform::ServiceContext* context);
  void ShutDown();
  void FailStart();
  [[nodiscard]] bool StartNativeListener();

  ServiceShellSettings settings_;
  platform::InstanceLock instance_lock_;
  ServerRuntime runtime_;
  CGreshMemServiceManage manager_{runtime_};
  HostStatements statements_{runtime_};
  IdleRedoHolders idle_redo_holders_{runtime_.sessions(), statements_.transactions(),
                                     [this] { return runtime_.manage(); }};
  HostSystemKind system_kind_{runtime_};
  std::unique_ptr<MySqlService> mysql_;
  // Wrong native passwords count at the MySQL listener's gate; this one
  // serves when the MySQL protocol is not listened on.
  FailedPasswordGate native_gate_;
  std::unique_ptr<NativeService> native_;
  bool abandoned_ = false;
  bool stopped_during_start_ = false;
};

// The program's entry for "-Service" and no switch: the exit code.
int RunTrelunService(const ServiceShellSettings& settings = {});
// "-RegServer" (automatic start, after TrelunStorage) and "-UnregServer":
// 0, or 1 after printing why not.
int RegisterTrelunService();
int UnregisterTrelunService();

}  // namespace trelun
