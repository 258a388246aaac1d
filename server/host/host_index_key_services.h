#pragma once
// What the key operations and scans of the server's cached indexes ask of
// it: the index lock of each index (free, shared or held alone, its
// waiters in the lock queues), the wait for another transaction's end,
// the stamps of the caller's statement. The lock state of an index is
// made the first time the index is locked and lives as long as the
// server; a long scan asks between leaves, with one atomic load, whether
// a writer waits for it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "server/storage/index/index_key_services.h"
#include "server/system/sessions/index_lock.h"
#include "server/system/sessions/lock_wait_services.h"

namespace trelun {

class HostIndexKeyServices final : public IIndexKeyServices, public IIndexLockFinder {
 public:
  HostIndexKeyServices(IIndexLockStamps& stamps, const LockWaitServices& waits) : stamps_(stamps), waits_(waits) {}
  HostIndexKeyServices(const HostIndexKeyServices&) = delete;
  HostIndexKeyServices& operator=(const HostIndexKeyServices&) = delete;

  [[nodiscard]] int32_t LockIndex(const IndexFileContext& context, IndexInfo* index, uint8_t mode,
                                  uint32_t timeout_ms) override;
  void UnlockIndex(const IndexFileContext& context, IndexInfo* index, uint8_t mode) override;
  bool ExclusiveWaiting(const IndexFileContext& context, IndexInfo* index) override;
  [[nodiscard]] int32_t WaitTransactionEnd(const IndexFileContext& context, int64_t stamp) override;
  TreeContext TreeStamps(const IndexFileContext& context) override;
  // No row of the table decides a duplicate here: the uniqueness check
  // runs on the keys alone.
  KeyUniqueCheck UniqueCheck(const IndexFileContext& context, IndexInfo* index) override;

  // The lock state of an index locked before, null for one never locked.
  IndexLockState* FindIndexLock(int32_t index_id) override;

 private:
  // The index's lock state, made on first use (null without memory).
  IndexLockState* LockOf(int32_t index_id);
  IndexLockView ViewOf(IndexInfo& index, IndexLockState* lock) const;

  IIndexLockStamps& stamps_;
  LockWaitServices waits_;
  std::mutex mutex_;  // over the map; a state never moves or goes once made
  std::unordered_map<int32_t, std::unique_ptr<IndexLockState>> locks_;
};

}  // namespace trelun
