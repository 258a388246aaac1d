#include "storage_service/log_manager.h"

#include <utility>

#include "core/log/trace.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kDrainLogName = "WriteTraceThread";

}  // namespace

CLogManager::CLogManager()
    : rings_(std::make_shared<LogRings>()),
      stop_(std::make_shared<std::atomic<bool>>(false)),
      redo_stop_(std::make_shared<std::atomic<bool>>(false)) {}

bool CLogManager::InitLogEnvironment() {
  if (!rings_ready_) rings_ready_ = rings_->InitLogEnvironment();
  return rings_ready_;
}

void CLogManager::WriteTraceThread(const std::shared_ptr<DrainState>& state) {
  platform::SleepMs(state->first_sleep_ms);
  Trace(kDrainLogName, 3, 20010001, LocalText("日志Writer线程启动！", "Log Writer thread started!"));
  while (!state->stop->load(std::memory_order_acquire)) {
    state->rings->trace_event().Wait(state->wake_ms);
    state->drain->DrainOnce();
  }
  // What was written before the stop but after the last pass read the
  // write position goes out too.
  state->drain->DrainOnce();
  state->drain->CloseFile();
  Trace(kDrainLogName, 3, 20010100, LocalText("日志Writer线程结束！", "Log Writer thread ended!"));
}

void CLogManager::StartBody(BoundedThread* thread, const LogThreadBody& body,
                            const std::shared_ptr<std::atomic<bool>>& stop) {
  if (body) thread->Start([body, stop] { body(*stop); });
}

bool CLogManager::StartLogThreads(LogThreadSettings settings) {
  if (!InitLogEnvironment()) return false;
  stop_->store(false, std::memory_order_release);
  redo_stop_->store(false, std::memory_order_release);
  stop_bound_ms_ = settings.stop_bound_ms;

  auto state = std::make_shared<DrainState>();
  state->rings = rings_;
  state->stop = stop_;
  state->drain = std::make_unique<TraceDrain>(rings_->trace(), std::make_unique<TraceFileSink>(),
                                              std::move(settings.drain));
  state->first_sleep_ms = settings.drain_first_sleep_ms;
  state->wake_ms = settings.drain_wake_ms;
  trace_drain_.Start([state] { WriteTraceThread(state); });
  StartBody(&own_log_writer_, settings.own_log_writer, stop_);
  StartBody(&redo_writer_, settings.redo_writer, redo_stop_);
  StartBody(&archiver_, settings.archiver, redo_stop_);
  return true;
}

void CLogManager::StopLogThreads() {
  stop_->store(true, std::memory_order_release);
  redo_stop_->store(true, std::memory_order_release);
  if (rings_ready_) rings_->trace_event().Set();
  const uint64_t deadline = platform::MonotonicMs() + stop_bound_ms_;
  const std::pair<BoundedThread*, const char*> threads[] = {{&trace_drain_, "trace drain"},
                                                            {&redo_writer_, "redo writer"},
                                                            {&archiver_, "redo archiver"},
                                                            {&own_log_writer_, "own log writer"}};
  for (auto [thread, name] : threads) {
    if (!thread->started()) continue;
    const uint64_t now = platform::MonotonicMs();
    const auto left = static_cast<uint32_t>(deadline > now ? deadline - now : 0);
    if (!thread->Join(left)) {
      Trace("StartLogThreads", 1, 20010098,
            LocalText("日志线程（%s）未在%u毫秒内结束，保持运行", "Log thread (%s) did not end within %u ms and is left running"),
            name, stop_bound_ms_);
    }
  }
}

}  // namespace trelun::storage_service
