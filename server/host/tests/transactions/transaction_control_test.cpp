#include "server/host/transactions/transaction_control.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/common/result_codes.h"
#include "core/document/base_bson.h"
#include "core/memory/unaligned.h"
#include "core/session/statement_records.h"
#include "formats/redo_record.h"
#include "server/host/tests/transactions/transaction_fakes.h"
#include "server/host/transactions/waiting_stamp_release.h"
#include "server/storage/transaction/undo_chain.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {
namespace {

using testing::ControlRecord;

class TransactionControlTest : public ::testing::Test {
 protected:
  TransactionControlTest() {
    clock_.file_time = testing::FileTimeOfUtc(1535526400);
    session_.undo_chain = &chain_;
    session_.transaction.session_id = 7;
  }

  // A change of statement `step` recorded in the undo chain (inside a
  // transaction, under the stamp that changes rows).
  void RecordChange(uint16_t step) {
    ASSERT_EQ(control_.StartChanges(session_), kOk);
    ASSERT_EQ(chain_.BeginGroup(100, 0, step), kOk);
    ASSERT_EQ(chain_.AddItem(1, 1, 0, 0), kOk);
  }
  bool StampOpen(int64_t stamp) { return stamps_.FindRecord(nullptr, stamp) != nullptr; }
  // Whether the cache's flush is told the stamp is open.
  bool ListedOpen(int64_t stamp) {
    int64_t open[kOpenStampCapacity];
    uint16_t count = 0;
    int64_t checkpoint = 0;
    stamps_.GetOpenTimestamps(nullptr, open, &count, &checkpoint);
    return std::find(open, open + count, stamp) != open + count;
  }

