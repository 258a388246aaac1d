/*
 * Keeps the registry of sessions: a live list in registration order, a closed list of released
 * records, and hashes by id and by thread. A released record moves to the closed list, and purging
 * later hands it to epoch reclamation. The session lock guards changes to these structures, while
 * id lookups and walks read without it: a release waits for running walks to end, and id readers
 * rely on an epoch guard. Transaction data records have their own hash and list under a second
 * lock. Stamp, standby-link and database operations scan what is registered here.
 */
#include "server/system/sessions/session_table.h"

#include <cstring>

#include "core/locks/session_lock_guard.h"
#include "core/sync/epoch_reclaimer.h"

namespace trelun {
namespace {

// ReleaseSession re-tests the walker count at least this often.
constexpr uint32_t kWalkerWaitMs = 64;

// Standby-link lease ages (100-ns units).
constexpr uint64_t kSecond = 10'000'000ull;
constexpr uint64_t kIdleLeaseActive = 180 * kSecond;
constexpr uint64_t kIdleLeaseInactive = 240 * kSecond;
constexpr uint64_t kBusyLeaseActive = 1800 * kSecond;
constexpr uint64_t kBusyLeaseInactive = 1860 * kSecond;
// Start times below this count as never set.
constexpr uint64_t kUnsetStartTime = 1'000'000ull;

void FreeSessionRecord(void* memory) { delete static_cast<SessionInfo*>(memory); }

// The order in which kill marks replace each other: a mark that ends the
// session outranks those that end only the statement, so that a kill is
// neither lost to a later deadlock or KILL QUERY nor kept from a victim.
int KillRank(uint8_t mark) {
  // Marks are ranked here because their numbers do not give the order: 253 ranks lowest of the
  // three and 1 highest.
  switch (mark) {
    case kKillDeadlockVictim:
      return 1;
    case kKillStatement:
      return 2;
    case kKillConnection:
      return 3;
    default:
      return 0;
  }
}

// Frees what the session's own work used; readers of a released record
// read only its statement text, which goes first.
void ReleaseSessionResources(SessionInfo* session) {
  session->statement_text.store(nullptr, std::memory_order_release);
  session->locked_tables.reset();
  // current_modified may point at own_modified, so it is cleared before the object it could refer
  // to is freed.
  session->current_modified = nullptr;
  session->own_modified.reset();
  session->work_buffer.reset();
  session->native_command.store(0, std::memory_order_relaxed);
  session->has_thread.store(0, std::memory_order_release);
}

}  // namespace

CSessionManage::CSessionManage(TransactionClock* clock)
    : clock_(clock != nullptr ? clock : &SystemTransactionClock()) {}

CSessionManage::~CSessionManage() {
  // Nobody reads the table any more: what is left is freed at once.
  for (SessionInfo* list : {live_head_.load(std::memory_order_relaxed), closed_head_}) {
    while (list != nullptr) {
      SessionInfo* next = list->next.load(std::memory_order_relaxed);
      delete list;
      list = next;
    }
  }
}

// The caller holds lock_. Id 0 is never handed out, since it means "give me one" to
// RegisterSession: after 4294967295 the counter wraps to 0 and is put back to kFirstSessionId.
uint32_t CSessionManage::TakeId() {
  uint32_t id = next_id_++;
  if (next_id_ == 0) next_id_ = kFirstSessionId;
  return id;
}

bool CSessionManage::IdInUse(uint32_t id) const {
  for (SessionInfo* at = id_hash_[Bucket(id)].load(std::memory_order_relaxed); at != nullptr;
       at = at->id_chain.load(std::memory_order_relaxed)) {
    if (at->id() == id) return true;
  }
  return false;
}

// Values below kFirstSessionId are raised to it. The id set here is only a starting point, as
// RegisterSession still skips ids in use.
void CSessionManage::SetNextId(uint32_t id) {
  CSessionCriticalPtr guard(lock_, nullptr);
  next_id_ = id < kFirstSessionId ? kFirstSessionId : id;
}

int32_t CSessionManage::RegisterSession(SessionInfo* session, bool by_thread, uint32_t* count) {
  CSessionCriticalPtr guard(lock_, nullptr);
  uint32_t id = session->id();
  // A requested id is a wish, not a guarantee: if a session with id 7 is registered and another
  // asks for 7, the newcomer gets the next free id from TakeId. Callers must read the id back from
  // the record.
  if (id == 0) id = TakeId();
  while (IdInUse(id)) id = TakeId();
  session->transaction.session_id = static_cast<int32_t>(id);
  uint32_t now_count = count_.load(std::memory_order_relaxed) + 1;
  count_.store(now_count, std::memory_order_release);
  if (count != nullptr) *count = now_count;

  // Lock-free readers see the record whole once the bucket points at it.
  std::atomic<SessionInfo*>& id_bucket = id_hash_[Bucket(id)];
  // The chain link is set before the bucket points at the record; the other way round, a lookup
  // without the lock could miss the rest of the bucket.
  session->id_chain.store(id_bucket.load(std::memory_order_relaxed), std::memory_order_relaxed);
  id_bucket.store(session, std::memory_order_release);
  session->next.store(nullptr, std::memory_order_relaxed);
  session->previous = live_tail_;
  // Walkers follow `next` without the lock: the record is complete before
  // the release store that links it.
  if (live_tail_ != nullptr) {
    live_tail_->next.store(session, std::memory_order_release);
  } else {
    live_head_.store(session, std::memory_order_release);
  }
  live_tail_ = session;
  session->table_state = 1;
  // The bucket comes from thread_id, so the caller must have set it before registering. The newest
  // session goes to the front and is the one FindThreadSession returns if a thread has several.
  if (by_thread) {
    SessionInfo*& thread_bucket = thread_hash_[Bucket(static_cast<uint32_t>(session->thread_id.load()))];
    session->thread_chain = thread_bucket;
    thread_bucket = session;
  }
  return 0;
}

// The flag is only ever set, never cleared, so a caller may pass the same one over several chains
// and learn whether any of them held the session. Clearing the link is possible because this chain
// is read under lock_ only.
void CSessionManage::Unchain(SessionInfo** bucket, SessionInfo* session, SessionInfo* SessionInfo::*link,
                             bool* found) {
  for (SessionInfo** at = bucket; *at != nullptr; at = &((*at)->*link)) {
    if (*at == session) {
      *at = session->*link;
      session->*link = nullptr;
      *found = true;
      return;
    }
  }
}

// The unlinked record keeps its link, so that a reader standing on it goes
// on to the rest of the bucket; it is freed only after such readers left.
void CSessionManage::UnchainId(std::atomic<SessionInfo*>* bucket, SessionInfo* session, bool* found) {
  for (std::atomic<SessionInfo*>* at = bucket;; at = &at->load(std::memory_order_relaxed)->id_chain) {
    SessionInfo* here = at->load(std::memory_order_relaxed);
    if (here == nullptr) return;
    if (here == session) {
      at->store(session->id_chain.load(std::memory_order_relaxed), std::memory_order_release);
      *found = true;
      return;
    }
  }
}

// The end hook runs first, while the session's resources still exist and lock_ is not yet held. A
// second release of the same record leaves the lists and the count alone, because table_state is
// already 2.
int32_t CSessionManage::ReleaseSession(SessionInfo* session) {
  if (end_hook_ != nullptr) end_hook_->OnSessionEnd(session);
  ReleaseSessionResources(session);

  CSessionCriticalPtr guard(lock_, nullptr);
  if (session->table_state == 2) return 0;
  // No walk can begin while the lock is held; the ones running end without it.
  while (walkers_.load(std::memory_order_acquire) != 0) walker_event_.Wait(kWalkerWaitMs);

  bool hashed = false;
  UnchainId(&id_hash_[Bucket(session->id())], session, &hashed);
  Unchain(&thread_hash_[Bucket(static_cast<uint32_t>(session->thread_id.load()))], session,
          &SessionInfo::thread_chain, &hashed);

  SessionInfo* next = session->next.load(std::memory_order_relaxed);
  // A record that was never registered (state 0) is in no live list, so only the move to the
  // closed list applies to it.
  if (session->table_state == 1) {
    if (session->previous != nullptr) {
      session->previous->next.store(next, std::memory_order_release);
    } else {
      live_head_.store(next, std::memory_order_release);
    }
    if (next != nullptr) {
      next->previous = session->previous;
    } else {
      live_tail_ = session->previous;
    }
  }

  session->table_state = 2;
  session->released_at = clock_->FileTime();
  // Overwriting next would cut short a walk standing on this record, which is why the walkers were
  // waited out above. The id_chain link is left as it is for lookups, which are not waited for.
  session->next.store(nullptr, std::memory_order_relaxed);
  // Records are appended as they are released, so the oldest stands at the head and
  // PurgeClosedSessions can stop at the first one that is too young.
  session->previous = closed_tail_;
  if (closed_tail_ != nullptr) {
    closed_tail_->next.store(session, std::memory_order_relaxed);
  } else {
    closed_head_ = session;
  }
  closed_tail_ = session;
  // A record found in neither hash was never counted by RegisterSession, so the count stays as it
  // is.
  if (hashed) count_.store(count_.load(std::memory_order_relaxed) - 1, std::memory_order_release);
  return 0;
}

// Takes no lock: the acquire loads pair with the release stores in RegisterSession and UnchainId.
// The caller needs an EpochGuard for as long as it uses the result, unless something else keeps
// the record from being reclaimed.
SessionInfo* CSessionManage::FindSession(uint32_t id) {
  for (SessionInfo* at = id_hash_[Bucket(id)].load(std::memory_order_acquire); at != nullptr;
       at = at->id_chain.load(std::memory_order_acquire)) {
    // A lookup that meets a release in progress may still answer the record.
    if (at->id() == id) return at;
  }
  return nullptr;
}

// Unlike the lookup by id this one needs lock_, because thread_chain is a plain pointer that
// Unchain clears.
SessionInfo* CSessionManage::FindThreadSession(int32_t thread_id) {
  CSessionCriticalPtr guard(lock_, nullptr);
  for (SessionInfo* at = thread_hash_[Bucket(static_cast<uint32_t>(thread_id))]; at != nullptr;
       at = at->thread_chain) {
    if (at->thread_id.load(std::memory_order_relaxed) == thread_id) return at;
  }
  return nullptr;
}

// The session must not be in a thread bucket yet: it has a single thread_chain link, and pushing
// it twice into one bucket would turn the chain into a loop.
void CSessionManage::AddThreadSession(SessionInfo* session) {
  CSessionCriticalPtr guard(lock_, nullptr);
  SessionInfo*& bucket = thread_hash_[Bucket(static_cast<uint32_t>(session->thread_id.load()))];
  session->thread_chain = bucket;
  bucket = session;
}

// The caller stores the new thread_id first and passes the old one, which is needed to find the
// old bucket. Changing thread_id without this call would make ReleaseSession search the wrong
// bucket and leave the record chained in the old one. A session that was in no bucket is simply
// added.
void CSessionManage::RehashSessionThread(SessionInfo* session, int32_t old_thread_id) {
  CSessionCriticalPtr guard(lock_, nullptr);
  bool found = false;
  Unchain(&thread_hash_[Bucket(static_cast<uint32_t>(old_thread_id))], session, &SessionInfo::thread_chain, &found);
  SessionInfo*& bucket = thread_hash_[Bucket(static_cast<uint32_t>(session->thread_id.load()))];
  session->thread_chain = bucket;
  bucket = session;
}

// Taking lock_ keeps a walk from starting in the middle of a release. During a walk the thread
// must not call anything here that takes lock_: a release may be holding it while waiting for this
// very walk to end, and neither would go on.
void CSessionManage::BeginWalk() {
  CSessionCriticalPtr guard(lock_, nullptr);
  walkers_.fetch_add(1, std::memory_order_acq_rel);
}

void CSessionManage::EndWalk() {
  // No lock is taken here, since ReleaseSession holds it while it waits for the count to reach 0.
  // The count drops before the event is set, so that a woken release sees the new value.
  walkers_.fetch_sub(1, std::memory_order_acq_rel);
  walker_event_.Set();
}

void CSessionManage::RetireChain(SessionInfo* first) {
  while (first != nullptr) {
    // The link is read before the record is handed over, as the record must not be touched after
    // that.
    SessionInfo* next = first->next.load(std::memory_order_relaxed);
    RetireMemory(first, FreeSessionRecord);
    first = next;
  }
}

// Expired records are moved to a private list under lock_ and retired after it is let go, which
// keeps the locked part short.
void CSessionManage::PurgeClosedSessions() {
  uint64_t now = clock_->FileTime();
  SessionInfo* first = nullptr;
  SessionInfo* last = nullptr;
  {
    CSessionCriticalPtr guard(lock_, nullptr);
    // The first comparison protects the unsigned subtraction: with now at 50 and released_at at 60
    // the difference would wrap to a huge age and the record would go at once.
    while (closed_head_ != nullptr && now > closed_head_->released_at &&
           now - closed_head_->released_at > kClosedSessionKeep) {
      SessionInfo* old = closed_head_;
      closed_head_ = old->next.load(std::memory_order_relaxed);
      if (closed_head_ == nullptr) closed_tail_ = nullptr;
      old->next.store(nullptr, std::memory_order_relaxed);
      if (last != nullptr) {
        last->next.store(old, std::memory_order_relaxed);
      } else {
        first = old;
      }
      last = old;
    }
  }
  RetireChain(first);
}

// Empties the closed list whatever the age of its records; they still pass through epoch
// reclamation, so readers inside an epoch keep theirs.
void CSessionManage::FreeClosedSessions() {
  SessionInfo* first = nullptr;
  {
    CSessionCriticalPtr guard(lock_, nullptr);
    first = closed_head_;
    closed_head_ = nullptr;
    closed_tail_ = nullptr;
  }
  RetireChain(first);
}

uint32_t CSessionManage::ClosedCount() {
  CSessionCriticalPtr guard(lock_, nullptr);
  uint32_t count = 0;
  for (SessionInfo* at = closed_head_; at != nullptr; at = at->next.load(std::memory_order_relaxed)) ++count;
  return count;
}

void CSessionManage::KillSession(uint32_t id, int32_t mode) {
  // Mode 2 marks the statement and -3 a deadlock victim; every other mode ends the connection.
  uint8_t mark = mode == 2 ? kKillStatement : mode == -3 ? kKillDeadlockVictim : kKillConnection;
  EpochGuard epoch;
  SessionInfo* session = FindSession(id);
  if (session == nullptr) return;
  // A failed exchange reloads old and the ranks are compared again, so a stronger mark set
  // meanwhile survives. With mark 2 in place, mode -3 changes nothing (rank 1 against 2), while a
  // connection kill replaces it (3 against 2). The wake event is set in either case.
  uint8_t old = session->kill_state.load(std::memory_order_relaxed);
  while (KillRank(old) < KillRank(mark) &&
         !session->kill_state.compare_exchange_weak(old, mark, std::memory_order_acq_rel)) {
  }
  // A waiting session sees its mark now rather than at the end of its sleep.
  session->transaction.wake_event.Set();
}

uint32_t CSessionManage::ClientSessionCount() {
  uint32_t clients = 0;
  SessionWalk walk(*this);
  for (const SessionInfo* at = walk.First(); at != nullptr; at = SessionWalk::Next(at)) {
    // Native sessions count as clients too; only system sessions are left out.
    if (at->kind != kSessionSystem) ++clients;
  }
  return clients;
}

void CSessionManage::WakeAllSessions() {
  SessionWalk walk(*this);
  for (SessionInfo* at = walk.First(); at != nullptr; at = SessionWalk::Next(at)) {
    at->transaction.wake_event.Set();
    at->second_event.Set();
  }
}

bool CSessionManage::NodeSessionMatches(const SessionInfo* caller, const SessionInfo& session, uint32_t address,
                                        uint16_t port, int64_t token) const {
  // The caller's own session and native sessions without a cluster token never match. A nonzero
  // token that differs from the session's matches whatever its address; with token 0 or an equal
  // one, both address and port must agree. For example, token 9 matches a link holding 8 from
  // anywhere, but a link holding 9 only at the given address and port.
  if (&session == caller || session.kind != kSessionNative || session.cluster_token == 0) return false;
  if (token != 0 && token != session.cluster_token) return true;
  return session.client_address == address && session.client_port == port;
}

void CSessionManage::MarkNodeSessions(const SessionInfo* caller, uint32_t address, uint16_t port, int64_t token) {
  SessionWalk walk(*this);
  for (SessionInfo* at = walk.First(); at != nullptr; at = SessionWalk::Next(at)) {
    if (!NodeSessionMatches(caller, *at, address, port, token)) continue;
    uint8_t expected = kKillNone;
    at->kill_state.compare_exchange_strong(expected, kKillConnection, std::memory_order_acq_rel);
  }
}

bool CSessionManage::NodeSessionsRemain(const SessionInfo* caller, uint32_t address, uint16_t port, int64_t token) {
  bool any = false;
  SessionWalk walk(*this);
  for (SessionInfo* at = walk.First(); at != nullptr; at = SessionWalk::Next(at)) {
    if (!NodeSessionMatches(caller, *at, address, port, token)) continue;
    any = true;
    // Marking again here also catches a matching session that was registered after
    // MarkNodeSessions ran, so repeated calls need no new marking pass.
    uint8_t expected = kKillNone;
    at->kill_state.compare_exchange_strong(expected, kKillConnection, std::memory_order_acq_rel);
  }
  return any;
}

// The table only links the record and does not own it: the destructor leaves such records alone,
// and RemoveTransactionData gives the record back to its caller. With equal keys the newest is
// found first.
void CSessionManage::AddTransactionData(TransactionDataLinks* record) {
  CSessionCriticalPtr guard(data_lock_, nullptr);
  TransactionDataLinks*& bucket = data_hash_[KeyBucket(record->key)];
  record->hash_next = bucket;
  bucket = record;
  record->previous = nullptr;
  record->next = data_head_;
  if (data_head_ != nullptr) data_head_->previous = record;
  data_head_ = record;
}

TransactionDataLinks* CSessionManage::RemoveTransactionData(int64_t key) {
  CSessionCriticalPtr guard(data_lock_, nullptr);
  for (TransactionDataLinks** at = &data_hash_[KeyBucket(key)]; *at != nullptr; at = &(*at)->hash_next) {
    TransactionDataLinks* record = *at;
    if (record->key != key) continue;
    *at = record->hash_next;
    if (record->previous != nullptr) {
      record->previous->next = record->next;
    } else {
      data_head_ = record->next;
    }
    if (record->next != nullptr) record->next->previous = record->previous;
    // The links are cleared so that the record carries no pointers to its former neighbours.
    record->next = record->previous = record->hash_next = nullptr;
    return record;
  }
  return nullptr;
}

// The lock ends with the call, so the caller must itself make sure that the record is not removed
// and freed while in use.
TransactionDataLinks* CSessionManage::FindTransactionData(int64_t key) {
  CSessionCriticalPtr guard(data_lock_, nullptr);
  for (TransactionDataLinks* at = data_hash_[KeyBucket(key)]; at != nullptr; at = at->hash_next) {
    if (at->key == key) return at;
  }
  return nullptr;
}

int64_t CSessionManage::GetOldestTimestamp(int64_t limit, uint8_t role) {
  int64_t oldest = limit;
  auto take = [&oldest](int64_t value) {
    // Zero means no stamp and is passed over; otherwise it would always win. With a limit of 100
    // and stamps 0, 95 and 90 the result is 90, and with no stamps it is the limit itself.
    if (value != 0 && value < oldest) oldest = value;
  };
  // Role 2 leaves out the transaction data, and further down commands 5 and 7 and the MySQL
  // sessions' own stamps. The data lock is let go before the walk begins, so the two locks are not
  // held together.
  if (role != 2) {
    CSessionCriticalPtr guard(data_lock_, nullptr);
    for (TransactionDataLinks* at = data_head_; at != nullptr; at = at->next) {
      take(at->stamp.load(std::memory_order_acquire));
    }
  }
  SessionWalk walk(*this);
  for (SessionInfo* at = walk.First(); at != nullptr; at = SessionWalk::Next(at)) {
    uint8_t command = at->native_command.load(std::memory_order_acquire);
    if (command == 34) continue;
    bool reading = command == 6 || command == 80 || command == 81;
    if (role != 2) reading = reading || command == 5 || command == 7;
    if (reading) {
      take(at->oldest_stamp.load(std::memory_order_acquire));
      take(at->statement_stamp.load(std::memory_order_acquire));
    } else if (role != 2 && at->kind == kSessionMySql) {
      // A MySQL session outside the listed commands counts only while it has a stamp of its own;
      // without one its oldest_stamp is ignored.
      int64_t own = at->transaction.own_stamp.load(std::memory_order_acquire);
      if (own != 0) {
        take(at->oldest_stamp.load(std::memory_order_acquire));
        take(own);
      }
    }
  }
  return oldest;
}

int32_t CSessionManage::FindTimestampOwner(int64_t value, int32_t selector) {
  SessionWalk walk(*this);
  for (SessionInfo* at = walk.First(); at != nullptr; at = SessionWalk::Next(at)) {
    if (at->kind != kSessionMySql) continue;
    // A nonzero selector looks for the session's own stamp and answers 0 on a match. With selector
    // 0 the first session whose statement stamp matches decides: 0 while it runs a native command,
    // -2 when idle, the same answer as for no match.
    if (selector != 0) {
      if (at->transaction.own_stamp.load(std::memory_order_acquire) == value) return 0;
    } else if (at->statement_stamp.load(std::memory_order_acquire) == value) {
      return at->native_command.load(std::memory_order_acquire) != 0 ? 0 : -2;
    }
  }
  return -2;
}

bool CSessionManage::LeaseActive(SessionInfo& holder, uint64_t now) {
  uint64_t start = holder.command_started_at.load(std::memory_order_acquire);
  // A start time that is unset or not in the past gives no usable age, and the subtraction below
  // could wrap, so the lease starts afresh from now.
  if (start < kUnsetStartTime || start >= now) {
    holder.command_started_at.store(now, std::memory_order_release);
    return true;
  }
  uint64_t age = now - start;
  bool idle = holder.native_command.load(std::memory_order_acquire) == 0;
  // An idle holder is active up to 180 s, inactive beyond that up to 240 s, and later gets a new
  // start time and counts as active again: 200 s answers false, 250 s true. A busy holder follows
  // the same pattern with 1800 s and 1860 s.
  if (idle ? age <= kIdleLeaseActive : age < kBusyLeaseActive) return true;
  if (age <= (idle ? kIdleLeaseInactive : kBusyLeaseInactive)) return false;
  holder.command_started_at.store(now, std::memory_order_release);
  return true;
}

bool CSessionManage::IsStandbyLinkAlive() {
  SessionInfo* holder = nullptr;
  {
    SessionWalk walk(*this);
    for (SessionInfo* at = walk.First(); at != nullptr && holder == nullptr; at = SessionWalk::Next(at)) {
      if (at->kind == kSessionNative && at->standby_link.load(std::memory_order_acquire) == 1) holder = at;
    }
  }
  // The record outlives the walk: released records stay for 1800 s.
  return holder != nullptr && LeaseActive(*holder, clock_->FileTime());
}

bool CSessionManage::AcquireStandbyLink(SessionInfo* session) {
  // lock_ is held from the search to the store, so of two sessions asking at once the second sees
  // the first one's mark. The list is followed directly, since BeginWalk would take the same lock.
  CSessionCriticalPtr guard(lock_, &session->core);
  uint64_t now = clock_->FileTime();
  for (SessionInfo* at = live_head_.load(std::memory_order_relaxed); at != nullptr;
       at = at->next.load(std::memory_order_relaxed)) {
    if (at == session || at->kind != kSessionNative || at->standby_link.load(std::memory_order_acquire) != 1) {
      continue;
    }
    if (LeaseActive(*at, now)) return false;
  }
  session->standby_link.store(1, std::memory_order_release);
  session->kind = kSessionNative;
  return true;
}

void CSessionManage::ForgetDatabase(const DatabaseInfo* database) {
  SessionWalk walk(*this);
  for (SessionInfo* at = walk.First(); at != nullptr; at = SessionWalk::Next(at)) {
    // A null database matches every session, so all of them lose their binding.
    if (database != nullptr && at->database.load(std::memory_order_acquire) != database) continue;
    at->database.store(nullptr, std::memory_order_release);
    at->database_number.store(0, std::memory_order_release);
  }
}

// The finder runs inside the walk and so must not register or release sessions. Where it returns
// null, the session keeps its database name but is bound to nothing, with number 0.
void CSessionManage::RebindDatabases(const DatabaseFinder& find) {
  SessionWalk walk(*this);
  for (SessionInfo* at = walk.First(); at != nullptr; at = SessionWalk::Next(at)) {
    // The buffer is one byte longer than the field, so the name is terminated even if it fills all
    // 65 bytes.
    char name[kSessionDatabaseNameBytes + 1] = {};
    std::memcpy(name, at->database_name, kSessionDatabaseNameBytes);
    if (name[0] == '\0') continue;
    uint8_t number = 0;
    DatabaseInfo* database = find(name, &number);
    at->database.store(database, std::memory_order_release);
    at->database_number.store(database != nullptr ? number : 0, std::memory_order_release);
  }
}

// Only live sessions are asked, and an empty list answers true. ReleaseSession clears has_thread
// before it unlinks the record, so a session may stop counting here while still listed.
bool CSessionManage::AllSessionThreadsEnded() {
  CSessionCriticalPtr guard(lock_, nullptr);
  for (SessionInfo* at = live_head_.load(std::memory_order_relaxed); at != nullptr;
       at = at->next.load(std::memory_order_relaxed)) {
    if (at->has_thread.load(std::memory_order_acquire) != 0) return false;
  }
  return true;
}

}  // namespace trelun
