#pragma once
// What the key operations of the server's cached indexes ask of it: the
// index lock (the server's own, one state per index kept here for the
// server's life), the wait for another transaction's end, the stamps the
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

  // The lock state of an index locked before, null for one never locked.
  IndexLockState* FindIndexLock(int32_t index_id) override;

 private:
  IndexLockState* StateOf(int32_t index_id);

  HostIndexKeyParts parts_;
  std::unique_ptr<TimestampLockStamps> lock_stamps_;
  std::mutex states_mutex_;
  std::map<int32_t, std::unique_ptr<IndexLockState>> states_;
};

}  // namespace trelun
