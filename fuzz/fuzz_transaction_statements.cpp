// Runs a session's transaction statements in the order and with the names
// the input gives, with redo writes, durable waits and undo steps failing
// as it says. Whatever the order, every transaction's stamp ends exactly
// once and no stamp stays open at the end.
// Input: a sequence of operations, one byte each (low 4 bits the
// operation, high 4 bits the failures), savepoint names from the byte.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "core/common/result_codes.h"
#include "server/host/tests/transactions/transaction_fakes.h"
#include "server/host/transactions/transaction_control.h"
#include "server/storage/transaction/undo_chain.h"
#include "server/system/sessions/session_info.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/system/timestamps/timestamp_manager.h"
#include "support/fuzz_check.h"

using namespace trelun;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing::ManualClock clock;
  CTimestampManage stamps(&clock);
  testing::RecordingLog log;
  testing::RecordingResources resources;
  TransactionControl control(TransactionParts{&stamps, &log, &resources});
  CUndoChain chain;
  SessionInfo session;
  session.undo_chain = &chain;
  std::set<int64_t> begun;
  for (size_t i = 0; i < size && i < 256; ++i) {
    const uint8_t op = data[i] & 0x0f;
    const uint8_t fail = data[i] >> 4;
    log.write_result = (fail & 1) != 0 ? kFailed : kOk;
    log.durable_result = (fail & 2) != 0 ? kServiceNotRunning : kOk;
    resources.undo_result = (fail & 4) != 0 ? kStatementRevertIncomplete : kOk;
    const std::string name(1, static_cast<char>('A' + (fail & 3)));
    const bool was_open = TransactionControl::InTransaction(session);
    switch (op) {
      case 0: (void)control.Begin(session); break;
      case 1: (void)control.Commit(session); break;
      case 2: (void)control.Rollback(session, 0); break;
      case 3: (void)control.Savepoint(session, name.c_str()); break;
      case 4: (void)control.RollbackToSavepoint(session, name.c_str()); break;
      case 5: (void)control.ReleaseSavepoint(session, name.c_str()); break;
      default: {
        StatementBracket bracket;
        if (control.StartStatement(session, &bracket) != kOk) break;
        if (chain.BeginGroup(100, 0, bracket.number) == kOk) (void)chain.AddItem(int64_t{op}, 1, 0, 0);
        const int32_t answer = control.SettleStatement(session, bracket, (fail & 8) != 0 ? kDuplicateEntry : kOk);
        control.FinishStatement(session, bracket, answer);
        if (bracket.own_stamp) {
          FUZZ_CHECK(begun.insert(bracket.stamp).second);
          chain.Clear();  // an autocommit statement's undo is its handler's
        }
      }
    }
    if (TransactionControl::InTransaction(session) && (!was_open || begun.count(session.open_transaction) == 0)) {
      FUZZ_CHECK(begun.insert(session.open_transaction).second);
    }
  }
  (void)control.Rollback(session, 0);
  FUZZ_CHECK(stamps.GetOldestOpenTimestamp() == 0);
  // Every stamp's waiters were woken once: at its one end.
  const std::map<int64_t, int> woken = resources.Woken();
  FUZZ_CHECK(woken.size() == begun.size());
  for (const auto& [stamp, times] : woken) FUZZ_CHECK(times == 1 && begun.count(stamp) == 1);
  return 0;
}