  testing::ManualClock clock_;
  CTimestampManage stamps_{&clock_};
  testing::RecordingLog log_;
  testing::RecordingResources resources_;
  TransactionControl control_{TransactionParts{&stamps_, &log_, &resources_}};
  CUndoChain chain_;
  SessionInfo session_;
};

TEST_F(TransactionControlTest, CommitWithoutATransactionAnswersOkAndWritesNothing) {
  EXPECT_EQ(control_.Commit(session_), kOk);
  EXPECT_EQ(control_.Rollback(session_, 0), kOk);
  EXPECT_TRUE(log_.records.empty());
  EXPECT_TRUE(resources_.woken.empty());
  EXPECT_EQ(stamps_.GetOldestOpenTimestamp(), 0);
}

TEST_F(TransactionControlTest, ACommitOfChangesWritesItsRecordWaitsForItAndEndsTheStampOnce) {
  ASSERT_EQ(control_.Begin(session_), kOk);
  RecordChange(2);
  const int64_t t = session_.open_transaction;
  ASSERT_NE(t, 0);
  EXPECT_TRUE(TransactionControl::InTransaction(session_));
  EXPECT_TRUE(StampOpen(t));

  ASSERT_EQ(control_.Commit(session_), kOk);
  EXPECT_EQ(log_.records, (std::vector<ControlRecord>{{kRedoCommit, 0, 0, t, 0}}));
  EXPECT_EQ(log_.waited, (std::vector<uint64_t>{1}));  // the commit record's own end
  EXPECT_FALSE(TransactionControl::InTransaction(session_));
  EXPECT_FALSE(StampOpen(t));
  EXPECT_EQ(resources_.woken[t], 1);
  EXPECT_EQ(resources_.unlocked[t], 1);
  EXPECT_EQ(chain_.current_group_link(), 0);
  EXPECT_TRUE(resources_.undone.empty());
}

TEST_F(TransactionControlTest, ACommitWithAnEmptyUndoChainWritesNoRecordYetEndsItsStamp) {
  ASSERT_EQ(control_.Begin(session_), kOk);
  const int64_t t = session_.open_transaction;
  ASSERT_EQ(control_.Commit(session_), kOk);
  EXPECT_TRUE(log_.records.empty());
  EXPECT_TRUE(log_.waited.empty());
  EXPECT_FALSE(StampOpen(t));
  EXPECT_EQ(resources_.woken[t], 1);
}

TEST_F(TransactionControlTest, ACommitThatIsNotDurableRollsBackAndFailsWithTheWaitsCode) {
  const int32_t failures[] = {kServiceNotRunning, kServiceWaitTimedOut};
  for (const int32_t failure : failures) {
    SCOPED_TRACE(failure);
    log_.records.clear();
    resources_.undone.clear();
    log_.durable_result = failure;
    ASSERT_EQ(control_.Begin(session_), kOk);
    RecordChange(2);
    const int64_t t = session_.open_transaction;

    EXPECT_EQ(control_.Commit(session_), failure);
    EXPECT_EQ(log_.records, (std::vector<ControlRecord>{{kRedoCommit, 0, 0, t, 0}, {kRedoRollback, 2, 0, t, 0}}));
    EXPECT_EQ(resources_.undone, (std::vector<uint16_t>{0}));  // every change of the transaction
    EXPECT_FALSE(TransactionControl::InTransaction(session_));
    EXPECT_FALSE(StampOpen(t));
    EXPECT_EQ(resources_.woken[t], 1);  // ended once, by the rollback
  }
}

TEST_F(TransactionControlTest, ARollbackWhoseUndoFailsStillWritesItsRecordEndsTheStampAndAnswersTheUndoCode) {
  resources_.undo_result = kStatementRevertIncomplete;
  ASSERT_EQ(control_.Begin(session_), kOk);
  RecordChange(2);
  const int64_t t = session_.open_transaction;
  EXPECT_EQ(control_.Rollback(session_, 0), kStatementRevertIncomplete);
  EXPECT_EQ(log_.records, (std::vector<ControlRecord>{{kRedoRollback, 2, 0, t, 0}}));
  EXPECT_FALSE(TransactionControl::InTransaction(session_));
  EXPECT_FALSE(StampOpen(t));
  EXPECT_EQ(resources_.woken[t], 1);
}

// The checkpoint may pass a transaction only once the data are as if it
// never ran: a rollback that took every change back and logged it counts
// as a commit does (a clean stop after it leaves nothing to recover); one
// whose undo or record failed keeps the checkpoint behind it.
TEST_F(TransactionControlTest, OnlyARollbackThatTookEveryChangeBackMovesTheCheckpoint) {
  struct Case {
    const char* name;
    int32_t undo;
    int32_t record;
    bool moves;
  };
  const Case cases[] = {
      {"taken back and logged", kOk, kOk, true},
      {"undo failed", kStatementRevertIncomplete, kOk, false},
      {"record not written", kOk, kServiceNotRunning, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resources_.undo_result = c.undo;
    log_.write_result = c.record;
    ASSERT_EQ(control_.Begin(session_), kOk);
    RecordChange(2);
    const int64_t t = session_.open_transaction;
    const int64_t before = stamps_.Checkpoint();
    EXPECT_LT(before, t);
    EXPECT_EQ(control_.Rollback(session_, 0) == kOk, c.moves);
    EXPECT_FALSE(StampOpen(t));
    EXPECT_EQ(stamps_.Checkpoint(), c.moves ? t : before);
  }
}

// An autocommit statement that failed is its own transaction: once the
// handler's close took it back it counts for the checkpoint too; a close
// that failed leaves the checkpoint behind it.
TEST_F(TransactionControlTest, AFailedStatementMovesTheCheckpointOnlyWhenItsCloseTookItBack) {
  for (const bool taken_back : {true, false}) {
    SCOPED_TRACE(taken_back);
    const int64_t before = stamps_.Checkpoint();
    StatementBracket bracket;
    ASSERT_EQ(control_.StartStatement(session_, &bracket), kOk);
    ASSERT_TRUE(bracket.own_stamp);
    RecordChange(bracket.number);
    EXPECT_EQ(control_.SettleStatement(session_, bracket, kDuplicateEntry), kDuplicateEntry);
    control_.FinishStatement(session_, bracket, kDuplicateEntry, taken_back);
    EXPECT_FALSE(StampOpen(bracket.stamp));
    EXPECT_EQ(stamps_.Checkpoint(), taken_back ? bracket.stamp : before);
  }
}

// A restarted persistence service loads its files again, and meanwhile the
// tables refuse every call: a rollback in that moment (a client gone with
// its transaction open) waits for them, so the transaction never ends with
// its changes still in place.
TEST_F(TransactionControlTest, ARollbackWaitsForTablesThatAreLoadingAgain) {
  resources_.refusals = 3;
  ASSERT_EQ(control_.Begin(session_), kOk);
  RecordChange(2);
  const int64_t t = session_.open_transaction;
  EXPECT_EQ(control_.Rollback(session_, 0), kOk);
  EXPECT_EQ(resources_.undone, (std::vector<uint16_t>{0, 0, 0, 0})) << "refused three times, then undone";
  EXPECT_EQ(log_.records, (std::vector<ControlRecord>{{kRedoRollback, 2, 0, t, 0}}));
  EXPECT_FALSE(TransactionControl::InTransaction(session_));
}

TEST_F(TransactionControlTest, SavepointsRollBackToTheirNumberAndKeepTheTransactionOpen) {
  ASSERT_EQ(control_.Begin(session_), kOk);
  StatementBracket first;
  ASSERT_EQ(control_.StartStatement(session_, &first), kOk);
  RecordChange(first.number);
  const int64_t t = session_.open_transaction;
  ASSERT_EQ(control_.Savepoint(session_, "S"), kOk);
  EXPECT_EQ(control_.Savepoint(session_, "S"), kSetTransactionSavePointFailed);  // the name is taken
  StatementBracket second;
  ASSERT_EQ(control_.StartStatement(session_, &second), kOk);
  RecordChange(second.number);
  EXPECT_LT(first.number, second.number);

  ASSERT_EQ(control_.RollbackToSavepoint(session_, "S"), kOk);
  ASSERT_EQ(resources_.undone.size(), 1u);
  const uint16_t savepoint = resources_.undone[0];
  EXPECT_GT(savepoint, first.number);  // the earlier statement's rows stay
  EXPECT_LE(savepoint, second.number);
  EXPECT_EQ(log_.records, (std::vector<ControlRecord>{{kRedoRollback, 2, 0, t, savepoint}}));
  EXPECT_TRUE(TransactionControl::InTransaction(session_));
  EXPECT_TRUE(StampOpen(t));
  EXPECT_TRUE(resources_.woken.empty());

  // The savepoint stays usable; the transaction commits the rest.
  EXPECT_EQ(control_.RollbackToSavepoint(session_, "S"), kOk);
  ASSERT_EQ(control_.Commit(session_), kOk);
  EXPECT_FALSE(StampOpen(t));
}

TEST_F(TransactionControlTest, UnknownSavepointsAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    bool open;
    int32_t (*call)(TransactionControl&, SessionInfo&);
  };
  const Case cases[] = {
      {"rollback to, open", true, [](TransactionControl& c, SessionInfo& s) { return c.RollbackToSavepoint(s, "NO"); }},
      {"release, open", true, [](TransactionControl& c, SessionInfo& s) { return c.ReleaseSavepoint(s, "NO"); }},
      {"rollback to, none open", false,
       [](TransactionControl& c, SessionInfo& s) { return c.RollbackToSavepoint(s, "NO"); }},
      {"release, none open", false, [](TransactionControl& c, SessionInfo& s) { return c.ReleaseSavepoint(s, "NO"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.open) {
      ASSERT_EQ(control_.Begin(session_), kOk);
      RecordChange(2);
      ASSERT_EQ(control_.Savepoint(session_, "YES"), kOk);
    }
    const int64_t t = session_.open_transaction;
    EXPECT_EQ(c.call(control_, session_), kSavepointDoesNotExist);
    EXPECT_EQ(TransactionControl::InTransaction(session_), c.open);
    EXPECT_EQ(session_.open_transaction, t);
    EXPECT_TRUE(log_.records.empty());
    EXPECT_TRUE(resources_.undone.empty());
    if (c.open) {
      ASSERT_EQ(control_.Rollback(session_, 0), kOk);
    }
    log_.records.clear();
    resources_.undone.clear();
  }
}

TEST_F(TransactionControlTest, AReleasedSavepointIsGone) {
  ASSERT_EQ(control_.Begin(session_), kOk);
  ASSERT_EQ(control_.Savepoint(session_, "S"), kOk);
  EXPECT_EQ(control_.ReleaseSavepoint(session_, "S"), kOk);
  EXPECT_EQ(control_.ReleaseSavepoint(session_, "S"), kSavepointDoesNotExist);
  EXPECT_EQ(control_.RollbackToSavepoint(session_, "S"), kSavepointDoesNotExist);
  EXPECT_TRUE(TransactionControl::InTransaction(session_));
}

TEST_F(TransactionControlTest, BeginCommitsTheOpenTransactionFirstAndStopsWhenThatFails) {
  ASSERT_EQ(control_.Begin(session_), kOk);
  RecordChange(2);
  const int64_t first = session_.open_transaction;
  ASSERT_EQ(control_.Begin(session_), kOk);
  const int64_t second = session_.open_transaction;
  EXPECT_NE(second, first);
  EXPECT_FALSE(StampOpen(first));
  EXPECT_TRUE(StampOpen(second));
  EXPECT_EQ(log_.records, (std::vector<ControlRecord>{{kRedoCommit, 0, 0, first, 0}}));

  RecordChange(2);
  log_.durable_result = kServiceNotRunning;
  EXPECT_EQ(control_.Begin(session_), kServiceNotRunning);
  EXPECT_FALSE(TransactionControl::InTransaction(session_));
  EXPECT_FALSE(StampOpen(second));
  EXPECT_EQ(stamps_.GetOldestOpenTimestamp(), 0);
}

// A statement document whose head says whether it changes data.
void FillStatement(CBaseBson& statement, uint8_t change_mark) {
  uint32_t offset = 0;
  uint8_t* head = nullptr;
  ASSERT_EQ(statement.AllocMainBuffer(nullptr, 4096), kOk);
  ASSERT_EQ(statement.AllocBuffer(sizeof(StatementHeadRecord), offset, head), kOk);
  head[offsetof(StatementHeadRecord, statement_class)] = static_cast<uint8_t>(StatementClass::kInsert);
  head[offsetof(StatementHeadRecord, change_mark)] = change_mark;
}

// One data-changing statement under autocommit and inside a transaction.
TEST_F(TransactionControlTest, AStatementSettlesByWhereItRunsAndHowItEnded) {
  struct Case {
    const char* what;
    bool in_transaction;
    int32_t result;        // the statement's steps
    int32_t durable;       // the durable wait
    int32_t answer;        // what the statement answers
    uint8_t first_kind;    // the first record written, 0 none
    uint8_t first_sub;
    bool second_rollback;  // a rollback record follows the first
    bool undone;           // the session's undo ran for the statement
    bool stays_open;       // the statement's stamp is still open after it
    bool logged = true;    // its statement record went to the log first
  };
  const Case cases[] = {
      {"autocommit, success", false, kOk, kOk, kOk, kRedoCommit, 0, false, false, false},
      {"autocommit, failure", false, kDuplicateEntry, kOk, kDuplicateEntry, kRedoRollback, 1, false, false, false},
      {"autocommit, failure before its record", false, kLockWaitTimeout, kOk, kLockWaitTimeout, kRedoRollback, 1,
       false, false, false, false},
      {"autocommit, not durable", false, kOk, kServiceNotRunning, kServiceNotRunning, kRedoCommit, 0, true, false,
       false},
      {"transaction, success", true, kOk, kOk, kOk, 0, 0, false, false, true},
      {"transaction, failure", true, kDuplicateEntry, kOk, kDuplicateEntry, kRedoStatementRollback, 0, false, true,
       true},
  };
  log_.statement_records = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.records.clear();
    resources_.undone.clear();
    log_.durable_result = c.durable;
    if (c.in_transaction) {
      ASSERT_EQ(control_.Begin(session_), kOk);
    }
    StatementBracket bracket;
    ASSERT_EQ(control_.StartStatement(session_, &bracket), kOk);
    EXPECT_EQ(bracket.own_stamp, !c.in_transaction);
    EXPECT_TRUE(StampOpen(bracket.stamp));
    if (c.logged) {
      CBaseBson statement;
      FillStatement(statement, 1);
      ASSERT_EQ(control_.WriteStatementRecord(session_, bracket, statement), kOk);
    }
    RecordChange(bracket.number);
    const int32_t answer = control_.SettleStatement(session_, bracket, c.result);
    control_.FinishStatement(session_, bracket, answer);
    EXPECT_EQ(answer, c.answer);
    const std::vector<ControlRecord> records = log_.records;
    ASSERT_EQ(records.size(), (c.first_kind != 0 ? 1u : 0u) + (c.second_rollback ? 1u : 0u));
    if (c.first_kind != 0) {
      EXPECT_EQ(records[0].kind, c.first_kind);
      EXPECT_EQ(records[0].sub_kind, c.first_sub);
      EXPECT_EQ(records[0].stamp, bracket.stamp);
      const bool carries_result = c.first_kind != kRedoCommit;
      EXPECT_EQ(records[0].value14, carries_result ? static_cast<uint16_t>(c.result) : 0);
      EXPECT_EQ(records[0].value12, c.first_kind == kRedoStatementRollback ? bracket.number : 0);
    }
    if (c.second_rollback) {
      EXPECT_EQ(records[1], (ControlRecord{kRedoRollback, 1, static_cast<uint16_t>(c.durable), bracket.stamp, 0}));
    }
    EXPECT_EQ(!resources_.undone.empty(), c.undone);
    if (c.undone) {
      EXPECT_EQ(resources_.undone[0], bracket.number);
    }
    EXPECT_EQ(StampOpen(bracket.stamp), c.stays_open);
    if (c.in_transaction) {
      ASSERT_EQ(control_.Rollback(session_, 0), kOk);
    }
    chain_.Clear();
  }
  EXPECT_EQ(stamps_.GetOldestOpenTimestamp(), 0);
  // The autocommit statements counted as committed or rolled back.
  EXPECT_EQ(session_.variables.status.handler_commit, 1u);
  EXPECT_EQ(session_.variables.status.handler_rollback, 3u);
}

TEST_F(TransactionControlTest, AChangeWritesItsStatementRecordOnlyWhenStatementRecordsAreOn) {
  struct Case {
    const char* what;
    bool records_on;
    uint8_t change_mark;
    int32_t write;
    int32_t answer;
    bool written;
  };
  const Case cases[] = {
      {"records off", false, 1, kOk, kOk, false},
      {"records on, a change", true, 1, kOk, kOk, true},
      {"records on, reads only", true, 0, kOk, kOk, false},
      // The statement fails before its steps apply; its handler undoes it.
      {"records on, the write fails", true, 1, kFailed, kFailed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.statements.clear();
    log_.statement_records = c.records_on;
    log_.write_result = c.write;
    CBaseBson statement;
    FillStatement(statement, c.change_mark);
    StatementBracket bracket;
    ASSERT_EQ(control_.StartStatement(session_, &bracket), kOk);
    EXPECT_EQ(control_.WriteStatementRecord(session_, bracket, statement), c.answer);
    ASSERT_EQ(log_.statements.size(), c.written ? 1u : 0u);
    if (c.written) {
      const uint8_t* head = log_.statements[0].data();
      EXPECT_EQ(LoadUnaligned<uint32_t>(head, offsetof(formats::RedoRecordHead, tag)), formats::kRedoRecordTag);
      EXPECT_EQ(LoadUnaligned<int64_t>(head, offsetof(formats::RedoRecordHead, stamp)), bracket.stamp);
      EXPECT_EQ(LoadUnaligned<uint16_t>(head, offsetof(formats::RedoRecordHead, value12)), bracket.number);
      EXPECT_EQ(head[offsetof(formats::RedoRecordHead, kind)], static_cast<uint8_t>(StatementClass::kInsert));
    }
    log_.write_result = kOk;
    control_.FinishStatement(session_, bracket, c.answer);
  }
  EXPECT_EQ(stamps_.GetOldestOpenTimestamp(), 0);
}

// The statements of one transaction share its redo span, so the limit
// bounds the transaction, not each statement; the next transaction starts
// a span of its own with the log's limit.
TEST_F(TransactionControlTest, AStatementRecordCarriesItsTransactionsRedoSpan) {
  log_.statement_records = true;
  log_.span_group_size = 4096;
  const auto write = [&](StatementBracket* bracket) {
    CBaseBson statement;
    FillStatement(statement, 1);
    ASSERT_EQ(control_.StartStatement(session_, bracket), kOk);
    ASSERT_EQ(control_.WriteStatementRecord(session_, *bracket, statement), kOk);
    // As the writer does once the first record is in.
    session_.redo_span.started = true;
    session_.redo_span.start = 77;
    control_.FinishStatement(session_, *bracket, kOk);
  };
  ASSERT_EQ(control_.Begin(session_), kOk);
  StatementBracket first;
  StatementBracket second;
  ASSERT_NO_FATAL_FAILURE(write(&first));
  ASSERT_NO_FATAL_FAILURE(write(&second));
  ASSERT_EQ(control_.Commit(session_), kOk);
  StatementBracket own;
  ASSERT_NO_FATAL_FAILURE(write(&own));
  ASSERT_EQ(log_.spans.size(), 3u);
  EXPECT_EQ(log_.spans[0].stamp, first.stamp);
  EXPECT_FALSE(log_.spans[0].started);
  EXPECT_EQ(log_.spans[0].group_size, 4096);
  EXPECT_EQ(log_.spans[1].stamp, first.stamp);  // the same transaction: the span goes on
  EXPECT_TRUE(log_.spans[1].started);
  EXPECT_EQ(log_.spans[1].start, 77u);
  EXPECT_NE(log_.spans[2].stamp, first.stamp);  // an autocommit statement: a span of its own
  EXPECT_FALSE(log_.spans[2].started);
}

// BEGIN opens a reading transaction: until its first change nothing of it
// is in the redo log, so the checkpoint (what the log must be kept for)
// and the cache's flush pass it. Its first change takes a stamp of its own,
// which holds the checkpoint until the end, while every read keeps the
// snapshot BEGIN took. The end ends both stamps, however it ends.
TEST_F(TransactionControlTest, AReadingTransactionHoldsTheCheckpointOnlyFromItsFirstChange) {
  struct Case {
    const char* how;
    int32_t (*end)(TransactionControl&, SessionInfo&);
  };
  const Case cases[] = {
      {"commit", [](TransactionControl& c, SessionInfo& s) { return c.Commit(s); }},
      {"rollback", [](TransactionControl& c, SessionInfo& s) { return c.Rollback(s, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_EQ(control_.Begin(session_), kOk);
    const int64_t reading = session_.open_transaction;
    const SessionSnapshot snapshot = session_.transaction.snapshot;
    EXPECT_TRUE(StampOpen(reading));
    EXPECT_FALSE(ListedOpen(reading));
    EXPECT_EQ(stamps_.Checkpoint(), reading);
    // An autocommit statement of another session ends after it: the
    // checkpoint passes both.
    SessionInfo other;
    StatementBracket theirs;
    ASSERT_EQ(control_.StartStatement(other, &theirs), kOk);
    control_.FinishStatement(other, theirs, kOk);
    EXPECT_EQ(stamps_.Checkpoint(), theirs.stamp);

    StatementBracket mine;
    ASSERT_EQ(control_.StartStatement(session_, &mine), kOk);
    RecordChange(mine.number);
    const int64_t changing = session_.open_transaction;
    EXPECT_EQ(mine.stamp, changing);
    EXPECT_GT(changing, theirs.stamp);
    EXPECT_EQ(session_.transaction.own_stamp.load(), changing);
    EXPECT_EQ(session_.transaction.snapshot.high, snapshot.high);
    EXPECT_EQ(session_.transaction.snapshot.low, snapshot.low);
    EXPECT_TRUE(ListedOpen(changing));
    // A later statement stays under the changing stamp, and what ends
    // after it leaves the checkpoint below it.
    StatementBracket again;
    ASSERT_EQ(control_.StartStatement(session_, &again), kOk);
    EXPECT_EQ(again.stamp, changing);
    StatementBracket later;
    ASSERT_EQ(control_.StartStatement(other, &later), kOk);
    control_.FinishStatement(other, later, kOk);
    EXPECT_LT(stamps_.Checkpoint(), changing);

    ASSERT_EQ(c.end(control_, session_), kOk);
    EXPECT_FALSE(StampOpen(reading));
    EXPECT_FALSE(StampOpen(changing));
    EXPECT_EQ(stamps_.GetOldestOpenTimestamp(), 0);
    EXPECT_EQ(stamps_.Checkpoint(), later.stamp);
    EXPECT_EQ(session_.reading_transaction, 0);
  }
}

// Under SERIALIZABLE a read keeps its table locks under the transaction's
// stamp to the end, so BEGIN opens it as one that may change rows.
TEST_F(TransactionControlTest, ASerializableTransactionHoldsTheCheckpointFromBegin) {
  session_.transaction.isolation = kIsolationSerializable;
  const int64_t before = stamps_.Checkpoint();
  ASSERT_EQ(control_.Begin(session_), kOk);
  const int64_t t = session_.open_transaction;
  EXPECT_TRUE(ListedOpen(t));
  EXPECT_EQ(stamps_.Checkpoint(), before);
  RecordChange(2);
  EXPECT_EQ(session_.open_transaction, t);
  ASSERT_EQ(control_.Commit(session_), kOk);
  EXPECT_EQ(stamps_.Checkpoint(), t);
}

TEST_F(TransactionControlTest, SchemaStatementsCommitFirstAndTurningAutocommitOnCommitsAfter) {
  constexpr uint8_t kAdministration = static_cast<uint8_t>(StatementClass::kAdministration);
  struct Case {
    const char* what;
    uint8_t statement_class;
    uint8_t sub_kind;
    bool commits;
  };
  const Case before[] = {
      {"CREATE", static_cast<uint8_t>(StatementClass::kCreate), 0, true},
      {"DROP", static_cast<uint8_t>(StatementClass::kDrop), 0, true},
      {"GRANT", kAdministration, 8, true},
      {"ALTER USER", kAdministration, 10, true},
      {"SET", kAdministration, 21, false},
      {"KILL", kAdministration, 18, false},
      {"ALTER SYSTEM SET", kAdministration, 7, false},
  };
  for (const Case& c : before) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(control_.Begin(session_), kOk);
    const int64_t t = session_.open_transaction;
    EXPECT_EQ(control_.BeforeSchemaStatement(session_, c.statement_class, c.sub_kind), kOk);
    EXPECT_EQ(TransactionControl::InTransaction(session_), !c.commits);
    EXPECT_EQ(StampOpen(t), !c.commits);
    ASSERT_EQ(control_.Rollback(session_, 0), kOk);
  }

  struct After {
    const char* what;
    uint8_t before;
    uint8_t now;
    bool commits;
  };
  const After after[] = {
      {"autocommit turned on", 0, 1, true},
      {"autocommit stays off", 0, 0, false},
      {"autocommit was on", 1, 1, false},
      {"autocommit turned off", 1, 0, false},
  };
  for (const After& c : after) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(control_.Begin(session_), kOk);
    session_.login.autocommit = c.now;
    EXPECT_EQ(control_.AfterSchemaStatement(session_, c.before), kOk);
    EXPECT_EQ(TransactionControl::InTransaction(session_), !c.commits);
    ASSERT_EQ(control_.Rollback(session_, 0), kOk);
  }

  // A commit that fails stops the statement with its code.
  ASSERT_EQ(control_.Begin(session_), kOk);
  RecordChange(2);
  log_.durable_result = kServiceNotRunning;
  EXPECT_EQ(control_.BeforeSchemaStatement(session_, static_cast<uint8_t>(StatementClass::kCreate), 0),
            kServiceNotRunning);
  EXPECT_FALSE(TransactionControl::InTransaction(session_));
  EXPECT_EQ(stamps_.GetOldestOpenTimestamp(), 0);
}

// Only a statement of its own that its session runs again, and that has
// neither locked or changed a row nor written redo under its stamp, may let
// the stamp go: anything under it would outlive a checkpoint that passed it.
TEST_F(TransactionControlTest, OnlyAStatementHoldingNothingUnderItsStampLetsItGo) {
  WaitingStampRelease release{stamps_};
  struct Case {
    const char* name;
    bool may_lapse;
    bool in_transaction;
    bool changed;
    bool logged;
    bool lets_go;
  };
  const Case cases[] = {
      {"holds nothing", true, false, false, false, true},
      {"not run again", false, false, false, false, false},
      {"inside a transaction", true, true, false, false, false},
      {"a row locked or changed", true, false, true, false, false},
      {"its redo written", true, false, false, true, false},
  };
  // An older transaction keeps the checkpoint below every statement.
  int64_t older = 0;
  TransactionRecord* record = nullptr;
  ASSERT_EQ(stamps_.StartTimestampTransaction(false, 0, &older, &record, nullptr, false), kOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.in_transaction) {
      ASSERT_EQ(control_.Begin(session_), kOk);
    }
    StatementBracket bracket;
    ASSERT_EQ(control_.StartStatement(session_, &bracket), kOk);
    session_.stamp_may_lapse = c.may_lapse ? 1 : 0;
    if (c.changed) {
      ASSERT_EQ(chain_.BeginGroup(100, 0, bracket.number), kOk);
      ASSERT_EQ(chain_.AddItem(1, 1, 0, 0), kOk);
    }
    session_.redo_span = RedoSpan{};
    if (c.logged) {
      session_.redo_span.stamp = bracket.stamp;
      session_.redo_span.started = true;
    }
    CExecuteContext context;
    context.session = &session_.transaction;
    context.stamp = bracket.stamp;
    EXPECT_EQ(release.Release(context), c.lets_go);
    EXPECT_EQ(release.Retake(context), kOk);
    control_.FinishStatement(session_, bracket, kOk);
    if (c.in_transaction) {
      ASSERT_EQ(control_.Rollback(session_, 0), kOk);
    }
    chain_.Clear();
  }
  stamps_.StopTimestampTransaction(older, nullptr, true);
  EXPECT_EQ(stamps_.GetOldestOpenTimestamp(), 0);
}

// Which statements' row waits may let their stamp go: an UPDATE or DELETE
// of its own that its caller runs again; a statement run inside it holds
// that off while it runs, and a row locked by either (the row wait lowers
// the mark) ends it for the rest of the outer statement.
TEST_F(TransactionControlTest, OnlyAnUpdateOrDeleteOfItsOwnRunAgainMayLetItsStampGo) {
  struct Case {
    const char* name;
    StatementClass statement_class;
    bool runs_again;
    bool in_transaction;
    uint8_t autocommit;
    uint8_t lapse;
  };
  const Case cases[] = {
      {"UPDATE of its own", StatementClass::kUpdate, true, false, 1, kStampMayLapse},
      {"DELETE of its own", StatementClass::kDelete, true, false, 1, kStampMayLapse},
      {"INSERT", StatementClass::kInsert, true, false, 1, kStampKept},
      {"its last run", StatementClass::kUpdate, false, false, 1, kStampKept},
      {"inside a transaction", StatementClass::kUpdate, true, true, 1, kStampKept},
      {"autocommit off", StatementClass::kUpdate, true, false, 0, kStampKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_.login.autocommit = c.autocommit;
    if (c.in_transaction) {
      ASSERT_EQ(control_.Begin(session_), kOk);
    }
    {
      const StampLapseScope scope(session_, c.statement_class, c.runs_again);
      EXPECT_EQ(session_.stamp_may_lapse, c.lapse);
    }
    EXPECT_EQ(session_.stamp_may_lapse, kStampKept);
    if (c.in_transaction) {
      ASSERT_EQ(control_.Rollback(session_, 0), kOk);
    }
  }
  session_.login.autocommit = 1;
  for (const bool inner_locks : {false, true}) {
    SCOPED_TRACE(inner_locks ? "a row locked inside" : "nothing locked inside");
    const StampLapseScope outer(session_, StatementClass::kUpdate, true);
    {
      const StampLapseScope inner(session_, StatementClass::kUpdate, true);
      EXPECT_EQ(session_.stamp_may_lapse, kStampLapseHeldOff);
      {
        const StampLapseScope innermost(session_, StatementClass::kDelete, true);
        EXPECT_EQ(session_.stamp_may_lapse, kStampLapseHeldOff);
      }
      EXPECT_EQ(session_.stamp_may_lapse, kStampLapseHeldOff);
      if (inner_locks) session_.stamp_may_lapse = kStampKept;  // as a granted row wait leaves it
    }
    EXPECT_EQ(session_.stamp_may_lapse, inner_locks ? kStampKept : kStampMayLapse);
  }
  EXPECT_EQ(session_.stamp_may_lapse, kStampKept);
}

// Let go while another transaction runs, the stamp is passed at that
// one's end: taking it back then answers kStatementStampPassed, and the
// statement, which ends without a trace, leaves nothing in the log.
TEST_F(TransactionControlTest, AStampPassedDuringTheWaitCannotBeTakenBack) {
  WaitingStampRelease release{stamps_};
  int64_t holder = 0;
  TransactionRecord* record = nullptr;
  ASSERT_EQ(stamps_.StartTimestampTransaction(false, 0, &holder, &record, nullptr, false), kOk);
  StatementBracket bracket;
  ASSERT_EQ(control_.StartStatement(session_, &bracket), kOk);
  session_.stamp_may_lapse = 1;
  CExecuteContext context;
  context.session = &session_.transaction;
  context.stamp = bracket.stamp;
  EXPECT_TRUE(release.Running(holder));
  ASSERT_TRUE(release.Release(context));
  stamps_.StopRolledBackTransaction(holder, nullptr);
  EXPECT_FALSE(release.Running(holder));
  EXPECT_GE(stamps_.Checkpoint(), bracket.stamp);
  EXPECT_EQ(release.Retake(context), kStatementStampPassed);
  const int32_t answer = control_.SettleStatement(session_, bracket, kStatementStampPassed);
  control_.FinishStatement(session_, bracket, answer, true);
  EXPECT_EQ(answer, kStatementStampPassed);
  EXPECT_TRUE(log_.records.empty());
  EXPECT_EQ(stamps_.GetOldestOpenTimestamp(), 0);
}

}  // namespace
}  // namespace trelun
