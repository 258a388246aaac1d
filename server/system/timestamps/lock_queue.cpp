/*
 * Hands out turns on named resources: a hash table maps a kind and an id to an entry, and the
 * entry holds a linked list of waiters whose head has the turn. EnterQueue links the caller's
 * waiter and, if it has to wait, loops between a look at the list under the lock and one bounded
 * sleep. LeaveQueue unlinks the waiter, picks who goes next under the lock and signals afterwards.
 * An entry leaves its bucket only when its list runs empty, so a queued waiter's entry pointer
 * stays good across the sleeps.
 */
#include "server/system/timestamps/lock_queue.h"

#include <cerrno>
#include <new>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "platform/clock.h"

namespace trelun {
namespace {

constexpr const char* kLogName = "LockQueueManage";
// A waiter without priority joins behind at most this many others; a
// longer queue is not walked to its end under the lock.
constexpr int32_t kJoinWalkLimit = 8192;
constexpr int32_t kWakeGroupLimit = 64;
// A leaving mutex holder hands the turn to a mutex waiter of a table queue
// that stands behind fewer sharers than this.
constexpr int32_t kMutexJumpLimit = 16;
// A waiter of a table queue looks past the waiters in front of it from
// this round on.
constexpr int32_t kTableLookRound = 4;

CoreSessionContext* CoreOf(SessionTransaction* session) { return session == nullptr ? nullptr : session->core; }

void SetEvent(platform::Event* event) {
  if (event != nullptr) event->Set();
}

}  // namespace

// Adds the kind to the id and folds the upper half of the sum onto the lower, so ids that differ
// only in their high bits still spread. Kind 256 with id 5000 gives 5256 and bucket 1160; kind 257
// with id 4999 lands there too, which is why the lookups compare both kind and id.
int32_t LockQueueBucket(uint16_t kind, int64_t id) {
  uint64_t s = static_cast<uint64_t>(id) + kind;
  uint64_t folded = (s & 0xFFFFFFFFu) + (s >> 32);
  return static_cast<int32_t>(folded % CLockQueueManage::kBucketCount);
}

CLockQueueManage::CLockQueueManage(TransactionClock* clock, ISessionHooks* hooks)
    : clock_(clock != nullptr ? clock : &SystemTransactionClock()), hooks_(hooks) {}

CLockQueueManage::~CLockQueueManage() {
  while (heap_entries_ != nullptr) {
    LockQueueEntry* next = heap_entries_->heap_next;
    delete heap_entries_;
    heap_entries_ = next;
  }
}

bool CLockQueueManage::InPool(const LockQueueEntry* entry) const {
  return entry >= pool_ && entry < pool_ + kPoolSize;
}

LockQueueEntry* CLockQueueManage::FindLocked(uint16_t kind, int64_t id) {
  LockQueueEntry* entry = buckets_[LockQueueBucket(kind, id)].load(std::memory_order_relaxed);
  for (; entry != nullptr; entry = entry->next.load(std::memory_order_relaxed)) {
    if (entry->kind.load(std::memory_order_relaxed) == kind && entry->id.load(std::memory_order_relaxed) == id) {
      return entry;
    }
  }
  return nullptr;
}

// Pool entries never move and are never freed, so a walk over them needs no
// lock; a heap entry may be reused for another lock while it is read, so
// the walk stops there and the caller repeats it under the lock.
LockQueueEntry* CLockQueueManage::FindWithoutLock(uint16_t kind, int64_t id, bool* reached_heap) {
  *reached_heap = false;
  LockQueueEntry* entry = buckets_[LockQueueBucket(kind, id)].load(std::memory_order_acquire);
  for (; entry != nullptr; entry = entry->next.load(std::memory_order_acquire)) {
    if (!InPool(entry)) {
      *reached_heap = true;
      return nullptr;
    }
    // in_use is tested along with the key because an unlinked pool entry keeps its old kind, id
    // and next until it is taken again.
    if (entry->in_use.load(std::memory_order_acquire) != 0 && entry->kind.load(std::memory_order_acquire) == kind &&
        entry->id.load(std::memory_order_acquire) == id) {
      return entry;
    }
  }
  return nullptr;
}

// Looks through the pool, then the heap list from the cursor on, then the whole heap list, and
// allocates only when no entry is free. The entry is not marked here: LinkEntry sets in_use, so
// both calls belong in one hold of the lock, or two callers could get the same entry. With a full
// pool and no heap entries yet, the first allocation reports 2048.
LockQueueEntry* CLockQueueManage::TakeFreeEntry(int32_t* new_entry_count, bool* failed) {
  *new_entry_count = -1;
  *failed = false;
  for (int32_t probes = 0; probes < kPoolSize; ++probes) {
    LockQueueEntry* entry = &pool_[pool_cursor_];
    if (entry->in_use.load(std::memory_order_relaxed) == 0) return entry;
    pool_cursor_ = (pool_cursor_ + 1) % kPoolSize;
  }
  for (LockQueueEntry* entry = heap_cursor_; entry != nullptr; entry = entry->heap_next) {
    if (entry->in_use.load(std::memory_order_relaxed) == 0) {
      heap_cursor_ = entry->heap_next;
      return entry;
    }
  }
  for (LockQueueEntry* entry = heap_entries_; entry != nullptr; entry = entry->heap_next) {
    if (entry->in_use.load(std::memory_order_relaxed) == 0) {
      heap_cursor_ = entry->heap_next;
      return entry;
    }
  }
  int32_t existing = kPoolSize + heap_count_;
  auto* entry = new (std::nothrow) LockQueueEntry;
  if (entry == nullptr) {
    *failed = true;
    *new_entry_count = existing;
    return nullptr;
  }
  entry->heap_next = heap_entries_;
  heap_cursor_ = heap_entries_;
  heap_entries_ = entry;
  ++heap_count_;
  *new_entry_count = existing;
  return entry;
}

// Fills the entry before the release stores of in_use and the bucket head, so a walk without the
// lock that reaches it sees kind, id and chain link complete.
void CLockQueueManage::LinkEntry(LockQueueEntry* entry, uint16_t kind, int64_t id, LockWaiter* waiter) {
  std::atomic<LockQueueEntry*>& bucket = buckets_[LockQueueBucket(kind, id)];
  entry->kind.store(kind, std::memory_order_relaxed);
  entry->id.store(id, std::memory_order_relaxed);
  entry->head = waiter;
  entry->mode = waiter->mode;
  entry->next.store(bucket.load(std::memory_order_relaxed), std::memory_order_relaxed);
  entry->in_use.store(1, std::memory_order_release);
  bucket.store(entry, std::memory_order_release);
}

// The entry keeps its own next link, so a walk without the lock that stands on it can still go on.
void CLockQueueManage::UnlinkEntry(LockQueueEntry* entry) {
  std::atomic<LockQueueEntry*>& bucket =
      buckets_[LockQueueBucket(entry->kind.load(std::memory_order_relaxed), entry->id.load(std::memory_order_relaxed))];
  LockQueueEntry* next = entry->next.load(std::memory_order_relaxed);
  if (bucket.load(std::memory_order_relaxed) == entry) {
    bucket.store(next, std::memory_order_release);
  } else {
    for (LockQueueEntry* at = bucket.load(std::memory_order_relaxed); at != nullptr;
         at = at->next.load(std::memory_order_relaxed)) {
      if (at->next.load(std::memory_order_relaxed) == entry) {
        at->next.store(next, std::memory_order_release);
        break;
      }
    }
  }
  entry->head = nullptr;
  entry->in_use.store(0, std::memory_order_release);
}

// must_wait stays true only for a waiter without priority that finds others in the queue. The
// waiter is linked in every case but a failed allocation, so a caller that goes on at once still
// has to leave the queue later.
CLockQueueManage::JoinResult CLockQueueManage::JoinQueue(SessionTransaction* session, uint16_t kind, int64_t id,
                                                         LockWaiter* waiter, int32_t priority) {
  JoinResult result;
  platform::Event* wake_head = nullptr;
  int32_t new_entry_count = -1;
  bool failed = false;
  {
    CSessionCriticalPtr guard(lock_, CoreOf(session));
    waiter->next = nullptr;
    waiter->kind.store(kind, std::memory_order_relaxed);
    LockQueueEntry* entry = FindLocked(kind, id);
    if (entry != nullptr && entry->head != nullptr) {
      LockWaiter* head = entry->head;
      if (priority == 0) {
        // The head is told that someone waits, so it re-examines its turn.
        wake_head = head->event;
        LockWaiter* at = head;
        for (int32_t steps = 0; at->next != nullptr && steps < kJoinWalkLimit; ++steps) at = at->next;
        // When the step limit ends the walk, at->next is not null and the waiter goes in ahead of
        // the part not walked.
        waiter->next = at->next;
        at->next = waiter;
      } else if (waiter->mode == kWaitMutex) {
        // The waiter goes in before the first mutex waiter behind the head: S1, S2, M3 becomes S1,
        // S2, new, M3. It does not have to wait although it is not the head.
        LockWaiter* at = head;
        while (at->next != nullptr && at->next->mode != kWaitMutex) at = at->next;
        waiter->next = at->next;
        at->next = waiter;
        result.must_wait = false;
      } else {
        waiter->next = head;
        entry->head = waiter;
        result.must_wait = false;
      }
      result.entry = entry;
    } else if (entry != nullptr) {
      entry->head = waiter;
      entry->mode = waiter->mode;
      result.entry = entry;
      result.must_wait = false;
    } else {
      entry = TakeFreeEntry(&new_entry_count, &failed);
      if (entry != nullptr) {
        LinkEntry(entry, kind, id, waiter);
        result.entry = entry;
        result.must_wait = false;
      } else {
        waiter->kind.store(0, std::memory_order_relaxed);
      }
    }
  }
  SetEvent(wake_head);
  if (failed) {
    Trace(kLogName, kLogFailedAssignNewWaitQueueData, new_entry_count, ENOMEM);
  } else if (new_entry_count >= 0) {
    Trace(kLogName, kLogAssignNewWaitQueueData, new_entry_count);
  }
  return result;
}

// kOk means that a slice is over or the event was set, not that the turn has come, so callers must
// look at the queue again. A waiter without an event polls by sleeping 1 ms.
int32_t CLockQueueManage::WaitOnce(SessionTransaction* session, LockWaiter* waiter, const WaitDeadline& deadline) {
  if (session != nullptr && hooks_ != nullptr) {
    if (int32_t code = hooks_->CheckSessionState(session); code != kOk) return code;
  }
  uint64_t now = clock_->MonotonicNs();
  if (deadline.Passed(now)) return deadline.timeout_code;
  if (waiter->event != nullptr) {
    waiter->event->Wait(deadline.RemainingMs(now, kWaitSliceMs));
  } else {
    platform::SleepMs(1);
  }
  return kOk;
}

// Goes on when the waiter has become the head. A sharer also goes on when LeaveQueue marked it as
// part of a woken group, since it may still stand behind the head then. The waiter stays linked
// until LeaveQueue.
int32_t CLockQueueManage::EnterOther(SessionTransaction* session, LockQueueEntry* entry, LockWaiter* waiter,
                                     const WaitDeadline& deadline) {
  for (;;) {
    // A session that others wait for goes ahead at once: making it wait
    // could close a cycle of waits.
    if (session != nullptr && session->blocked_session.load(std::memory_order_acquire) != 0) return kOk;
    {
      CSessionCriticalPtr guard(lock_, CoreOf(session));
      if (entry->head == waiter || entry->head == nullptr) return kOk;
    }
    if (waiter->mode == kWaitShare && waiter->woken.load(std::memory_order_acquire) != 0) return kOk;
    if (int32_t code = WaitOnce(session, waiter, deadline); code != kOk) return code;
  }
}

// A waiter behind the head can get past it in three ways: a woken mark for a sharer, a look at the
// waiters in front for a sharer with share_join, and a move to the head for a mutex waiter. The
// last two start on the fourth look; the first look comes before any sleep, so three waits lie
// before them.
int32_t CLockQueueManage::EnterTableQueue(SessionTransaction* session, LockQueueEntry* entry, bool share_join,
                                          LockWaiter* waiter, const WaitDeadline& deadline) {
  int32_t round = 0;
  for (;;) {
    platform::Event* pass_on = nullptr;
    bool go = false;
    {
      CSessionCriticalPtr guard(lock_, CoreOf(session));
      if (entry->head == waiter || entry->head == nullptr) {
        // A sharer at the head lets the sharer behind it in too.
        if (entry->mode == kWaitShare && waiter->next != nullptr && waiter->next->mode == kWaitShare) {
          pass_on = waiter->next->event;
        }
        go = true;
      } else if (waiter->mode == kWaitShare && entry->mode == kWaitShare) {
        if (waiter->woken.load(std::memory_order_acquire) != 0) {
          go = true;
        } else if (share_join && ++round >= kTableLookRound) {
          bool mutex_in_front = false;
          for (LockWaiter* at = entry->head; at != nullptr && at != waiter; at = at->next) {
            mutex_in_front = mutex_in_front || at->mode == kWaitMutex;
          }
          if (!mutex_in_front) {
            if (waiter->next != nullptr && waiter->next->mode == kWaitShare) pass_on = waiter->next->event;
            go = true;
          }
        }
      } else if (waiter->mode == kWaitMutex && ++round >= kTableLookRound) {
        LockWaiter* before = nullptr;
        LockWaiter* at = entry->head;
        while (at != nullptr && at != waiter && at->mode != kWaitMutex) {
          before = at;
          at = at->next;
        }
        // Only non-mutex waiters stand in front, so the waiter moves to the head: S1, S2, M3
        // becomes M3, S1, S2. entry->mode has to follow, or the sharers behind would still take
        // the queue for a shared one.
        if (at == waiter && before != nullptr) {
          before->next = waiter->next;
          waiter->next = entry->head;
          entry->head = waiter;
          entry->mode = kWaitMutex;
          go = true;
        }
      }
    }
    if (go) {
      SetEvent(pass_on);
      return kOk;
    }
    if (int32_t code = WaitOnce(session, waiter, deadline); code != kOk) return code;
  }
}

int32_t CLockQueueManage::EnterQueue(SessionTransaction* session, uint16_t kind, int64_t id, bool share_join,
                                     LockWaiter* waiter, int32_t priority, const WaitDeadline& deadline) {
  // Cleared before the waiter is linked: from then on another session's LeaveQueue may set it, and
  // a later reset would lose that wake.
  waiter->woken.store(0, std::memory_order_relaxed);
  JoinResult joined = JoinQueue(session, kind, id, waiter, priority);
  if (joined.entry == nullptr) return kOutOfMemory;
  if (!joined.must_wait) return kOk;
  if (kind == kTableLockQueue) return EnterTableQueue(session, joined.entry, share_join, waiter, deadline);
  return EnterOther(session, joined.entry, waiter, deadline);
}

// waiter->mode must still be what it was on entry, because a leaving mutex waiter can release a
// group of sharers where another one signals the head alone. Without wake, the remaining waiters
// notice the change on their next look.
void CLockQueueManage::LeaveQueue(SessionTransaction* session, uint16_t kind, int64_t id, LockWaiter* waiter,
                                  bool wake) {
  LockWaiter* group[kWakeGroupLimit];
  int32_t group_size = 0;
  if (buckets_[LockQueueBucket(kind, id)].load(std::memory_order_acquire) != nullptr) {
    CSessionCriticalPtr guard(lock_, CoreOf(session));
    LockQueueEntry* entry = FindLocked(kind, id);
    if (entry != nullptr) {
      if (entry->head == waiter) {
        entry->head = waiter->next;
      } else {
        for (LockWaiter* at = entry->head; at != nullptr; at = at->next) {
          if (at->next == waiter) {
            at->next = waiter->next;
            break;
          }
        }
      }
      waiter->next = nullptr;
      if (entry->head == nullptr) {
        UnlinkEntry(entry);
      } else {
        LockWaiter* head = entry->head;
        group[group_size++] = head;
        if (waiter->mode == kWaitMutex && head->mode != kWaitMutex) {
          LockWaiter* before = head;
          for (LockWaiter* at = head->next; at != nullptr && group_size < kWakeGroupLimit; at = at->next) {
            if (at->mode == kWaitMutex) {
              // With S1, S2, M3 behind the leaver, M3 is moved in front and is the only one
              // signalled. Once 16 or more waiters are gathered, the mutex waiter stays where it
              // is and those before it are woken.
              if (kind == kTableLockQueue && group_size < kMutexJumpLimit) {
                before->next = at->next;
                at->next = entry->head;
                entry->head = at;
                group[0] = at;
                group_size = 1;
              }
              break;
            }
            group[group_size++] = at;
            before = at;
          }
        }
        entry->mode = entry->head->mode;
      }
    }
  }
  // A lone waiter is the head and gets through by that test. In a group the woken mark is needed,
  // as the sharers behind the head would fail it.
  if (wake && group_size == 1) {
    SetEvent(group[0]->event);
  } else if (wake) {
    for (int32_t i = 0; i < group_size; ++i) {
      group[i]->woken.store(1, std::memory_order_release);
      SetEvent(group[i]->event);
    }
  }
  waiter->kind.store(0, std::memory_order_relaxed);
}

// The lookup without the lock spares the caller the lock when nobody queues. The event pointer is
// copied under the lock and set after it is left.
void CLockQueueManage::WakeQueue(uint16_t kind, int64_t id) {
  bool reached_heap = false;
  if (FindWithoutLock(kind, id, &reached_heap) == nullptr && !reached_heap) return;
  platform::Event* event = nullptr;
  {
    CSessionCriticalPtr guard(lock_, nullptr);
    LockQueueEntry* entry = FindLocked(kind, id);
    if (entry != nullptr && entry->head != nullptr) event = entry->head->event;
  }
  SetEvent(event);
}

// Held means here that the queue has an entry; a holder that never queued does not show.
bool CLockQueueManage::IsLockHeld(uint16_t kind, int64_t id) {
  bool reached_heap = false;
  if (FindWithoutLock(kind, id, &reached_heap) != nullptr) return true;
  if (!reached_heap) return false;
  CSessionCriticalPtr guard(lock_, nullptr);
  return FindLocked(kind, id) != nullptr;
}

bool CLockQueueManage::IsTransactionLocked(uint16_t kind, int64_t id, int32_t priority) {
  return priority == 0 && IsLockHeld(kind, id);
}

// Walks the buckets and their lists under the lock, so the cost grows with the number of waiters.
// The outputs are left alone on -1.
int32_t CLockQueueManage::FindWaiterQueue(const LockWaiter* waiter, uint16_t* kind, int64_t* id) {
  CSessionCriticalPtr guard(lock_, nullptr);
  for (auto& bucket : buckets_) {
    for (LockQueueEntry* entry = bucket.load(std::memory_order_relaxed); entry != nullptr;
         entry = entry->next.load(std::memory_order_relaxed)) {
      for (LockWaiter* at = entry->head; at != nullptr; at = at->next) {
        if (at == waiter) {
          *kind = entry->kind.load(std::memory_order_relaxed);
          *id = entry->id.load(std::memory_order_relaxed);
          return 0;
        }
      }
    }
  }
  return -1;
}

int32_t CLockQueueManage::HeapEntryCount() {
  CSessionCriticalPtr guard(lock_, nullptr);
  return heap_count_;
}

}  // namespace trelun
