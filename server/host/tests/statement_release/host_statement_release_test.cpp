// The end of a write statement's hold on its tables: the bound table's lock
// goes back through its object manager (kept to the transaction's end for
// LOCK TABLES), and the session's transaction state and changed files are
// read from the session the statement runs for.
#include "server/host/transactions/host_statement_release.h"

#include <gtest/gtest.h>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/tests/transactions/transaction_fakes.h"
#include "server/storage/tests/table_locks/table_lock_fixture.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

class HostStatementReleaseTest : public testing::TableLockTest {
 protected:
  HostStatementReleaseTest() : table_object_(NewObjectInfo()) {
    table_object_->m_nObjectID = table_.id;
    table_object_->m_pObjectManage = &manager_;
  }
  ~HostStatementReleaseTest() override {
    table_object_->m_pObjectManage = nullptr;
    FreeObjectInfo(table_object_);
  }

  testing::RecordingResources resources_;
  HostStatementRelease release_{resources_, &queues_};
  ObjectInfo* table_object_;
  uint8_t node_[104] = {};
};

TEST_F(HostStatementReleaseTest, TheBoundTablesLockGoesBackUnlessTheStatementKeepsIt) {
  struct Case {
    const char* what;
    StatementClass statement_class;
    bool bound;
    int32_t code;
    int32_t entries_after;  // the transaction's hold on the table
    bool retained;          // listed for the transaction's end
  };
  const Case cases[] = {
      {"an INSERT's lock ends with it", StatementClass::kInsert, true, kOk, 0, false},
      {"LOCK TABLES keeps it to the transaction's end", StatementClass::kLockTables, true, kOk, 1, true},
      {"a node whose table is not bound", StatementClass::kInsert, false, kNullArgument, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Transaction& tx = Begin();
    tx.statement.statement_class = static_cast<uint8_t>(c.statement_class);
    ASSERT_EQ(Lock(tx, kTableLockShare), kOk);
    ASSERT_EQ(EntriesHeldBy(tx), 1);
    tx.context.current_object = c.bound ? table_object_ : nullptr;
    tx.context.table_node = node_;
    EXPECT_EQ(release_.UnlockTable(tx.context, node_), c.code);
    EXPECT_EQ(EntriesHeldBy(tx), c.entries_after);
    EXPECT_EQ(tx.session.retained_locks.Contains(static_cast<uint32_t>(table_.id)), c.retained);
    EndTransaction(tx);
    EXPECT_EQ(EntriesHeldBy(tx), 0);
  }
}

TEST_F(HostStatementReleaseTest, ATableWithoutObjectManagerHoldsNothing) {
  testing::Transaction& tx = Begin();
  table_object_->m_pObjectManage = nullptr;
  tx.context.current_object = table_object_;
  tx.context.table_node = node_;
  EXPECT_EQ(release_.UnlockTable(tx.context, node_), kOk);
  EndTransaction(tx);
}

TEST_F(HostStatementReleaseTest, TransactionStateAndChangedFilesAreTheSessions) {
  SessionInfo session;
  CExecuteContext context;
  context.session = &session.transaction;
  EXPECT_FALSE(release_.InTransaction(context));
  session.open_transaction = 77;
  EXPECT_TRUE(release_.InTransaction(context));
  release_.ReleaseModifiedFiles(context);
  EXPECT_EQ(resources_.released, 1);
  // A context without a session has neither.
  CExecuteContext detached;
  EXPECT_FALSE(release_.InTransaction(detached));
  release_.ReleaseModifiedFiles(detached);
  EXPECT_EQ(resources_.released, 1);
}

}  // namespace
}  // namespace trelun
