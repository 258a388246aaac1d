#pragma once
// User-level named locks (GET_LOCK, RELEASE_LOCK, IS_FREE_LOCK,
// IS_USED_LOCK, RELEASE_ALL_LOCKS). A lock belongs to an owner: a session,
// or an owner id with a transaction key. Names compare without regard to
// ASCII case. A waiter sleeps on its session's wake event in steps of at
// most 512 ms until its deadline, re-checking its kill mark and the stop
// flags; a release hands the lock straight to the first waiter. A session
// that ends releases what it owns (the table is the session table's end
// hook).
#include <cstddef>
#include <cstdint>

#include "core/locks/lock_pair.h"
#include "server/system/sessions/lock_wait_services.h"
#include "server/system/sessions/session_table.h"

namespace trelun {

// A function's answer: NULL or an integer.
struct UserLockAnswer {
  bool is_null = true;
  int64_t value = 0;
};

// Who asks: the session, and when `key` is non-zero the owner id it acts for.
struct UserLockCaller {
  SessionInfo* session = nullptr;
  uint64_t key = 0;
  uint32_t owner_id = 0;
};

// Time-outs above this many seconds, and negative ones, wait without limit.
inline constexpr int64_t kUserLockLongestTimeout = 0x7FFFE;

uint16_t UserLockHash(const char* name, size_t length);

class CUserLockTable final : public ISessionEndHook {
 public:
  static constexpr int32_t kBucketCount = 8192;

  CUserLockTable() = default;
  ~CUserLockTable() override;
  CUserLockTable(const CUserLockTable&) = delete;
  CUserLockTable& operator=(const CUserLockTable&) = delete;

  // 0 with the answer 1 (taken) or 0 (not taken, time-out); 1 when the
  // service stops during the wait; the session check's code when the
  // session is killed; kOutOfMemory.
  [[nodiscard]] int32_t GetUserLock(const UserLockCaller& caller, const char* name, size_t length,
                                    int64_t timeout_seconds, const LockWaitServices& services,
                                    UserLockAnswer* answer);
  // Answer 1 released, 0 held by another owner, NULL no such lock.
  UserLockAnswer ReleaseUserLock(const UserLockCaller& caller, const char* name, size_t length);
  UserLockAnswer IsFreeUserLock(const char* name, size_t length);
  // The owner id, or NULL.
  UserLockAnswer IsUsedUserLock(const char* name, size_t length);
  // Releases every lock the session owns; the answer counts each hold (a
  // lock taken twice is two).
  UserLockAnswer ReleaseAllUserLocks(SessionInfo* session);

  // The answer is only the number released.
  void OnSessionEnd(SessionInfo* session) override { (void)ReleaseAllUserLocks(session); }

 private:
  struct Waiter;
  struct Entry;

  Entry* FindLocked(const char* name, size_t length, Entry*** link);
  // A last hold ends: the first waiter gets the lock, or the entry goes.
  void HandOnLocked(Entry* entry, Entry** link);
  void UnlinkWaiterLocked(Entry* entry, Waiter* waiter);
  Entry** LinkOf(Entry* entry);
  int32_t WaitForHandOver(Entry* entry, Waiter* waiter, int64_t timeout_seconds, const LockWaitServices& services,
                          UserLockAnswer* answer);

  LockPair lock_;
  Entry* buckets_[kBucketCount] = {};
  size_t entry_count_ = 0;
};

}  // namespace trelun
