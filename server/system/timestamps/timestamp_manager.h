#pragma once
// The timestamp manager: hands out transaction stamps, keeps the list of
// open transactions (oldest first), gives sessions their snapshots, records
// commit stamps for the visibility test, derives the checkpoint stamp the
// system-file header keeps, and moves the visibility horizon forward.
//
// Stamps read from the clock are the file time times 32; between clock
// readings stamps are consecutive integers. Lock order: the list lock
// before the counter lock; neither is held across a wait. The counter
// itself is atomic: a stamp for a snapshot raises it without either lock.
#include <atomic>
#include <cstdint>

#include "core/locks/lock_pair.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/commit_stamp_cache.h"
#include "server/system/timestamps/transaction_clock.h"
#include "server/system/timestamps/transaction_hooks.h"
#include "server/system/timestamps/transaction_record.h"

namespace trelun {

class CLockQueueManage;
struct CExecuteContext;

// Stamp units: 320000000 make one second.
inline constexpr int64_t kStampsPerFileTimeTick = 32;
inline constexpr int64_t kMasterLead = 960000000;        // 3 s a master runs ahead of its clock
inline constexpr int64_t kMasterRebaseStep = 60000000;   // least advance over the previous bound
inline constexpr int64_t kMasterReserve = 50000000;      // room reserved at a confirmed start
inline constexpr int64_t kMasterWindow = 10000000;       // width of the master's local window

inline constexpr uint8_t kModeStandAlone = 0;
inline constexpr uint8_t kModeMaster = 1;
inline constexpr uint8_t kModeMember = 2;

inline constexpr int32_t kOpenStampCapacity = 512;

struct TimestampOptions {
  CommitCacheGeometry cache;
  // How long a start waits for the horizon when the commit-stamp cache has
  // no room for its stamp.
  uint32_t cache_wait_ms = 180000;
};

class CTimestampManage {
 public:
  static constexpr int32_t kPoolRecords = 4096;
  static constexpr int32_t kBuckets = 4096;

  explicit CTimestampManage(TransactionClock* clock = nullptr, ISessionHooks* sessions = nullptr,
                            IClusterHooks* cluster = nullptr, TimestampOptions options = {});
  ~CTimestampManage();
  CTimestampManage(const CTimestampManage&) = delete;
  CTimestampManage& operator=(const CTimestampManage&) = delete;

  // Binds the system-file header (null: none; the manager then keeps its
  // checkpoint to itself) and the cache flush queue (may be null), and takes
  // the first stamps from the header's restart counter and checkpoint.
  void Initialize(uint8_t* header, ICacheFlushStamps* cache_io);

  // A stamp from the counter; with a session also a snapshot.
  int64_t GetTimestamp(SessionTransaction* session);

  // Begins a transaction: 0; 1 when a stop is in progress and `wait` is
  // false; 3 when no record can be had or the commit-stamp cache stays
  // full; or the code of the wait behind a stop.
  [[nodiscard]] int32_t StartTimestampTransaction(bool extend, uint8_t explicit_begin, int64_t* stamp,
                                                  TransactionRecord** record, SessionTransaction* session, bool wait);
  // Ends a transaction; `committed` false marks an end without commit whose
  // changes are not known to be taken back (a stop, a failed undo): its
  // stamp does not move the checkpoint.
  void StopTimestampTransaction(int64_t stamp, SessionTransaction* session, bool committed);
  // Ends a transaction rolled back in full (every change taken back, the
  // rollback logged): the data are as if it never ran, so its stamp moves
  // the checkpoint as a commit's does, and a save after it leaves nothing
  // to recover.
  void StopRolledBackTransaction(int64_t stamp, SessionTransaction* session);
  void SetTransactionCommitted(int64_t stamp, SessionTransaction* session);
  // Marks the open transaction of `stamp` as one that changes nothing
  // under it (see TransactionRecord::reads_only): the checkpoint and the
  // cache's flush stamps pass it, while the oldest open stamp, and so the
  // versions its snapshot reads, stay where it holds them.
  void MarkReadsOnly(SessionTransaction* session, int64_t stamp);
  // Takes the mark back before the transaction of `stamp` locks or changes
  // anything under it: true when the checkpoint has not passed the stamp,
  // which then holds it back again; false when it has (also when the
  // stamp has no open record): nothing may be written under the stamp any
  // more, since a save or a redo group freed meanwhile would not cover it.
  [[nodiscard]] bool UnmarkReadsOnly(SessionTransaction* session, int64_t stamp);
  // 0, or 5107 when the transaction is gone or was asked to close.
  [[nodiscard]] int32_t MarkTransactionActive(CExecuteContext& context, int64_t stamp, bool running);
  // 0, or 1 when no open transaction has the stamp.
  [[nodiscard]] int32_t SetTransactionOwner(SessionTransaction* session, int64_t stamp, int32_t owner,
                                            uint8_t owner_kind);
  // 1 when the transaction has finished, 0 while it runs. `holder_cache`
  // remembers the record between calls of one wait; with `report` the wait
  // is written into both sessions (from the second call of a wait with a
  // cache, at once without one).
  int32_t IsTransactionFinished(SessionTransaction* waiter, int64_t stamp, TransactionRecord** holder_cache,
                                SessionTransaction** owner, bool report);
  TransactionRecord* FindRecord(SessionTransaction* session, int64_t stamp);
  // Records a stamp as ended, for the checkpoint (a replayed or loaded one).
  void UpdateStorageTimestamp(int64_t stamp, SessionTransaction* session);
  // The stamps of open transactions (at most 512, oldest first); a busy
  // list gives only the oldest open stamp.
  void GetOpenTimestamps(SessionTransaction* session, int64_t* stamps, uint16_t* count, int64_t* checkpoint);
  // The stamp of the list's head, or 0 when no transaction is open.
  int64_t GetOldestOpenTimestamp();

