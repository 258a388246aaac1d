#pragma once
// The persistence service's log machinery: the two shared rings and their
// events, and the four log threads: the trace drain (WriteTraceThread), and
// the own-log writer, the redo writer and the redo archiver, whose bodies
// the parts of the service that own them hand in.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include "platform/clock.h"
#include "storage_service/bounded_thread.h"
#include "storage_service/log_rings.h"
#include "storage_service/trace_drain.h"

namespace trelun::storage_service {

// The body of a log thread; it ends soon after its stop flag reads true.
using LogThreadBody = std::function<void(const std::atomic<bool>& stop)>;

struct LogThreadSettings {
  TraceDrainSettings drain;
  uint32_t drain_first_sleep_ms = 100;  // before the drain's first wait
  uint32_t drain_wake_ms = 3000;        // longest wait on the trace event
  uint32_t stop_bound_ms = 300000;      // for all threads together
  LogThreadBody own_log_writer;
  // Wakes the own-log writer from its sleep once its stop flag is raised.
  std::function<void()> own_log_wake;
  LogThreadBody redo_writer;
  LogThreadBody archiver;
};

class CLogManager {
 public:
  CLogManager();
  ~CLogManager() { StopLogThreads(); }
  CLogManager(const CLogManager&) = delete;
  CLogManager& operator=(const CLogManager&) = delete;

  // Creates the rings and events (once); false after logging what failed.
  [[nodiscard]] bool InitLogEnvironment();
  LogRings& rings() { return *rings_; }

  // Creates the rings and events when they are not there yet, then starts
  // the drain and the threads given; false when the rings cannot be made.
  [[nodiscard]] bool StartLogThreads(LogThreadSettings settings);
  // Raises both stop flags, wakes the drain, and waits for every thread up
  // to the bound; a thread still running then is reported and left with
  // what it uses.
  void StopLogThreads();

  // Around a reload of the data: stops only the redo writer and archiver
  // (bound 30 s), and starts them again with the bodies of the new redo
  // log; the drain and the own-log writer keep running.
  void StopRedoLogThreads();
  void RestartRedoLogThreads(const LogThreadBody& redo_writer, const LogThreadBody& archiver);

 private:
  // What the drain thread uses; the thread keeps it alive.
  struct DrainState {
    std::shared_ptr<LogRings> rings;
    std::shared_ptr<std::atomic<bool>> stop;
    std::unique_ptr<TraceDrain> drain;
    uint32_t first_sleep_ms;
    uint32_t wake_ms;
  };
  static void WriteTraceThread(const std::shared_ptr<DrainState>& state);
  void StartBody(BoundedThread* thread, const LogThreadBody& body, const std::shared_ptr<std::atomic<bool>>& stop);
  // Waits for the started ones among the threads up to one shared bound,
  // reporting each that is still running then.
  static void JoinWithin(std::initializer_list<std::pair<BoundedThread*, const char*>> threads, uint32_t bound_ms);

  std::shared_ptr<LogRings> rings_;
  bool rings_ready_ = false;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<std::atomic<bool>> redo_stop_;
  uint32_t stop_bound_ms_ = 300000;
  std::function<void()> own_log_wake_;
  BoundedThread trace_drain_;
  BoundedThread own_log_writer_;
  BoundedThread redo_writer_;
  BoundedThread archiver_;
};

}  // namespace trelun::storage_service
