#include "storage_service/storage_worker.h"

#include <utility>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/storage_command.h"
#include "formats/system_file.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_parameter_table.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kLogName = "StorageWorker";
constexpr uint32_t kDefaultIntervalSeconds = 3;
constexpr uint32_t kLongestIntervalSeconds = 300;

}  // namespace

uint32_t SaveIntervalSeconds(int32_t parameter) {
  return parameter < 1 || parameter > static_cast<int32_t>(kLongestIntervalSeconds) ? kDefaultIntervalSeconds
                                                                                    : static_cast<uint32_t>(parameter);
}

StorageWorker::StorageWorker(IStorageEnvironment* environment, const ClusterCommandTable* slot_jobs,
                             platform::NamedEvent* storage_event, Clock clock)
    : environment_(environment), slot_jobs_(slot_jobs), storage_event_(storage_event), clock_(std::move(clock)) {}

void StorageWorker::Begin() {
  int32_t parameter = 0;
  const SystemFileImage header = environment_->header();
  // Cannot fail: a parameter number.
  if (header.valid()) (void)ReadSystemParameter(header, kParamPersistenceIntervals, &parameter);
  interval_ns_ = static_cast<uint64_t>(SaveIntervalSeconds(parameter)) * 1'000'000'000;
  last_save_ = clock_();
}

void StorageWorker::Idle() {
  if (storage_event_ != nullptr) (void)storage_event_->Wait(idle_turn_ms_);  // woken or not, the next turn looks
}

void StorageWorker::Save(StorageThreadContext* context, MessageCode failure_code) {
  if (environment_->SaveChange2File(context) != 0) {
    TraceText(kLogName, 1, failure_code,
              LocalText("Trelun存储服务保存内存修改到文件失败！",
                        "Trelun storage service failed to save memory modification to file!"));
  }
}

void StorageWorker::PeriodicSave(StorageThreadContext* context) {
  const uint64_t now = clock_();
  if (save_gate_ != nullptr && save_gate_->TakeSaveAsk()) {
    last_save_ = now;
    Save(context, 1001304);
    return;
  }
  // A clock that went back counts as a fresh start of the interval.
  if (now < last_save_) last_save_ = now;
  if (now - last_save_ < interval_ns_) return;
  last_save_ = now;
  Save(context, 1001304);
}

void StorageWorker::Turn(StorageThreadContext* context) {
  const formats::StatusBlockView block = environment_->status_block();
  if (block.valid() && block.SlotCommand() != formats::kSlotFree) {
    // 1: the job stays in the slot and a later turn runs it.
    if (slot_jobs_ != nullptr) (void)slot_jobs_->ClusterCommand(block);
    // While a job replaces the data, only the slot is served.
    if (block.SlotBusy() == 1) {
      Idle();
      return;
    }
  }
  const SystemFileImage header = environment_->header();
  if (!header.valid() || LoadHeaderFlag(header.header(), HeaderFlag::kForbidSave) == 1) {
    Idle();
    return;
  }
  auto answer = [&] { AnswerStorageCommand(header.header()); };
  switch (LoadHeaderFlag(header.header(), HeaderFlag::kStorageCommand)) {
    case storage_command::kSave:
      Save(context, 1001301);
      last_save_ = clock_();
      answer();
      return;
    case storage_command::kFlushBlockFiles:
      // The answer has no failure of its own: the failure is logged, as a save's is.
      if (environment_->FlushBlockFiles(context) != 0) {
        TraceText(kLogName, kLogTrelunStorageServiceFailedWriteCached);
      }
      answer();
      return;
    case storage_command::kRunFileCommands:
      if (environment_->FileCMD(context) != 0) {
        TraceText(kLogName, kLogTrelunStorageServiceFailedExecuteFile);
      }
      // The server waits for the file commands only; their save follows.
      answer();
      Save(context, 1001303);
      last_save_ = clock_();
      return;
    default:
      PeriodicSave(context);
      Idle();
  }
}

}  // namespace trelun::storage_service
