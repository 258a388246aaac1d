/*
 * Keeps named locks in a hash table where an entry exists just as long as somebody holds the name,
 * so finding no entry means the lock is free. GetUserLock creates an entry, adds a hold, or queues
 * a waiter and sleeps in WaitForHandOver. Releases go through HandOnLocked, which gives the entry
 * to the first waiter or removes it. The buckets, the waiter queues and the granted marks are
 * guarded by lock_; methods ending in Locked, and LinkOf, expect it to be held already. Sleeping
 * happens without the lock.
 */
#include "server/system/sessions/user_locks.h"

#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/text/text_compare.h"

namespace trelun {

// Lives on the stack of the waiting GetUserLock call, so it must be out of the queue before that
// call returns.
struct CUserLockTable::Waiter {
  SessionInfo* session = nullptr;
  uint32_t owner_id = 0;
  uint64_t key = 0;
  Waiter* next = nullptr;
  bool granted = false;  // the lock was handed to this waiter
};

// One held name, allocated with its text behind the struct. The hold count is at least 1 while the
// entry is linked, and owner_id and key together identify the holder. Waiters queue in arrival
// order.
struct CUserLockTable::Entry {
  uint32_t owner_id;
  uint32_t hold_count;
  uint64_t key;
  uint64_t created;
  Waiter* waiters;
  Entry* next;
  uint32_t name_length;
  char name[1];
};

namespace {

const ServiceStopFlags kNoStop;

// With key 0 the session itself is the owner, so caller.session must not be null here.
uint32_t OwnerIdOf(const UserLockCaller& caller) { return caller.key != 0 ? caller.owner_id : caller.session->id(); }

CoreSessionContext* CoreOf(SessionInfo* session) { return session == nullptr ? nullptr : &session->core; }

}  // namespace

// Upper and lower case letters add the same value, so names differing only in ASCII case share a
// bucket. Arithmetic wraps at 16 bits: "a1" and "A1" both go 18020, 11390, 48365, which the
// table's mask of 8191 turns into bucket 7405.
uint16_t UserLockHash(const char* name, size_t length) {
  uint16_t h = 18020;
  for (size_t i = 0; i < length; ++i) {
    auto b = static_cast<unsigned char>(name[i]);
    if (b >= '0' && b <= '9') {
      h = static_cast<uint16_t>(h * 10 + (b - '0'));
    } else if (b >= 'a' && b <= 'z') {
      h = static_cast<uint16_t>(h * 37 + (b - 'a' + 10));
    } else if (b >= 'A' && b <= 'Z') {
      h = static_cast<uint16_t>(h * 37 + (b - 'A' + 10));
    } else {
      h = static_cast<uint16_t>(h * 131 + b);
    }
  }
  return h;
}

CUserLockTable::~CUserLockTable() {
  for (Entry*& bucket : buckets_) {
    while (bucket != nullptr) {
      Entry* next = bucket->next;
      ::operator delete(bucket);
      bucket = next;
    }
  }
}

// Yields the pointer that leads to the entry, so a caller can unlink it without walking the chain
// again. On a miss that pointer is the null end of the chain.
CUserLockTable::Entry* CUserLockTable::FindLocked(const char* name, size_t length, Entry*** link) {
  Entry** at = &buckets_[UserLockHash(name, length) & (kBucketCount - 1)];
  for (; *at != nullptr; at = &(*at)->next) {
    if ((*at)->name_length == length && CompareUtf8Text((*at)->name, length, name, length, false) == 0) break;
  }
  if (link != nullptr) *link = at;
  return *at;
}

// Looks the link up afresh, since the bucket's chain may have changed while a waiter slept and an
// earlier link could point into a removed neighbour.
CUserLockTable::Entry** CUserLockTable::LinkOf(Entry* entry) {
  Entry** link = nullptr;
  FindLocked(entry->name, entry->name_length, &link);
  return link;
}

// The entry survives when a waiter takes it over and is freed otherwise, so callers must not read
// it afterwards without knowing which happened.
void CUserLockTable::HandOnLocked(Entry* entry, Entry** link) {
  Waiter* first = entry->waiters;
  if (first != nullptr) {
    entry->waiters = first->next;
    first->next = nullptr;
    entry->owner_id = first->owner_id;
    entry->key = first->key;
    entry->hold_count = 1;
    // Set under the lock, which the waiter also needs to see it; its stack node therefore still
    // exists for the wake-up on the next line.
    first->granted = true;
    first->session->transaction.wake_event.Set();
    return;
  }
  *link = entry->next;
  --entry_count_;
  ::operator delete(entry);
}

void CUserLockTable::UnlinkWaiterLocked(Entry* entry, Waiter* waiter) {
  for (Waiter** at = &entry->waiters; *at != nullptr; at = &(*at)->next) {
    if (*at == waiter) {
      *at = waiter->next;
      waiter->next = nullptr;
      return;
    }
  }
}

int32_t CUserLockTable::GetUserLock(const UserLockCaller& caller, const char* name, size_t length,
                                    int64_t timeout_seconds, const LockWaitServices& services,
                                    UserLockAnswer* answer) {
  *answer = UserLockAnswer{false, 0};
  if (caller.session == nullptr || name == nullptr) return kNullArgument;
  const uint32_t owner = OwnerIdOf(caller);
  Waiter waiter;
  Entry* entry = nullptr;
  {
    CSessionCriticalPtr guard(lock_, CoreOf(caller.session));
    Entry** link = nullptr;
    entry = FindLocked(name, length, &link);
    if (entry == nullptr) {
      // The offset of name plus the length plus one byte for the terminator; the raw allocation is
      // matched by the plain operator delete used on removal.
      void* memory = ::operator new(offsetof(Entry, name) + length + 1, std::nothrow);
      if (memory == nullptr) return kOutOfMemory;
      entry = static_cast<Entry*>(memory);
      entry->owner_id = owner;
      entry->hold_count = 1;
      entry->key = caller.key;
      entry->created = services.Clock().FileTime();
      entry->waiters = nullptr;
      entry->name_length = static_cast<uint32_t>(length);
      std::memcpy(entry->name, name, length);
      entry->name[length] = '\0';
      // New names go to the head of their bucket.
      Entry*& bucket = buckets_[UserLockHash(name, length) & (kBucketCount - 1)];
      entry->next = bucket;
      bucket = entry;
      ++entry_count_;
      answer->value = 1;
      return kOk;
    }
    // Owner id and key must both match for a repeated take. Each one needs its own release: two
    // takes leave the count at 2, and the first release only lowers it to 1.
    if (entry->hold_count != 0 && entry->owner_id == owner && entry->key == caller.key) {
      ++entry->hold_count;
      answer->value = 1;
      return kOk;
    }
    // A zero time-out never queues; the answer is still the 0 set at the top.
    if (timeout_seconds == 0) return kOk;
    waiter.session = caller.session;
    waiter.owner_id = owner;
    waiter.key = caller.key;
    Waiter** tail = &entry->waiters;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = &waiter;
  }
  // The entry can be used after the guard is gone because HandOnLocked does not free an entry that
  // has waiters queued.
  return WaitForHandOver(entry, &waiter, timeout_seconds, services, answer);
}

int32_t CUserLockTable::WaitForHandOver(Entry* entry, Waiter* waiter, int64_t timeout_seconds,
                                        const LockWaitServices& services, UserLockAnswer* answer) {
  TransactionClock& clock = services.Clock();
  WaitDeadline deadline;
  // 524286 seconds still gets a deadline; 524287 or -1 leaves the default one in place.
  if (timeout_seconds > 0 && timeout_seconds <= kUserLockLongestTimeout) {
    deadline.at_ns = clock.MonotonicNs() + static_cast<uint64_t>(timeout_seconds) * 1'000'000'000ull;
  }
  const ServiceStopFlags& stop = services.stop != nullptr ? *services.stop : kNoStop;
  SessionInfo* session = waiter->session;
  int32_t code = kOk;
  for (;;) {
    {
      CSessionCriticalPtr guard(lock_, CoreOf(session));
      // Tested before the stop flags, the session state and the deadline, so a lock already handed
      // over counts as taken even when the time has just run out.
      if (waiter->granted) {
        answer->value = 1;
        return kOk;
      }
    }
    if (stop.Any()) {
      code = 1;  // the caller ends: the service stops
      break;
    }
    code = SessionStateCode(*session, stop);
    if (code != kOk) break;
    uint64_t now = clock.MonotonicNs();
    // The code is kOk at this point, so a time-out is reported as success with answer 0.
    if (deadline.Passed(now)) break;
    // Waking proves nothing by itself: the loop goes back to the granted mark, and the slice limit
    // makes it look at the stop flags and session state regularly.
    session->transaction.wake_event.Wait(deadline.RemainingMs(now, kLockWaitSliceMs));
  }
  // Giving up: a lock handed over meanwhile passes on (or the entry goes).
  CSessionCriticalPtr guard(lock_, CoreOf(session));
  if (waiter->granted) {
    HandOnLocked(entry, LinkOf(entry));
  } else {
    UnlinkWaiterLocked(entry, waiter);
  }
  answer->value = 0;
  return code;
}

UserLockAnswer CUserLockTable::ReleaseUserLock(const UserLockCaller& caller, const char* name, size_t length) {
  if (caller.session == nullptr || name == nullptr) return {};
  const uint32_t owner = OwnerIdOf(caller);
  CSessionCriticalPtr guard(lock_, CoreOf(caller.session));
  Entry** link = nullptr;
  Entry* entry = FindLocked(name, length, &link);
  if (entry == nullptr) return {};
  if (entry->owner_id != owner || entry->key != caller.key) return {false, 0};
  if (entry->hold_count >= 2) {
    --entry->hold_count;
  } else {
    HandOnLocked(entry, link);
  }
  return {false, 1};
}

UserLockAnswer CUserLockTable::IsFreeUserLock(const char* name, size_t length) {
  if (name == nullptr) return {};
  CSessionCriticalPtr guard(lock_, nullptr);
  return {false, FindLocked(name, length, nullptr) == nullptr ? 1 : 0};
}

UserLockAnswer CUserLockTable::IsUsedUserLock(const char* name, size_t length) {
  if (name == nullptr) return {};
  CSessionCriticalPtr guard(lock_, nullptr);
  Entry* entry = FindLocked(name, length, nullptr);
  if (entry == nullptr) return {};
  return {false, entry->owner_id};
}

UserLockAnswer CUserLockTable::ReleaseAllUserLocks(SessionInfo* session) {
  if (session == nullptr) return {false, 0};
  int64_t released = 0;
  CSessionCriticalPtr guard(lock_, CoreOf(session));
  // Spares a session that ends while no locks exist the walk over 8192 buckets.
  if (entry_count_ == 0) return {false, 0};
  for (Entry*& bucket : buckets_) {
    Entry** link = &bucket;
    while (*link != nullptr) {
      Entry* entry = *link;
      // Locks taken under a transaction key are left alone, even if their owner id happens to
      // equal this session's id.
      if (entry->key == 0 && entry->owner_id == session->id()) {
        // Every hold counts, as MySQL counts a lock taken twice twice.
        released += entry->hold_count > 0 ? entry->hold_count : 1;
        HandOnLocked(entry, link);
        // A handed-on entry stays linked: step past it.
        if (*link == entry) link = &entry->next;
      } else {
        link = &entry->next;
      }
    }
  }
  return {false, released};
}

}  // namespace trelun
