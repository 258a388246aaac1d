/*
 * Carries the server through its life on top of the shared runtime: configuration and attach, the
 * stand-alone role, the periodic tick, and the closing steps. LoadConfiguration must succeed
 * before InitializeSystem, which uses the attached manager without a null check. Stop only
 * publishes a save request in the system file's header and signals an event, so the attach stays
 * usable until Release undoes it.
 */
#include "server/host/shell/service_manager.h"

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/storage_command.h"
#include "formats/system_file_flags.h"
#include "server/system/version_text.h"

namespace trelun {
namespace {

constexpr const char* kStartName = "InitializeSystem";

}  // namespace

// A null `logged` means no memory: the line is written on every call. With a flag, the first call
// sets it and later ones return silently.
void CGreshMemServiceManage::LogNotBuiltOnce(const char* what, bool* logged) {
  if (logged != nullptr) {
    if (*logged) return;
    *logged = true;
  }
  Trace(kStartName, kLogNotBuiltYet, what);
}

// The configuration is stored before the attach, so configuration() holds the values read even
// when the attach fails. The collation and the version text follow only after a successful attach,
// since manage() is used from there on.
int32_t CGreshMemServiceManage::LoadConfiguration(SystemManageSettings settings) {
  configuration_ = ReadServiceConfiguration(GlobalConfig());
  if (int32_t rc = runtime_.Attach(std::move(settings)); rc != kOk) return rc;
  // The collation is compiled into the program; it cannot be missing.
  (void)runtime_.manage()->LoadPinyinCollation();
  SetServerVersionText(configuration_.version);
  return kOk;
}

int32_t CGreshMemServiceManage::InitializeSystem() {
  CSystemManage* manage = runtime_.manage();
  // Refused before the status block or the service state is touched, so a start stopped here has
  // announced nothing.
  if (configuration_.cluster) {
    Trace(kStartName, kLogClusterRoleConfigured);
    return kUnderDevelopment;
  }
  LogNotBuiltOnce(LocalText("本地协议监听", "The native-protocol listener"), nullptr);
  LogNotBuiltOnce(LocalText("备份线程和索引块线程", "The backup and index-block threads"), nullptr);
  // An invalid status block is passed over and the start goes on without publishing the state.
  if (const formats::StatusBlockView block = manage->status_block(); block.valid()) {
    block.SetState(formats::StorageState::kServerRunning);
  }
  Trace(kStartName, kLogDatabaseInitializedStandAloneState);
  manage->SetRunning(true);
  runtime_.service_state().Set(ServiceState::kRunning);
  started_ = true;
  if (configuration_.check_port == 0) {
    Trace(kStartName, kLogHttpCheckPortNotFind);
  } else {
    LogNotBuiltOnce(LocalText("HTTP状态检测线程", "The HTTP status thread"), nullptr);
  }
  return kOk;
}

void CGreshMemServiceManage::ClusterTick() {
  CSystemManage* manage = runtime_.manage();
  // Without an attached system file there is nothing to look at, so the tick does nothing.
  if (manage == nullptr || manage->system_file() == nullptr) return;
  if (manage->event_scheduler() != 0) LogNotBuiltOnce(LocalText("事件调度器", "The event scheduler"), &scheduler_logged_);
}

int32_t CGreshMemServiceManage::GetExecutePlanInfo(PlanInfoReply* reply) const {
  return trelun::GetExecutePlanInfo(runtime_.service_state(), reply);
}

int32_t CGreshMemServiceManage::ExecuteCommandByName(CExecuteContext& context, const RequestRoute& route) {
  return RunTableLockStatement(runtime_.service_state(), runtime_.stamps(), context, route, &UnbuiltTableLockCore);
}

void CGreshMemServiceManage::Stop() {
  CSystemManage* manage = runtime_.manage();
  const SystemFileImage* image = manage != nullptr ? manage->system_file() : nullptr;
  if (image == nullptr) return;
  // Saving is allowed again before the save command is published, so the command is not met by a
  // ban still in force.
  PublishHeaderFlag(image->header(), HeaderFlag::kForbidSave, 0);
  PublishHeaderFlag(image->header(), HeaderFlag::kStorageCommand, storage_command::kSave);
  // Opened on first use and kept until Release, because the shut-down may call Stop a second time
  // after flushing the cached blocks.
  if (!storage_event_.is_open()) (void)storage_event_.Open(kStorageEventName);
  storage_event_.Set();
}

// Also runs after a failed start, where started_ may never have been set.
void CGreshMemServiceManage::Release() {
  started_ = false;
  runtime_.Detach();
  storage_event_.Close();
}

}  // namespace trelun
