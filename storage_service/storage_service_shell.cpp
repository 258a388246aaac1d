#include "storage_service/storage_service_shell.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "core/log/language.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/storage_command.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_parameter_table.h"
#include "platform/clock.h"
#include "platform/crash_handler.h"
#include "platform/instance_leftovers.h"
#include "platform/paths.h"
#include "platform/service/service_registration.h"
#include "storage_service/flashback_manage.h"
#include "storage_service/redo/redo_log_threads.h"
#include "storage_service/cache_service_threads.h"
#include "storage_service/log_file_pruning.h"
#include "storage_service/server_watchdog.h"
#include "storage_service/shared_object_adoption.h"
#include "storage_service/persistence_environment.h"
#include "storage_service/storage_crash_handler.h"
#include "storage_service/storage_worker.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kStartName = "TrelunStorage";
constexpr const char* kLoopName = "PostMessageLoop";

int32_t HeaderParameter(const SystemFileImage& header, int32_t n, int32_t fallback) {
  int32_t value = fallback;
  if (header.valid()) (void)ReadSystemParameter(header, n, &value);  // n is a parameter number: cannot fail
  return value;
}

// The count of files deleted (-1: none matched) is of no use here.
void PruneLogFolder(const std::string& folder, const std::string& prefix) { (void)DeleteOldLogFiles(folder, prefix); }

// Why the start was refused, on the standard error: whoever started the
// service (trelun-config start reads its console log) can say why it
// ended. Written before the service reports "stopped".
void PrintRefusal(const OwnLog& own_log) {
  for (const std::string& line : own_log.ErrorLines()) {
    std::fprintf(stderr, "%s: %s\n", kStorageServiceName, line.c_str());
  }
}

}  // namespace

bool PrepareOwnLogFolder(OwnLog* own_log, StorageThreadContext* context, StorageLogPaths* paths) {
  if (!GlobalConfig().Load(ConfigFilePath())) {
    Trace(kStartName, kLogTrelunFailedReadConfiguration, ConfigFilePath().c_str());
    return false;
  }
  LoadLanguageSetting();
  if (!InitLogPaths(context, paths)) {
    Trace(kStartName, kLogCouldNotCreateLogFolder, paths->log_folder.c_str(), errno);
    return false;
  }
  if (!paths->log_folder.empty()) own_log->SetFolder(paths->log_folder);
  return true;
}

CGreshMemStorageModule::CGreshMemStorageModule(std::unique_ptr<IStorageEnvironment> environment, OwnLog* own_log,
                                               RedoSaveGate* save_gate)
    : environment_(std::move(environment)), own_log_(own_log), save_gate_(save_gate) {}

CGreshMemStorageModule::~CGreshMemStorageModule() { FreeData(); }

int CGreshMemStorageModule::Run(platform::ServiceContext* context) {
  if (!PreMessageLoop()) {
    FreeData();
    return kStorageExitFailed;
  }
  return PostMessageLoop(context);
}

bool CGreshMemStorageModule::PreMessageLoop() {
  main_context_.threadId = static_cast<uint32_t>(gettid());
  if (!PrepareOwnLogFolder(own_log_, &main_context_, &log_paths_)) {
    platform::SleepMs(256);
    return false;
  }
  (void)InstallStorageCrashHandler(log_paths_.log_folder, {}, own_log_->file_path());  // logs its own failure
  TraceText(kStartName, kLogTrelunDatabaseStorageServiceStarting);

  if (int rc = instance_lock_.Acquire(kStorageInstanceLockName); rc != 0) {
    Trace(kStartName, kLogTrelunStorageServiceDetectedSameService, rc);
    return false;
  }
  bool adopted = false;
  if (int rc = PrepareSharedObjects(instance_lock_, &adopted); rc != 0) {
    Trace(kStartName, kLogCouldNotRemoveSharedObjectsPrevious, rc);
    return false;
  }
  // The change area with the server; without it each process still reads
  // the file, only changes made at run time are not handed over.
  (void)GlobalConfig().OpenSharedMemory();
  if (int rc = storage_event_.CreateOrOpen(kStorageEventName, platform::ResetMode::kAuto); rc != 0) {
    Trace(kStartName, kLogFailedCreateEvent, rc, kStorageEventName);
    return false;
  }
  return true;
}

