#pragma once
// A statement waiting for another transaction's row need not hold back the
// checkpoint, and with it the redo log every other session writes, while
// it holds nothing under its stamp: no row locked or changed, no redo
// written. Such a stamp is let go for the wait, as a reading
// transaction's is, and taken back before the row is tried again. When the
// checkpoint went past it meanwhile, nothing may be written under it: the
// statement ends without a trace and is run again under a new stamp.
#include <cstdint>

namespace trelun {

struct CExecuteContext;

class IWaitingStamp {
 public:
  virtual ~IWaitingStamp() = default;
  // Before a sleep of the wait: whether the context's stamp was let go
  // (only when its statement may run again and holds nothing under it).
  virtual bool Release(CExecuteContext& context) = 0;
  // After the sleep, before the row is tried: 0 when the stamp holds the
  // checkpoint back again, kStatementStampPassed when it was passed.
  [[nodiscard]] virtual int32_t Retake(CExecuteContext& context) = 0;
  // Whether the transaction of `stamp` still runs (its row stays taken).
  virtual bool Running(int64_t stamp) = 0;
};

}  // namespace trelun
