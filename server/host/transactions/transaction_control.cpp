#include "server/host/transactions/transaction_control.h"

#include <cstddef>

#include "core/common/result_codes.h"
#include "core/document/base_bson.h"
#include "core/memory/unaligned.h"
#include "core/messages/log_entries.h"
#include "core/session/statement_records.h"
#include "formats/redo_record.h"
#include "platform/clock.h"
#include "core/log/language.h"
#include "core/log/trace.h"
#include "server/storage/transaction/undo_chain.h"
#include "server/system/sessions/session_info.h"
#include "server/system/status_counters.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {
namespace {

// Sub-kinds of the control records: a whole or savepoint rollback, an
// autocommit statement's rollback, a statement's rollback inside a
// transaction.
constexpr uint8_t kRollbackSubKindTransaction = 2;
constexpr uint8_t kRollbackSubKindStatement = 1;
constexpr uint8_t kStatementRollbackSubKind = 0;
// Sub-kinds of class 32 (first record byte 1) that do not commit an open
// transaction before they run: ALTER SYSTEM SET, KILL, SET.
constexpr uint8_t kAdminAlterSystemSet = 7;
constexpr uint8_t kAdminKill = 18;
constexpr uint8_t kAdminSet = 21;

// A statement's head is its redo record's head: the tag and the stamp sit
// where the record head keeps them.
static_assert(offsetof(StatementHeadRecord, timestamp) == offsetof(formats::RedoRecordHead, stamp));
static_assert(offsetof(StatementHeadRecord, reserved4) == offsetof(formats::RedoRecordHead, tag));

uint16_t ResultValue(int32_t result) { return static_cast<uint16_t>(static_cast<uint32_t>(result)); }

}  // namespace

bool TransactionControl::InTransaction(const SessionInfo& session) { return session.open_transaction != 0; }

bool TransactionControl::HasChanges(const SessionInfo& session) {
  return session.undo_chain != nullptr && session.undo_chain->current_group_link() != 0;
}

bool TransactionControl::WroteRedo(const SessionInfo& session, int64_t stamp) {
  return session.redo_span.stamp == stamp && session.redo_span.started;
}

int32_t TransactionControl::Begin(SessionInfo& session) {
  if (InTransaction(session)) {
    if (const int32_t code = Commit(session); code != kOk) return code;
  }
  int64_t stamp = 0;
  TransactionRecord* record = nullptr;
  const int32_t code = parts_.stamps->StartTimestampTransaction(false, 1, &stamp, &record, &session.transaction, true);
  if (code != kOk) return code;
  session.open_transaction = stamp;
  session.savepoint_sequence = 1;
  if (session.transaction.isolation != kIsolationSerializable) {
    parts_.stamps->MarkReadsOnly(&session.transaction, stamp);
    session.reading_transaction = stamp;
  }
  // SET TRANSACTION without a scope is for this transaction only.
  session.transaction_access = session.next_transaction_access;
  session.next_transaction_access = 0;
  session.transaction.retained_locks.Clear();
  session.transaction.keeps_table_locks = true;
  return kOk;
}

int32_t TransactionControl::StartChanges(SessionInfo& session) {
  if (session.reading_transaction == 0 || session.open_transaction != session.reading_transaction) return kOk;
  // The new stamp's record must not give the transaction a newer snapshot:
  // what it reads stays as of BEGIN.
  const SessionSnapshot snapshot = session.transaction.snapshot;
  int64_t stamp = 0;
  TransactionRecord* record = nullptr;
  const int32_t code = parts_.stamps->StartTimestampTransaction(false, 1, &stamp, &record, &session.transaction, true);
  session.transaction.snapshot = snapshot;
  if (code != kOk) {
    session.transaction.own_stamp.store(session.reading_transaction, std::memory_order_release);
    return code;
  }
  session.open_transaction = stamp;
  return kOk;
}

int32_t TransactionControl::Commit(SessionInfo& session) {
  const int64_t stamp = session.open_transaction;
  if (stamp == 0) return kOk;
  session.transaction_access = 0;
  session.transaction.blocked_session.store(0, std::memory_order_relaxed);
  if (HasChanges(session)) {
    uint64_t end = 0;
    int32_t code = parts_.log->WriteControl(kRedoCommit, 0, 0, stamp, 0, &end);
    if (code == kOk) code = parts_.log->WaitDurable(end);
    if (code != kOk) {
      Trace("TxCommit", kLogTxCommitMessage,
            LocalText("用户提交事务失败，返回值：", "User failed to commit transaction, return value: "),
            static_cast<int>(code));
      (void)Rollback(session, 0);  // the commit's failure is the answer
      return code;
    }
  }
  parts_.stamps->SetTransactionCommitted(stamp, &session.transaction);
  EndTransaction(session, Ending::kCommitted);
  return kOk;
}

