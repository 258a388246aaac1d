#pragma once
// The part of a session record that transactions, lock waits and snapshots
// work on. The session record begins with it, so its two wait records are
// the first bytes of every session. Fields that other sessions read or write
// while the owner runs (the blocked and waits-for ids, the own stamp, the
// waited lock) are atomics; the rest belongs to the session's own thread.
#include <atomic>
#include <cstdint>

#include "core/maps/map_data.h"
#include "platform/event.h"

namespace trelun {

struct CoreSessionContext;
struct TransactionData;

// A session's place in one wait queue.
struct LockWaiter {
  platform::Event* event = nullptr;     // the session's wake event; null: the waiter polls
  std::atomic<uint16_t> kind{0};        // queue kind while it stands in one, else 0
  std::atomic<uint8_t> woken{0};        // woken as one of a group of sharers
  uint8_t mode = 0;                     // 0 plain, 1 share, 2 mutex; written before it enters
  LockWaiter* next = nullptr;           // next waiter of the same queue (queue lock)
};

// The five stamps a session copies when it takes a stamp or starts a
// transaction; a version is judged against them.
struct SessionSnapshot {
  int64_t low = 0;             // every transaction below it had ended
  int64_t horizon = 0;         // copy of the visibility horizon
  int64_t high = 0;            // newest stamp the snapshot may see
  int64_t last_committed = 0;  // copy of the last committed transaction
  int64_t master_bound = 0;    // copy of the cluster master's bound
};

// What the session waits for, for the lock views and deadlock checks.
struct LockWaitFields {
  std::atomic<int64_t> blocking_stamp{0};  // stamp of the transaction in the way
  std::atomic<uint64_t> wait_start{0};     // file time the wait began
  std::atomic<int64_t> waited_lock_id{0};  // 0 while not waiting
  std::atomic<int32_t> waited_object_id{0};
  std::atomic<uint8_t> lock_kind{0};       // kTableLockWaitKind, kRowLockWaitKind, ...
  std::atomic<uint8_t> lock_mode{0};
};

// LockWaitFields::lock_kind of a wait for a table lock and for a row lock.
inline constexpr uint8_t kTableLockWaitKind = 1;
inline constexpr uint8_t kRowLockWaitKind = 16;

inline constexpr uint8_t kIsolationRepeatableRead = 0;
inline constexpr uint8_t kIsolationReadCommitted = 1;
inline constexpr uint8_t kIsolationSerializable = 2;
inline constexpr uint8_t kIsolationReadUncommitted = 3;

// Who a session acts for.
inline constexpr uint8_t kOwnerClient = 0;
inline constexpr uint8_t kOwnerCluster = 1;
inline constexpr uint8_t kOwnerSystem = 2;

inline constexpr int kSessionMessageSize = 512;

struct SessionTransaction {
  SessionTransaction() {
    waiters[0].event = &wake_event;
    waiters[1].event = &wake_event;
  }
  SessionTransaction(const SessionTransaction&) = delete;
  SessionTransaction& operator=(const SessionTransaction&) = delete;

  // The first serves every queue but the cluster-join queue, which has the
  // second, so a session may stand in that one and one other at once.
  LockWaiter waiters[2];
  platform::Event wake_event{platform::ResetMode::kAuto};
  int32_t session_id = 0;
  uint8_t owner_kind = kOwnerClient;
  uint8_t isolation = kIsolationRepeatableRead;
  uint8_t fast_window = 0;  // 1 when the transaction started inside the master's window
  // Id of a session that waits for a lock this one holds (0 none).
  std::atomic<int32_t> blocked_session{0};
  // Id of the session this one waits for (0 none).
  std::atomic<int32_t> waiting_for{0};
  std::atomic<int64_t> own_stamp{0};
  SessionSnapshot snapshot;
  LockWaitFields lock_wait;
  // Tables whose locks are kept until the transaction ends.
  CMapData retained_locks;
  // An explicit transaction is open: the tables its statements change keep
  // their share lock to its end, so that a schema change of one of them
  // waits until the change is committed or undone.
  bool keeps_table_locks = false;
  TransactionData* open_transaction = nullptr;
  // Where the session's held-lock table lives; null: locks go unrecorded.
  CoreSessionContext* core = nullptr;
  // Set while the session takes back changes (a statement's revert, a
  // rollback); only its own thread reads it.
  bool taking_back = false;
  char message[kSessionMessageSize] = {};
};

// A session taking back changes waits on through a stop or a kill: an undo
// cut half-way would leave rows and index keys of a change that never
// happened, and the blocks written out at the stop would keep them.
inline bool WaitsThroughStop(const SessionTransaction* session) {
  return session != nullptr && session->taking_back;
}

// Marks the session as taking back changes for the scope's life; a nested
// scope leaves the mark to the outer one.
class TakingBackScope {
 public:
  explicit TakingBackScope(SessionTransaction* session)
      : session_(session != nullptr && !session->taking_back ? session : nullptr) {
    if (session_ != nullptr) session_->taking_back = true;
  }
  ~TakingBackScope() {
    if (session_ != nullptr) session_->taking_back = false;
  }
  TakingBackScope(const TakingBackScope&) = delete;
  TakingBackScope& operator=(const TakingBackScope&) = delete;

 private:
  SessionTransaction* session_;
};

}  // namespace trelun
