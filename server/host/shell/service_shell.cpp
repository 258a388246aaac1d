#include "server/host/shell/service_shell.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "core/log/language.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "platform/clock.h"
#include "platform/crash_handler.h"
#include "platform/paths.h"
#include "platform/service/service_registration.h"
#include "platform/thread.h"
#include "server/catalog/load/object_id_counter.h"
#include "server/catalog/schema/drop_alter_work_tables.h"
#include "server/host/shell/crash_setup.h"
#include "server/host/start/start_block_holders.h"
#include "server/host/start/start_recovery.h"
#include "server/host/shell/storage_watchdog.h"
#include "server/system/sessions/session_info.h"
#include "server/system/version_text.h"

namespace trelun {
namespace {

constexpr const char* kEntryName = "WinMain";
constexpr const char* kRunName = "Run";
constexpr size_t kMegabyte = 1024 * 1024;
// The main loop's turn: a stop request wakes it at once; a client's
// SHUTDOWN, the cluster tick and the storage watch wait at most this long.
constexpr uint32_t kMainLoopTurnMs = 10;

void LogAlreadyRunning() {
  Trace(kEntryName, kLogDatabaseMainServiceStarted);
}

// The configuration and the language; false (logged) without a readable
// configuration. Shared by the start and a refused second copy.
bool LoadConfigurationFile() {
  if (!GlobalConfig().Load(ConfigFilePath())) {
    Trace(kEntryName, kLogServiceShellMessage, "Trelun failed to read config!");
    return false;
  }
  LoadLanguageSetting();
  return true;
}

}  // namespace

ServiceHost::ServiceHost(ServiceShellSettings settings) : settings_(std::move(settings)) {}

ServiceHost::~ServiceHost() = default;

int ServiceHost::Run(platform::ServiceContext* context) {
  // A start ended by a stop request is an orderly stop.
  if (!StartUp(context)) return stopped_during_start_ ? kServiceExitOk : kServiceExitFailed;
  MainLoop(context);
  ShutDown();
  return kServiceExitOk;
}

bool ServiceHost::StartUp(platform::ServiceContext* context) {
  if (!LoadConfigurationFile()) return false;
  if (int rc = instance_lock_.Acquire(kServerInstanceLockName); rc != 0) {
    if (rc == EWOULDBLOCK) {
      LogAlreadyRunning();
    } else {
      Trace(kEntryName, kLogFailedCreateMutex, rc);
    }
    return false;
  }
  // The change area shared with TrelunStorage; without it each process
  // still reads the file.
  (void)GlobalConfig().OpenSharedMemory();
  const ServiceConfiguration early = ReadServiceConfiguration(GlobalConfig());
  if (!platform::SetDefaultThreadStackSize(static_cast<size_t>(early.thread_stack_mb) * kMegabyte)) {
    Trace(kRunName, kLogThreadStackSizeCouldNotSet, errno);
  }
  if (runtime_.CreateMainSession() != kOk) {
    Trace(kRunName, kLogServiceShellMessageInServiceShell0, "生成Session数据失败，线程退出");
    return false;
  }
  SystemManageSettings system = settings_.system;
  if (context != nullptr) {
    // A stop request (SIGTERM) ends the wait for TrelunStorage at once.
    system.wait_for_stop = [context](uint32_t ms) { return context->WaitForStop(ms); };
  }
  if (int32_t rc = manager_.LoadConfiguration(std::move(system)); rc != kOk) {
    if (rc == kAttachStopped) {
      stopped_during_start_ = true;
      TraceText(kRunName, kLogStopRequestEndedStartDatabaseMain);
    } else {
      Trace(kRunName, kLogDatabaseMainServiceFailedLoadConfiguration, rc);
    }
    FailStart();
    return false;
  }
  (void)InstallServiceCrashHandler(runtime_.manage()->system_file());
  // Before anything takes an id: the counter moves past the ids the loaded
  // records hold (a save cut short between its blocks and its header
  // leaves it behind them).
  if (const SystemFileImage* image = runtime_.manage()->system_file()) {
    (void)RaiseObjectIdCounter(*image, runtime_.dictionary());
  }
  // What the redo log holds beyond the saved data comes back before any
  // client is served; a recovery that cannot complete stops the start.
  if (int32_t rc = RecoverAtStart(runtime_, statements_.services()); rc != kOk) {
    Trace(kRunName, kLogRecoveryRedoLogFailed, rc);
    FailStart();
    return false;
  }
  // Blocks lost by their file or shared by two owners are logged, not
  // mended: the rows are where their tables find them.
  (void)CheckMemoryBlockHolders(runtime_.manage()->data_files());
  // An ALTER TABLE killed during its copy left a work table, the sessions
  // of a stopped server their temporary tables: they go before any session
  // can meet them. One that cannot be dropped now stays hidden
  // and is dropped by the next ALTER of its table.
  {
    SchemaCall call;
    call.stamp = runtime_.stamps().GetTimestamp(nullptr);
    call.session = runtime_.main_session() != nullptr ? &runtime_.main_session()->core : nullptr;
    int32_t dropped = 0;
    (void)DropAlterWorkTables(runtime_.schema_services(), call, &dropped);
    if (dropped > 0) Trace(kRunName, kLogStartDroppedHiddenTables, dropped);
    // What a DROP TABLE or CREATE TABLE cut short left in the cached table
    // files, now that recovery no longer reads it (a failure keeps it for
    // the next start).
    (void)runtime_.cached_tables().FreeUnnamedStorage(StorageCallContext{call.stamp, call.session, nullptr});
  }
  if (int32_t rc = manager_.InitializeSystem(); rc != kOk) {
    FailStart();
    return false;
  }
  system_kind_.Register();
  statements_.executor().SetFlushAction([this] {
    if (mysql_ && mysql_->listener() != nullptr) mysql_->listener()->gate().ClearAll();
  });
  statements_.executor().MarkStarted();
  mysql_ = std::make_unique<MySqlService>(&runtime_.manage()->accounts(), runtime_.dictionary(), &statements_.engine(),
                                          &runtime_.sessions(), &ServerRuntime::ReadParameter);
  const mysql::MySqlSettings mysql_settings =
      BuildMySqlSettings(GlobalConfig(), &ServerRuntime::ReadParameter, runtime_.manage()->system_file());
  if (mysql_->Start(mysql_settings) != kOk) {
    Trace("CreateMySQLListenThread", kLogMySQLPortCannotListened, static_cast<unsigned>(mysql_settings.port));
    FailStart();
    return false;
  }
  if (!StartNativeListener()) {
    FailStart();
    return false;
  }
  Trace(kRunName, kLogDatabaseMainServiceStarts, kServerBuildText);
  if (context != nullptr && context->ReportRunning() != platform::ServiceResult::kOk) {
    ShutDown();
    return false;
  }
  return true;
}

bool ServiceHost::StartNativeListener() {
  FailedPasswordGate* gate = mysql_->listener() != nullptr ? &mysql_->listener()->gate() : &native_gate_;
  native_ = std::make_unique<NativeService>(&runtime_.manage()->accounts(), gate, &runtime_.sessions(),
                                            &ServerRuntime::ReadParameter);
  const native::NativeSettings settings =
      BuildNativeSettings(GlobalConfig(), &ServerRuntime::ReadParameter, runtime_.manage()->database_id());
  if (native_->Start(settings) == kOk) return true;
  Trace("CreateTCPListenThread", kLogTcpPortCannotListened, static_cast<unsigned>(settings.port));
  return false;
}

void ServiceHost::FailStart() {
  if (native_) native_->Stop();
  native_.reset();
  if (mysql_) mysql_->Stop();
  mysql_.reset();
  system_kind_.Withdraw();
  manager_.Release();
}

void ServiceHost::MainLoop(platform::ServiceContext* context) {
  if (context == nullptr) return;
  StorageWatchdog watchdog(manager_.configuration().auto_start_storage, settings_.storage_watch_ms);
  while (!context->WaitForStop(kMainLoopTurnMs)) {
    if (mysql_->stop_requested()) {
      context->RequestStop();
      break;
    }
    manager_.ClusterTick();
    watchdog.Step(platform::MonotonicMs());
    (void)idle_redo_holders_.Step();  // each one rolled back is logged
  }
}

void ServiceHost::ShutDown() {
  manager_.Stop();
  runtime_.RaiseStopping();
  mysql_->StopAccepting();
  native_->StopAccepting();
  DrainParts parts;
  parts.sessions = &runtime_.sessions();
  parts.raise_final = [this] { runtime_.RaiseStopFinal(); };
  DrainOutcome outcome = DrainSessions(parts, settings_.drain);
  // What is left of the listener's threads hold no session record: they
  // are between their accept and their record, or past its release.
  if (outcome.ended && !mysql_->StopWithin(settings_.drain.socket_wait_ms)) {
    outcome.ended = false;
    outcome.still_running.push_back("MySQL connection threads without a session record");
  }
  if (outcome.ended && !native_->StopWithin(settings_.drain.socket_wait_ms)) {
    outcome.ended = false;
    outcome.still_running.push_back("native connection threads without a session record");
  }
  if (!outcome.ended) {
    for (const std::string& name : outcome.still_running) {
      Trace(kRunName, kLogThreadStillRunsStop, name.c_str());
    }
    // The stop is orderly: TrelunStorage must not start the server again.
    if (const formats::StatusBlockView block = runtime_.manage()->status_block(); block.valid()) {
      block.SetPresence(formats::ServerPresence::kNone);
    }
    (void)mysql_->StopWithin(0);
    (void)native_->StopWithin(0);
    abandoned_ = true;
    return;
  }
  // Committed rows wait in cached blocks for their flush, and no redo is
  // replayed at the next start: with every session gone, the blocks are
  // written out and the persistence service saves again.
  if (CSystemManage* manage = runtime_.manage(); manage != nullptr) {
    if (manage->FlushAllToDisk() == kOk) manager_.Stop();
  }
  platform::SleepMs(16);
  Trace(kRunName, kLogEndDatabaseMainService);
  system_kind_.Withdraw();
  manager_.Release();
}

int RunTrelunService(const ServiceShellSettings& settings) {
  (void)InstallServiceCrashHandler(nullptr);
  int exit_code = kServiceExitFailed;
  bool abandoned = false;
  const platform::ServiceResult result = platform::RunServiceDispatcher(
      kServerServiceName,
      [&settings, &abandoned](platform::ServiceContext& context) {
        ServiceHost host(settings);
        const int code = host.Run(&context);
        abandoned = host.abandoned_threads();
        if (abandoned) std::_Exit(code);
        return code;
      },
      &exit_code);
  if (result == platform::ServiceResult::kAlreadyRunning) {
    if (LoadConfigurationFile()) LogAlreadyRunning();
    exit_code = kServiceExitFailed;
  } else if (result != platform::ServiceResult::kOk) {
    Trace(kEntryName, kLogServiceShellMessageInServiceShell, kServerServiceName, platform::ServiceResultText(result));
    exit_code = kServiceExitFailed;
  }
  return exit_code;
}

int RegisterTrelunService() {
  platform::ServiceConfig config;
  config.program = platform::CurrentProgramPath();
  config.arguments = {"-Service"};
  config.start_type = platform::ServiceStartType::kAuto;
  config.dependencies = {kStorageServiceName};
  config.description = SystemLanguageIsChinese() ? "Trelun主服务" : "The main Trelun service";
  const platform::ServiceResult result = platform::RegisterService(kServerServiceName, config);
  if (result == platform::ServiceResult::kOk) return 0;
  std::fprintf(stderr, "%s: %s\n", kServerServiceName, platform::ServiceResultText(result));
  return 1;
}

int UnregisterTrelunService() {
  const platform::ServiceResult result = platform::UnregisterService(kServerServiceName);
  if (result == platform::ServiceResult::kOk || result == platform::ServiceResult::kNotRegistered) return 0;
  std::fprintf(stderr, "%s: %s\n", kServerServiceName, platform::ServiceResultText(result));
  return 1;
}

}  // namespace trelun
