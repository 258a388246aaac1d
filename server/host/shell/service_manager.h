#pragma once
// CGreshMemServiceManage: the server's service manager. It reads the
// configuration, attaches the server to the persistence service through the
// runtime (LoadConfiguration), starts the server's role (InitializeSystem:
// stand-alone; the cluster roles are not built), does the main loop's work
// and takes the first two shut-down steps (Stop, Release).
//
// What is not built yet is logged once at start and skipped: the native
// listener, redo recovery, the backup and index-block threads, the HTTP
// status thread and the event scheduler. A configuration that asks for a
// cluster role stops the start with a message saying so.
#include <cstdint>

#include "platform/named_event.h"
#include "server/host/entry/plan_info_call.h"
#include "server/host/wiring/server_runtime.h"
#include "server/host/entry/table_lock_call.h"
#include "server/host/shell/service_configuration.h"

namespace trelun {

class CGreshMemServiceManage {
 public:
  explicit CGreshMemServiceManage(ServerRuntime& runtime) : runtime_(runtime) {}
  CGreshMemServiceManage(const CGreshMemServiceManage&) = delete;
  CGreshMemServiceManage& operator=(const CGreshMemServiceManage&) = delete;

  // The configuration (already loaded into GlobalConfig), the attach, the
  // table-kind handlers, the collation table, the "System" keys (the
  // default database, the version text, compression and SSL, failed
  // logins). 0 or the failing step's code.
  [[nodiscard]] int32_t LoadConfiguration(SystemManageSettings settings);
  // The stand-alone role: the service threads, the status block's state
  // word 0, the service running. 0, or the code that stops the start.
  [[nodiscard]] int32_t InitializeSystem();
  // One main-loop turn's work: the scheduled events (not built: logged
  // once when the scheduler is switched on).
  void ClusterTick();
  // The native plan-information request (see plan_info_call.h): not yet
  // answered past the running check, the binder being unbuilt.
  [[nodiscard]] int32_t GetExecutePlanInfo(PlanInfoReply* reply) const;
  // The table-lock statement in its transaction bracket (see
  // table_lock_call.h), with the server's lock step.
  [[nodiscard]] int32_t ExecuteCommandByName(CExecuteContext& context, const RequestRoute& route);
  // First shut-down step: the system file told to save.
  void Stop();
  // Last shut-down step (and the failure path): the attach undone.
  void Release();

  const ServiceConfiguration& configuration() const { return configuration_; }
  bool started() const { return started_; }

 private:
  void LogNotBuiltOnce(const char* what, bool* logged);

  ServerRuntime& runtime_;
  ServiceConfiguration configuration_;
  platform::NamedEvent storage_event_;
  bool started_ = false;
  bool scheduler_logged_ = false;
};

}  // namespace trelun
