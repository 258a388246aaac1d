// The hot, cold and trunk lists of the buffer cache and the promotion of
// often used blocks. Every change of links, list states and counts is made
// under the list lock; promotion only tries that lock, so a busy list never
// blocks a pin.
#include <algorithm>

#include "core/locks/lock_pair.h"
#include "core/locks/session_lock_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"

namespace trelun {
namespace {

// Holds the list lock when one of `tries` non-blocking attempts got it.
class TriedListLock {
 public:
  // The attempts are made here and may all fail, so callers must check held() before they touch a
  // list.
  TriedListLock(LockPair& lock, int32_t tries) : lock_(lock), held_(TryEnterLockPair(lock, tries)) {}
  ~TriedListLock() {
    if (held_) LeaveLockPair(lock_);
  }
  bool held() const { return held_; }

 private:
  LockPair& lock_;
  bool held_;
};

}  // namespace

// The entry must be in no list, as its links are overwritten. List state and counts are left to
// the caller. A null tail is for the trunk list, which keeps none. The head is stored last, with
// release order, so that a reader without the lock finds the links already set.
void CBufferCacheManage::PushHead(std::atomic<CacheBlockEntry*>& head, std::atomic<CacheBlockEntry*>* tail,
                                  CacheBlockEntry* entry) {
  CacheBlockEntry* old = head.load(std::memory_order_relaxed);
  entry->previous.store(nullptr, std::memory_order_relaxed);
  entry->next.store(old, std::memory_order_relaxed);
  if (old != nullptr) {
    old->previous.store(entry, std::memory_order_relaxed);
  } else if (tail != nullptr) {
    tail->store(entry, std::memory_order_release);
  }
  head.store(entry, std::memory_order_release);
}

void CBufferCacheManage::AppendTail(std::atomic<CacheBlockEntry*>& head, std::atomic<CacheBlockEntry*>& tail,
                                    CacheBlockEntry* entry) {
  CacheBlockEntry* old = tail.load(std::memory_order_relaxed);
  entry->next.store(nullptr, std::memory_order_relaxed);
  entry->previous.store(old, std::memory_order_relaxed);
  if (old != nullptr) {
    old->next.store(entry, std::memory_order_relaxed);
  } else {
    head.store(entry, std::memory_order_release);
  }
  tail.store(entry, std::memory_order_release);
}

// The caller must name the list the entry is really in: an entry without a previous one is taken
// for the head, and the given head is overwritten. Removing A from A, B, C makes B the head.
void CBufferCacheManage::UnlinkFrom(std::atomic<CacheBlockEntry*>& head, std::atomic<CacheBlockEntry*>* tail,
                                    CacheBlockEntry* entry) {
  CacheBlockEntry* previous = entry->previous.load(std::memory_order_relaxed);
  CacheBlockEntry* next = entry->next.load(std::memory_order_relaxed);
  if (previous != nullptr) {
    previous->next.store(next, std::memory_order_relaxed);
  } else {
    head.store(next, std::memory_order_release);
  }
  if (next != nullptr) {
    next->previous.store(previous, std::memory_order_relaxed);
  } else if (tail != nullptr) {
    tail->store(previous, std::memory_order_release);
  }
  // Cleared links are how UnlinkEntry recognises an entry that is in no list.
  entry->previous.store(nullptr, std::memory_order_relaxed);
  entry->next.store(nullptr, std::memory_order_relaxed);
}

// Takes an entry out of the hot or cold list and lowers that list's count, but leaves its list
// state for the caller to set. Returns false when nothing was unlinked, as for trunk and system
// entries.
bool CBufferCacheManage::UnlinkEntry(CacheBlockEntry* entry) {
  const CacheListState state = entry->list_state.load(std::memory_order_relaxed);
  // The only entry of a list has no links either, so the comparisons with the list heads below
  // tell it from an unlinked one.
  const bool linked = entry->previous.load(std::memory_order_relaxed) != nullptr ||
                      entry->next.load(std::memory_order_relaxed) != nullptr;
  if (state == CacheListState::kHot) {
    if (!linked && hot_head_.load(std::memory_order_relaxed) != entry) return false;
    UnlinkFrom(hot_head_, &hot_tail_, entry);
    hot_count_.fetch_sub(1, std::memory_order_relaxed);
    return true;
  }
  if (state == CacheListState::kNone || state == CacheListState::kCold) {
    if (!linked && cold_head_.load(std::memory_order_relaxed) != entry) return false;
    UnlinkFrom(cold_head_, &cold_tail_, entry);
    cold_count_.fetch_sub(1, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void CBufferCacheManage::MoveToColdHead(SessionTransaction* session, CacheBlockEntry* entry) {
  CSessionCriticalPtr guard(list_lock_, CoreOf(session));
  if (entry->list_state.load(std::memory_order_relaxed) == CacheListState::kCold &&
      cold_head_.load(std::memory_order_relaxed) == entry) {
    return;
  }
  // For an entry already in the cold list this lowers cold_count_ by one and the add below
  // restores it.
  UnlinkEntry(entry);
  PushHead(cold_head_, &cold_tail_, entry);
  entry->list_state.store(CacheListState::kCold, std::memory_order_relaxed);
  cold_count_.fetch_add(1, std::memory_order_relaxed);
}

void CBufferCacheManage::AppendColdTail(SessionTransaction* session, CacheBlockEntry* entry) {
  CSessionCriticalPtr guard(list_lock_, CoreOf(session));
  entry->list_state.store(CacheListState::kCold, std::memory_order_relaxed);
  AppendTail(cold_head_, cold_tail_, entry);
  cold_count_.fetch_add(1, std::memory_order_relaxed);
}

// Stamps the entry with the running number of pushes to the hot head, which AmongYoungest reads as
// its age. hot_count_ is left to the caller.
void CBufferCacheManage::PushHotHead(CacheBlockEntry* entry) {
  PushHead(hot_head_, &hot_tail_, entry);
  entry->hot_stamp.store(hot_moves_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Counts the hot pushes since the entry's own and compares them with a quarter of the hot list.
// With 100 hot entries and a stamp of 480, the answer is true at 500 pushes (20 < 25) and false at
// 505. Below four entries the quarter is 0 and the answer is false.
bool CBufferCacheManage::AmongYoungest(const CacheBlockEntry* entry) const {
  const uint32_t since = hot_moves_.load(std::memory_order_relaxed) - entry->hot_stamp.load(std::memory_order_relaxed);
  return since < static_cast<uint32_t>(std::max(hot_count_.load(std::memory_order_relaxed), 0)) / 4;
}

void CBufferCacheManage::MoveColdToHot(CacheBlockEntry* entry) {
  UnlinkEntry(entry);
  PushHotHead(entry);
  entry->list_state.store(CacheListState::kHot, std::memory_order_relaxed);
  const int32_t hot = hot_count_.fetch_add(1, std::memory_order_relaxed) + 1;
  // hot_limit_ is a twentieth of the last block number: with 2000 it is 100, and the hundredth hot
  // entry sets the flag. From then on PromoteEntry swaps entries instead of growing the list.
  if (static_cast<uint32_t>(hot) >= hot_limit_) hot_full_.store(true, std::memory_order_release);
}

// One entry leaves each list and one joins it, so neither count changes. The caller holds the list
// lock and has checked that the entry is cold.
void CBufferCacheManage::SwapWithHotTail(CacheBlockEntry* entry, CacheBlockEntry* hot_tail) {
  UnlinkFrom(cold_head_, &cold_tail_, entry);
  UnlinkFrom(hot_head_, &hot_tail_, hot_tail);
  PushHead(cold_head_, &cold_tail_, hot_tail);
  hot_tail->list_state.store(CacheListState::kCold, std::memory_order_relaxed);
  PushHotHead(entry);
  entry->list_state.store(CacheListState::kHot, std::memory_order_relaxed);
}

// Decides from values read without the lock, then checks the list state again once the lock is
// held. The heat sets how hard it tries: 3 gives 30 attempts. If they fail the entry stays where
// it is, and its heat is kept.
void CBufferCacheManage::PromoteEntry(SessionTransaction* /*session*/, CacheBlockEntry* entry, uint8_t heat) {
  const int32_t now = Now();
  const int32_t tries = 10 * heat;
  if (entry->list_state.load(std::memory_order_acquire) == CacheListState::kHot) {
    entry->last_use.store(now, std::memory_order_relaxed);
    // A copy near the head is far from eviction: moving it again would
    // only make every reader meet at the list lock.
    if (hot_head_.load(std::memory_order_acquire) == entry || AmongYoungest(entry)) return;
    TriedListLock lock(list_lock_, tries);
    if (!lock.held()) return;
    entry->heat.store(0, std::memory_order_relaxed);
    if (entry->list_state.load(std::memory_order_relaxed) == CacheListState::kHot) {
      UnlinkFrom(hot_head_, &hot_tail_, entry);
      PushHotHead(entry);
    }
    return;
  }
  CacheBlockEntry* hot_tail = hot_tail_.load(std::memory_order_acquire);
  if (hot_tail == nullptr) {
    entry->last_use.store(now, std::memory_order_relaxed);
    TriedListLock lock(list_lock_, tries);
    if (!lock.held()) return;
    entry->heat.store(0, std::memory_order_relaxed);
    // Another thread may have filled the hot list before the lock was taken; the entry then stays
    // cold.
    if (entry->list_state.load(std::memory_order_relaxed) == CacheListState::kCold &&
        hot_head_.load(std::memory_order_relaxed) == nullptr) {
      MoveColdToHot(entry);
    }
    return;
  }
  const int32_t since_tail = now - hot_tail->last_use.load(std::memory_order_relaxed);
  const int32_t since_entry = now - entry->last_use.load(std::memory_order_relaxed);
  // The floor of 5 keeps the divisors below from being 0 when both copies were used within the
  // current second.
  const int32_t span = std::max(since_tail + since_entry, 5);
  const bool free_leaf = entry->kind.load(std::memory_order_relaxed) == CacheBlockKind::kIndexLeaf && entry->IsFree();
  // Idle times of 40 for the tail and 10 for the entry give a span of 50 and 40 / 250 = 0, so use
  // counts decide: 6 uses score 4, and a tail with 10 uses scores 8 and keeps its place.
  const int32_t entry_score =
      free_leaf ? 0 : since_tail / (5 * span) + 4 * entry->use_count.load(std::memory_order_relaxed) / 5;
  const int32_t tail_score = since_entry / (5 * span) + 4 * hot_tail->use_count.load(std::memory_order_relaxed) / 5;
  // Set only after both scores are computed, since the tail's score uses the entry's old value.
  entry->last_use.store(now, std::memory_order_relaxed);
  // A lower score only moves the entry to the cold head, with fewer lock attempts; a tie goes on
  // to the hot list.
  if (entry_score < tail_score) {
    if (cold_head_.load(std::memory_order_acquire) == entry) return;
    TriedListLock lock(list_lock_, heat);
    if (!lock.held()) return;
    entry->heat.store(0, std::memory_order_relaxed);
    if (entry->list_state.load(std::memory_order_relaxed) == CacheListState::kCold) {
      UnlinkFrom(cold_head_, &cold_tail_, entry);
      PushHead(cold_head_, &cold_tail_, entry);
    }
    return;
  }
  TriedListLock lock(list_lock_, tries);
  if (!lock.held()) return;
  entry->heat.store(0, std::memory_order_relaxed);
  if (entry->list_state.load(std::memory_order_relaxed) != CacheListState::kCold) return;
  if (!hot_full_.load(std::memory_order_relaxed)) {
    MoveColdToHot(entry);
    return;
  }
  // Read again under the lock, because the tail that was scored may have moved or left the list
  // since.
  CacheBlockEntry* tail = hot_tail_.load(std::memory_order_relaxed);
  if (tail != nullptr) {
    SwapWithHotTail(entry, tail);
  } else {
    MoveColdToHot(entry);
  }
}

}  // namespace trelun
