#pragma once
// What the key operations of the server's cached indexes ask of it: the
// index lock (the server's own, its state kept in the index's descriptor),
// the wait for another transaction's end, the stamps the tree works with,
// and the uniqueness check's view of the rows an equal key names, read in
// the table's cached file as the inserting statement sees them.
#include <cstdint>
#include <functional>
#include <memory>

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
  // The descriptor of an index by id (the dictionary's), null when none.
  std::function<IndexInfo*(int32_t)> find_index;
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

  // The lock state of an index by id, through the descriptor; null when
  // the index is gone.
  IndexLockState* FindIndexLock(int32_t index_id) override;

 private:
  HostIndexKeyParts parts_;
  std::unique_ptr<TimestampLockStamps> lock_stamps_;
};

}  // namespace trelun
