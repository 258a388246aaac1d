/*
 * Starts and stops the trace drain and up to three further log threads. The drain and the own log
 * writer watch stop_, while the redo writer and the archiver watch redo_stop_, so the redo pair
 * can be stopped and restarted while tracing goes on. Rings, flags and drain state are held
 * through shared pointers, so a thread that outlasts its join still has valid data.
 */
#include "storage_service/log_manager.h"

#include <utility>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kDrainLogName = "WriteTraceThread";
constexpr uint32_t kRedoStopBoundMs = 30000;

}  // namespace

CLogManager::CLogManager()
    : rings_(std::make_shared<LogRings>()),
      stop_(std::make_shared<std::atomic<bool>>(false)),
      redo_stop_(std::make_shared<std::atomic<bool>>(false)) {}

bool CLogManager::InitLogEnvironment() {
  // A failed setup is tried again at the next call; a successful one is not repeated.
  if (!rings_ready_) rings_ready_ = rings_->InitLogEnvironment();
  return rings_ready_;
}

void CLogManager::WriteTraceThread(const std::shared_ptr<DrainState>& state) {
  platform::SleepMs(state->first_sleep_ms);
  TraceText(kDrainLogName, kLogLogWriterThreadStarted);
  while (!state->stop->load(std::memory_order_acquire)) {
    // The timeout bounds the delay when no event arrives, so the ring is still drained every
    // wake_ms.
    state->rings->trace_event().Wait(state->wake_ms);
    state->drain->DrainOnce();
  }
  // What was written before the stop but after the last pass read the
  // write position goes out too.
  state->drain->DrainOnce();
  state->drain->CloseFile();
  TraceText(kDrainLogName, kLogLogWriterThreadEnded);
}

void CLogManager::StartBody(BoundedThread* thread, const LogThreadBody& body,
                            const std::shared_ptr<std::atomic<bool>>& stop) {
  // An empty body starts no thread. The lambda holds its own copies of body and flag, so it does
  // not depend on this object.
  if (body) thread->Start([body, stop] { body(*stop); });
}

bool CLogManager::StartLogThreads(LogThreadSettings settings) {
  if (!InitLogEnvironment()) return false;
  // A second start first stops the running set, which must happen before the flags are replaced,
  // or the old threads would not see the stop.
  if (trace_drain_.started()) StopLogThreads();
  // Fresh flags: a thread left running past its bound keeps the old ones, raised.
  stop_ = std::make_shared<std::atomic<bool>>(false);
  redo_stop_ = std::make_shared<std::atomic<bool>>(false);
  stop_bound_ms_ = settings.stop_bound_ms;
  own_log_wake_ = settings.own_log_wake;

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

void CLogManager::JoinWithin(std::initializer_list<std::pair<BoundedThread*, const char*>> threads,
                             uint32_t bound_ms) {
  // One deadline covers the whole list: with a bound of 5000 ms, a first join of 4000 ms leaves
  // 1000 ms for the others. Once it has passed, the rest are joined with 0.
  const uint64_t deadline = platform::MonotonicMs() + bound_ms;
  for (auto [thread, name] : threads) {
    if (!thread->started()) continue;
    const uint64_t now = platform::MonotonicMs();
    if (!thread->Join(static_cast<uint32_t>(deadline > now ? deadline - now : 0))) {
      Trace("StartLogThreads", kLogLogThreadDidNotEndWithin, name, bound_ms);
    }
  }
}

void CLogManager::StopLogThreads() {
  // The flags are raised before any event is set; a thread woken earlier could find its flag still
  // down and wait again.
  stop_->store(true, std::memory_order_release);
  redo_stop_->store(true, std::memory_order_release);
  if (rings_ready_) {
    rings_->trace_event().Set();
    rings_->redo_data_event().Set();  // the redo writer sees the flag now, not at its next wait's end
  }
  if (own_log_wake_) own_log_wake_();
  JoinWithin({{&trace_drain_, "trace drain"},
              {&redo_writer_, "redo writer"},
              {&archiver_, "redo archiver"},
              {&own_log_writer_, "own log writer"}},
             stop_bound_ms_);
}

void CLogManager::StopRedoLogThreads() {
  if (!redo_writer_.started() && !archiver_.started()) return;
  redo_stop_->store(true, std::memory_order_release);
  if (rings_ready_) rings_->redo_data_event().Set();
  // Uses the fixed bound of 30 seconds for both threads together, not the one from the settings.
  JoinWithin({{&redo_writer_, "redo writer"}, {&archiver_, "redo archiver"}}, kRedoStopBoundMs);
  TraceText("ClearTrelunLog", kLogRedoLogThreadClosed);
}

void CLogManager::RestartRedoLogThreads(const LogThreadBody& redo_writer, const LogThreadBody& archiver) {
  if (redo_writer_.started() || archiver_.started()) StopRedoLogThreads();
  // The old flag stays raised for good, so the new threads need one of their own or they would end
  // at once.
  redo_stop_ = std::make_shared<std::atomic<bool>>(false);
  StartBody(&redo_writer_, redo_writer, redo_stop_);
  StartBody(&archiver_, archiver, redo_stop_);
  TraceText("ClearTrelunLog", kLogRedoLogThreadStarted);
}

}  // namespace trelun::storage_service
