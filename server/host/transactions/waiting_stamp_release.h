#pragma once
// The server's answer to when a row wait may let its stamp go: for an
// UPDATE or DELETE of its own (autocommit) that its session runs again
// should the stamp be passed, while nothing is locked, changed or logged
// under the stamp. A transaction's statements keep theirs: what the
// transaction did before lies under the same stamp.
#include <cstdint>

#include "core/session/statement_records.h"

#include "server/system/sessions/waiting_stamp.h"

namespace trelun {

class CTimestampManage;
struct SessionInfo;

// While an UPDATE or DELETE of its own runs that its caller runs again on
// kStatementStampPassed (`runs_again`), its row waits may let its stamp go
// as long as it holds nothing under it: a waiter then keeps neither the
// checkpoint nor the redo log from going on. A statement run inside
// another (a routine's, a trigger's) keeps its stamp and holds the outer
// one's lapse off while it runs; a row either locks ends that lapse for
// good (the row wait lowers the session's mark).
class StampLapseScope {
 public:
  StampLapseScope(SessionInfo& session, StatementClass statement_class, bool runs_again);
  ~StampLapseScope();
  StampLapseScope(const StampLapseScope&) = delete;
  StampLapseScope& operator=(const StampLapseScope&) = delete;

 private:
  SessionInfo& session_;
  const uint8_t outer_;
};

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
