#pragma once
// The server's one table of lock wait queues. A queue is named by a kind and
// a 64-bit id and lets its waiters through in order; it does not know who
// holds the lock (each caller keeps that itself) and a caller let through
// tests its lock again and waits again when it still cannot go on. One
// LockPair guards the table; it is a leaf lock, never held across a wait,
// and events are set only after it is left.
#include <atomic>
#include <cstdint>

#include "core/locks/lock_pair.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/transaction_clock.h"
#include "server/system/timestamps/transaction_hooks.h"

namespace trelun {

// Queue kinds; 0 to 255 are block locks, the kind being the file number.
inline constexpr uint16_t kTableLockQueue = 256;        // id: object id (tables and indexes)
inline constexpr uint16_t kRowLockQueue = 257;          // id: the row's DataID
inline constexpr uint16_t kTransactionLockQueue = 259;  // id 0: the global transaction lock
inline constexpr uint16_t kClusterSystemQueue = 260;
inline constexpr uint16_t kClusterElectQueue = 261;
inline constexpr uint16_t kClusterJoinQueue = 262;      // waits on the second wait record
inline constexpr uint16_t kConnectPoolQueue = 263;
inline constexpr uint16_t kCacheLruQueue = 265;
inline constexpr uint16_t kCacheFifoQueue = 266;
inline constexpr uint16_t kCacheLoadQueue = 267;        // id: file number
inline constexpr uint16_t kTransactionEndQueue = 268;   // id: the transaction's stamp

inline constexpr uint8_t kWaitPlain = 0;
inline constexpr uint8_t kWaitShare = 1;
inline constexpr uint8_t kWaitMutex = 2;

struct LockQueueEntry {
  std::atomic<uint16_t> kind{0};
  std::atomic<uint8_t> in_use{0};
  uint8_t mode = 0;  // the head's mode when the head last changed
  std::atomic<int64_t> id{0};
  LockWaiter* head = nullptr;               // under the queue lock
  std::atomic<LockQueueEntry*> next{nullptr};  // bucket chain
  LockQueueEntry* heap_next = nullptr;      // list of heap entries
};

// The wait record a session uses for a queue kind.
inline LockWaiter& WaiterOf(SessionTransaction& session, uint16_t kind) {
  return session.waiters[kind == kClusterJoinQueue ? 1 : 0];
}

class CLockQueueManage {
 public:
  static constexpr int32_t kPoolSize = 2048;
  static constexpr int32_t kBucketCount = 2048;
  static constexpr uint32_t kWaitSliceMs = 512;

  explicit CLockQueueManage(TransactionClock* clock = nullptr, ISessionHooks* hooks = nullptr);
  ~CLockQueueManage();
  CLockQueueManage(const CLockQueueManage&) = delete;
  CLockQueueManage& operator=(const CLockQueueManage&) = delete;

  // Joins queue (kind, id) and waits until the waiter may go on: 0, the
  // session check's code, the deadline's code once it has passed, or 3 when
  // no queue entry could be had (then the waiter stands in no queue and
  // needs no LeaveQueue). Every other result pairs with a LeaveQueue. The
  // waiter's mode is set by the caller before. A non-zero priority never
  // waits behind others.
  [[nodiscard]] int32_t EnterQueue(SessionTransaction* session, uint16_t kind, int64_t id, bool share_join,
                                   LockWaiter* waiter, int32_t priority, const WaitDeadline& deadline);
  // Takes the waiter out of the queue; with `wake` lets the next waiter, or
  // the next group of sharers, through.
  void LeaveQueue(SessionTransaction* session, uint16_t kind, int64_t id, LockWaiter* waiter, bool wake);
  // Sets the event of the queue's head, for a holder that never queued.
  void WakeQueue(uint16_t kind, int64_t id);
  bool IsLockHeld(uint16_t kind, int64_t id);
  // Without priority: whether anyone queues for (kind, id); with it, false.
  bool IsTransactionLocked(uint16_t kind, int64_t id, int32_t priority);
  // 0 with the first queue (bucket order, then chain order) in which the
  // waiter stands; -1 when it stands in none.
  int32_t FindWaiterQueue(const LockWaiter* waiter, uint16_t* kind, int64_t* id);

  // Entries ever taken from the heap.
  int32_t HeapEntryCount();
  // The clock the queue's deadlines are read on.
  TransactionClock& Clock() const { return *clock_; }

 private:
  struct JoinResult {
    LockQueueEntry* entry = nullptr;
    bool must_wait = true;
  };

  JoinResult JoinQueue(SessionTransaction* session, uint16_t kind, int64_t id, LockWaiter* waiter, int32_t priority);
  LockQueueEntry* FindLocked(uint16_t kind, int64_t id);
  LockQueueEntry* FindWithoutLock(uint16_t kind, int64_t id, bool* reached_heap);
  // A free entry, or null; under the lock. *logged_count is the number of
  // entries before a new heap entry was made (-1 when none was).
  LockQueueEntry* TakeFreeEntry(int32_t* new_entry_count, bool* failed);
  void LinkEntry(LockQueueEntry* entry, uint16_t kind, int64_t id, LockWaiter* waiter);
  void UnlinkEntry(LockQueueEntry* entry);
  bool InPool(const LockQueueEntry* entry) const;

  int32_t EnterOther(SessionTransaction* session, LockQueueEntry* entry, LockWaiter* waiter,
                     const WaitDeadline& deadline);
  int32_t EnterTableQueue(SessionTransaction* session, LockQueueEntry* entry, bool share_join, LockWaiter* waiter,
                          const WaitDeadline& deadline);
  // One bounded wait; a non-zero result ends the caller's wait.
  int32_t WaitOnce(SessionTransaction* session, LockWaiter* waiter, const WaitDeadline& deadline);

  TransactionClock* clock_;
  ISessionHooks* hooks_;
  int32_t pool_cursor_ = 0;
  LockQueueEntry pool_[kPoolSize];
  std::atomic<LockQueueEntry*> buckets_[kBucketCount] = {};
  LockPair lock_;
  LockQueueEntry* heap_entries_ = nullptr;
  LockQueueEntry* heap_cursor_ = nullptr;
  int32_t heap_count_ = 0;
};

// The bucket of a lock.
int32_t LockQueueBucket(uint16_t kind, int64_t id);

}  // namespace trelun
