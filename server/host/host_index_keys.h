#pragma once
// What the cached index files' key operations ask of the running server:
// the index lock (shared or exclusive per index, by stripes of index ids),
// the wait for another transaction's end, the stamps of the caller's
// statement, and the uniqueness test of an equal key's row.
//
// The uniqueness test counts a live equal key as a duplicate: the keys a
// build places all come from rows its statement sees, and no row write of
// a cached table reaches the index files yet. The row test of a deleting
// or still-running writer comes with those writes.
#include <array>
#include <atomic>
#include <cstdint>
#include <shared_mutex>

#include "server/storage/index/index_key_services.h"

namespace trelun {

class CTimestampManage;

class HostIndexKeys final : public IIndexKeyServices {
 public:
  explicit HostIndexKeys(CTimestampManage& stamps) : stamps_(stamps) {}

  [[nodiscard]] int32_t LockIndex(const IndexFileContext& context, IndexInfo* index, uint8_t mode,
                                  uint32_t timeout_ms) override;
  void UnlockIndex(const IndexFileContext& context, IndexInfo* index, uint8_t mode) override;
  bool ExclusiveWaiting(const IndexFileContext& context, IndexInfo* index) override;
  [[nodiscard]] int32_t WaitTransactionEnd(const IndexFileContext& context, int64_t stamp) override;
  TreeContext TreeStamps(const IndexFileContext& context) override;
  KeyUniqueCheck UniqueCheck(const IndexFileContext& context, IndexInfo* index) override;

 private:
  static constexpr size_t kStripes = 64;
  struct Stripe {
    std::shared_timed_mutex lock;
    std::atomic<int32_t> exclusive_waiting{0};
  };
  class LiveKeyIsDuplicate final : public IUniqueRowTest {
   public:
    int32_t CheckUnique(int64_t data_id, uint8_t area, bool* duplicate, int64_t* wait_stamp) override;
  };

  Stripe& StripeOf(const IndexInfo* index);

  CTimestampManage& stamps_;
  std::array<Stripe, kStripes> stripes_;
  LiveKeyIsDuplicate live_keys_;
};

}  // namespace trelun
