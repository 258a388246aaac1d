#pragma once
// The table lock, alike for every kind of table: a table is free, shared by
// the transactions in its holder table, or held by one transaction alone
// (entry 0). Requests that cannot be granted wait in the table's lock queue
// (kind 256, id = object id) so that waiters are served in order and
// sharers are let in together. The guard that serialises the lock fields is
// held only for the short changes, never across a wait.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/locks/lock_pair.h"
#include "server/catalog/dictionary/table_lock_fields.h"
#include "server/system/virtual_object_manage.h"

namespace trelun {

class CTimestampManage;
class ISessionHooks;
class TransactionClock;
struct SessionTransaction;

inline constexpr uint8_t kTableLockFree = 0;
inline constexpr uint8_t kTableLockShare = 1;
inline constexpr uint8_t kTableLockMutex = 2;

inline constexpr uint32_t kStatementTableLockWaitMs = 180000;

// What the lock needs of a table's descriptor: its lock fields, its object
// id (the id of its queue) and its name field (for the time-out message; a
// full field has no terminator, so its size goes with it).
struct TableLockView {
  TableLockFields* fields = nullptr;
  int32_t object_id = 0;
  const char* name = "";
  size_t name_size = 0;
};

// The view of a catalogue descriptor.
TableLockView TableLockViewOf(ObjectInfo& object);

// The services a table lock asks: the stamps (whether a holder's
// transaction still runs), the session checks, the clock of its time-out and
// the service's stop flag (null: none).
struct TableLockServices {
  CTimestampManage* stamps = nullptr;
  ISessionHooks* sessions = nullptr;
  TransactionClock* clock = nullptr;
  const StopFlag* service_stop = nullptr;
};

class CTableLockManage : public IVirtualObjectManage {
 public:
  CTableLockManage(TableLockView view, TableLockServices services);

  [[nodiscard]] int32_t LockObject(CExecuteContext* context, ObjectInfo* table, uint8_t mode, uint32_t wait_ms,
                                   CLockQueueManage* queues, const StopFlag* stop, LockWaiter* waiter,
                                   uint8_t* waited) override;
  void UnLockObject(CExecuteContext* context, ObjectInfo* table, CBsonCellList* list,
                    CLockQueueManage* queues) override;
  void ReleaseObjectHold(CExecuteContext* context, ObjectInfo* table, CLockQueueManage* queues) override;
  LockPair& GetObjectLock() override { return guard_; }

  // One attempt under the guard: true when the context's transaction now
  // holds the lock in `mode`.
  bool TryLockObject(CExecuteContext& context, uint8_t mode);
  int32_t ObjectId() const { return view_.object_id; }
  // The descriptor's lock fields; null for a table without a descriptor.
  TableLockFields* LockFields() const { return view_.fields; }

 protected:
  // The statement's block locks, released at the end of the statement by
  // the kind of table that keeps them.
  virtual void ReleaseBlockLocks(CExecuteContext*, CBsonCellList*, CLockQueueManage*) {}

  LockPair& CounterLock() { return counter_lock_; }

 private:
  enum class Look : uint8_t { kGranted, kTry, kQueue, kQueueShared };

  // Looks at the state and, where it allows a grant, tries at once under
  // the same hold of the guard.
  Look LookBeforeTrying(CExecuteContext& context, uint8_t mode);
  bool TryLockLocked(CExecuteContext& context, uint8_t mode);
  bool TryShare(CExecuteContext& context, TableTransSlot* slots, uint16_t* cache);
  bool TryMutexOverSharers(CExecuteContext& context, TableTransSlot* slots);
  bool Ended(SessionTransaction* session, int64_t stamp);
  void ReleaseHold(CExecuteContext& context);
  void RecordWait(SessionTransaction* session, LockWaiter* waiter, uint8_t waiter_mode);
  void WriteTimeout(SessionTransaction* session, uint8_t mode);
  int32_t Queue(CExecuteContext& context, CLockQueueManage* queues, LockWaiter* waiter, uint64_t deadline_ns,
                uint8_t mode);

  TableLockView view_;
  TableLockServices services_;
  LockPair guard_;
  LockPair counter_lock_;
};

}  // namespace trelun