bool CGreshMemStorageModule::StartLogThreads() {
  const SystemFileImage header = environment_->header();
  const int32_t limit = HeaderParameter(header, kParamTraceMaxSize, 0);
  const uint64_t size_limit = limit > 0 ? static_cast<uint64_t>(limit) : kDefaultOwnLogLimit;
  own_log_->SetSizeLimit(size_limit);
  LogThreadSettings settings;
  settings.drain.log_folder = log_paths_.log_folder.empty() ? platform::ProgramFolder() : log_paths_.log_folder;
  settings.drain.size_limit = size_limit;
  settings.drain.prune_old_files = PruneLogFolder;
  OwnLog* own_log = own_log_;
  settings.own_log_writer = [own_log](const std::atomic<bool>& stop) { own_log->WriterLoop(stop); };
  settings.own_log_wake = [own_log] { own_log->WakeWriter(); };
  RedoLogPlace place = RedoPlace();
  // The operator's word holds for this start only: the server this
  // service starts, and a later start, do not inherit it.
  if (const char* discard = getenv(kDiscardRedoVariable); discard != nullptr && discard[0] == '1') {
    place.discard_damaged = true;
  }
  unsetenv(kDiscardRedoVariable);
  if (!MakeRedoWriterBody(log_manager_, place, false, &settings.redo_writer)) return false;
  return log_manager_.StartLogThreads(std::move(settings));
}

RedoLogPlace CGreshMemStorageModule::RedoPlace() const {
  return RedoLogPlace{environment_->header(), environment_->status_block(), settings_.force_flush_log != 0,
                      save_gate_};
}

bool CGreshMemStorageModule::RestartRedoLog(bool reset) { return storage_service::RestartRedoLog(log_manager_, RedoPlace(), reset); }

int CGreshMemStorageModule::PostMessageLoop(platform::ServiceContext* context) {
  environment_made_ = true;
  if (environment_->InitSysEnvironment(&main_context_, &settings_) < 0) {
    TraceText(kLoopName, kLogTrelunStorageServiceLoadingConfigurationEnvironment);
    FreeData();
    return kStorageExitFailed;
  }
  const SystemFileImage header = environment_->header();
  (void)InstallStorageCrashHandler(log_paths_.log_folder, header, own_log_->file_path());  // logs its own failure
  if (!StartLogThreads()) {
    FreeData();
    return kStorageExitFailed;
  }
  if (!environment_->InitRollback(&main_context_, HeaderParameter(header, kParamUndoSize, 0))) {
    FreeData();
    return kStorageExitFailed;
  }
  if (environment_->LoadFile(&main_context_) < 0) {
    TraceText(kLoopName, kLogTrelunStorageServiceFailedLoadFiles);
    FreeData();
    return kStorageExitFailed;
  }
  if (environment_->StartCache(&main_context_) < 0) {
    TraceText(kLoopName, kLogTrelunStorageServiceFailedCreateNamed);
    FreeData();
    return kStorageExitFailed;
  }
  if (header.valid()) PublishHeaderFlag(header.header(), HeaderFlag::kLoading, 0);
  if (context != nullptr && context->ReportRunning() != platform::ServiceResult::kOk) {
    FreeData();
    return kStorageExitFailed;
  }
  ServerWatchdog watchdog(settings_.auto_start_service != 0);
  StorageWorker worker(environment_.get(), &slot_jobs_, &storage_event_);
  if (save_gate_ != nullptr) {
    save_gate_->SetSaveEvent(&storage_event_);
    worker.ServeSaveAsks(save_gate_);
  }
  // The server and the clients wait for this value: it comes only once the
  // data are loaded and "running" is reported.
  const formats::StatusBlockView block = environment_->status_block();
  if (block.valid()) block.SetState(formats::StorageState::kLoaded);
  TraceText(kLoopName, kLogTrelunStorageServiceStarted);
  worker.Begin();
  while (context == nullptr || !context->StopRequested()) {
    watchdog.Step(environment_->header(), environment_->status_block());
    worker.SetIdleTurnMs(watchdog.seen_running() ? kIdleTurnMs : kStartIdleTurnMs);
    worker.Turn(&main_context_);
  }
  StopSequence();
  return kStorageExitOk;
}