  int64_t GetCommitTimestamp(int64_t stamp);
  void SetCommitTimestamp(SessionTransaction* session, int64_t stamp);

  // One step of the system thread.
  void AdvanceHorizon();

  // A stop of all transactions is in progress while `queues` is set.
  void SetStopping(CLockQueueManage* queues, SessionTransaction* stopping);

  // The stop of every transaction before maintenance (transaction_stop.cpp):
  // `session` takes the global transaction lock, so that every start waits
  // behind it (or fails when it may not wait), then waits until no
  // transaction is open. 0 with the checkpoint stamp in *stamp and the lock
  // still held, to be given back by EndTransactionStop;
  // kStopTransactionTimeout after `limit_s` seconds, or the session check's
  // code, with the lock given back.
  [[nodiscard]] int32_t TransactionTimestampStop(CLockQueueManage& queues, SessionTransaction& session,
                                                 int64_t* stamp, uint32_t limit_s);
  // Ends the stop that `session` holds (nothing of another's) and leaves the
  // global transaction lock's queue, letting the next waiting start through.
  void EndTransactionStop(CLockQueueManage& queues, SessionTransaction& session);
  SessionTransaction* StoppingSession() const { return stopping_session_.load(std::memory_order_acquire); }
  // The header's checkpoint stamp, or the horizon while no header is bound.
  int64_t CheckpointStamp() const;

  void SetMode(uint8_t mode) { mode_.store(mode, std::memory_order_relaxed); }
  void SetMasterBound(int64_t bound) { master_bound_.store(bound, std::memory_order_relaxed); }

  int64_t NextStamp() const { return next_stamp_.load(std::memory_order_acquire); }
  int64_t OldestOpenStamp() const { return oldest_open_.load(std::memory_order_acquire); }
  int64_t Horizon() const { return horizon_.load(std::memory_order_acquire); }
  int64_t LastCommitted() const { return last_committed_.load(std::memory_order_acquire); }
  int32_t RecordCount() const { return record_count_.load(std::memory_order_relaxed); }
  // The checkpoint as the manager knows it without a header.
  int64_t Checkpoint() const { return checkpoint_.load(std::memory_order_acquire); }
  TransactionClock& Clock() { return *clock_; }

