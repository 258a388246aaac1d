#pragma once
// CMapLoad: the server's bookkeeping of one cached file's ring of load
// requests. Each map slot mirrors the ring entry of the same index: the
// block asked for, the cache copy that receives it and the sessions that
// wait. A second request for a block already on its way joins the first;
// finished entries are consumed strictly in ring order (a done entry behind
// one still being read waits), each marking its block loaded, waking its
// waiters and freeing entry and slot. One waiting session at a time holds
// the right to sleep on the file's shared "load done" event; the others
// sleep on their own events and are woken from here.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/blockload/load_ring_access.h"
#include "core/locks/core_session_context.h"
#include "core/locks/lock_pair.h"

namespace trelun {

// The fewest entries a file's ring has.
inline constexpr int32_t kMinimumLoadRingEntries = 64;

// What Request found.
enum class LoadRequestOutcome : uint8_t {
  kNewRequest = 0,      // recorded in the caller's slot: write the entry
  kAlreadyLoaded = 1,   // nothing to do
  kJoined = 2,          // the block is already asked for in the returned slot
};

class CMapLoad {
 public:
  CMapLoad() = default;
  ~CMapLoad();
  CMapLoad(const CMapLoad&) = delete;
  CMapLoad& operator=(const CMapLoad&) = delete;

  // Binds the map to a ring of `entries` entries: exactly as many slots, so
  // a slot never reads or clears an entry of another file's ring. 25 when
  // the ring is shorter than kMinimumLoadRingEntries, 3 without memory.
  [[nodiscard]] int32_t Init(int32_t entries, LoadRingAccess* ring, uint8_t file_number);
  // Unlinks every waiter (without waking it) and forgets the slots.
  void Clear();

  // Registers the caller's interest in a block; `slot` is the ring's write
  // position and becomes the joined slot on kJoined. `loaded` is the cache
  // copy's load-state byte (1 = loaded). 0, 25 (slot out of range), 362
  // (the caller's slot is still busy), 4 (no slots).
  [[nodiscard]] int32_t Request(CoreSessionContext* session, bool no_wait, uint32_t block_number,
                                uint8_t* loaded, LoadRequestOutcome* outcome, int32_t* slot,
                                void* descriptor, uint8_t list_index, uint8_t list_kind);
  // Consumes finished entries from the oldest pending one.
  void Test();
  // Gives up the caller's wait right, consumes finished entries up to the
  // caller's and passes the right on to the oldest waiter when nobody holds
  // it: 0, or 4 without slots.
  [[nodiscard]] int32_t GetStorageEvent(CoreSessionContext* session, LockPair& file_lock,
                                        std::atomic<int32_t>& file_waiter, uint32_t block_number,
                                        int32_t caller_slot, uint8_t* loaded);
  // 1 when the caller may wait on the shared event (and now holds the
  // right): nobody else holds it, whichever slot is the wake cursor; else 0.
  int32_t TakeWaitTurn(CoreSessionContext* session, std::atomic<int32_t>& file_waiter, uint32_t block_number,
                       int32_t slot);
  // Takes the session's wait node out of whatever slot still holds it, for
  // a session that stops waiting before its load finished.
  void Forget(CoreSessionContext* session);

  int32_t size() const { return size_; }
  int32_t oldest_pending() const { return oldest_.load(std::memory_order_acquire); }
  int32_t wake_cursor() const { return wake_.load(std::memory_order_acquire); }
  uint32_t SlotBlock(int32_t slot) const;
  // The waiters of a slot, for checks.
  int32_t WaiterCount(int32_t slot);

 private:
  struct Slot {
    std::atomic<uint32_t> block_number{0};
    uint8_t list_kind = 0;
    uint8_t list_index = 0;
    void* descriptor = nullptr;
    LoadWaitNode* waiters = nullptr;
  };

  int32_t ClaimSlot(CoreSessionContext* session, bool no_wait, uint32_t block_number, int32_t slot,
                    void* descriptor, uint8_t list_index, uint8_t list_kind);
  void TestLocked();
  // Points the wake cursor at the oldest slot with waiters and, when no
  // session holds the wait right, wakes that slot's first waiter to take it.
  void PassWaitTurn(std::atomic<int32_t>& file_waiter);
  // Finishes the slot at the oldest pending position; `name` and `code`
  // are those of the log line of a failed read.
  void FinishOldest(const char* name, int32_t code);
  void AddWaiter(Slot& slot, int32_t index, LoadWaitNode* node);
  void UnlinkWaiters(Slot& slot, bool wake);
  bool EntryMatches(int32_t index, uint32_t block_number) const;
  void Advance();

  LoadRingAccess* ring_ = nullptr;
  uint8_t file_number_ = 0;
  std::atomic<int32_t> oldest_{-1};
  std::atomic<int32_t> wake_{-1};
  int32_t size_ = 0;
  std::unique_ptr<Slot[]> slots_;
  LockPair lock_;
};

}  // namespace trelun
