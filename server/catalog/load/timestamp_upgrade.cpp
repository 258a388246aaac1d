#include "server/catalog/load/timestamp_upgrade.h"

#include "core/common/result_codes.h"

namespace trelun {

int32_t TimestampUpgradeTransaction::Start(int64_t* stamp) {
  *stamp = 0;
  transaction_.emplace(manager_, session_);
  const int32_t rc = transaction_->Start(false, 0, true);
  if (rc != kOk) {
    transaction_.reset();
    return rc;
  }
  *stamp = transaction_->stamp();
  return kOk;
}

void TimestampUpgradeTransaction::End(bool committed) {
  if (!transaction_) return;
  if (committed) transaction_->Commit();
  transaction_.reset();
}

}  // namespace trelun