 private:
  TransactionRecord* GetTractionStruct();
  void FreeRecord(TransactionRecord* record);
  void Hash(TransactionRecord* record);
  void Unhash(TransactionRecord* record);
  TransactionRecord* FindLocked(int64_t stamp);
  void Append(TransactionRecord* record);
  void Unlink(TransactionRecord* record);
  // Ends the record of `stamp` under the list lock; its old state, or 3 when
  // no open record has it.
  // `abandoned`: ended without commit and not known to be taken back.
  uint8_t EndRecord(int64_t stamp, bool abandoned);
  void EndTransaction(int64_t stamp, SessionTransaction* session, bool abandoned);
  void RemoveHead(TransactionRecord* record);
  // Under the list lock: with reading records at the head, the checkpoint
  // moves to the newest counted stamp before the first record that may
  // have changes.
  void PassReadingRecords();
  void MergePlaceholder(TransactionRecord* record);
  void WriteCheckpoint(int64_t stamp);
  void CopySnapshotLow(SessionTransaction* session);
  void FillRecord(TransactionRecord* record, int64_t stamp, SessionTransaction* session, uint8_t origin,
                  uint8_t explicit_begin, uint64_t activity);
  // The two ways of starting: 0 started, 3 no record, kStampCacheNoRoom.
  int32_t StartMember(uint8_t explicit_begin, uint64_t activity, SessionTransaction* session, int64_t* stamp,
                      TransactionRecord** record);
  int32_t StartLocal(bool extend, uint8_t explicit_begin, uint64_t activity, SessionTransaction* session,
                     int64_t* stamp, TransactionRecord** record);
  bool PutStamp(int64_t stamp);
  // Under the counter lock, against raises without it: the stamp
  // max(least, counter), the counter moved past it and `reserve` more.
  int64_t ClaimStamp(int64_t least, int64_t reserve);
  // The counter to at least `least`, never back.
  void RaiseCounterTo(int64_t least);
  int32_t WaitBehindStop(SessionTransaction* session, bool wait);
  void SyncModeWithCluster(int64_t* oldest_open);

  TransactionClock* clock_;
  ISessionHooks* sessions_;
  IClusterHooks* cluster_;
  TimestampOptions options_;

  LockPair list_lock_;
  LockPair counter_lock_;
  std::atomic<int64_t> next_stamp_{0};
  // Commits between their count-in and their cache entry (SetCommitTimestamp).
  std::atomic<int32_t> committing_{0};
  std::atomic<int64_t> last_start_{0};
  std::atomic<int64_t> master_bound_{0};
  std::atomic<int64_t> last_committed_{0};
  std::atomic<int64_t> oldest_open_{0};
  std::atomic<int64_t> horizon_{0};
  std::atomic<int64_t> applied_horizon_{0};
  int64_t window_start_ = 0;  // list lock
  int64_t window_end_ = 0;    // list lock
  int64_t candidate_horizon_ = 0;
  int64_t candidate_end_ = 0;
  std::atomic<int64_t> checkpoint_{0};
  std::atomic<uint8_t> mode_{kModeStandAlone};
  uint8_t* header_ = nullptr;
  std::atomic<int32_t> record_count_{kPoolRecords};
  std::atomic<CLockQueueManage*> stop_queues_{nullptr};
  std::atomic<SessionTransaction*> stopping_session_{nullptr};
  ICacheFlushStamps* cache_io_ = nullptr;
  TransactionRecord* head_ = nullptr;
  TransactionRecord* tail_ = nullptr;
  std::atomic<int32_t> list_length_{0};  // records in the list, read without the lock
  TransactionRecord* free_head_ = nullptr;
  TransactionRecord* free_tail_ = nullptr;
  std::atomic<TransactionRecord*> buckets_[kBuckets] = {};
  TransactionRecord pool_[kPoolRecords];
  TransactionRecord* heap_records_ = nullptr;
  CommitStampCache cache_;
  std::atomic<bool> cache_full_logged_{false};
};

// The bucket of a stamp among the manager's 4096.
int32_t TransactionBucket(int64_t stamp);

// The process's manager: made by the first InitTimestampManage, bound to
// the header and cache flush queue of each call (again after a recovery).
CTimestampManage* InitTimestampManage(SessionTransaction* session, uint8_t* header, ICacheFlushStamps* cache_io);
CTimestampManage* TimestampManager();

// Holds one transaction of the system for a scope and ends it when the scope
// ends: as committed when Commit ran, else as a stop without commit.
class CSystemTimestampTransactionManage {
 public:
  CSystemTimestampTransactionManage(CTimestampManage& manager, SessionTransaction* session)
      : manager_(manager), session_(session) {}
  ~CSystemTimestampTransactionManage();
  CSystemTimestampTransactionManage(const CSystemTimestampTransactionManage&) = delete;
  CSystemTimestampTransactionManage& operator=(const CSystemTimestampTransactionManage&) = delete;

  [[nodiscard]] int32_t Start(bool extend, uint8_t explicit_begin, bool wait);
  // Marks the record committed and records its commit stamp, when the
  // record still carries the transaction's stamp.
  void Commit();
  int64_t stamp() const { return stamp_; }

 private:
  CTimestampManage& manager_;
  SessionTransaction* session_;
  int64_t stamp_ = 0;
  TransactionRecord* record_ = nullptr;
  bool committed_ = false;
};

}  // namespace trelun
