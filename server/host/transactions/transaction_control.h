#pragma once
// The transactions of a session: BEGIN, COMMIT, ROLLBACK [TO SAVEPOINT],
// SAVEPOINT and RELEASE SAVEPOINT, and the bracket of one data-changing
// statement (its own stamp under autocommit, a statement number inside a
// transaction).
//
// Every transaction's stamp ends exactly once, as committed or not. A
// commit that recorded changes writes its commit record and is answered
// only once the record is synced; when that fails the transaction is rolled
// back and the commit fails with the wait's code, so an acknowledged commit
// is durable and an unacknowledged one leaves nothing. Sessions waiting on
// the transaction's rows are woken only after its end is decided.
//
// One session's calls come from its own thread; the stamps, lock queues
// and caches they reach guard themselves.
#include <cstdint>

#include "server/host/transactions/transaction_log.h"
#include "server/host/transactions/transaction_resources.h"

namespace trelun {

class CBaseBson;
class CTimestampManage;
class CUndoChain;
struct SessionInfo;

struct TransactionParts {
  CTimestampManage* stamps = nullptr;
  TransactionLog* log = nullptr;
  TransactionResources* resources = nullptr;
};

// The stamp and number of one data-changing statement.
struct StatementBracket {
  int64_t stamp = 0;      // the stamp the statement runs under
  uint16_t number = 0;    // its number in the open transaction (0 outside one)
  bool own_stamp = false; // autocommit: the statement took its own stamp
};

class TransactionControl {
 public:
  explicit TransactionControl(TransactionParts parts) : parts_(parts) {}

  static bool InTransaction(const SessionInfo& session);
  // Whether the session's undo holds a change or a row lock.
  static bool HasChanges(const SessionInfo& session);
  // Whether a statement record of the transaction or statement of `stamp`
  // went to the redo log.
  static bool WroteRedo(const SessionInfo& session, int64_t stamp);

  // Opens a transaction; an open one is committed first (its failure is
  // the answer and nothing opens). 0 or the stamp's failure. Outside
  // SERIALIZABLE (whose reads keep table locks under the stamp) it opens as
  // a reading transaction, which holds back neither the checkpoint nor the
  // redo log: left idle after a SELECT it keeps nothing from being saved.
  [[nodiscard]] int32_t Begin(SessionInfo& session);
  // Before the first change or locking read of a reading transaction: its
  // changes and row locks go under a new stamp, its snapshot stays the one
  // BEGIN took. 0 (also outside a reading transaction) or the stamp's
  // failure, which fails the statement and leaves the transaction as it
  // was.
  [[nodiscard]] int32_t StartChanges(SessionInfo& session);
  // 0 without an open transaction (nothing written). Otherwise 0 once the
  // commit is durable, or the failure after the transaction was rolled
  // back.
  [[nodiscard]] int32_t Commit(SessionInfo& session);
  // Rolls the open transaction back whole (savepoint 0) or to a savepoint,
  // which leaves it open. The undo's failure does not stop the rollback:
  // its record is written, the transaction ends, and the code is returned.
  // While the tables refuse every call because the persistence service
  // loads its files again (kSystemLoadingFiles), the undo waits for them
  // (bounded) rather than end the transaction with its changes in place.
  [[nodiscard]] int32_t Rollback(SessionInfo& session, uint16_t savepoint);
  static constexpr uint32_t kTablesLoadingWaitMs = 120000;
  static constexpr uint32_t kTablesLoadingPollMs = 20;

  // SAVEPOINT name: 0 without an open transaction; else 0 or 130.
  [[nodiscard]] int32_t Savepoint(SessionInfo& session, const char* name);
  // ROLLBACK TO name: kSavepointDoesNotExist for a name the transaction
  // does not have (it stays open), else Rollback's answer.
  [[nodiscard]] int32_t RollbackToSavepoint(SessionInfo& session, const char* name);
  // RELEASE SAVEPOINT name: 0, or kSavepointDoesNotExist.
  [[nodiscard]] int32_t ReleaseSavepoint(SessionInfo& session, const char* name);

  // Before a schema or administration statement of `statement_class`
  // (first record sub-kind `sub_kind` for class 32): an open transaction
  // is committed first, except around SET, KILL and ALTER SYSTEM SET. 0 or
  // the commit's failure, which stops the statement.
  [[nodiscard]] int32_t BeforeSchemaStatement(SessionInfo& session, uint8_t statement_class, uint8_t sub_kind);
  // After it: a statement that turned autocommit on (it was
  // `autocommit_before`) commits the open transaction. 0 or the commit's
  // failure.
  [[nodiscard]] int32_t AfterSchemaStatement(SessionInfo& session, uint8_t autocommit_before);

  // Before a data-changing statement: its number inside the open
  // transaction, or its own stamp under autocommit. 0 or the stamp's
  // failure.
  [[nodiscard]] int32_t StartStatement(SessionInfo& session, StatementBracket* bracket);
  // Before the statement's steps are applied: when data changes write
  // statement records and the statement changes data, its document goes to
  // the redo log with the record tag and its stamp in the head. A failure
  // fails the statement; a transaction whose redo would pass the log's
  // span limit gets kRedoTransactionTooLarge (its caller rolls it back).
  [[nodiscard]] int32_t WriteStatementRecord(SessionInfo& session, const StatementBracket& bracket,
                                             CBaseBson& statement);
  // After its steps ran with `result`, before the handler closes it: the
  // answer the statement gives. A failure inside a transaction writes the
  // statement's rollback record and undoes the statement; under autocommit
  // a success writes the commit record and waits until it is synced (a
  // failure of either fails the statement, which the handler then undoes)
  // and a failure writes the rollback record.
  [[nodiscard]] int32_t SettleStatement(SessionInfo& session, const StatementBracket& bracket, int32_t result);
  // After the handler closed the statement with `result`: ends an own stamp
  // (committed when `result` is 0; a failed one rolled back in full when
  // `taken_back`, the handler's close having undone it), counts it
  // (Handler_commit or Handler_rollback) and wakes its waiters.
  void FinishStatement(SessionInfo& session, const StatementBracket& bracket, int32_t result,
                       bool taken_back = false);

 private:
  [[nodiscard]] int32_t UndoChanges(SessionInfo& session, int64_t stamp, uint16_t savepoint);
  // Ends the open transaction's stamp and releases what it held.
  // How a transaction ends: committed; rolled back in full (its changes
  // taken back and the rollback logged); or without commit, its changes
  // not known to be taken back.
  enum class Ending { kCommitted, kRolledBack, kAbandoned };
  void EndTransaction(SessionInfo& session, Ending ending);

  TransactionParts parts_;
};

}  // namespace trelun
