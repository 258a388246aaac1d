#pragma once
// Transaction-logic locks: names a native client registers around a unit of
// application work. A name is live for the expiry after its registration;
// registering a name that is live fails, an expired one is dropped on the
// way. Ids come from a counter that wraps from the largest positive value
// back to 1.
#include <cstdint>
#include <memory>

#include "core/locks/lock_pair.h"
#include "core/maps/map_ptr.h"
#include "server/system/timestamps/transaction_clock.h"

namespace trelun {

struct SessionInfo;

inline constexpr size_t kTransactionLogicNameBytes = 100;  // 99 characters and a NUL

class CTransactionLogicTable {
 public:
  // slot_count (parameter 35) buckets; expiry in 100-ns units.
  CTransactionLogicTable(int32_t slot_count, int64_t expiry, TransactionClock* clock = nullptr);
  ~CTransactionLogicTable();
  CTransactionLogicTable(const CTransactionLogicTable&) = delete;
  CTransactionLogicTable& operator=(const CTransactionLogicTable&) = delete;

  // kOk with *id (a given id at or above the counter moves the counter
  // past it; 0 takes the next one); kBadArgument for a name of 100
  // characters or more; kTransactionNameExists while the name is live;
  // kNullArgument without slots; kOutOfMemory.
  [[nodiscard]] int32_t AddTransactionLogic(SessionInfo* session, const char* name, int32_t* id);
  // kOk, also for an unknown id.
  [[nodiscard]] int32_t RemoveTransactionLogic(SessionInfo* session, int32_t id);

 private:
  struct Entry {
    int32_t id = 0;  // 0: free array slot
    uint64_t registered = 0;
    Entry* next = nullptr;
    char name[kTransactionLogicNameBytes] = {};
  };

  bool Expired(const Entry& entry, uint64_t now) const;
  void DropLocked(Entry* entry, Entry** link);
  int32_t NextIdLocked(int32_t wanted);

  int32_t slot_count_;
  int64_t expiry_;
  TransactionClock* clock_;
  std::unique_ptr<Entry[]> slots_;
  CMapPtr ids_;
  LockPair lock_;
  int32_t next_id_ = 1;
};

}  // namespace trelun
