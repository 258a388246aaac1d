/*
 * Hands out transaction stamps and keeps the open transactions in a list in start order and in a
 * hash table by stamp. A start claims a stamp, records it in the commit-stamp cache and appends a
 * record; a commit stores the counter's value as the commit stamp; an end takes the record out
 * and, at the front of the list, can move the oldest open stamp and the checkpoint. AdvanceHorizon
 * raises the horizon below which cache entries may be reused, which a start short of cache room
 * waits for. Starts take the list lock before the counter lock.
 */
#include "server/system/timestamps/timestamp_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstddef>
#include <new>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/shared_stamp.h"
#include "formats/system_file.h"
#include "formats/system_file_flags.h"
#include "platform/clock.h"
#include "server/system/execute_context.h"
#include "server/system/timestamps/lock_queue.h"

namespace trelun {
namespace {

constexpr const char* kLogName = "TimestampManage";
// How often a start that found the commit-stamp cache full looks again.
constexpr uint32_t kCacheRetryMs = 8;

CoreSessionContext* CoreOf(SessionTransaction* session) { return session == nullptr ? nullptr : session->core; }

int64_t HeaderStamp(const uint8_t* header, size_t offset) { return LoadSharedStamp(header + offset); }
void SetHeaderStamp(uint8_t* header, size_t offset, int64_t stamp) { StoreSharedStamp(header + offset, stamp); }

// Stamps count on room above them; a stored value without it (or below 0)
// is not one the manager wrote, and counts as none.
constexpr int64_t kLastStoredStamp = INT64_MAX - (int64_t{1} << 40);

int64_t StoredStamp(const uint8_t* header, size_t offset) {
  int64_t stamp = HeaderStamp(header, offset);
  return stamp < 0 || stamp > kLastStoredStamp ? 0 : stamp;
}

void LogCacheFull() {
  TraceText(kLogName, kLogTimeTimestampCacheFull);
}

}  // namespace

// Adds the part above bit 18 to the low bits, so stamps 2^18 apart do not share a bucket. Stamp
// 262149, which is 2^18 + 5, gives 262150 and bucket 6, while stamp 5 gives bucket 5.
int32_t TransactionBucket(int64_t stamp) {
  uint32_t sum = static_cast<uint32_t>(static_cast<uint64_t>(stamp >> 18)) + static_cast<uint32_t>(stamp);
  return static_cast<int32_t>(sum & 0xFFFu);
}

CTimestampManage::CTimestampManage(TransactionClock* clock, ISessionHooks* sessions, IClusterHooks* cluster,
                                   TimestampOptions options)
    : clock_(clock != nullptr ? clock : &SystemTransactionClock()),
      sessions_(sessions),
      cluster_(cluster),
      options_(options),
      cache_(options.cache) {
  for (TransactionRecord& record : pool_) FreeRecord(&record);
}

CTimestampManage::~CTimestampManage() {
  while (heap_records_ != nullptr) {
    TransactionRecord* next = heap_records_->heap_next;
    delete heap_records_;
    heap_records_ = next;
  }
}

void CTimestampManage::Initialize(uint8_t* header, ICacheFlushStamps* cache_io) {
  CSessionCriticalPtr guard(counter_lock_, nullptr);
  cache_io_ = cache_io;
  header_ = header;
  if (header == nullptr) return;
  int64_t clock = static_cast<int64_t>(clock_->FileTime()) * kStampsPerFileTimeTick;
  int64_t restart = StoredStamp(header, offsetof(SystemFileHeader, restart_counter));
  int64_t checkpoint = StoredStamp(header, offsetof(SystemFileHeader, checkpoint_timestamp));
  checkpoint_.store(checkpoint, std::memory_order_release);
  int64_t bound = clock;
  if (restart != 0 || checkpoint != 0) {
    // A stored restart counter goes before the checkpoint, and the clock wins when it is ahead:
    // restart 1000, checkpoint 900 and clock 800 give 1001, while clock 5000 gives 5000. A clock
    // that was set back therefore does not bring old stamps up again.
    int64_t next = std::max((restart != 0 ? restart : checkpoint) + 1, clock);
    next_stamp_.store(next, std::memory_order_release);
    bound = next;
  }
  // A fresh file keeps the counter where it is: the first start raises it
  // to the clock.
  last_start_.store(bound, std::memory_order_relaxed);
  // Nothing is open yet, so the oldest open stamp and the horizon start at the same bound. The
  // master bound of 0 keeps StartLocal on the counter until an extending start opens a window.
  oldest_open_.store(bound, std::memory_order_release);
  horizon_.store(bound, std::memory_order_release);
  applied_horizon_.store(bound, std::memory_order_relaxed);
  master_bound_.store(0, std::memory_order_relaxed);
}

// ---- records and the open list (list lock) ----

void CTimestampManage::FreeRecord(TransactionRecord* record) {
  // The record must already be out of the list and the hash. hash_next is left as it is, so a
  // lookup without the lock that stands on the record can go on. Adding at the tail means that the
  // record free for longest is reused first.
  record->state.store(kRecordFree, std::memory_order_relaxed);
  record->stamp.store(0, std::memory_order_release);
  record->owner.store(0, std::memory_order_relaxed);
  record->next = nullptr;
  record->previous = nullptr;
  record->free_next = nullptr;
  if (free_tail_ == nullptr) {
    free_head_ = record;
  } else {
    free_tail_->free_next = record;
  }
  free_tail_ = record;
}

// Runs under the list lock. Heap records later return to the free list like pool records and are
// deleted only by the destructor. Of a reused record only free_next and close_flag are reset here;
// the caller sets the rest.
TransactionRecord* CTimestampManage::GetTractionStruct() {
  TransactionRecord* record = free_head_;
  if (record != nullptr) {
    free_head_ = record->free_next;
    if (free_head_ == nullptr) free_tail_ = nullptr;
    record->free_next = nullptr;
    record->close_flag.store(kCloseNone, std::memory_order_relaxed);
    return record;
  }
  record = new (std::nothrow) TransactionRecord;
  if (record == nullptr) {
    Trace(kLogName, kLogAssignNewTransactionChainDataFailed, record_count_.load(std::memory_order_relaxed), ENOMEM);
    return nullptr;
  }
  record->heap_next = heap_records_;
  heap_records_ = record;
  int32_t count = record_count_.fetch_add(1, std::memory_order_relaxed) + 1;
  Trace(kLogName, kLogAssignNewTransactionChainData, count);
  return record;
}

namespace {
bool InPool(const TransactionRecord* record, const TransactionRecord* pool, int32_t size) {
  return record >= pool && record < pool + size;
}
}  // namespace

void CTimestampManage::Hash(TransactionRecord* record) {
  std::atomic<TransactionRecord*>& bucket = buckets_[TransactionBucket(record->stamp.load(std::memory_order_relaxed))];
  record->hash_next.store(bucket.load(std::memory_order_relaxed), std::memory_order_relaxed);
  bucket.store(record, std::memory_order_release);
}

// Finds the bucket from the record's stamp, so it must run before the stamp is changed or cleared.
void CTimestampManage::Unhash(TransactionRecord* record) {
  std::atomic<TransactionRecord*>* link = &buckets_[TransactionBucket(record->stamp.load(std::memory_order_relaxed))];
  for (TransactionRecord* at = link->load(std::memory_order_relaxed); at != nullptr;
       at = link->load(std::memory_order_relaxed)) {
    if (at == record) {
      link->store(record->hash_next.load(std::memory_order_relaxed), std::memory_order_release);
      return;
    }
    link = &at->hash_next;
  }
}

TransactionRecord* CTimestampManage::FindLocked(int64_t stamp) {
  for (TransactionRecord* at = buckets_[TransactionBucket(stamp)].load(std::memory_order_relaxed); at != nullptr;
       at = at->hash_next.load(std::memory_order_relaxed)) {
    if (at->stamp.load(std::memory_order_relaxed) == stamp) return at;
  }
  return nullptr;
}

// Pool records are never freed, so they are walked without the list lock. A
// record beyond the pool, or a walk that found nothing (a record on the way
// may have been reused for another bucket meanwhile), is repeated under it.
TransactionRecord* CTimestampManage::FindRecord(SessionTransaction* session, int64_t stamp) {
  if (stamp == 0) return nullptr;
  for (TransactionRecord* at = buckets_[TransactionBucket(stamp)].load(std::memory_order_acquire); at != nullptr;
       at = at->hash_next.load(std::memory_order_acquire)) {
    if (!InPool(at, pool_, kPoolRecords)) break;
    // The record can end and be reused right after this return, which is why
    // SetTransactionCommitted tests the stamp again before it acts.
    if (at->stamp.load(std::memory_order_acquire) == stamp) return at;
  }
  CSessionCriticalPtr guard(list_lock_, CoreOf(session));
  return FindLocked(stamp);
}

void CTimestampManage::Append(TransactionRecord* record) {
  record->next = nullptr;
  record->previous = tail_;
  if (tail_ == nullptr) {
    head_ = record;
  } else {
    tail_->next = record;
  }
  tail_ = record;
  list_length_.fetch_add(1, std::memory_order_release);
}

void CTimestampManage::Unlink(TransactionRecord* record) {
  if (record->previous == nullptr) {
    head_ = record->next;
  } else {
    record->previous->next = record->next;
  }
  if (record->next == nullptr) {
    tail_ = record->previous;
  } else {
    record->next->previous = record->previous;
  }
  record->next = nullptr;
  record->previous = nullptr;
  list_length_.fetch_sub(1, std::memory_order_release);
}

// The fields are set before the stamp's release store, and the hash entry comes last. A lookup
// without the lock that matches the stamp thus sees this transaction's state and owner, not those
// of the record's last use.
void CTimestampManage::FillRecord(TransactionRecord* record, int64_t stamp, SessionTransaction* session,
                                  uint8_t origin, uint8_t explicit_begin, uint64_t activity) {
  record->owner.store(session == nullptr ? 0 : session->session_id, std::memory_order_relaxed);
  record->waiting.store(0, std::memory_order_relaxed);
  record->origin.store(origin, std::memory_order_relaxed);
  record->owner_kind.store(session == nullptr ? kOwnerSystem : session->owner_kind, std::memory_order_relaxed);
  record->explicit_begin.store(explicit_begin, std::memory_order_relaxed);
  record->last_activity.store(activity, std::memory_order_relaxed);
  record->running.store(0, std::memory_order_relaxed);
  record->close_flag.store(kCloseNone, std::memory_order_relaxed);
  record->reads_only.store(0, std::memory_order_relaxed);
  record->state.store(kRecordActive, std::memory_order_relaxed);
  record->stamp.store(stamp, std::memory_order_release);
  Append(record);
  Hash(record);
}

// Needs the list lock. Storing the counter plus one lets Initialize go on above the stamps claimed
// from the counter up to this write. The checkpoint in memory moves even without a header, and the
// changed flag is raised after the stamps are stored.
void CTimestampManage::WriteCheckpoint(int64_t stamp) {
  checkpoint_.store(stamp, std::memory_order_release);
  if (header_ == nullptr) return;
  SetHeaderStamp(header_, offsetof(SystemFileHeader, checkpoint_timestamp), stamp);
  SetHeaderStamp(header_, offsetof(SystemFileHeader, restart_counter),
                 next_stamp_.load(std::memory_order_acquire) + 1);
  if (cache_io_ == nullptr) {
    SetHeaderStamp(header_, offsetof(SystemFileHeader, cache_table_timestamp), 0);
    SetHeaderStamp(header_, offsetof(SystemFileHeader, cache_index_timestamp), 0);
  }
  PublishHeaderFlag(header_, HeaderFlag::kChanged, 1);
}

// A surviving placeholder takes the identity of the record merged into it:
// its stamp, its origin and whether it counts for the checkpoint.
namespace {
// Changing the stamp is allowed because an ended record is no longer hashed; on a hashed one it
// would send Unhash to the wrong bucket.
void TakeIdentity(TransactionRecord* survivor, const TransactionRecord* merged) {
  survivor->origin.store(merged->origin.load(std::memory_order_relaxed), std::memory_order_relaxed);
  survivor->close_flag.store(merged->close_flag.load(std::memory_order_relaxed), std::memory_order_relaxed);
  survivor->stamp.store(merged->stamp.load(std::memory_order_relaxed), std::memory_order_relaxed);
}
}  // namespace

// The head ended: it leaves with every ended record behind it, the oldest
// open stamp moves on, and a normal survivor moves the checkpoint.
void CTimestampManage::RemoveHead(TransactionRecord* record) {
  // Each step frees the older record and keeps the younger. Take 10 ended and Normal(), 11 ended
  // but not Normal(), and 12 open: 11 takes over stamp 10, and outside member mode the oldest open
  // stamp becomes 12 and the checkpoint 10. Had 11 been Normal() too, it would have kept its stamp
  // and the checkpoint would be 11.
  TransactionRecord* survivor = record;
  while (survivor->next != nullptr && survivor->next->state.load(std::memory_order_relaxed) == kRecordEnded) {
    TransactionRecord* successor = survivor->next;
    uint8_t dropped_origin = survivor->origin.load(std::memory_order_relaxed);
    if (survivor->Normal() && !successor->Normal()) {
      TakeIdentity(successor, survivor);
    } else if (survivor->Normal() && successor->Normal()) {
      if (dropped_origin == kOriginLocal || successor->origin.load(std::memory_order_relaxed) != kOriginLocal) {
        successor->origin.store(dropped_origin, std::memory_order_relaxed);
      }
    }
    Unlink(survivor);
    FreeRecord(survivor);
    survivor = successor;
  }
  int64_t stamp = survivor->stamp.load(std::memory_order_relaxed);
  bool member = mode_.load(std::memory_order_relaxed) == kModeMember;
  TransactionRecord* new_head = survivor->next;
  Unlink(survivor);
  if (!member) {
    oldest_open_.store(new_head == nullptr ? stamp + 1 : new_head->stamp.load(std::memory_order_relaxed),
                       std::memory_order_release);
  }
  // The transaction that opened the window has ended, and so have those before it. The counter now
  // bounds the stamps that may have run beside it, and AdvanceHorizon waits until those are over
  // too. A window opened at 100 and closed with the counter at 140 lets the horizon reach 100 once
  // nothing up to 140 is open or needed.
  if (window_start_ != 0 && window_end_ == 0 && window_start_ <= stamp) {
    window_end_ = next_stamp_.load(std::memory_order_acquire);
  }
  if (cache_io_ != nullptr) cache_io_->AddFlushTimestamp(stamp);
  // A reading record passed earlier may have taken the checkpoint above
  // this one: it never goes back.
  if (survivor->Normal() && stamp > checkpoint_.load(std::memory_order_relaxed)) WriteCheckpoint(stamp);
  FreeRecord(survivor);
}

// Starts only from an open reader at the front, as RemoveHead has already taken out an ended one.
// With reader 20 open, 21 ended and Normal(), and writer 22 open, the walk stops at 22 and the
// checkpoint goes to 21, above the stamp of a transaction still open. UnmarkReadsOnly has to allow
// for that.
void CTimestampManage::PassReadingRecords() {
  if (head_ == nullptr || head_->reads_only.load(std::memory_order_relaxed) == 0) return;
  if (mode_.load(std::memory_order_relaxed) == kModeMember) return;
  int64_t point = 0;
  for (TransactionRecord* at = head_; at != nullptr; at = at->next) {
    const bool ended = at->state.load(std::memory_order_relaxed) == kRecordEnded;
    if (!ended && at->reads_only.load(std::memory_order_relaxed) == 0) break;
    if (at->Normal()) point = at->stamp.load(std::memory_order_relaxed);
  }
  if (point <= checkpoint_.load(std::memory_order_relaxed)) return;
  if (cache_io_ != nullptr) cache_io_->AddFlushTimestamp(point);
  WriteCheckpoint(point);
}

void CTimestampManage::MarkReadsOnly(SessionTransaction* session, int64_t stamp) {
  CSessionCriticalPtr list(list_lock_, CoreOf(session));
  TransactionRecord* record = stamp == 0 ? nullptr : FindLocked(stamp);
  if (record == nullptr || record->state.load(std::memory_order_relaxed) != kRecordActive) return;
  record->reads_only.store(1, std::memory_order_relaxed);
  PassReadingRecords();
}

// On false nothing has changed: the transaction is no longer active, or the checkpoint has already
// reached its stamp, as with reader 20 and checkpoint 21.
bool CTimestampManage::UnmarkReadsOnly(SessionTransaction* session, int64_t stamp) {
  CSessionCriticalPtr list(list_lock_, CoreOf(session));
  TransactionRecord* record = stamp == 0 ? nullptr : FindLocked(stamp);
  if (record == nullptr || record->state.load(std::memory_order_relaxed) != kRecordActive) return false;
  // The checkpoint moves only under the list lock: once the mark is gone
  // it stops below the stamp until the record ends.
  if (checkpoint_.load(std::memory_order_relaxed) >= stamp) return false;
  record->reads_only.store(0, std::memory_order_relaxed);
  return true;
}

// An ended record in the middle stays as a placeholder; runs of ended
// records merge into one, the survivor taking the older identity when its
// own does not count.
void CTimestampManage::MergePlaceholder(TransactionRecord* record) {
  if (record->next != nullptr && record->next->state.load(std::memory_order_relaxed) != kRecordEnded) return;
  while (record->next != nullptr && record->next->state.load(std::memory_order_relaxed) == kRecordEnded) {
    TransactionRecord* successor = record->next;
    if (!successor->Normal()) TakeIdentity(successor, record);
    Unlink(record);
    FreeRecord(record);
    record = successor;
  }
  // The front record is never an ended one, so the loop stops there at the latest. With 10 open,
  // 11 ended and Normal(), and 12 ending at the tail without being Normal(), 12 takes over stamp
  // 11 and the older record is freed.
  while (record->previous != nullptr && record->previous->state.load(std::memory_order_relaxed) == kRecordEnded) {
    TransactionRecord* previous = record->previous;
    if (!record->Normal()) TakeIdentity(record, previous);
    Unlink(previous);
    FreeRecord(previous);
  }
}

// Needs the list lock. The returned state tells the caller whether a commit stamp is still due:
// kRecordActive says yes, kRecordCommitted that the commit has already seen to it. An unknown
// stamp answers kRecordEnded, so a second end of the same stamp does nothing here.
uint8_t CTimestampManage::EndRecord(int64_t stamp, bool abandoned) {
  TransactionRecord* record = stamp == 0 ? nullptr : FindLocked(stamp);
  if (record == nullptr) return kRecordEnded;
  // Comes before the merges below, which may give the record another stamp or free it.
  Unhash(record);
  // The exchange competes with the compare-exchange to kRecordCommitted, which runs without the
  // list lock. Just one side sees kRecordActive, so the commit stamp is set once.
  uint8_t old_state = record->state.exchange(kRecordEnded, std::memory_order_acq_rel);
  if (abandoned) record->close_flag.store(kCloseRolledBack, std::memory_order_relaxed);
  if (record == head_) {
    RemoveHead(record);
  } else {
    MergePlaceholder(record);
  }
  // The end may have brought a reader to the front or removed the writer that stopped the last
  // pass, so the pass is tried again.
  PassReadingRecords();
  return old_state;
}

// ---- stamps ----

void CTimestampManage::CopySnapshotLow(SessionTransaction* session) {
  if (session != nullptr) session->snapshot.low = oldest_open_.load(std::memory_order_acquire);
}

// The counter is raised without the counter lock. A commit stamp is the
// counter's value read under that lock, and must be in the cache before a
// snapshot above it exists: a stamp taken while a commit is between the two
// waits for the lock, and so for the commit's entry. Taken while no commit
// is counted in, the stamp lies below every commit stamp read after it
// (both sides are sequentially consistent: either the commit reads this
// stamp's raise, or this reads the commit's count).
int64_t CTimestampManage::GetTimestamp(SessionTransaction* session) {
  // Read before the raise, so low cannot already reflect an end that came after the stamp was
  // given.
  CopySnapshotLow(session);
  const int64_t stamp = next_stamp_.fetch_add(1, std::memory_order_seq_cst);
  if (committing_.load(std::memory_order_seq_cst) != 0) {
    CSessionCriticalPtr wait_for_commit(counter_lock_, CoreOf(session));
  }
  if (session != nullptr) {
    session->snapshot.high = stamp;
    session->snapshot.master_bound = master_bound_.load(std::memory_order_relaxed);
    session->snapshot.last_committed = last_committed_.load(std::memory_order_relaxed);
    session->snapshot.horizon = horizon_.load(std::memory_order_acquire);
  }
  return stamp;
}

// Works as a compare-exchange loop because GetTimestamp raises the counter without the counter
// lock. Least 500 with the counter at 300 gives 500 and leaves 501. With a reserve of 10 the
// counter is left at 511, so the next claim lies above the reserve.
int64_t CTimestampManage::ClaimStamp(int64_t least, int64_t reserve) {
  int64_t next = next_stamp_.load(std::memory_order_relaxed);
  int64_t stamp;
  do {
    stamp = std::max(least, next);
  } while (!next_stamp_.compare_exchange_weak(next, stamp + reserve + 1, std::memory_order_acq_rel,
                                              std::memory_order_relaxed));
  return stamp;
}

// Never lowers the counter. A failed exchange reloads next, so the loop also ends when another
// thread has raised the counter far enough.
void CTimestampManage::RaiseCounterTo(int64_t least) {
  int64_t next = next_stamp_.load(std::memory_order_relaxed);
  while (next < least &&
         !next_stamp_.compare_exchange_weak(next, least, std::memory_order_acq_rel, std::memory_order_relaxed)) {
  }
}

// Needs the counter lock. The horizon passed on decides which old entries may be reused. A full
// cache is logged once, until a start succeeds again; both ways of failing look the same to the
// caller.
bool CTimestampManage::PutStamp(int64_t stamp) {
  CachePut put = cache_.Put(stamp, horizon_.load(std::memory_order_acquire));
  if (put == CachePut::kFull && !cache_full_logged_.exchange(true)) LogCacheFull();
  return put == CachePut::kRecorded;
}

int32_t CTimestampManage::StartMember(uint8_t explicit_begin, uint64_t activity, SessionTransaction* session,
                                      int64_t* stamp, TransactionRecord** record) {
  CSessionCriticalPtr list(list_lock_, CoreOf(session));
  // Keeps the list in stamp order: the new record goes behind the tail, so its stamp must lie
  // above the tail's.
  if (tail_ != nullptr) RaiseCounterTo(tail_->stamp.load(std::memory_order_relaxed) + 1);
  int64_t t;
  {
    CSessionCriticalPtr counter(counter_lock_, CoreOf(session));
    // Claimed before it is recorded: a stamp the cache refuses is skipped,
    // never handed out.
    t = ClaimStamp(0, 0);
    if (!PutStamp(t)) return kStampCacheNoRoom;
    if (session != nullptr) {
      session->snapshot.high = t;
      session->snapshot.master_bound = master_bound_.load(std::memory_order_relaxed);
      session->snapshot.last_committed = last_committed_.load(std::memory_order_relaxed);
    }
  }
  TransactionRecord* taken = GetTractionStruct();
  if (taken == nullptr) return kOutOfMemory;
  FillRecord(taken, t, session, kOriginMember, explicit_begin, activity);
  if (session != nullptr) session->fast_window = 0;
  *stamp = t;
  *record = taken;
  return kOk;
}

// Takes one of three ways: a stamp from the clock inside the master window, a plain claim from the
// counter, or an extending claim that opens a new window. A master always extends when the window
// cannot serve the start. The list lock is held throughout, so stamp order and list order cannot
// be mixed up by another start.
int32_t CTimestampManage::StartLocal(bool extend, uint8_t explicit_begin, uint64_t activity,
                                     SessionTransaction* session, int64_t* stamp, TransactionRecord** record) {
  int64_t s = static_cast<int64_t>(activity) * kStampsPerFileTimeTick;
  CSessionCriticalPtr list(list_lock_, CoreOf(session));
  bool was_empty = head_ == nullptr;
  uint8_t mode = mode_.load(std::memory_order_relaxed);
  int64_t t = 0;
  bool fast = false;
  {
    CSessionCriticalPtr counter(counter_lock_, CoreOf(session));
    int64_t bound = master_bound_.load(std::memory_order_relaxed);
    if (s < bound) {
      // Inside the window the master confirmed: the clock gives the stamp.
      int64_t last = last_start_.load(std::memory_order_relaxed);
      // With the last start at 1000 and the bound at 2000, s 990 gives 1001 and s 1500 gives 1500.
      // With the last start at 1999 the result 2000 is not below the bound and becomes the least
      // stamp for the counter path.
      t = last + 1 >= s ? last + 1 : s;
      bool tail_ahead = tail_ != nullptr && tail_->stamp.load(std::memory_order_relaxed) >= t;
      if (tail_ahead || t >= bound) {
        s = t;
      } else {
        if (!PutStamp(t)) return kStampCacheNoRoom;
        fast = true;
        last_start_.store(t, std::memory_order_relaxed);
        // t does not come from the counter here, so the counter is raised separately to give the
        // snapshot its upper end.
        const int64_t high = next_stamp_.fetch_add(1, std::memory_order_acq_rel);
        if (session != nullptr) {
          session->snapshot.high = high;
          session->snapshot.master_bound = bound;
        }
      }
    }
    if (!fast) {
      if (mode == kModeMaster) extend = true;
      // Claimed before it is recorded, as in StartMember.
      if (!extend) {
        t = ClaimStamp(s, 0);
        if (!PutStamp(t)) return kStampCacheNoRoom;
        if (session != nullptr) session->snapshot.high = t;
      } else {
        // The least stamp is the higher of the clock plus kMasterLead and the old bound plus
        // kMasterRebaseStep. The counter jumps past the reserve, so snapshot.high, the top of the
        // reserve, lies one below the counter's new value.
        t = ClaimStamp(std::max(s + kMasterLead, master_bound_.load(std::memory_order_relaxed) + kMasterRebaseStep),
                       kMasterReserve);
        if (!PutStamp(t)) return kStampCacheNoRoom;
        last_start_.store(t, std::memory_order_relaxed);
        master_bound_.store(t + kMasterWindow, std::memory_order_relaxed);
        if (session != nullptr) session->snapshot.high = t + kMasterReserve;
      }
      if (session != nullptr) session->snapshot.master_bound = master_bound_.load(std::memory_order_relaxed);
    }
    if (session != nullptr) session->snapshot.last_committed = last_committed_.load(std::memory_order_relaxed);
  }
  TransactionRecord* taken = GetTractionStruct();
  if (taken == nullptr) return kOutOfMemory;
  FillRecord(taken, t, session, kOriginLocal, explicit_begin, activity);
  // Behind an older open record the oldest open stamp stays as it is; only the first record of an
  // empty list sets it.
  if (was_empty) oldest_open_.store(t, std::memory_order_release);
  if (session != nullptr) session->fast_window = fast ? 1 : 0;
  // Only starts off the fast path open a window, and the next one opens after AdvanceHorizon has
  // taken this one.
  if (!fast && window_start_ == 0) window_start_ = t;
  *stamp = t;
  *record = taken;
  return kOk;
}

// The queue holds a start back only while another waiter stands in it; on an empty one EnterQueue
// returns at once. Without a session there is no wait record to queue with, hence kFailed. On
// kOutOfMemory the waiter was not linked, so there is nothing to leave.
int32_t CTimestampManage::WaitBehindStop(SessionTransaction* session, bool wait) {
  CLockQueueManage* queues = stop_queues_.load(std::memory_order_acquire);
  if (queues == nullptr) return kOk;
  if (!wait) return kFailed;
  if (session == nullptr) return kFailed;
  LockWaiter& waiter = WaiterOf(*session, kTransactionLockQueue);
  waiter.mode = kWaitPlain;
  int32_t code = queues->EnterQueue(session, kTransactionLockQueue, 0, false, &waiter, 0, WaitDeadline{});
  if (code != kOutOfMemory) queues->LeaveQueue(session, kTransactionLockQueue, 0, &waiter, false);
  return code;
}

int32_t CTimestampManage::StartTimestampTransaction(bool extend, uint8_t explicit_begin, int64_t* stamp,
                                                    TransactionRecord** record, SessionTransaction* session,
                                                    bool wait) {
  *stamp = 0;
  *record = nullptr;
  if (int32_t code = WaitBehindStop(session, wait); code != kOk) return code;
  WaitDeadline deadline;  // set when the cache first has no room
  for (;;) {
    // Clock and mode are read afresh in each round, as both may change while the start sleeps.
    uint64_t activity = clock_->FileTime();
    int32_t code = mode_.load(std::memory_order_relaxed) == kModeMember
                       ? StartMember(explicit_begin, activity, session, stamp, record)
                       : StartLocal(extend, explicit_begin, activity, session, stamp, record);
    if (code == kOk) {
      CopySnapshotLow(session);
      if (session != nullptr) {
        session->snapshot.horizon = horizon_.load(std::memory_order_acquire);
        // Published after the snapshot is complete. IsTransactionFinished compares it to tell
        // whether a session still runs the transaction it is said to hold.
        session->own_stamp.store(*stamp, std::memory_order_release);
      }
      cache_full_logged_.store(false, std::memory_order_relaxed);
      return kOk;
    }
    if (code != kStampCacheNoRoom) return code;
    // The cache holds no room for another stamp until the horizon passes
    // some of its entries.
    if (session != nullptr && sessions_ != nullptr) {
      if (int32_t state = sessions_->CheckSessionState(session); state != kOk) return state;
    }
    if (deadline.at_ns == 0) {
      deadline = DeadlineAfter(*clock_, options_.cache_wait_ms, kOutOfMemory);
    }
    if (deadline.Passed(clock_->MonotonicNs())) return kOutOfMemory;
    // No lock is held here, so other sessions can end their transactions and the horizon can move
    // meanwhile.
    platform::SleepMs(kCacheRetryMs);
  }
}

void CTimestampManage::StopTimestampTransaction(int64_t stamp, SessionTransaction* session, bool committed) {
  EndTransaction(stamp, session, !committed);
}

// Not passed on as abandoned: the record does not get kCloseRolledBack, unlike in a stop with
// committed false.
void CTimestampManage::StopRolledBackTransaction(int64_t stamp, SessionTransaction* session) {
  EndTransaction(stamp, session, false);
}

void CTimestampManage::EndTransaction(int64_t stamp, SessionTransaction* session, bool abandoned) {
  uint8_t old_state;
  {
    CSessionCriticalPtr list(list_lock_, CoreOf(session));
    old_state = EndRecord(stamp, abandoned);
  }
  // The list lock has been left by now, so the counter lock is not taken inside it. A record
  // already marked committed has its commit stamp and is not given a second one.
  if (old_state == kRecordActive) SetCommitTimestamp(session, stamp);
  if (session != nullptr) {
    int64_t own = stamp;
    // Cleared only while it still names this stamp, so a newer transaction of the session keeps
    // its own.
    session->own_stamp.compare_exchange_strong(own, 0, std::memory_order_acq_rel);
  }
  if (CLockQueueManage* queues = stop_queues_.load(std::memory_order_acquire)) {
    queues->WakeQueue(kTransactionLockQueue, 0);
  }
}

void CTimestampManage::SetTransactionCommitted(int64_t stamp, SessionTransaction* session) {
  TransactionRecord* record = FindRecord(session, stamp);
  if (record == nullptr) return;
  uint8_t active = kRecordActive;
  // FindRecord may answer without the list lock, so the record may serve another transaction by
  // now. On success the record stays in the list as committed until EndTransaction takes it out.
  if (record->stamp.load(std::memory_order_acquire) == stamp &&
      record->state.compare_exchange_strong(active, kRecordCommitted, std::memory_order_acq_rel)) {
    SetCommitTimestamp(session, stamp);
  }
}

int32_t CTimestampManage::MarkTransactionActive(CExecuteContext& context, int64_t stamp, bool running) {
  TransactionRecord* record = context.record;
  // The record kept in the context saves the lookup as long as its stamp still matches. A failed
  // lookup stores null there, so a stale pointer is not tried again.
  if (record == nullptr || record->stamp.load(std::memory_order_acquire) != stamp) {
    record = FindRecord(context.session, stamp);
    context.record = record;
  }
  if (record == nullptr) return kTransactionLost;
  record->running.store(running ? 1 : 0, std::memory_order_release);
  // Work on a transaction that was asked to close is turned away, with running back at 0. A call
  // that only reports the end of work still goes through.
  if (running && record->close_flag.load(std::memory_order_acquire) == kCloseAsked) {
    record->running.store(0, std::memory_order_release);
    return kTransactionLost;
  }
  SessionTransaction* session = context.session;
  if (session != nullptr) {
    if (record->owner_kind.load(std::memory_order_relaxed) == kOwnerCluster) {
      // A transaction acting for the cluster changes hands: the wait that
      // was reported against it moves to the session running it now.
      int32_t waiting = record->waiting.load(std::memory_order_relaxed);
      // A session noted as waiting for the transaction it now runs would count as blocking itself,
      // so the note is dropped.
      if (waiting == session->session_id) {
        record->waiting.store(0, std::memory_order_relaxed);
        session->blocked_session.store(0, std::memory_order_release);
      } else if (running) {
        session->blocked_session.store(waiting, std::memory_order_release);
      } else {
        record->waiting.store(0, std::memory_order_relaxed);
        session->blocked_session.store(0, std::memory_order_release);
      }
    }
    record->owner.store(session->session_id, std::memory_order_relaxed);
  }
  record->last_activity.store(clock_->FileTime(), std::memory_order_relaxed);
  return kOk;
}

int32_t CTimestampManage::SetTransactionOwner(SessionTransaction* session, int64_t stamp, int32_t owner,
                                              uint8_t owner_kind) {
  TransactionRecord* record = FindRecord(session, stamp);
  if (record == nullptr) return 1;
  record->origin.store(kOriginLocal, std::memory_order_relaxed);
  record->owner.store(owner, std::memory_order_relaxed);
  record->owner_kind.store(owner_kind, std::memory_order_relaxed);
  return kOk;
}

// Returns 1 for finished and 0 for still open. Say session 7 waits for stamp 500 of client session
// 3, with a cache pointer and report set. The first call fills the cache, notes 7 on the record
// and returns 0. The second finds the same record and stamp, sets waiting_for of 7 to 3 and
// blocked_session of 3 to 7, and hands out session 3 as owner.
int32_t CTimestampManage::IsTransactionFinished(SessionTransaction* waiter, int64_t stamp,
                                                TransactionRecord** holder_cache, SessionTransaction** owner,
                                                bool report) {
  if (owner != nullptr) *owner = nullptr;
  TransactionRecord* record = FindRecord(waiter, stamp);
  if (record == nullptr) return 1;
  uint8_t state = record->state.load(std::memory_order_acquire);
  // Without report this is a pure test that leaves no trace, and a committed record not yet ended
  // counts as unfinished whoever owns it.
  if (!report) return state == kRecordEnded || record->stamp.load(std::memory_order_acquire) != stamp ? 1 : 0;
  // With report a commit is enough for other owners, but a system transaction is waited for until
  // its record has ended.
  if (state == kRecordCommitted) return record->owner_kind.load(std::memory_order_relaxed) == kOwnerSystem ? 0 : 1;
  if (state != kRecordActive) return 1;
  int32_t waiter_id = waiter == nullptr ? 0 : waiter->session_id;
  // A wait without a cache (a row lock's, tried afresh on each wake) has
  // nothing to remember between calls: every call reports it.
  bool seen_before = holder_cache == nullptr ||
                     (*holder_cache == record && record->stamp.load(std::memory_order_acquire) == stamp);
  if (!seen_before) {
    if (holder_cache != nullptr) *holder_cache = record;
    record->waiting.store(waiter_id, std::memory_order_relaxed);
    return 0;
  }
  if (record->owner_kind.load(std::memory_order_relaxed) != kOwnerClient &&
      record->running.load(std::memory_order_acquire) == 0) {
    return 0;
  }
  int32_t blocker = 0;
  {
    CSessionCriticalPtr list(list_lock_, CoreOf(waiter));
    if (record->stamp.load(std::memory_order_relaxed) == stamp &&
        record->state.load(std::memory_order_relaxed) == kRecordActive) {
      record->waiting.store(waiter_id, std::memory_order_relaxed);
      int32_t holder = record->owner.load(std::memory_order_relaxed);
      if (record->owner_kind.load(std::memory_order_relaxed) == kOwnerClient || holder != waiter_id) blocker = holder;
      if (waiter != nullptr) waiter->waiting_for.store(blocker, std::memory_order_release);
    }
  }
  if (blocker == 0 || blocker == waiter_id || sessions_ == nullptr) return 0;
  SessionTransaction* holder = sessions_->FindSession(blocker);
  // The owner may have moved on to another transaction since the list lock was left, and must not
  // be marked for one it no longer holds. The mark makes EnterOther let the holder pass at once.
  if (holder != nullptr && holder->own_stamp.load(std::memory_order_acquire) == stamp) {
    holder->blocked_session.store(waiter_id, std::memory_order_release);
    if (owner != nullptr) *owner = holder;
  }
  return 0;
}

// Makes a stamp count as done although no open record carries it. On an empty list the checkpoint
// itself moves up. Otherwise an ended record at the tail carries the stamp until the records
// before it are gone; a stamp below the tail's only raises the counter.
void CTimestampManage::UpdateStorageTimestamp(int64_t stamp, SessionTransaction* session) {
  {
    CSessionCriticalPtr list(list_lock_, CoreOf(session));
    if (head_ == nullptr) {
      if (header_ != nullptr && HeaderStamp(header_, offsetof(SystemFileHeader, checkpoint_timestamp)) < stamp) {
        checkpoint_.store(stamp, std::memory_order_release);
        SetHeaderStamp(header_, offsetof(SystemFileHeader, checkpoint_timestamp), stamp);
        if (cache_io_ != nullptr) cache_io_->AddFlushTimestamp(stamp);
        PublishHeaderFlag(header_, HeaderFlag::kChanged, 1);
      }
    } else if (tail_->stamp.load(std::memory_order_relaxed) <= stamp) {
      if (tail_->state.load(std::memory_order_relaxed) == kRecordEnded) {
        tail_->stamp.store(stamp, std::memory_order_relaxed);
      } else {
        TransactionRecord* placeholder = GetTractionStruct();
        if (placeholder == nullptr) return;
        placeholder->owner.store(0, std::memory_order_relaxed);
        placeholder->origin.store(kOriginLocal, std::memory_order_relaxed);
        placeholder->state.store(kRecordEnded, std::memory_order_relaxed);
        placeholder->stamp.store(stamp, std::memory_order_relaxed);
        // Appended but not hashed, so lookups by stamp do not find it. With 10 open and stamp 15,
        // the placeholder waits behind 10 and leaves together with it in RemoveHead.
        Append(placeholder);
      }
    }
  }
  RaiseCounterTo(stamp + 1);
}

void CTimestampManage::GetOpenTimestamps([[maybe_unused]] SessionTransaction* session, int64_t* stamps, uint16_t* count,
                                         int64_t* checkpoint) {
  *checkpoint = CheckpointStamp();
  *count = 0;
  if (list_length_.load(std::memory_order_acquire) == 0) return;
  // The flush threads must not queue behind starts and ends: a busy list
  // answers with the oldest open stamp alone.
  if (!TryEnterOnce(list_lock_)) {
    stamps[0] = oldest_open_.load(std::memory_order_acquire);
    *count = 1;
    return;
  }
  for (TransactionRecord* at = head_; at != nullptr && *count < kOpenStampCapacity; at = at->next) {
    // A reading record has no changes a flush could hold back.
    if (at->state.load(std::memory_order_relaxed) != kRecordEnded &&
        at->reads_only.load(std::memory_order_relaxed) == 0) {
      // Stamps come out oldest first, and those beyond kOpenStampCapacity are left out; the
      // caller's array needs that much room.
      stamps[(*count)++] = at->stamp.load(std::memory_order_relaxed);
    }
  }
  LeaveLockPair(list_lock_);
}

int64_t CTimestampManage::CheckpointStamp() const {
  return header_ != nullptr ? HeaderStamp(header_, offsetof(SystemFileHeader, checkpoint_timestamp))
                            : horizon_.load(std::memory_order_acquire);
}

int64_t CTimestampManage::GetOldestOpenTimestamp() {
  CSessionCriticalPtr list(list_lock_, nullptr);
  return head_ == nullptr ? 0 : head_->stamp.load(std::memory_order_relaxed);
}

// ---- commit stamps ----

int64_t CTimestampManage::GetCommitTimestamp(int64_t stamp) {
  if (stamp == 0) return next_stamp_.load(std::memory_order_acquire);
  bool known = false;
  int64_t first = cache_.Find(stamp, &known, false);
  if (first == 0) return 0;
  int64_t second = cache_.Find(stamp, &known, false);
  // Two equal reads above the stamp and not above the counter are taken as the commit stamp: stamp
  // 100 read twice as 130 with the counter at 200 gives 130. Other answers, such as a second read
  // that differs, are settled by one more lookup under the lock, where no writer can change the
  // entry.
  if (stamp < first && first <= next_stamp_.load(std::memory_order_acquire) && first == second) return first;
  CSessionCriticalPtr counter(counter_lock_, nullptr);
  return cache_.Find(stamp, &known, true);
}

void CTimestampManage::SetCommitTimestamp(SessionTransaction* session, int64_t stamp) {
  bool recorded = false;
  // Counted in before the counter is read: a stamp raised meanwhile waits
  // for this entry (GetTimestamp).
  committing_.fetch_add(1, std::memory_order_seq_cst);
  {
    CSessionCriticalPtr counter(counter_lock_, CoreOf(session));
    last_committed_.store(stamp, std::memory_order_release);
    // The commit stamp is the counter's present value and is not claimed: with the counter at 141,
    // two commits with no raise between them both get 141. last_committed_, by contrast, holds the
    // transaction's own stamp.
    recorded = cache_.SetCommit(stamp, next_stamp_.load(std::memory_order_seq_cst));
  }
  committing_.fetch_sub(1, std::memory_order_release);
  // A handed-out stamp stays in the cache while its transaction is open, so
  // this is a broken rule: readers then take the stamp for its commit.
  if (!recorded) {
    Trace(kLogName, kLogTransactionNotTimestampCacheCommitCannot, static_cast<long long>(stamp));
  }
}

// ---- horizon ----

void CTimestampManage::SyncModeWithCluster(int64_t* oldest_open) {
  // States other than stand-alone and master count as member. A member's starts and ends do not
  // maintain oldest_open_, so the last committed transaction's stamp stands in for it.
  uint8_t state = cluster_->NodeState();
  uint8_t mode = state == kModeStandAlone || state == kModeMaster ? state : kModeMember;
  mode_.store(mode, std::memory_order_relaxed);
  if (mode == kModeMember) *oldest_open = last_committed_.load(std::memory_order_acquire);
}

// Works in steps over several calls: it takes a closed window as candidate, waits until no
// transaction up to the window's end is open or needed, and then moves the horizon to the window's
// start. Taking the candidate resets the window, so the next can form meanwhile. The candidate
// fields are used here without a lock of their own, so calls must not overlap.
void CTimestampManage::AdvanceHorizon() {
  if (candidate_horizon_ == 0) {
    CSessionCriticalPtr list(list_lock_, nullptr);
    if (window_end_ != 0) {
      candidate_horizon_ = window_start_;
      candidate_end_ = window_end_;
      window_start_ = 0;
      window_end_ = 0;
    }
  }
  int64_t oldest = oldest_open_.load(std::memory_order_acquire);
  if (candidate_horizon_ == 0) {
    if (cluster_ != nullptr) SyncModeWithCluster(&oldest);
    return;
  }
  if (cluster_ != nullptr) SyncModeWithCluster(&oldest);
  if (candidate_end_ >= oldest) return;
  int64_t needed = sessions_ != nullptr ? sessions_->OldestNeededStamp(oldest) : oldest;
  if (cluster_ == nullptr) {
    if (needed > candidate_end_) {
      horizon_.store(candidate_horizon_, std::memory_order_release);
      applied_horizon_.store(candidate_horizon_, std::memory_order_relaxed);
      candidate_horizon_ = 0;
      candidate_end_ = 0;
    }
    return;
  }
  if (applied_horizon_.load(std::memory_order_relaxed) >= candidate_horizon_ || needed <= candidate_end_) return;
  int32_t answer = cluster_->AskHorizon(candidate_horizon_);
  // The horizon moves only on answer 0 or 7, but the candidate is dropped on any answer; the next
  // attempt then comes with a later window.
  if (answer == 0 || answer == 7) horizon_.store(candidate_horizon_, std::memory_order_release);
  applied_horizon_.store(candidate_horizon_, std::memory_order_relaxed);
  candidate_horizon_ = 0;
  candidate_end_ = 0;
}

// The queues pointer is stored last, because it is what starts and ends test: whoever sees it also
// sees the stopping session. A null pointer lets starts through again.
void CTimestampManage::SetStopping(CLockQueueManage* queues, SessionTransaction* stopping) {
  stopping_session_.store(stopping, std::memory_order_release);
  stop_queues_.store(queues, std::memory_order_release);
}

// ---- the process's manager ----

namespace {
std::atomic<CTimestampManage*> process_manager{nullptr};
}

CTimestampManage* InitTimestampManage(SessionTransaction* session, uint8_t* header, ICacheFlushStamps* cache_io) {
  (void)session;
  CTimestampManage* manager = process_manager.load(std::memory_order_acquire);
  if (manager == nullptr) {
    auto* made = new (std::nothrow) CTimestampManage;
    if (made == nullptr) return nullptr;
    // When two threads create a manager at once, one exchange succeeds. The loser deletes its own,
    // and the failed exchange has already loaded the winner into manager.
    if (process_manager.compare_exchange_strong(manager, made, std::memory_order_acq_rel)) {
      manager = made;
    } else {
      delete made;
    }
  }
  manager->Initialize(header, cache_io);
  return manager;
}

CTimestampManage* TimestampManager() { return process_manager.load(std::memory_order_acquire); }

// ---- scope of a system transaction ----

int32_t CSystemTimestampTransactionManage::Start(bool extend, uint8_t explicit_begin, bool wait) {
  // stamp_ stays 0 when the start fails, and the destructor then has nothing to end.
  return manager_.StartTimestampTransaction(extend, explicit_begin, &stamp_, &record_, session_, wait);
}

void CSystemTimestampTransactionManage::Commit() {
  // A record whose stamp no longer matches has ended and been reused, so it is left alone and
  // committed_ stays false. Otherwise the commit stamp is set here and not at the end of the
  // scope, where only the record is taken out.
  if (record_ == nullptr || record_->stamp.load(std::memory_order_acquire) != stamp_) return;
  uint8_t active = kRecordActive;
  if (record_->state.compare_exchange_strong(active, kRecordCommitted, std::memory_order_acq_rel)) {
    manager_.SetCommitTimestamp(session_, stamp_);
  }
  committed_ = true;
}

// A scope left without Commit ends its transaction as abandoned.
CSystemTimestampTransactionManage::~CSystemTimestampTransactionManage() {
  if (stamp_ != 0) manager_.StopTimestampTransaction(stamp_, session_, committed_);
}

}  // namespace trelun
