#include <cstdlib>
#include <cstring>
#include <string>

#include "server/catalog/dictionary/object_info.h"
#include "server/storage/tests/table_locks/table_lock_fixture.h"

namespace trelun::testing {
namespace {

TEST_F(TableLockTest, MutexHolderAskingAgainIsGrantedAtOnce) {
  Transaction& a = Begin();
  ASSERT_EQ(Lock(a, kTableLockMutex), 0);
  EXPECT_EQ(table_.lock.m_nLockMode, kTableLockMutex);
  EXPECT_EQ(table_.slots[0].m_nTransactionId, a.context.stamp);
  ASSERT_EQ(Lock(a, kTableLockMutex), 0);
  EXPECT_EQ(a.waited, 0);
  EXPECT_FALSE(queues_.IsLockHeld(kTableLockQueue, table_.id));
}

TEST_F(TableLockTest, MutexAmongSharersWaitsForThemAndClearsTheirEntries) {
  Transaction& a = Begin();
  Transaction& b = Begin();
  Transaction& c = Begin();
  for (Transaction* tx : {&a, &b, &c}) ASSERT_EQ(Lock(*tx, kTableLockShare), 0);
  EXPECT_EQ(table_.lock.m_nLockMode, kTableLockShare);
  LockInBackground(a, kTableLockMutex);
  EXPECT_FALSE(a.done);
  EndTransaction(b);  // ended, its entry left behind
  platform::SleepMs(5);
  EXPECT_FALSE(a.done);
  EndStatement(c);  // released, which wakes the queue
  EXPECT_EQ(Await(a), 0);
  EXPECT_EQ(a.waited, 1);
  EXPECT_EQ(table_.lock.m_nLockMode, kTableLockMutex);
  EXPECT_EQ(table_.slots[0].m_nTransactionId, a.context.stamp);
  EXPECT_EQ(EntriesHeldBy(a), 1);
  for (int i = 1; i < kTableTransSlotCount; ++i) EXPECT_EQ(table_.slots[i].m_nTransactionId, 0) << i;
  EXPECT_EQ(table_.lock.m_nExtraTrans, 0);
  EXPECT_FALSE(InQueue(a));
}

TEST_F(TableLockTest, FullRegularEntriesAdmitOnlySessionsThatOthersWaitFor) {
  table_.lock.m_nMaxTrans = 2;
  Transaction& a = Begin();
  Transaction& b = Begin();
  ASSERT_EQ(Lock(a, kTableLockShare), 0);
  ASSERT_EQ(Lock(b, kTableLockShare), 0);

  Transaction& plain = Begin();
  LockInBackground(plain, kTableLockShare);
  EXPECT_FALSE(plain.done);
  clock_.AdvanceMs(kStatementTableLockWaitMs + 1);
  plain.session.wake_event.Set();
  EXPECT_EQ(Await(plain), 27);
  EXPECT_STREQ(plain.session.message, ("tablelock timeout[table:orders(1001), type:share, sessionid:" +
                                       std::to_string(plain.session.session_id) + "]")
                                          .c_str());
  EXPECT_FALSE(InQueue(plain));

  // Sessions that block others take extra entries, up to 128 in all.
  int granted = 0;
  for (int i = 0; i < kTableTransSlotCount; ++i) {
    Transaction& blocker = Begin();
    blocker.session.blocked_session = 99;
    if (Lock(blocker, kTableLockShare, 0) != 0) break;
    EXPECT_EQ(blocker.cache, 2 + i);
    ++granted;
  }
  EXPECT_EQ(granted, kTableTransSlotCount - 2);
  EXPECT_EQ(table_.lock.m_nExtraTrans, kTableTransSlotCount - 2);
}

TEST_F(TableLockTest, StaleEntriesBelowTheHorizonAreReused) {
  Transaction& a = Begin();
  table_.lock.m_nLockMode = kTableLockShare;
  for (int i = 0; i < table_.lock.m_nMaxTrans; ++i) table_.slots[i].m_nTransactionId = 10 + i;
  a.session.snapshot.horizon = 100;
  ASSERT_EQ(Lock(a, kTableLockShare), 0);
  EXPECT_EQ(a.cache, 0);
  EXPECT_EQ(table_.slots[0].m_nTransactionId, a.context.stamp);
  EXPECT_EQ(table_.slots[1].m_nTransactionId, 11);
}

TEST_F(TableLockTest, EndOfStatementReleasesUnlessTheLockIsRetained) {
  int open = 0;
  struct Case {
    const char* name;
    uint8_t isolation;
    bool open_transaction;
    StatementClass statement_class;
    bool retained;
    bool explicit_transaction = false;  // the session's BEGIN
    uint8_t change_mark = 0;
  };
  const Case cases[] = {
      {"repeatable read", kIsolationRepeatableRead, true, StatementClass::kSelect, false},
      {"serializable in a transaction", kIsolationSerializable, true, StatementClass::kSelect, true},
      {"serializable without a transaction", kIsolationSerializable, false, StatementClass::kLockTables, false},
      {"lock tables", kIsolationReadCommitted, false, StatementClass::kLockTables, true},
      // A change inside an explicit transaction holds the table to its end;
      // one of autocommit and a plain read do not.
      {"change in a transaction", kIsolationRepeatableRead, false, StatementClass::kInsert, true, true, 1},
      {"locking read in a transaction", kIsolationReadCommitted, false, StatementClass::kSelect, true, true, 255},
      {"read in a transaction", kIsolationRepeatableRead, false, StatementClass::kSelect, false, true, 0},
      {"change of autocommit", kIsolationRepeatableRead, false, StatementClass::kInsert, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transaction& tx = Begin();
    tx.session.isolation = c.isolation;
    tx.session.open_transaction = c.open_transaction ? reinterpret_cast<TransactionData*>(&open) : nullptr;
    tx.session.keeps_table_locks = c.explicit_transaction;
    tx.statement.statement_class = static_cast<uint8_t>(c.statement_class);
    tx.statement.change_mark = c.change_mark;
    ASSERT_EQ(Lock(tx, kTableLockShare), 0);
    EndStatement(tx);
    EXPECT_EQ(EntriesHeldBy(tx), c.retained ? 1 : 0);
    EXPECT_EQ(tx.session.retained_locks.Contains(table_.id), c.retained);
    manager_.ReleaseObjectHold(&tx.context, nullptr, &queues_);
    EXPECT_EQ(EntriesHeldBy(tx), 0);
  }
}

TEST_F(TableLockTest, FailedWaitsLeaveTheirQueue) {
  Transaction& holder = Begin();
  ASSERT_EQ(Lock(holder, kTableLockMutex), 0);
  struct Case {
    const char* name;
    int32_t expected;
  };
  const Case cases[] = {{"time-out", 27}, {"dropping", 4}, {"stop", 18}, {"session killed", 97}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transaction& tx = Begin();
    LockInBackground(tx, kTableLockMutex);
    EXPECT_FALSE(tx.done);
    if (c.expected == 27) clock_.AdvanceMs(kStatementTableLockWaitMs + 1);
    if (c.expected == 4) SetDropping(table_.lock, true);
    if (c.expected == 18) stop_ = 1;
    if (c.expected == 97) hooks_.SetState(&tx.session, 97);
    tx.session.wake_event.Set();
    EXPECT_EQ(Await(tx), c.expected);
    EXPECT_FALSE(InQueue(tx));
    if (c.expected == 27) {
      EXPECT_NE(std::strstr(tx.session.message, "type:mutex"), nullptr);
    }
    SetDropping(table_.lock, false);
    stop_ = 0;
  }
  EXPECT_FALSE(queues_.IsLockHeld(kTableLockQueue, table_.id));
  EXPECT_EQ(table_.slots[0].m_nTransactionId, holder.context.stamp);
}

TEST_F(TableLockTest, DeadMutexHolderIsTakenOver) {
  Transaction& gone = Begin();
  ASSERT_EQ(Lock(gone, kTableLockMutex), 0);
  stamps_.StopTimestampTransaction(gone.context.stamp, &gone.session, false);
  Transaction& next = Begin();
  ASSERT_EQ(Lock(next, kTableLockShare), 0);
  EXPECT_EQ(table_.lock.m_nLockMode, kTableLockShare);
  EXPECT_EQ(table_.slots[0].m_nTransactionId, next.context.stamp);
}

// A schema statement's stamp has no running transaction behind it: its
// mutex reads as a dead one. Counted as a schema hold it is not taken over:
// a share and a mutex request wait until it goes, then are granted.
TEST_F(TableLockTest, ASchemaStatementsMutexIsNotTakenOverWhileItHoldsIt) {
  for (const bool counted : {false, true}) {
    SCOPED_TRACE(counted ? "counted as a schema hold" : "not counted");
    Transaction& schema = Begin();
    stamps_.StopTimestampTransaction(schema.context.stamp, &schema.session, false);
    ASSERT_EQ(Lock(schema, kTableLockMutex), 0);
    if (counted) AddSchemaHold(table_.lock);
    Transaction& reader = Begin();
    Transaction& other_schema = Begin();
    if (!counted) {
      ASSERT_EQ(Lock(reader, kTableLockShare), 0);
      EXPECT_EQ(table_.slots[0].m_nTransactionId, reader.context.stamp) << "taken over";
      EndTransaction(reader);
      continue;
    }
    LockInBackground(reader, kTableLockShare);
    LockInBackground(other_schema, kTableLockMutex);
    platform::SleepMs(5);
    EXPECT_FALSE(reader.done);
    EXPECT_FALSE(other_schema.done);
    EXPECT_EQ(table_.slots[0].m_nTransactionId, schema.context.stamp);
    EndStatement(schema);
    DropSchemaHold(table_.lock);
    EXPECT_EQ(Await(reader), 0);
    EndTransaction(reader);
    EXPECT_EQ(Await(other_schema), 0);
    EXPECT_EQ(table_.lock.m_nLockMode, kTableLockMutex);
    EXPECT_EQ(table_.slots[0].m_nTransactionId, other_schema.context.stamp);
  }
}

TEST_F(TableLockTest, TimeoutMessageStopsAtAFullNameField) {
  std::memset(table_.name, 'x', sizeof(table_.name));
  Transaction& holder = Begin();
  ASSERT_EQ(Lock(holder, kTableLockMutex), 0);
  Transaction& tx = Begin();
  ASSERT_EQ(Lock(tx, kTableLockShare, 0), 27);
  EXPECT_EQ(std::string(tx.session.message), "tablelock timeout[table:" + std::string(sizeof(table_.name), 'x') +
                                                 "(1001), type:share, sessionid:" +
                                                 std::to_string(tx.session.session_id) + "]");
}


TEST_F(TableLockTest, LocksACatalogueDescriptor) {
  ObjectInfo* object = NewObjectInfo();
  ASSERT_NE(object, nullptr);
  object->m_pTransSlots = static_cast<TableTransSlot*>(std::calloc(kTableTransSlotCount, sizeof(TableTransSlot)));
  ASSERT_NE(object->m_pTransSlots, nullptr);
  object->m_nMaxTrans = 4;
  object->m_nObjectID = 2001;
  std::strcpy(object->m_sObjectName, "customers");
  StandInObjectManage manager(TableLockViewOf(*object), services_);
  Transaction& tx = Begin();
  uint8_t waited = 0;
  ASSERT_EQ(manager.LockObject(&tx.context, object, kTableLockMutex, 0, &queues_, &stop_, &tx.session.waiters[0],
                               &waited),
            0);
  EXPECT_EQ(tx.context.current_object, object);
  EXPECT_EQ(object->m_nLockMode, kTableLockMutex);
  EXPECT_EQ(object->m_pTransSlots[0].m_nTransactionId, tx.context.stamp);
  manager.UnLockObject(&tx.context, object, nullptr, &queues_);
  EXPECT_EQ(object->m_nLockMode, kTableLockFree);
  FreeObjectInfo(object);
}

}  // namespace
}  // namespace trelun::testing
