#pragma once
// What index locks and index block locks ask about a holder's transaction,
// answered by the server's timestamp manager: a holder whose transaction
// has ended no longer stands in the way; one that has committed but not
// yet ended still does (it may still be letting go of its locks).
#include <cstdint>

#include "server/system/sessions/index_lock.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {

class TimestampLockStamps final : public IIndexLockStamps {
 public:
  // Without cluster hooks the server stands alone (node state 0).
  explicit TimestampLockStamps(CTimestampManage& stamps, IClusterHooks* cluster = nullptr)
      : stamps_(stamps), cluster_(cluster) {}
  bool TransactionRunning(int64_t stamp) override;
  // The visibility horizon: every transaction below it has ended.
  int64_t VisibilityBound() override { return stamps_.Horizon(); }
  uint8_t NodeState() override { return cluster_ != nullptr ? cluster_->NodeState() : 0; }

 private:
  CTimestampManage& stamps_;
  IClusterHooks* cluster_;
};

}  // namespace trelun
