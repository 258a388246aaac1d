#include <iterator>

#include "core/common/result_codes.h"
#include "platform/clock.h"
#include "server/protocol/mysql/command_dispatcher.h"
#include "server/protocol/mysql/mysql_connection.h"
#include "server/protocol/mysql/statement_diagnostics.h"
#include "server/system/mysql_login_part.h"
#include "server/system/sessions/session_info.h"

namespace trelun::mysql {
namespace {

// Codes after which the statement is simply run again: the cluster asks
// for it when a node changed state or a group connection was restored (the
// client would otherwise have to send it again), and the engine's own
// requests to run or bind once more.
constexpr int32_t kRunAgainCodes[] = {kSlaveStateException, kGroupConnectionRecovered, -2, -3, -4};

bool IsRunAgainCode(int32_t code) {
  for (int32_t again : kRunAgainCodes) {
    if (code == again) return true;
  }
  return false;
}

// One statement with its retries; the final code.
int32_t RunWithRetries(CommandDispatcher::Context& context, bool prepared, uint8_t sequence, StatementRun* run) {
  int32_t code = kOk;
  for (int attempt = 1;; ++attempt) {
    context.connection.set_sequence(sequence);
    run->next_offset = run->text.size();
    run->result_sent = run->result_started = run->schema_changed = false;
    run->affected_rows = 0;
    run->info.clear();
    context.session.part().last_insert_id = 0;
    code = prepared ? context.engine.Execute(context.session, context.arguments, run)
                    : context.engine.RunQuery(context.session, run);
    if (code == kOk || run->result_started) return code;
    if (code == kRedoTransactionTooLarge) {
      // Kept open, the transaction would hold every redo group and stop
      // every session's changes: it goes now, whatever the client does.
      if (context.engine.InTransaction(context.session)) context.engine.RollbackTransaction(context.session);
      return code;
    }
    if (code == kDeadlock) {
      // Inside a transaction the victim's work is gone: the client must
      // start the transaction again, so it is told at once.
      if (context.engine.InTransaction(context.session)) {
        context.engine.RollbackTransaction(context.session);
        return code;
      }
      if (attempt >= kDeadlockAttempts) return code;
      platform::SleepMs(kDeadlockRetryPauseMs);
      continue;
    }
    if (!IsRunAgainCode(code) || attempt >= kRecallAttempts) return code;
  }
}

// The answer owed for a transaction another thread rolled back while the
// session was idle: its next statement gets it, once, instead of running.
int32_t OwedRollback(SessionInfo& record) {
  if (record.rolled_back_while_idle == 0) return kOk;
  record.rolled_back_while_idle = 0;
  return kRolledBackHoldingRedoWhileIdle;
}

}  // namespace

bool RunStatements(CommandDispatcher::Context& context, bool prepared) {
  MySqlConnection& connection = context.connection;
  if (const int32_t owed = OwedRollback(context.session.record()); owed != kOk) {
    connection.set_sequence(context.sequence);
    RecordStatementError(context.session, owed);
    return connection.SendError(owed) == IoStatus::kOk;
  }
  StatementRun run;
  run.text = prepared ? std::string_view() : context.arguments.text;
  uint8_t sequence = context.sequence;
  for (;;) {
    const int32_t code = RunWithRetries(context, prepared, sequence, &run);
    // A statement that did not move on is the last, whatever it says.
    const bool more = !prepared && code == kOk && run.next_offset > run.offset && run.next_offset < run.text.size();
    context.session.RecordStatement(run.text.substr(run.offset, run.next_offset - run.offset));
    if (code != kOk) {
      // Part of a result already went out: the ERR follows it in sequence.
      if (!run.result_started) connection.set_sequence(sequence);
      RecordStatementError(context.session, code);
      return connection.SendError(code, context.session.error_argument(), context.session.error_suffix()) ==
             IoStatus::kOk;
    }
    if (!run.result_sent) {
      const MySqlLoginPart& part = context.session.part();
      OkFields ok;
      ok.affected_rows = run.affected_rows;
      ok.last_insert_id = part.last_insert_id;
      ok.info = run.info;
      ok.status = ReplyStatus(context);
      ok.warnings = WarningCountOf(context.session);
      ok.schema_changed = run.schema_changed;
      ok.schema = part.database;
      ok.more_results = more;
      if (connection.SendOk(ok) != IoStatus::kOk) return false;
    }
    if (!more) return true;
    sequence = connection.sequence();
    run.offset = run.next_offset;
  }
}

}  // namespace trelun::mysql
