#pragma once
// The system manager's background thread: it keeps the server marked
// present in the status block, serves the persistence service's requests
// for consistent copies of file heads (the system file's header and map,
// or one data file's head) and runs the periodic clean-ups. While the
// system file is detached (between a suspend and a recovery) it only waits.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "formats/flashback_exchange.h"
#include "formats/status_block_view.h"
#include "server/system/data_file_registry.h"
#include "server/system/system_blocks.h"
#include "server/system/system_seams.h"

namespace trelun {

class CSessionManage;

struct SystemThreadParts {
  formats::StatusBlockView status;
  formats::FlashbackEvents events;
  // The attached system file, null while detached.
  std::function<const SystemFileImage*()> attached;
  SystemBlocks* blocks = nullptr;
  DataFileRegistry* files = nullptr;
  // Closed sessions older than 1800 s are freed every turn (may be null).
  CSessionManage* sessions = nullptr;
  // Every turn: the dictionary's deferred frees, retired accounts.
  std::function<void()> purge;
  // Every fourth idle turn: the timestamp manager's upkeep.
  std::function<void()> timestamp_upkeep;
  // True once the manager stops: a ping then ends the thread.
  std::function<bool()> manager_stopping;
  // Run on the thread first and last (its session, its crash stack).
  std::function<void()> thread_begin;
  std::function<void()> thread_end;
};

// The parts of the system manager's thread taken from the manager.
SystemThreadParts SystemThreadPartsOf(CSystemManage& manage);

class SystemThread final : public SystemThreadSeam {
 public:
  SystemThread() = default;
  ~SystemThread() override;

  [[nodiscard]] int32_t Start(CSystemManage& manage) override;
  void Stop(uint32_t wait_ms) override;
  [[nodiscard]] int32_t StartWith(SystemThreadParts parts);
  bool running() const { return running_.load(std::memory_order_acquire); }

  // The copy one request asks for (the thread's HeadCopier).
  int32_t CopyHead(uint8_t file, std::span<std::byte> area);

 private:
  void Run();

  SystemThreadParts parts_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool finished_ = false;
};

}  // namespace trelun
