#pragma once
// CSessionManage: the server's table of sessions. It gives each session its
// id, finds sessions by id and by thread id, lets readers walk the live
// sessions without holding its lock, and keeps released records until
// nobody can read them any more.
//
// Walks run between BeginWalk and EndWalk (SessionWalk does both); while any
// walk runs no session leaves the live list, because ReleaseSession waits
// under the table's lock until the walks have ended. Released records go to
// the closed list; the purge (at least 1800 s after release) and
// FreeClosedSessions retire them through epoch reclamation, so a pointer
// that FindSession returned stays readable for a caller inside an
// EpochGuard.
#include <atomic>
#include <cstdint>
#include <functional>

#include "core/locks/lock_pair.h"
#include "platform/event.h"
#include "server/system/sessions/login_slots.h"
#include "server/system/sessions/session_info.h"
#include "server/system/sessions/transaction_data_links.h"
#include "server/system/timestamps/transaction_clock.h"

namespace trelun {

// What a session's end releases that the table itself does not own (the
// session's user-level locks); called first in ReleaseSession.
class ISessionEndHook {
 public:
  virtual ~ISessionEndHook() = default;
  virtual void OnSessionEnd(SessionInfo* session) = 0;
};

// Released records stay at least this long (100-ns units): 1800 s.
inline constexpr uint64_t kClosedSessionKeep = 18'000'000'000ull;
inline constexpr uint32_t kFirstSessionId = 10;

class CSessionManage {
 public:
  static constexpr int32_t kBucketCount = 2048;

  explicit CSessionManage(TransactionClock* clock = nullptr);
  ~CSessionManage();
  CSessionManage(const CSessionManage&) = delete;
  CSessionManage& operator=(const CSessionManage&) = delete;

  void SetEndHook(ISessionEndHook* hook) { end_hook_ = hook; }
  TransactionClock& clock() { return *clock_; }

  // Gives the session an id (its own when it has one that is free), puts it
  // on the live list and in the id hash, and with `by_thread` in the thread
  // hash. *count is the number of registered sessions after it. Always 0.
  int32_t RegisterSession(SessionInfo* session, bool by_thread, uint32_t* count);
  // Takes the session off the hashes and the live list (after the walks in
  // progress have ended) and keeps it on the closed list. Always 0.
  int32_t ReleaseSession(SessionInfo* session);

  // The session, or null; callers hold an EpochGuard while they use it.
  // Takes no lock: the id hash is read as its writers publish it.
  SessionInfo* FindSession(uint32_t id);
  SessionInfo* FindThreadSession(int32_t thread_id);
  void AddThreadSession(SessionInfo* session);
  // Moves the session from the bucket of old_thread_id to its current one.
  void RehashSessionThread(SessionInfo* session, int32_t old_thread_id);

  void BeginWalk();
  void EndWalk();
  // The first live session; follow `next`. Only between BeginWalk and EndWalk.
  SessionInfo* WalkHead() const { return live_head_.load(std::memory_order_acquire); }

  uint32_t SessionCount() const { return count_.load(std::memory_order_acquire); }
  // The slots of logged-in client sessions under the connection limit.
  LoginSlots& login_slots() { return login_slots_; }
  // The live sessions of client connections (either protocol), leaving out
  // the server's own threads. Walks the table.
  uint32_t ClientSessionCount();
  int32_t WalkerCount() const { return walkers_.load(std::memory_order_acquire); }
  // Released records not yet retired.
  uint32_t ClosedCount();

  // Retires the closed sessions released more than 1800 s ago.
  void PurgeClosedSessions();
  // Retires every closed session (FLUSH STATUS, start-up, recovery).
  void FreeClosedSessions();

  // Kill marks: mode 2 marks 2, mode -3 marks the deadlock victim, any
  // other mode 1. An unknown id is ignored. A mark is never lowered: 1 and
  // 2, which end the session, outrank the deadlock victim's 253.
  void KillSession(uint32_t id, int32_t mode);
  // Sets both events of every live session (shut-down).
  void WakeAllSessions();

