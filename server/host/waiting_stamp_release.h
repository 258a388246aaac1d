#pragma once
// The server's answer to when a row wait may let its stamp go: for an
// UPDATE or DELETE of its own (autocommit) that its session runs again
// should the stamp be passed, while nothing is locked, changed or logged
// under the stamp. A transaction's statements keep theirs: what the
// transaction did before lies under the same stamp.
#include <cstdint>

#include "server/system/sessions/waiting_stamp.h"

namespace trelun {

class CTimestampManage;
struct SessionInfo;

class WaitingStampRelease final : public IWaitingStamp {
 public:
  explicit WaitingStampRelease(CTimestampManage& stamps) : stamps_(stamps) {}

  bool Release(CExecuteContext& context) override;
  [[nodiscard]] int32_t Retake(CExecuteContext& context) override;
  bool Running(int64_t stamp) override;

  // Whether the session's statement of `stamp` may let it go now.
  static bool MayLapse(const SessionInfo& session, int64_t stamp);

 private:
  CTimestampManage& stamps_;
};

}  // namespace trelun
