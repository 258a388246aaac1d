#pragma once
// Where the redo log writer and the save pass meet inside the persistence
// service. Both rules exist so that start-up recovery always finds the redo
// it needs from the saved point on:
// - the save pass makes its point persistent only once the durable count
//   covers every redo byte put into the ring before the pass began (what
//   the saved blocks hold has its redo on disk, so recovery can roll it
//   back or replay it);
// - the writer reopens a sealed group only when its end stamp lies at or
//   below the recovery point: the lowest of the saved point and the
//   confirmed stamps of cached tables and cached indexes as they stand on
//   disk (recovery starts from the lowest of the three, and a save at stamp
//   S holds every change stamped S or lower, so recovery reads nothing of
//   the group); otherwise it asks for a save and retries like a refused
//   claim. A cached stamp moves on when the server's flush confirms one.
//
// The gate outlives the writers: a writer made again after a reload
// attaches to it in turn. The writer's taken count and the ring's read
// position move together under the gate's lock, so the save pass reads a
// consistent pair.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "formats/log_ring_view.h"
#include "formats/status_block_view.h"
#include "platform/named_event.h"

namespace trelun::storage_service {

class RedoSaveGate {
 public:
  // The writer, before its first pass, and when it ends.
  void Attach(formats::LogRingView ring, formats::StatusBlockView status, platform::NamedEvent* data_event);
  void Detach();

  // The writer, after bytes were written to the open group: the taken
  // count (status block) and then the read position.
  void MoveTaken(uint64_t taken, int32_t read_position);
  // The writer: whether it holds its bytes back until a save passes the
  // group it wants to reuse.
  void SetClaimBlocked(bool blocked);
  // The ring count at the server's write position when asked: every redo
  // byte put into the ring so far. False while no writer is attached.
  // While the writer waits for a save, only what it took (sealed and synced)
  // counts: the bytes it holds back reach no group before the save passes,
  // so a save that waited for them would wait for itself.
  [[nodiscard]] bool WrittenCount(uint64_t* count) const;
  // Waits until the durable count reaches `count`, asking the writer to
  // sync; false at the bound, when the drain stops or no writer is attached.
  // Once the writer waits for a save, what it took is enough (as for
  // WrittenCount): a save that counted the ring before never waits for itself.
  [[nodiscard]] bool WaitDurable(uint64_t count, uint32_t bound_ms) const;
  // As WaitDurable, for a block write: true at once while the writer waits
  // for a save. The writer waits for the recovery point, which moves only
  // once the cached blocks are written, so a block write that waited too
  // would wait for itself (after a restart the durable count may even lie
  // below what the writer took, and nothing publishes it before the
  // writer's next sync).
  [[nodiscard]] bool WaitDurableForBlock(uint64_t count, uint32_t bound_ms) const;

  // The save point as it stands on disk: set at start and after each save
  // pass that wrote it; wakes the writer, which may be waiting for it.
  void PointSaved(int64_t stamp);
  int64_t saved_point() const { return saved_point_.load(std::memory_order_acquire); }
  // A confirmed stamp of cached tables or cached indexes as it stands on
  // disk: set at start and after each write that synced it; wakes the
  // writer as PointSaved does.
  enum class CachedStamp { kTables, kIndexes };
  void CachedStampSaved(CachedStamp which, int64_t stamp);
  // Where start-up recovery would begin: the lowest of the saved point and
  // the two cached stamps.
  int64_t recovery_point() const;

  // The writer asks for a save; the main loop takes the ask and saves now.
  void AskForSave();
  bool TakeSaveAsk() { return save_asked_.exchange(false, std::memory_order_acq_rel); }
  // The main loop's event, set by an ask (null: the next turn sees it).
  void SetSaveEvent(platform::NamedEvent* event) { save_event_.store(event, std::memory_order_release); }

 private:
  uint64_t TargetWhileBlocked(uint64_t count) const;
  bool ClaimBlocked() const;
  bool WaitDurableUnless(uint64_t count, uint32_t bound_ms, bool pass_while_blocked) const;

  mutable std::mutex mutex_;  // the attachment, and the taken count with the read position
  formats::LogRingView ring_;
  formats::StatusBlockView status_;
  platform::NamedEvent* data_event_ = nullptr;
  bool claim_blocked_ = false;
  std::atomic<int64_t> saved_point_{0};
  std::atomic<int64_t> table_stamp_{0};
  std::atomic<int64_t> index_stamp_{0};
  std::atomic<bool> save_asked_{false};
  std::atomic<platform::NamedEvent*> save_event_{nullptr};
};

}  // namespace trelun::storage_service
