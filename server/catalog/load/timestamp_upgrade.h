#pragma once
// The upgrade's transaction as the timestamp manager runs it: a
// transaction of the system, committed when the upgraded file is complete.
#include <cstdint>
#include <optional>

#include "server/catalog/load/load_context.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {

class TimestampUpgradeTransaction final : public UpgradeTransaction {
 public:
  TimestampUpgradeTransaction(CTimestampManage& manager, SessionTransaction* session)
      : manager_(manager), session_(session) {}

  [[nodiscard]] int32_t Start(int64_t* stamp) override;
  void End(bool committed) override;

 private:
  CTimestampManage& manager_;
  SessionTransaction* session_;
  std::optional<CSystemTimestampTransactionManage> transaction_;
};

}  // namespace trelun
