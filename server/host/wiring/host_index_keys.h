#pragma once
// What the key operations of the server's cached indexes ask of it: the
// index lock (the server's own, one state per index kept here while a
// session holds, waits for or works on it; free states of indexes are
// dropped as new ones come, so dropped indexes leave nothing), the wait for another transaction's end, the stamps the
// tree works with, and the uniqueness check's view of the rows an equal
// key names, read in the table's cached file as the inserting statement
// sees them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "server/storage/btree/table_btree.h"
#include "server/storage/index/index_key_services.h"
#include "server/system/sessions/index_lock.h"
#include "server/system/sessions/lock_wait_services.h"
#include "server/system/sessions/timestamp_lock_stamps.h"

namespace trelun {

class CRollbackZoneManage;

struct HostIndexKeyParts {
  CTimestampManage* stamps = nullptr;
  LockWaitServices waits;
  // The rollback zone while attached (older row versions), else null.
  std::function<CRollbackZoneManage*()> zone;
};

class HostIndexKeys final : public IIndexKeyServices, public IIndexLockFinder {
 public:
  explicit HostIndexKeys(const HostIndexKeyParts& parts);

  [[nodiscard]] int32_t LockIndex(const IndexFileContext& context, IndexInfo* index, uint8_t mode,
                                  uint32_t timeout_ms) override;
  void UnlockIndex(const IndexFileContext& context, IndexInfo* index, uint8_t mode) override;
  bool ExclusiveWaiting(const IndexFileContext& context, IndexInfo* index) override;
  [[nodiscard]] int32_t WaitTransactionEnd(const IndexFileContext& context, int64_t stamp) override;
  TreeContext TreeStamps(const IndexFileContext& context) override;
  // The row test belongs to the calling thread: one key operation runs on
  // one thread from its start to its end.
  KeyUniqueCheck UniqueCheck(const IndexFileContext& context, IndexInfo* index) override;
  // The newest version of the row behind a key, read for the calling
  // thread's key operation (a scan brings a reader of its snapshot).
  const KeyRowReader* RowReader(const IndexFileContext& context, IndexInfo* index) override;

  // The lock state of an index locked before, null for one never locked;
  // kept until LeaveIndexLock.
  IndexLockState* FindIndexLock(int32_t index_id) override;
  void LeaveIndexLock(int32_t index_id) override;

  // The lock states kept now.
  size_t LockStateCount();

 private:
  struct KeptState {
    IndexLockState state;
    int32_t users = 0;  // calls working on it now (under states_mutex_)
  };
  // The index's state, kept for the caller until Leave; made when missing.
  IndexLockState* Enter(int32_t index_id);
  void Leave(int32_t index_id);
  // Drops the states nobody works on, holds or waits for (under states_mutex_).
  void DropFreeStates();

  HostIndexKeyParts parts_;
  std::unique_ptr<TimestampLockStamps> lock_stamps_;
  std::mutex states_mutex_;
  std::map<int32_t, std::unique_ptr<KeptState>> states_;
  size_t drop_at_ = 0;  // the count at which free states are dropped next
};

}  // namespace trelun
