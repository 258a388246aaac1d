#pragma once
// The flush half of the cache I/O manager: the server's road to disk for
// cached table and index files.
//
//   QueueBlock (commit)      -> local ring (8192)       per class
//   collector thread          -> batch table (merging)   two generations
//   writer thread             -> shared ring (128)       with header-chain
//                                                        snapshots and the
//                                                        confirmed stamp
//
// A block, header or Map change is either on disk or still queued for it:
// a push that gives up (stop, or the persistence service gone) puts the
// blocks back to changed, and a failure the service reports in a handled
// entry marks what it named changed again. Every wait is bounded by the
// stop flag, the service's presence or a configured time.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/locks/lock_pair.h"
#include "formats/cache_region_view.h"
#include "formats/flush_record.h"
#include "platform/event.h"
#include "platform/named_event.h"
#include "server/storage/cache/cache_seams.h"
#include "server/storage/cache/flush_batch_table.h"
#include "server/storage/cache/flush_slots.h"
#include "server/storage/cache/header_snapshot.h"
#include "server/storage/cache/local_flush_ring.h"
#include "server/storage/cache/shared_flush_ring.h"
#include "server/system/sessions/session_create.h"

namespace trelun {

// The cached files as the writers see them (the file table and the
// files' slots).
class ICachedFileTable {
 public:
  virtual ~ICachedFileTable() = default;
  virtual CachedFileStanding Lookup(uint8_t file_number, uint8_t* file_kind) = 0;
  // Collects the file's header chain under its lock (forced: waiting for
  // it; else a bounded number of tries): 0, 1 when the lock was not had,
  // or the collection's failure.
  virtual int32_t CollectHeaderFlush(uint8_t file_number, bool force, const SnapshotTarget& target,
                                     HeaderCollection* state) = 0;
  virtual void SetHeaderFlushStamp(uint8_t file_number, int64_t stamp) = 0;
  // Marks the header (map_number 0) or Map block map_number changed, so
  // the next collection copies it again.
  virtual void MarkHeaderChainChanged(uint8_t file_number, uint32_t map_number) = 0;
};

// The timestamp manager's list of transactions still open.
class IOpenTransactions {
 public:
  virtual ~IOpenTransactions() = default;
  virtual void TakeOpenTransactions(formats::OpenTransactionList* list) = 0;
};

struct CacheFlushSettings {
  formats::CacheRegionView region;
  ICachedFileTable* files = nullptr;
  IOpenTransactions* transactions = nullptr;  // null: no lists
  std::function<uint64_t()> now_ms;           // empty: the monotonic clock
  std::function<bool()> service_alive;        // empty: always
  std::function<bool()> writer_paused;        // service paused or flushing suspended
  // The session table the four threads register their system sessions
  // (5 to 8) in, read with this parameter reader; null: no sessions.
  CSessionManage* sessions = nullptr;
  SessionParameterReader read_parameter = nullptr;
  // The system file's header in the shared view, for ResetFlushTimestamp;
  // empty, or null when asked: there is none.
  std::function<uint8_t*()> system_file_header;
  uint32_t idle_wait_ms = 3000;
  uint32_t flush_all_bound_ms = 300000;
  uint32_t stop_bound_ms = 30000;
};

// What one writer turn did, for checks.
struct WriterTurn {
  int32_t pushed_blocks = 0;
  int32_t dropped = 0;
  bool stamp_pushed = false;
  int64_t stamp = 0;
};

class CacheFlushPipeline final : public IFlushPipeline {
 public:
  explicit CacheFlushPipeline(const CacheFlushSettings& settings);
  ~CacheFlushPipeline() override;
  CacheFlushPipeline(const CacheFlushPipeline&) = delete;
  CacheFlushPipeline& operator=(const CacheFlushPipeline&) = delete;

  // Opens the events shared with the persistence service: 0 or
  // kLogEventInitializationFailed.
  [[nodiscard]] int32_t OpenEvents();
  // Starts the four threads: 0 or kStartCacheThreadFailed.
  [[nodiscard]] int32_t StartThreads();
  // Sets the stop flag and waits, bounded, for the threads: 0, or
  // kServiceWaitTimedOut (what it waited for is logged).
  [[nodiscard]] int32_t StopThreads();

  // Queues a committed block: always 0 (a full ring waits for the
  // collector).
  [[nodiscard]] int32_t QueueBlock(FlushRingClass ring, uint8_t file_number, uint32_t block_number, int32_t size,
                                   int64_t cache_offset, int64_t file_position, int64_t stamp, int64_t block_stamp,
                                   uint8_t change_counter);
  void AddFlushTimestamp(int64_t stamp);
  // After redo recovery: the open-transaction lists the system file keeps
  // for both rings are emptied and the recovered stamp is queued in the
  // index ring, then the table ring. Nothing without a system file header.
  void ResetFlushTimestamp(int64_t stamp);
  // Wakes all four threads (a disk synchronisation wants their work done
  // now).
  void WakeFlushThreads();

