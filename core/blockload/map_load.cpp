#include "core/blockload/map_load.h"

#include <new>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"

namespace trelun {
namespace {

constexpr const char* kTestName = "CMapLoad::Test";
constexpr const char* kStorageEventName = "CMapLoad::GetStorageEvent";
constexpr int32_t kTestReadFailed = 109002001;
constexpr int32_t kStorageEventReadFailed = 109001001;

bool IsLoaded(uint8_t* loaded) {
  return loaded != nullptr && std::atomic_ref<uint8_t>(*loaded).load(std::memory_order_acquire) == 1;
}

int32_t SessionId(const CoreSessionContext* session) { return session ? session->load_wait.session_id : 0; }

}  // namespace

CMapLoad::~CMapLoad() { Clear(); }

int32_t CMapLoad::Init(int32_t entries, LoadRingAccess* ring, uint8_t file_number) {
  Clear();
  if (entries < kMinimumLoadRingEntries || ring == nullptr) return kBadArgument;
  CSessionCriticalPtr guard(lock_, nullptr);
  slots_.reset(new (std::nothrow) Slot[static_cast<size_t>(entries)]);
  if (!slots_) return kOutOfMemory;
  size_ = entries;
  ring_ = ring;
  file_number_ = file_number;
  return kOk;
}

void CMapLoad::Clear() {
  CSessionCriticalPtr guard(lock_, nullptr);
  for (int32_t i = 0; i < size_; ++i) UnlinkWaiters(slots_[i], false);
  slots_.reset();
  size_ = 0;
  oldest_.store(-1, std::memory_order_release);
  wake_.store(-1, std::memory_order_release);
}

uint32_t CMapLoad::SlotBlock(int32_t slot) const {
  if (slot < 0 || slot >= size_) return 0;
  return slots_[slot].block_number.load(std::memory_order_acquire);
}

int32_t CMapLoad::WaiterCount(int32_t slot) {
  CSessionCriticalPtr guard(lock_, nullptr);
  if (slot < 0 || slot >= size_) return 0;
  int32_t count = 0;
  for (LoadWaitNode* node = slots_[slot].waiters; node != nullptr; node = node->next) ++count;
  return count;
}

bool CMapLoad::EntryMatches(int32_t index, uint32_t block_number) const {
  return ring_->EntryState(index) != LoadEntryState::kFree && ring_->EntryFacts(index).block_number == block_number;
}

int32_t CMapLoad::Request(CoreSessionContext* session, bool no_wait, uint32_t block_number, uint8_t* loaded,
                          LoadRequestOutcome* outcome, int32_t* slot, void* descriptor, uint8_t list_index,
                          uint8_t list_kind) {
  CSessionCriticalPtr guard(lock_, session);
  if (*slot < 0 || *slot >= size_) return kBadArgument;
  const int32_t oldest = oldest_.load(std::memory_order_relaxed);
  if (IsLoaded(loaded)) {
    *outcome = LoadRequestOutcome::kAlreadyLoaded;
    return kOk;
  }
  if (oldest != -1) {
    int32_t i = oldest;
    do {
      Slot& candidate = slots_[i];
      const uint32_t held = candidate.block_number.load(std::memory_order_relaxed);
      if (held == 0 || candidate.descriptor == nullptr) break;
      if (held == block_number && EntryMatches(i, block_number)) {
        *slot = i;
        if (!no_wait && session != nullptr) AddWaiter(candidate, i, &session->load_wait);
        *outcome = LoadRequestOutcome::kJoined;
        return kOk;
      }
      i = (i + 1) % size_;
    } while (i != oldest);
  }
  const int32_t rc = ClaimSlot(session, no_wait, block_number, *slot, descriptor, list_index, list_kind);
  if (rc != kOk) return rc;
  *outcome = LoadRequestOutcome::kNewRequest;
  if (oldest_.load(std::memory_order_relaxed) == -1) oldest_.store(*slot, std::memory_order_release);
  return kOk;
}

int32_t CMapLoad::ClaimSlot(CoreSessionContext* session, bool no_wait, uint32_t block_number, int32_t slot,
                            void* descriptor, uint8_t list_index, uint8_t list_kind) {
  if (!slots_) return kNullArgument;
  Slot& target = slots_[slot];
  if (target.block_number.load(std::memory_order_relaxed) != 0) {
    TestLocked();
    if (target.block_number.load(std::memory_order_relaxed) != 0) return kCacheLoadError;
  }
  target.waiters = nullptr;
  if (!no_wait && session != nullptr) AddWaiter(target, slot, &session->load_wait);
  target.descriptor = descriptor;
  target.list_kind = list_kind;
  target.list_index = list_index;
  target.block_number.store(block_number, std::memory_order_release);
  return kOk;
}

void CMapLoad::AddWaiter(Slot& slot, int32_t index, LoadWaitNode* node) {
  if (node->linked_slot == index) return;
  if (node->linked_slot >= 0 && node->linked_slot < size_) {
    // Still among the waiters of an earlier request: a node sits in one
    // chain only.
    LoadWaitNode** link = &slots_[node->linked_slot].waiters;
    while (*link != nullptr && *link != node) link = &(*link)->next;
    if (*link == node) *link = node->next;
  }
  node->next = nullptr;
  node->linked_slot = index;
  LoadWaitNode** tail = &slot.waiters;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  if (wake_.load(std::memory_order_relaxed) == -1) wake_.store(index, std::memory_order_release);
}

void CMapLoad::UnlinkWaiters(Slot& slot, bool wake) {
  LoadWaitNode* node = slot.waiters;
  slot.waiters = nullptr;
  while (node != nullptr) {
    LoadWaitNode* next = node->next;
    node->next = nullptr;
    node->linked_slot = -1;
    if (wake && node->event != nullptr) node->event->Set();
    node = next;
  }
}

void CMapLoad::Forget(CoreSessionContext* session) {
  if (session == nullptr) return;
  CSessionCriticalPtr guard(lock_, session);
  LoadWaitNode* node = &session->load_wait;
  if (node->linked_slot >= 0 && node->linked_slot < size_) {
    LoadWaitNode** link = &slots_[node->linked_slot].waiters;
    while (*link != nullptr && *link != node) link = &(*link)->next;
    if (*link == node) *link = node->next;
  }
  node->next = nullptr;
  node->linked_slot = -1;
}

void CMapLoad::Advance() {
  const int32_t next = oldest_.load(std::memory_order_relaxed) + 1;
  oldest_.store(next >= size_ ? 0 : next, std::memory_order_release);
}

void CMapLoad::FinishOldest(const char* name, int32_t code) {
  const int32_t index = oldest_.load(std::memory_order_relaxed);
  Slot& slot = slots_[index];
  const LoadEntryFacts facts = ring_->EntryFacts(index);
  const uint32_t block_number = slot.block_number.load(std::memory_order_relaxed);
  const bool loaded = facts.block_number == block_number && facts.result == 0 && slot.descriptor != nullptr;
  if (facts.block_number == block_number && !loaded) {
    Trace(name, 1, code, "数据读取失败(%d)，d槽位:%d, 文件：%d, 块号：%d, 缓存偏移：%lld, 文件偏移：%lld", facts.result,
          index, facts.file_number, facts.block_number, static_cast<long long>(facts.cache_offset),
          static_cast<long long>(facts.file_offset));
  }
  if (slot.descriptor != nullptr) {
    ring_->ReadEnded(slot.descriptor, slot.list_kind, slot.list_index, block_number, file_number_, loaded);
  }
  // Waiters are woken whatever the entry held: each checks its own block
  // again, and none stays linked to a slot that is about to be reused.
  UnlinkWaiters(slot, true);
  slot.descriptor = nullptr;
  slot.block_number.store(0, std::memory_order_release);
  ring_->FreeEntry(index);
  Advance();
}

void CMapLoad::Test() {
  CSessionCriticalPtr guard(lock_, nullptr);
  TestLocked();
}

void CMapLoad::TestLocked() {
  if (!slots_) return;
  for (;;) {
    const int32_t index = oldest_.load(std::memory_order_relaxed);
    if (index < 0 || index >= size_) return;
    if (slots_[index].descriptor == nullptr || ring_->EntryState(index) != LoadEntryState::kDone) return;
    FinishOldest(kTestName, kTestReadFailed);
    const int32_t next = oldest_.load(std::memory_order_relaxed);
    if (slots_[next].block_number.load(std::memory_order_relaxed) == 0) {
      oldest_.store(-1, std::memory_order_release);
      return;
    }
  }
}

int32_t CMapLoad::GetStorageEvent(CoreSessionContext* session, LockPair& file_lock,
                                  std::atomic<int32_t>& file_waiter, uint32_t /*block_number*/,
                                  int32_t caller_slot, uint8_t* loaded) {
  if (session != nullptr) {
    const int32_t id = SessionId(session);
    if (id != 0 && file_waiter.load(std::memory_order_acquire) == id) {
      CSessionCriticalPtr file_guard(file_lock, session);
      session->load_wait_turn.store(0, std::memory_order_release);
      file_waiter.store(0, std::memory_order_release);
    } else {
      session->load_wait_turn.store(0, std::memory_order_release);
    }
  }
  CSessionCriticalPtr guard(lock_, session);
  if (!slots_ || ring_ == nullptr) return kNullArgument;
  if (!IsLoaded(loaded) && oldest_.load(std::memory_order_relaxed) != -1) {
    for (;;) {
      const int32_t index = oldest_.load(std::memory_order_relaxed);
      if (ring_->EntryState(index) != LoadEntryState::kDone) break;
      FinishOldest(kStorageEventName, kStorageEventReadFailed);
      const int32_t next = oldest_.load(std::memory_order_relaxed);
      if (slots_[next].block_number.load(std::memory_order_relaxed) == 0) {
        oldest_.store(-1, std::memory_order_release);
      }
      if (index == caller_slot || oldest_.load(std::memory_order_relaxed) == -1) break;
    }
  }
  // Whatever finished the caller's read (this call, another session's, a
  // collection of finished reads), the right to wait on the shared event
  // goes on: a waiter left without it sleeps on its own event, which no
  // answer of the other process sets.
  PassWaitTurn(file_waiter);
  return kOk;
}

void CMapLoad::PassWaitTurn(std::atomic<int32_t>& file_waiter) {
  const int32_t oldest = oldest_.load(std::memory_order_relaxed);
  int32_t found = -1;
  if (oldest != -1) {
    int32_t i = oldest;
    do {
      if (slots_[i].waiters != nullptr) {
        found = i;
        break;
      }
      i = (i + 1) % size_;
    } while (i != oldest);
  }
  wake_.store(found, std::memory_order_release);
  if (found == -1) return;
  const int32_t holder = file_waiter.load(std::memory_order_acquire);
  if (holder != 0 && ring_->SessionHoldsWaitTurn(holder)) return;
  // The first waiter of the oldest slot with waiters takes over the shared event.
  if (slots_[found].waiters->event != nullptr) slots_[found].waiters->event->Set();
}

int32_t CMapLoad::TakeWaitTurn(CoreSessionContext* session, std::atomic<int32_t>& file_waiter,
                               uint32_t block_number, int32_t slot) {
  if (session == nullptr || slot < 0 || slot >= size_) return 0;
  if (slots_[slot].block_number.load(std::memory_order_acquire) != block_number) return 0;
  const int32_t id = SessionId(session);
  // One waiter at a time sleeps on the shared event, whose every set
  // releases one sleeper: two would share answers meant for one. The turn
  // is free when nobody holds it or its holder has given it up (or ended).
  int32_t holder = file_waiter.load(std::memory_order_acquire);
  if (holder != id) {
    if (holder != 0 && ring_->SessionHoldsWaitTurn(holder)) return 0;
    if (!file_waiter.compare_exchange_strong(holder, id, std::memory_order_acq_rel)) return 0;
  }
  session->load_wait_turn.store(static_cast<uint8_t>(slot + 1), std::memory_order_release);
  return 1;
}

}  // namespace trelun