  // Cluster-link sessions of a node leaving the cluster.
  void MarkNodeSessions(const SessionInfo* caller, uint32_t address, uint16_t port, int64_t token);
  bool NodeSessionsRemain(const SessionInfo* caller, uint32_t address, uint16_t port, int64_t token);

  // The smallest of `limit` and the stamps live sessions still need;
  // role 2 is a cluster slave.
  int64_t GetOldestTimestamp(int64_t limit, uint8_t role);
  // 0 when a kind-0 session owns the value (selector non-zero: as its
  // transaction stamp; 0: as its statement stamp while it runs a command),
  // else -2.
  int32_t FindTimestampOwner(int64_t value, int32_t selector);

  // The standby-link lease.
  bool IsStandbyLinkAlive();
  bool AcquireStandbyLink(SessionInfo* session);

  // Clears the database of the sessions using `database` (every session's
  // when null).
  void ForgetDatabase(const DatabaseInfo* database);
  // Gives every session that names a current database that database again
  // as `find` answers for its name (null and number 0 when it has none),
  // after the dictionary was loaded anew.
  using DatabaseFinder = std::function<DatabaseInfo*(const char* name, uint8_t* number)>;
  void RebindDatabases(const DatabaseFinder& find);
  bool AllSessionThreadsEnded();

  // Service transactions by key; the newest of one key is found first. The
  // caller owns the records.
  void AddTransactionData(TransactionDataLinks* record);
  TransactionDataLinks* RemoveTransactionData(int64_t key);
  TransactionDataLinks* FindTransactionData(int64_t key);

  // Start-up sets where the ids continue.
  void SetNextId(uint32_t id);

 private:
  static int32_t Bucket(uint32_t value) { return static_cast<int32_t>(value & (kBucketCount - 1)); }
  static int32_t KeyBucket(int64_t key) {
    auto k = static_cast<uint64_t>(key);
    return static_cast<int32_t>(((k >> 18) + k) & (kBucketCount - 1));
  }
  uint32_t TakeId();
  bool IdInUse(uint32_t id) const;
  static void Unchain(SessionInfo** bucket, SessionInfo* session, SessionInfo* SessionInfo::*link, bool* found);
  static void UnchainId(std::atomic<SessionInfo*>* bucket, SessionInfo* session, bool* found);
  void RetireChain(SessionInfo* first);
  bool NodeSessionMatches(const SessionInfo* caller, const SessionInfo& session, uint32_t address, uint16_t port,
                          int64_t token) const;
  // 1 active, 0 inactive; resets a start time that is unset or too old.
  bool LeaseActive(SessionInfo& holder, uint64_t now);

  TransactionClock* clock_;
  ISessionEndHook* end_hook_ = nullptr;
  LockPair lock_;
  std::atomic<SessionInfo*> live_head_{nullptr};
  SessionInfo* live_tail_ = nullptr;
  std::atomic<SessionInfo*> id_hash_[kBucketCount] = {};
  SessionInfo* thread_hash_[kBucketCount] = {};
  SessionInfo* closed_head_ = nullptr;
  SessionInfo* closed_tail_ = nullptr;
  uint32_t next_id_ = kFirstSessionId;
  std::atomic<uint32_t> count_{0};
  LoginSlots login_slots_;
  std::atomic<int32_t> walkers_{0};
  // Guards the transaction list and hash; never held with lock_.
  LockPair data_lock_;
  TransactionDataLinks* data_head_ = nullptr;
  TransactionDataLinks* data_hash_[kBucketCount] = {};
  platform::Event walker_event_{platform::ResetMode::kAuto};
};

// A walk over the live sessions that ends on every path.
class SessionWalk {
 public:
  explicit SessionWalk(CSessionManage& table) : table_(table) { table_.BeginWalk(); }
  ~SessionWalk() { table_.EndWalk(); }
  SessionWalk(const SessionWalk&) = delete;
  SessionWalk& operator=(const SessionWalk&) = delete;
  SessionInfo* First() const { return table_.WalkHead(); }
  static SessionInfo* Next(const SessionInfo* session) {
    return session->next.load(std::memory_order_acquire);
  }

 private:
  CSessionManage& table_;
};

}  // namespace trelun
