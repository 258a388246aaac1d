// A write statement locks the table of every node of its chain for its
// transaction: shared, or exclusive under SERIALIZABLE; a bind or lock
// failure ends the walk with its code.
#include "server/sql/exec/engine/statement_table_locks.h"

#include <gtest/gtest.h>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/tests/support/table_statement_fakes.h"
#include "server/storage/tests/table_locks/table_lock_fixture.h"

namespace trelun {
namespace {

class StatementTableLocksTest : public testing::TableLockTest {
 protected:
  StatementTableLocksTest() {
    tables_.object().m_nObjectID = table_.id;
    tables_.object().m_pObjectManage = &manager_;
  }
  ~StatementTableLocksTest() override { tables_.object().m_pObjectManage = nullptr; }

  testing::FakeTables tables_;
  TableLockCalls calls_{&queues_, &stop_};
};

TEST_F(StatementTableLocksTest, EveryNodesTableIsLockedAsTheIsolationWants) {
  struct Case {
    const char* what;
    uint8_t isolation;
    uint8_t mode;
  };
  const Case cases[] = {
      {"repeatable read shares the table", kIsolationRepeatableRead, kTableLockShare},
      {"serializable takes it alone", kIsolationSerializable, kTableLockMutex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestStatement statement(2);
    uint8_t* first = statement.AddTableNode();
    uint8_t* second = statement.AddTableNode();
    testing::Transaction& tx = Begin();
    tx.session.isolation = c.isolation;
    CExecuteContext context = statement.Context(nullptr);
    context.stamp = tx.context.stamp;
    context.session = &tx.session;
    context.holder_cache = &tx.cache;
    tables_.bound.clear();
    ASSERT_EQ(LockStatementTables(context, first, tables_, calls_, stamps_), kOk);
    EXPECT_EQ(tables_.bound, (std::vector<uint8_t*>{first, second}));
    EXPECT_EQ(table_.lock.m_nLockMode, c.mode);
    EXPECT_EQ(EntriesHeldBy(tx), 1);
    EndTransaction(tx);
    EXPECT_EQ(EntriesHeldBy(tx), 0);
  }
}

TEST_F(StatementTableLocksTest, AFailureEndsTheWalkWithItsCode) {
  testing::TestStatement statement(2);
  uint8_t* first = statement.AddTableNode();
  testing::Transaction& tx = Begin();
  CExecuteContext context = statement.Context(nullptr);
  context.stamp = tx.context.stamp;
  context.session = &tx.session;
  context.holder_cache = &tx.cache;
  tables_.bind_code = kTableNotFound;
  EXPECT_EQ(LockStatementTables(context, first, tables_, calls_, stamps_), kTableNotFound);
  EXPECT_EQ(EntriesHeldBy(tx), 0);
  tables_.bind_code = kOk;
  // A system table cannot be locked by a statement.
  tables_.object().m_nObjectID = 7;
  EXPECT_EQ(LockStatementTables(context, first, tables_, calls_, stamps_), kTableTypeIncorrect);
  // Nor can a statement without a session.
  context.session = nullptr;
  EXPECT_EQ(LockStatementTables(context, first, tables_, calls_, stamps_), kNullArgument);
  EndTransaction(tx);
}

}  // namespace
}  // namespace trelun
