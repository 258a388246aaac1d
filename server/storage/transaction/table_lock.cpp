#include "server/storage/transaction/table_lock.h"

#include <cstdio>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "platform/clock.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/timestamp_manager.h"
#include "server/system/timestamps/visibility.h"

namespace trelun {
namespace {

constexpr uint16_t kUntrustedCache = kTableTransSlotCount;
constexpr uint8_t kTableWaitKind = 1;

CoreSessionContext* CoreOf(SessionTransaction* session) { return session == nullptr ? nullptr : session->core; }

int64_t OwnStamp(SessionTransaction* session) {
  return session == nullptr ? 0 : session->own_stamp.load(std::memory_order_acquire);
}

int64_t HorizonOf(SessionTransaction* session) { return session == nullptr ? 0 : session->snapshot.horizon; }

// Stale below the session's horizon: its transaction has surely ended.
bool FreeOrStale(int64_t stamp, SessionTransaction* session) { return stamp == 0 || stamp < HorizonOf(session); }

}  // namespace

TableLockView TableLockViewOf(ObjectInfo& object) {
  return TableLockView{&object, object.m_nObjectID, object.m_sObjectName, sizeof(object.m_sObjectName)};
}

CTableLockManage::CTableLockManage(TableLockView view, TableLockServices services)
    : view_(view), services_(services) {
  if (services_.clock == nullptr) services_.clock = &SystemTransactionClock();
}

bool CTableLockManage::Ended(SessionTransaction* session, int64_t stamp) {
  if (services_.stamps == nullptr) return false;
  TransactionRecord* holder = nullptr;
  return services_.stamps->IsTransactionFinished(session, stamp, &holder, nullptr, true) == 1;
}

bool CTableLockManage::TryMutexOverSharers(CExecuteContext& context, TableTransSlot* slots) {
  TableLockFields& fields = *view_.fields;
  int32_t in_use = fields.m_nMaxTrans + fields.m_nExtraTrans;
  int32_t own_entry = -1;
  for (int32_t i = 0; i < in_use; ++i) {
    int64_t stamp = slots[i].m_nTransactionId;
    if (stamp == 0) continue;
    if (stamp == context.stamp) {
      own_entry = i;
    } else if (stamp == OwnStamp(context.session) || !Ended(context.session, stamp)) {
      return false;
    } else {
      slots[i].m_nTransactionId = 0;
    }
  }
  if (own_entry >= 0) slots[own_entry].m_nTransactionId = 0;
  slots[0].m_nTransactionId = context.stamp;
  fields.m_nExtraTrans = 0;
  fields.m_nLockMode = kTableLockMutex;
  return true;
}

bool CTableLockManage::TryShare(CExecuteContext& context, TableTransSlot* slots, uint16_t* cache) {
  TableLockFields& fields = *view_.fields;
  SessionTransaction* session = context.session;
  const int32_t regular = fields.m_nMaxTrans;
  const int32_t in_use = regular + fields.m_nExtraTrans;
  auto take = [&](int32_t i) {
    slots[i].m_nTransactionId = context.stamp;
    *cache = static_cast<uint16_t>(i);
    return true;
  };
  if (*cache < kUntrustedCache && slots[*cache].m_nTransactionId == context.stamp) return true;
  for (int32_t i = 0; i < in_use; ++i) {
    if (slots[i].m_nTransactionId == context.stamp) {
      *cache = static_cast<uint16_t>(i);
      return true;
    }
  }
  for (int32_t i = 0; i < regular; ++i) {
    if (FreeOrStale(slots[i].m_nTransactionId, session)) return take(i);
  }
  for (int32_t i = 0; i < regular; ++i) {
    int64_t stamp = slots[i].m_nTransactionId;
    if (stamp != OwnStamp(session) && Ended(session, stamp)) return take(i);
  }
  // The extra entries are kept for sessions that others wait for, so that a
  // full table cannot close a cycle of waits.
  if (session == nullptr || session->blocked_session.load(std::memory_order_acquire) == 0) return false;
  for (int32_t i = regular; i < in_use; ++i) {
    if (FreeOrStale(slots[i].m_nTransactionId, session)) return take(i);
  }
  if (in_use < kTableTransSlotCount) {
    ++fields.m_nExtraTrans;
    return take(in_use);
  }
  for (int32_t i = regular; i < in_use; ++i) {
    int64_t stamp = slots[i].m_nTransactionId;
    if (stamp != OwnStamp(session) && Ended(session, stamp)) return take(i);
  }
  return false;
}

bool CTableLockManage::TryLockObject(CExecuteContext& context, uint8_t mode) {
  CSessionCriticalPtr guard(guard_, CoreOf(context.session));
  return TryLockLocked(context, mode);
}

bool CTableLockManage::TryLockLocked(CExecuteContext& context, uint8_t mode) {
  TableLockFields& fields = *view_.fields;
  TableTransSlot* slots = fields.m_pTransSlots;
  uint16_t unused_cache = kUntrustedCache;
  uint16_t* cache = context.holder_cache != nullptr ? context.holder_cache : &unused_cache;
  if (IsDropping(fields)) return false;
  switch (fields.m_nLockMode) {
    case kTableLockFree:
      slots[0].m_nTransactionId = context.stamp;
      *cache = 0;
      fields.m_nLockMode = mode;
      return true;
    case kTableLockMutex: {
      *cache = 0;
      int64_t owner = slots[0].m_nTransactionId;
      if (owner == context.stamp) return true;
      if (HeldBySchema(fields)) return false;
      if (owner != 0 && services_.stamps != nullptr &&
          CheckTimestampVisible(*services_.stamps, context.session, owner, true) == 0) {
        return false;
      }
      // A share request takes over a dead mutex as the first sharer.
      slots[0].m_nTransactionId = context.stamp;
      fields.m_nLockMode = mode;
      return true;
    }
    default:
      if (mode == kTableLockMutex) {
        if (!TryMutexOverSharers(context, slots)) return false;
        *cache = 0;
        return true;
      }
      return TryShare(context, slots, cache);
  }
}

CTableLockManage::Look CTableLockManage::LookBeforeTrying(CExecuteContext& context, uint8_t mode) {
  CSessionCriticalPtr guard(guard_, CoreOf(context.session));
  TableLockFields& fields = *view_.fields;
  TableTransSlot* slots = fields.m_pTransSlots;
  if (fields.m_nLockMode == kTableLockMutex) {
    int64_t owner = slots[0].m_nTransactionId;
    if (owner == context.stamp) return Look::kGranted;
    if (HeldBySchema(fields) || !FreeOrStale(owner, context.session)) return Look::kQueue;
    return TryLockLocked(context, mode) ? Look::kGranted : Look::kTry;
  }
  if (fields.m_nLockMode == kTableLockShare && mode == kTableLockMutex) {
    const uint16_t* cache = context.holder_cache;
    if (cache != nullptr && *cache < kUntrustedCache) {
      if (slots[*cache].m_nTransactionId != context.stamp) return Look::kQueue;
    } else {
      int32_t in_use = fields.m_nMaxTrans + fields.m_nExtraTrans;
      for (int32_t i = 0; i < in_use; ++i) {
        int64_t stamp = slots[i].m_nTransactionId;
        if (stamp != 0 && stamp != context.stamp) return Look::kQueue;
      }
    }
    return TryLockLocked(context, mode) ? Look::kGranted : Look::kTry;
  }
  if (fields.m_nLockMode == kTableLockFree) return TryLockLocked(context, mode) ? Look::kGranted : Look::kTry;
  return Look::kQueueShared;
}

void CTableLockManage::RecordWait(SessionTransaction* session, LockWaiter* waiter, uint8_t waiter_mode) {
  if (waiter != nullptr) waiter->mode = waiter_mode;
  if (session == nullptr) return;
  int64_t blocking = 0;
  {
    CSessionCriticalPtr guard(guard_, CoreOf(session));
    blocking = view_.fields->m_pTransSlots[0].m_nTransactionId;
  }
  LockWaitFields& wait = session->lock_wait;
  wait.blocking_stamp.store(blocking, std::memory_order_relaxed);
  wait.wait_start.store(services_.clock->FileTime(), std::memory_order_relaxed);
  wait.lock_kind.store(kTableWaitKind, std::memory_order_relaxed);
  wait.lock_mode.store(waiter_mode, std::memory_order_relaxed);
  wait.waited_lock_id.store(view_.object_id, std::memory_order_release);
}

void CTableLockManage::WriteTimeout(SessionTransaction* session, uint8_t mode) {
  if (session == nullptr) return;
  int name_length = static_cast<int>(strnlen(view_.name, view_.name_size));
  std::snprintf(session->message, sizeof(session->message), "tablelock timeout[table:%.*s(%d), type:%s, sessionid:%d]",
                name_length, view_.name, view_.object_id, mode == kTableLockMutex ? "mutex" : "share",
                session->session_id);
}

int32_t CTableLockManage::Queue(CExecuteContext& context, CLockQueueManage* queues, LockWaiter* waiter,
                                uint64_t deadline_ns, uint8_t mode) {
  int32_t code = queues->EnterQueue(context.session, kTableLockQueue, view_.object_id, true, waiter, 0,
                                    WaitDeadline{deadline_ns, kLockWaitTimeout});
  if (code == kOk) return kOk;
  if (code != kOutOfMemory) queues->LeaveQueue(context.session, kTableLockQueue, view_.object_id, waiter, false);
  if (code == kLockWaitTimeout) WriteTimeout(context.session, mode);
  return code;
}

int32_t CTableLockManage::LockObject(CExecuteContext* context, ObjectInfo* table, uint8_t mode, uint32_t wait_ms,
                                     CLockQueueManage* queues, const StopFlag* stop, LockWaiter* waiter,
                                     uint8_t* waited) {
  SessionTransaction* session = context->session;
  TransactionClock& clock = *services_.clock;
  if (waiter != nullptr) waiter->mode = kWaitPlain;
  context->current_object = table;
  *waited = 0;
  if (session != nullptr) session->lock_wait.waited_lock_id.store(0, std::memory_order_relaxed);
  // The wait's clock starts before the first try, as the request's own
  // time, but is read only once a request has to wait at all.
  uint64_t start = 0;
  bool started = false;
  auto start_clock = [&] {
    if (!started) start = clock.MonotonicNs();
    started = true;
  };
  const uint64_t timeout_ns = static_cast<uint64_t>(wait_ms) * 1000000u;
  bool queued = false;
  queues = waiter != nullptr ? queues : nullptr;
  const int32_t id = view_.object_id;

  auto leave = [&](bool wake) {
    if (queued) {
      queues->LeaveQueue(session, kTableLockQueue, id, waiter, wake);
    } else if (wake && queues != nullptr) {
      queues->WakeQueue(kTableLockQueue, id);
    }
  };
  auto record_and_queue = [&](uint8_t waiter_mode) -> int32_t {
    start_clock();
    RecordWait(session, waiter, waiter_mode);
    *waited = 1;
    if (queues == nullptr) return kOk;
    int32_t code = Queue(*context, queues, waiter, start + timeout_ns, mode);
    queued = code == kOk;
    return code;
  };

  bool granted = false;
  switch (LookBeforeTrying(*context, mode)) {
    case Look::kGranted:
      granted = true;
      break;
    case Look::kTry:
      break;
    case Look::kQueue:
      if (int32_t code = record_and_queue(kWaitMutex); code != kOk) return code;
      break;
    case Look::kQueueShared:
      if (queues != nullptr && !queues->IsTransactionLocked(kTableLockQueue, id, 0) && TryLockObject(*context, mode)) {
        granted = true;
      } else if (int32_t code = record_and_queue(kWaitShare); code != kOk) {
        return code;
      }
      break;
  }

  while (!granted) {
    start_clock();
    if (TryLockObject(*context, mode)) break;
    bool stopping = (stop != nullptr && stop->load(std::memory_order_acquire) != 0) ||
                    (services_.service_stop != nullptr && services_.service_stop->load(std::memory_order_acquire) != 0);
    if (stopping) {
      leave(true);
      return kSystemShutDown;
    }
    if (IsDropping(*view_.fields)) {
      leave(false);
      return kNullArgument;
    }
    uint64_t now = clock.MonotonicNs();
    if (now < start) start = now;  // a clock that ran backwards restarts the wait
    if (now - start >= timeout_ns) {
      WriteTimeout(session, mode);
      leave(false);
      return kLockWaitTimeout;
    }
    if (session != nullptr) {
      int64_t blocking = 0;
      {
        CSessionCriticalPtr guard(guard_, CoreOf(session));
        blocking = view_.fields->m_pTransSlots[0].m_nTransactionId;
      }
      session->lock_wait.blocking_stamp.store(blocking, std::memory_order_relaxed);
      // A waiter standing in the queue keeps its mode: others read it there.
      if (session->lock_wait.waited_lock_id.load(std::memory_order_relaxed) == 0) {
        RecordWait(session, queued ? nullptr : waiter, mode);
      }
      if (services_.sessions != nullptr) {
        if (int32_t code = services_.sessions->CheckSessionState(session); code != kOk) {
          leave(false);
          return code;
        }
      }
    }
    *waited = 1;
    if (!queued && queues != nullptr) {
      if (int32_t code = Queue(*context, queues, waiter, start + timeout_ns, mode); code != kOk) return code;
      queued = true;
      continue;
    }
    uint32_t slice = WaitDeadline{start + timeout_ns, 0}.RemainingMs(now, CLockQueueManage::kWaitSliceMs);
    if (waiter != nullptr && waiter->event != nullptr) {
      waiter->event->Wait(slice);
    } else {
      platform::SleepMs(1);
    }
  }
  // A sharer lets the next sharer in; a mutex holder keeps the others out
  // until it releases.
  if (mode == kTableLockShare) {
    leave(true);
  } else if (queued) {
    leave(false);
  }
  if (session != nullptr) session->lock_wait.waited_lock_id.store(0, std::memory_order_relaxed);
  return kOk;
}

void CTableLockManage::ReleaseHold(CExecuteContext& context) {
  TableLockFields& fields = *view_.fields;
  TableTransSlot* slots = fields.m_pTransSlots;
  if (fields.m_nLockMode == kTableLockMutex) {
    if (slots[0].m_nTransactionId == context.stamp) {
      fields.m_nLockMode = kTableLockFree;
      slots[0].m_nTransactionId = 0;
    }
    return;
  }
  if (fields.m_nLockMode != kTableLockShare) return;
  const uint16_t* cache = context.holder_cache;
  if (cache != nullptr && *cache < kUntrustedCache && slots[*cache].m_nTransactionId == context.stamp) {
    slots[*cache].m_nTransactionId = 0;
    return;
  }
  int32_t in_use = fields.m_nMaxTrans + fields.m_nExtraTrans;
  for (int32_t i = 0; i < in_use; ++i) {
    if (slots[i].m_nTransactionId == context.stamp) {
      slots[i].m_nTransactionId = 0;
      return;
    }
  }
}

void CTableLockManage::UnLockObject(CExecuteContext* context, ObjectInfo*, CBsonCellList* list,
                                    CLockQueueManage* queues) {
  if (context->statement_head != nullptr) {
    SessionTransaction* session = context->session;
    CSessionCriticalPtr guard(guard_, CoreOf(session));
    bool retain = false;
    if (session != nullptr) {
      bool serializable = session->isolation == kIsolationSerializable;
      // LOCK TABLES keeps its locks to the end of the transaction at every
      // level; SERIALIZABLE keeps every lock taken inside a transaction;
      // otherwise an explicit transaction keeps the locks of the tables it
      // changed (or read with locks), as a metadata lock keeps them.
      retain = serializable ? session->open_transaction != nullptr
                            : context->statement_head->statement_class ==
                                      static_cast<uint8_t>(StatementClass::kLockTables) ||
                                  (session->keeps_table_locks && context->statement_head->change_mark != 0);
    }
    // A lock kept to the end of the transaction must be on the session's
    // list, or nothing would ever release it: without room it goes now.
    if (!retain || session->retained_locks.Add(static_cast<uint32_t>(view_.object_id)) != kOk) ReleaseHold(*context);
    guard.Unlock();
    if (list != nullptr) ReleaseBlockLocks(context, list, queues);
  }
  if (queues != nullptr) queues->WakeQueue(kTableLockQueue, view_.object_id);
}

void CTableLockManage::ReleaseObjectHold(CExecuteContext* context, ObjectInfo*, CLockQueueManage* queues) {
  {
    CSessionCriticalPtr guard(guard_, CoreOf(context->session));
    ReleaseHold(*context);
  }
  if (queues != nullptr) queues->WakeQueue(kTableLockQueue, view_.object_id);
}

}  // namespace trelun