void CGreshMemStorageModule::StopSequence() {
  stopping_ = true;
  const SystemFileImage header = environment_->header();
  if (header.valid()) PublishHeaderFlag(header.header(), HeaderFlag::kForbidSave, 0);
  if (CFlashbackManage* status = environment_->status_area(); status != nullptr) {
    if (status->WaitServerDetach() == formats::ServerPresence::kUnanswered) {
      environment_->WriteCachedBlocks(&main_context_);
    }
  }
  platform::SleepMs(1);
  if (environment_->SaveChange2File(&main_context_) != 0) {
    TraceText(kLoopName, kLogTrelunStorageServiceFailedSaveMemory);
  }
  platform::SleepMs(1);
  TraceText(kLoopName, kLogTrelunStorageServiceClosed);
  FreeData();
}

void CGreshMemStorageModule::FreeData() {
  // The redo writer works on the environment's status block and system-file
  // header: it ends before they are unmapped.
  log_manager_.StopRedoLogThreads();
  if (environment_made_) {
    environment_->FreeData(&main_context_, &settings_);
    environment_made_ = false;
  }
  log_manager_.StopLogThreads();
  own_log_->Flush();
  storage_event_.Close();
  (void)GlobalConfig().CloseSharedMemory();  // false only when none was open
  // Nothing of this run stays behind, unless a live server still holds it.
  // Best effort: what stays is removed by the next start, which refuses to
  // run with its own message when it cannot.
  if (instance_lock_.held() && !LiveServerAttached()) (void)platform::RemoveInstanceLeftovers(instance_lock_);
  instance_lock_.Release();
}

int RunStorageService() {
  OwnLogSettings log_settings;
  log_settings.prune_old_files = PruneLogFolder;
  // A path too long for the handler leaves it the previous log file.
  log_settings.file_opened = [](const std::string& path) { (void)platform::SetCrashLogPath(path); };
  OwnLog own_log(std::move(log_settings));
  InstallTraceRing(&own_log);
  (void)InstallStorageCrashHandler({}, {}, {});  // logs its own failure
  int exit_code = kStorageExitFailed;
  const platform::ServiceResult result = platform::RunServiceDispatcher(
      kStorageServiceName,
      [&own_log](platform::ServiceContext& context) {
        // Declared first: the environment calls it until it is destroyed.
        CacheServiceThreads cache_threads;
        RedoSaveGate save_gate;
        PersistenceOptions options;
        options.cache_hooks = &cache_threads;
        options.redo_gate = &save_gate;
        CGreshMemStorageModule module(std::make_unique<PersistenceEnvironment>(std::move(options)), &own_log,
                                      &save_gate);
        const int exit = module.Run(&context);
        if (exit != kStorageExitOk) PrintRefusal(own_log);
        return exit;
      },
      &exit_code);
  if (result == platform::ServiceResult::kAlreadyRunning) {
    StorageThreadContext context;
    StorageLogPaths paths;
    if (PrepareOwnLogFolder(&own_log, &context, &paths)) {
      Trace(kStartName, kLogTrelunStorageServiceDetectedSameService, EWOULDBLOCK);
    }
    exit_code = kStorageExitFailed;
  } else if (result != platform::ServiceResult::kOk) {
    Trace(kStartName, kLogStorageServiceShellMessage, kStorageServiceName, platform::ServiceResultText(result));
    exit_code = kStorageExitFailed;
  }
  own_log.Flush();
  InstallTraceRing(nullptr);
  return exit_code;
}

int RegisterStorageService() {
  platform::ServiceConfig config;
  config.program = platform::CurrentProgramPath();
  config.arguments = {"/Service"};
  config.start_type = platform::ServiceStartType::kAuto;
  config.description = SystemLanguageIsChinese() ? "Trelun存储服务" : "Trelun storage service";
  const platform::ServiceResult result = platform::RegisterService(kStorageServiceName, config);
  if (result == platform::ServiceResult::kOk) return 0;
  std::fprintf(stderr, "%s: %s\n", kStorageServiceName, platform::ServiceResultText(result));
  return 1;
}

int UnregisterStorageService() {
  const platform::ServiceResult result = platform::UnregisterService(kStorageServiceName);
  if (result == platform::ServiceResult::kOk || result == platform::ServiceResult::kNotRegistered) return 0;
  std::fprintf(stderr, "%s: %s\n", kStorageServiceName, platform::ServiceResultText(result));
  return 1;
}

}  // namespace trelun::storage_service