int32_t TransactionControl::Rollback(SessionInfo& session, uint16_t savepoint) {
  const int64_t stamp = session.open_transaction;
  if (stamp == 0) return kOk;
  if (savepoint == 0) session.transaction_access = 0;
  session.transaction.blocked_session.store(0, std::memory_order_relaxed);
  int32_t result = kOk;
  if (HasChanges(session)) {
    result = UndoChanges(session, stamp, savepoint);
    if (result != kOk) {
      Trace("TxRollback", kLogTxRollbackMessage, LocalText("回滚失败，返回值：", "Rollback failed, return value: "),
            static_cast<int>(result));
    }
    const int32_t written =
        parts_.log->WriteControl(kRedoRollback, kRollbackSubKindTransaction, 0, stamp, savepoint, nullptr);
    if (written != kOk) {
      Trace("TxRollback", kLogTxRollbackMessageInTxRollback,
            LocalText("用户回滚日志写盘失败，返回值：", "User failed to rollback log disk, return value: "),
            static_cast<int>(written));
      if (result == kOk) result = written;
    }
  }
  if (savepoint != 0) return result;
  // Only a rollback that took back every change and logged it leaves the
  // data as if the transaction never ran; the checkpoint may then pass it.
  EndTransaction(session, result == kOk ? Ending::kRolledBack : Ending::kAbandoned);
  return result;
}

int32_t TransactionControl::UndoChanges(SessionInfo& session, int64_t stamp, uint16_t savepoint) {
  int32_t result = parts_.resources->Undo(session, stamp, savepoint);
  for (uint32_t waited = 0; result == kSystemLoadingFiles && waited < kTablesLoadingWaitMs;
       waited += kTablesLoadingPollMs) {
    platform::SleepMs(kTablesLoadingPollMs);
    result = parts_.resources->Undo(session, stamp, savepoint);
  }
  return result;
}

void TransactionControl::EndTransaction(SessionInfo& session, Ending ending) {
  const int64_t stamp = session.open_transaction;
  session.transaction.keeps_table_locks = false;
  parts_.resources->UnlockSessionTables(session, stamp);
  parts_.resources->ReleaseModifiedList(session);
  if (ending == Ending::kRolledBack) {
    parts_.stamps->StopRolledBackTransaction(stamp, &session.transaction);
  } else {
    parts_.stamps->StopTimestampTransaction(stamp, &session.transaction, ending == Ending::kCommitted);
  }
  // The reading stamp changed nothing: it ends as taken back in full.
  const int64_t reading = session.reading_transaction;
  const bool two_stamps = reading != 0 && reading != stamp;
  if (two_stamps) parts_.stamps->StopRolledBackTransaction(reading, &session.transaction);
  session.reading_transaction = 0;
  if (session.undo_chain != nullptr) session.undo_chain->Clear();
  session.open_transaction = 0;
  session.savepoint_sequence = 0;
  parts_.resources->WakeWaiters(stamp);
  if (two_stamps) parts_.resources->WakeWaiters(reading);
}

int32_t TransactionControl::Savepoint(SessionInfo& session, const char* name) {
  if (!InTransaction(session) || session.undo_chain == nullptr) return kOk;
  return session.undo_chain->AddSavepoint(name, ++session.savepoint_sequence);
}

int32_t TransactionControl::RollbackToSavepoint(SessionInfo& session, const char* name) {
  uint16_t number = 0;
  if (!InTransaction(session) || session.undo_chain == nullptr ||
      session.undo_chain->FindSavepoint(name, &number) != kOk) {
    return kSavepointDoesNotExist;
  }
  return Rollback(session, number);
}

int32_t TransactionControl::ReleaseSavepoint(SessionInfo& session, const char* name) {
  if (!InTransaction(session) || session.undo_chain == nullptr) return kSavepointDoesNotExist;
  return session.undo_chain->RemoveSavepoint(name) == kOk ? kOk : kSavepointDoesNotExist;
}

int32_t TransactionControl::BeforeSchemaStatement(SessionInfo& session, uint8_t statement_class, uint8_t sub_kind) {
  const bool keeps_transaction =
      statement_class == static_cast<uint8_t>(StatementClass::kAdministration) &&
      (sub_kind == kAdminAlterSystemSet || sub_kind == kAdminKill || sub_kind == kAdminSet);
  return keeps_transaction ? kOk : Commit(session);
}