  void SetHeaderWork(uint8_t file_number);
  bool HeaderWork(uint8_t file_number) const;
  // Collects and queues one file's header chain: 1 done or nothing to do,
  // 0 when it could not (the file stays flagged).
  int32_t CacheFlush(uint8_t file_number, uint8_t file_kind, bool force);
  // Everything queued and every header chain written, and every result
  // the persistence service left read back (a failure queues what it
  // named again, and that is waited for too): 0; kServiceWaitTimedOut
  // after the configured bound (what it waited for is logged);
  // kStartCacheThreadFailed when a thread has ended.
  [[nodiscard]] int32_t FlushAllBounded();

  // One turn of a collector or a writer, for threads and checks.
  void CollectTurn(FlushRingClass ring);
  WriterTurn WriteTurn(FlushRingClass ring);
  bool BatchPending(FlushRingClass ring) const;
  int32_t BatchEntryCount(FlushRingClass ring) const;
  FlushSlots& slots() { return slots_; }

  // IFlushPipeline.
  void WakeFlushCollectors() override;
  int32_t PipelineLength(uint8_t file_kind) override;
  bool IsBlockFlushPending(uint8_t file_kind, uint8_t file_number, uint32_t block_number) override;
  void CancelBlockFlush(uint8_t file_kind, uint8_t file_number, uint32_t block_number,
                        int64_t cache_offset) override;
  void MoveBlockFlush(uint8_t file_kind, uint8_t file_number, uint32_t block_number, int64_t from_offset,
                      int64_t to_offset) override;
  void FlushAll() override;

 private:
  struct RingClass;

  RingClass& Of(FlushRingClass ring) const { return *classes_[static_cast<int>(ring)]; }
  static FlushRingClass ClassOfKind(uint8_t file_kind);
  uint64_t NowMs() const;
  SharedRingWait WaitOf(RingClass& c) const;

  // Collector steps.
  void Drain(RingClass& c);
  bool ShouldCut(RingClass& c);
  void Cut(RingClass& c);
  // Records that every entry taken so far is in a cut batch, and ends a
  // drain that asked for no more.
  void NoteCut(RingClass& c);
  // Asks the collector to cut batches until one holds every entry queued
  // now; returns that count.
  int64_t RequestDrain(RingClass& c);
  // Applies `change` to every waiting entry of the block's copy at
  // `cache_offset`, wherever it waits.
  void ChangeBlockEntries(uint8_t file_kind, uint8_t file_number, uint32_t block_number, int64_t cache_offset,
                          const std::function<void(formats::FlushQueueEntry&)>& change);
  // Writer steps.
  int32_t PushBatch(RingClass& c, WriterTurn* turn);
  bool CollectFlaggedFiles(RingClass& c, bool force);
  int32_t PushHeldStamp(RingClass& c);
  int32_t PushRecords(RingClass& c, uint8_t file_number, const formats::FlushRecord* records, int64_t stamp);
  // Takes the header record out of `records` into *header (freeing the
  // slot of one held before).
  void KeepNewestHeader(formats::FlushRecord* records, formats::FlushRecord* header);
  void OnFailedEntry(RingClass& c, const formats::FlushQueueEntry& entry);
  void MarkChanged(uint8_t file_number, uint32_t map_number);
  void RequeueBlock(const formats::FlushQueueEntry& entry);
  // Keeps a block entry that was not handed over or not written for the
  // next turn (its block goes back to changed meanwhile).
  void Carry(RingClass& c, const formats::FlushQueueEntry& entry);
  // Hands the carried entries over: 0, or kFlushPushAbandoned with what
  // is left still carried.
  int32_t PushCarried(RingClass& c);
  std::byte* HeldBlock(const formats::FlushQueueEntry& entry) const;

  bool WaitUntil(const std::function<bool()>& done, uint64_t deadline) const;
  // Raises a request flag of both classes, wakes their thread and waits
  // until both have cleared it.
  bool RequestAndWait(std::atomic<bool> RingClass::*flag, platform::Event RingClass::*wake, uint64_t deadline);
  // Waits until both collectors have cut a batch holding every entry
  // queued when it was called.
  bool DrainAndWait(uint64_t deadline);
  // Waits until the service has taken every entry both shared rings held
  // when it was called.
  bool SharedTakenAndWait(uint64_t deadline);
  int64_t FailuresRead() const;
  void RunThread(int32_t role);
  void CollectorLoop(FlushRingClass ring);
  void WriterLoop(FlushRingClass ring);

  CacheFlushSettings settings_;
  FlushSlots slots_;
  std::atomic<bool> stop_{false};
  std::array<std::atomic<uint8_t>, 256> header_work_{};
  std::atomic<int64_t> highest_stamp_{0};
  platform::Event acknowledge_{platform::ResetMode::kAuto};
  std::array<std::unique_ptr<RingClass>, 2> classes_;
  std::vector<std::thread> threads_;
  // One flag per thread, in the order they are started; set before the
  // thread starts and cleared as it ends.
  std::array<std::atomic<bool>, 4> running_{};
};

}  // namespace trelun