int32_t TransactionControl::AfterSchemaStatement(SessionInfo& session, uint8_t autocommit_before) {
  const bool turned_on = autocommit_before == 0 && session.login.autocommit != 0;
  return turned_on ? Commit(session) : kOk;
}

int32_t TransactionControl::StartStatement(SessionInfo& session, StatementBracket* bracket) {
  *bracket = StatementBracket{};
  if (InTransaction(session)) {
    if (const int32_t code = StartChanges(session); code != kOk) return code;
    bracket->stamp = session.open_transaction;
    bracket->number = ++session.savepoint_sequence;
    return kOk;
  }
  TransactionRecord* record = nullptr;
  const int32_t code =
      parts_.stamps->StartTimestampTransaction(false, 0, &bracket->stamp, &record, &session.transaction, true);
  bracket->own_stamp = code == kOk;
  return code;
}

int32_t TransactionControl::WriteStatementRecord(SessionInfo& session, const StatementBracket& bracket,
                                                 CBaseBson& statement) {
  if (!parts_.log->StatementRecords()) return kOk;
  uint8_t* head = statement.GetBuffer();
  if (head == nullptr) return kNullArgument;
  head += statement.BaseOffset();
  if (head[offsetof(StatementHeadRecord, change_mark)] == 0) return kOk;  // reads only
  StoreUnaligned<uint32_t>(head, offsetof(formats::RedoRecordHead, tag), formats::kRedoRecordTag);
  StoreUnaligned<int64_t>(head, offsetof(StatementHeadRecord, timestamp), bracket.stamp);
  // Recovery matches a failed statement's record (14) and a partial
  // rollback (12) to this record by its number in the transaction.
  StoreUnaligned<uint16_t>(head, offsetof(formats::RedoRecordHead, value12), bracket.number);
  RedoSpan& span = session.redo_span;
  if (span.stamp != bracket.stamp) span = parts_.log->NewSpan(bracket.stamp);
  return parts_.log->WriteStatement(statement, span);
}

int32_t TransactionControl::SettleStatement(SessionInfo& session, const StatementBracket& bracket, int32_t result) {
  if (!bracket.own_stamp) {
    if (result == kOk) return kOk;
    (void)parts_.log->WriteControl(kRedoStatementRollback, kStatementRollbackSubKind, ResultValue(result),
                                   bracket.stamp, bracket.number, nullptr);  // the statement's failure is the answer
    if (HasChanges(session)) (void)parts_.resources->Undo(session, bracket.stamp, bracket.number);
    return result;
  }
  if (result != kOk) {
    // A stamp a row wait let go may have been passed by the checkpoint
    // meanwhile; nothing of the statement is in the log then, and no redo
    // may go under the stamp any more.
    if (WroteRedo(session, bracket.stamp) || parts_.stamps->UnmarkReadsOnly(&session.transaction, bracket.stamp)) {
      (void)parts_.log->WriteControl(kRedoRollback, kRollbackSubKindStatement, ResultValue(result), bracket.stamp, 0,
                                     nullptr);  // the statement's failure is the answer
    }
    return result;
  }
  uint64_t end = 0;
  int32_t code = parts_.log->WriteControl(kRedoCommit, 0, 0, bracket.stamp, 0, &end);
  if (code == kOk) code = parts_.log->WaitDurable(end);
  if (code != kOk) {
    // The handler undoes the statement: a commit record that may still
    // reach disk is followed by its rollback.
    (void)parts_.log->WriteControl(kRedoRollback, kRollbackSubKindStatement, ResultValue(code), bracket.stamp, 0,
                                   nullptr);  // the wait's failure is the answer
  }
  return code;
}

void TransactionControl::FinishStatement(SessionInfo& session, const StatementBracket& bracket, int32_t result,
                                         bool taken_back) {
  if (!bracket.own_stamp) return;
  CountHandler(ServerStatus(), session.variables.status,
               result == kOk ? HandlerCounter::kCommit : HandlerCounter::kRollback);
  if (result == kOk) parts_.stamps->SetTransactionCommitted(bracket.stamp, &session.transaction);
  parts_.resources->ReleaseModifiedList(session);
  if (result != kOk && taken_back) {
    parts_.stamps->StopRolledBackTransaction(bracket.stamp, &session.transaction);
  } else {
    parts_.stamps->StopTimestampTransaction(bracket.stamp, &session.transaction, result == kOk);
  }
  parts_.resources->WakeWaiters(bracket.stamp);
}

}  // namespace trelun
