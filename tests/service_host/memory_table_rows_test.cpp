// Rows of memory tables through SQL: a table whose DATAFILE names a memory
// data file and has no keys takes INSERT, UPDATE (in place and rows that
// grow out of their place), DELETE, TRUNCATE, transactions with ROLLBACK
// and savepoints, joins with cached tables, and its rows stay through a
// clean restart (the files saved) and a kill of both services (the save,
// then the log since it). A memory table with keys still refuses row
// changes (1235): its keys are not kept by row statements yet.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "formats/layout_field.h"
#include "formats/memory_file_image.h"
#include "platform/tests/support/file_bytes.h"
#include "platform/shared_memory.h"
#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

class MemoryTableRows : public MemoryTables {
 protected:
  void SetUp() override {
    MemoryTables::SetUp();
    if (HasFatalFailure()) return;
    const ClientReply made = Run("CREATE TABLE m (id INT, name VARCHAR(200), n INT) DATAFILE 'Mem'");
    ASSERT_EQ(made.error, 0u) << made.message;
  }
  std::string Rows() { return Answer(Run("SELECT id, name, n FROM m ORDER BY id")); }
  void Exec(const std::string& statement) {
    const ClientReply reply = Run(statement);
    ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }
};

TEST_F(MemoryTableRows, InsertSelectUpdateDeleteAndTruncate) {
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30)"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m (id, name) VALUES (4, 'd')"));
  EXPECT_EQ(Rows(), "1|a|10;2|b|20;3|c|30;4|d|NULL");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*), SUM(n) FROM m")), "4|60");
  EXPECT_EQ(Answer(Run("SELECT name FROM m WHERE n > 15 ORDER BY name DESC")), "c;b");
  // In place, and a row that grows far beyond its place.
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE m SET n = n + 1 WHERE id <= 2"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE m SET name = REPEAT('x', 200) WHERE id = 3"));
  EXPECT_EQ(Answer(Run("SELECT id, n, LENGTH(name) FROM m ORDER BY id")), "1|11|1;2|21|1;3|30|200;4|NULL|1");
  const ClientReply deleted = Run("DELETE FROM m WHERE id IN (1, 3)");
  ASSERT_EQ(deleted.error, 0u) << deleted.message;
  EXPECT_EQ(Answer(Run("SELECT ROW_COUNT()")), "2");
  EXPECT_EQ(Rows(), "2|b|21;4|d|NULL");
  ASSERT_NO_FATAL_FAILURE(Exec("TRUNCATE TABLE m"));
  EXPECT_EQ(Rows(), "");
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES (5, 'e', 50)"));
  EXPECT_EQ(Rows(), "5|e|50");
}

TEST_F(MemoryTableRows, ManyRowsFillSeveralBlocksAndAreEachReadOnce) {
  // 6,000 rows of about 120 bytes take several 256 KiB blocks.
  std::string values;
  for (int i = 1; i <= 6000; ++i) {
    values += (values.empty() ? "(" : ",(") + std::to_string(i) + ", REPEAT('r', 100), " + std::to_string(i % 7) + ")";
    if (i % 1000 == 0) {
      ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES " + values));
      values.clear();
    }
  }
  EXPECT_EQ(Answer(Run("SELECT COUNT(*), COUNT(DISTINCT id), SUM(id) FROM m")), "6000|6000|18003000");
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM m WHERE n = 3"));
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM m")), "5143");
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE m SET name = REPEAT('g', 180) WHERE n = 5"));
  EXPECT_EQ(Answer(Run("SELECT COUNT(*), SUM(LENGTH(name)) FROM m")), "5143|" + std::to_string(4286 * 100 + 857 * 180));
}

TEST_F(MemoryTableRows, RollbackTakesBackInsertsUpdatesAndDeletes) {
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30)"));
  ASSERT_NO_FATAL_FAILURE(Exec("BEGIN"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES (4, 'd', 40)"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE m SET name = REPEAT('y', 150), n = 0 WHERE id = 2"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM m WHERE id = 1"));
  EXPECT_EQ(Answer(Run("SELECT id, n FROM m ORDER BY id")), "2|0;3|30;4|40");
  // Another session sees none of it before the end.
  MYSQL* other = OtherClient();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Answer(Run(other, "SELECT id, name, n FROM m ORDER BY id")), "1|a|10;2|b|20;3|c|30");
  ASSERT_NO_FATAL_FAILURE(Exec("ROLLBACK"));
  EXPECT_EQ(Rows(), "1|a|10;2|b|20;3|c|30");
  // A savepoint keeps what came before it.
  ASSERT_NO_FATAL_FAILURE(Exec("BEGIN"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE m SET n = 11 WHERE id = 1"));
  ASSERT_NO_FATAL_FAILURE(Exec("SAVEPOINT s"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE m SET n = 12 WHERE id = 1"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES (5, 'e', 50)"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM m WHERE id = 3"));
  ASSERT_NO_FATAL_FAILURE(Exec("ROLLBACK TO SAVEPOINT s"));
  ASSERT_NO_FATAL_FAILURE(Exec("COMMIT"));
  EXPECT_EQ(Rows(), "1|a|11;2|b|20;3|c|30");
  EXPECT_EQ(Answer(Run(other, "SELECT id, name, n FROM m ORDER BY id")), "1|a|11;2|b|20;3|c|30");
  // A failed statement leaves nothing: its second row's text is too long.
  const ClientReply refused = Run("INSERT INTO m VALUES (6, 'f', 60), (7, REPEAT('z', 201), 70)");
  EXPECT_NE(refused.error, 0u);
  EXPECT_EQ(Rows(), "1|a|11;2|b|20;3|c|30");
}

TEST_F(MemoryTableRows, JoinsWithACachedTable) {
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30)"));
  ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE c (id INT PRIMARY KEY, label VARCHAR(10))"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO c VALUES (10, 'ten'), (30, 'thirty'), (40, 'forty')"));
  EXPECT_EQ(Answer(Run("SELECT m.id, c.label FROM m JOIN c ON c.id = m.n ORDER BY m.id")), "1|ten;3|thirty");
  EXPECT_EQ(Answer(Run("SELECT m.id, c.label FROM m LEFT JOIN c ON c.id = m.n ORDER BY m.id")),
            "1|ten;2|NULL;3|thirty");
  EXPECT_EQ(Answer(Run("SELECT c.id, m.name FROM c LEFT JOIN m ON m.n = c.id ORDER BY c.id")),
            "10|a;30|c;40|NULL");
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO c SELECT id + 100, name FROM m WHERE n >= 20"));
  EXPECT_EQ(Answer(Run("SELECT id, label FROM c WHERE id > 100 ORDER BY id")), "102|b;103|c");
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m SELECT id, label, 0 FROM c WHERE id = 40"));
  EXPECT_EQ(Answer(Run("SELECT name FROM m WHERE id = 40")), "forty");
}

TEST_F(MemoryTableRows, RowsStayThroughARestartAndAKill) {
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30)"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE m SET name = REPEAT('w', 120) WHERE id = 2"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM m WHERE id = 3"));
  const std::string before = Rows();
  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  EXPECT_EQ(Rows(), before);
  // Changes after the last save come back from the log after a kill; a
  // transaction open at the kill leaves nothing.
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES (4, 'd', 40), (5, 'e', 50)"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE m SET n = 11 WHERE id = 1"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM m WHERE id = 5"));
  const std::string committed = Rows();
  ASSERT_NO_FATAL_FAILURE(Exec("BEGIN"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES (6, 'f', 60)"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM m WHERE id = 1"));
  ASSERT_NO_FATAL_FAILURE(KillAndStart());
  EXPECT_EQ(Rows(), committed);
  // The table takes rows as before, and they stay through a clean restart.
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES (7, 'g', 70)"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM m WHERE id = 4"));
  const std::string last = Rows();
  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  EXPECT_EQ(Rows(), last);
}

// Keys of a memory table: a primary key and a unique B-tree key in the
// memory B-tree file, a unique and a plain hash key in the memory hash file.
class MemoryTableKeys : public MemoryTables {
 protected:
  void SetUp() override {
    MemoryTables::SetUp();
    if (HasFatalFailure()) return;
    const ClientReply made = Run("CREATE TABLE k (id INT PRIMARY KEY, code " + CodeType() +
                                 ", n INT, name VARCHAR(40), UNIQUE KEY uc (name), "
                                 "UNIQUE KEY uh USING HASH (code), KEY h (n) USING HASH, KEY b (n, id)) DATAFILE 'Mem'");
    ASSERT_EQ(made.error, 0u) << made.message;
    ASSERT_EQ(Answer(Run("SELECT INDEX_TYPE FROM INFORMATION_SCHEMA.STATISTICS WHERE TABLE_NAME = 'k' AND "
                         "INDEX_NAME = 'uh'")),
              "HASH");
  }
  // The type of the column of the unique hash key.
  virtual std::string CodeType() const { return "CHAR(8)"; }
  std::string Rows() { return Answer(Run("SELECT id, code, n, name FROM k ORDER BY id")); }
  void Exec(const std::string& statement) {
    const ClientReply reply = Run(statement);
    ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }
  unsigned Error(const std::string& statement) { return Run(statement).error; }
  // The statement sent on `waiter` waits for another transaction's end.
  void WaitForLockWait(MYSQL* waiter) {
    const std::string query =
        "SELECT STATE FROM INFORMATION_SCHEMA.PROCESSLIST WHERE ID = " + std::to_string(mysql_thread_id(waiter));
    ASSERT_TRUE(WaitUntil([&] { return Answer(Run(query)) == "Waiting for row lock"; }));
  }
  static void Send(MYSQL* client, const char* statement) {
    ASSERT_EQ(mysql_send_query(client, statement, static_cast<unsigned long>(std::strlen(statement))), 0);
  }
};

// The tests of the unique hash key, over a CHAR and over a VARCHAR column.
class MemoryTableKeysOfEachCodeType : public MemoryTableKeys, public testing::WithParamInterface<const char*> {
 protected:
  std::string CodeType() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(CodeTypes, MemoryTableKeysOfEachCodeType, testing::Values("CHAR(8)", "VARCHAR(8)"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(0, std::string(info.param).find('('));
                         });

constexpr unsigned kDuplicate = 1062;

TEST_P(MemoryTableKeysOfEachCodeType, EachUniqueKeyRefusesADuplicateAndKeysFollowTheirRows) {
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (1, 'a', 10, 'one'), (2, 'b', 20, 'two'), (3, 'c', 10, 'three')"));
  const std::string rows = Rows();
  for (const char* duplicate : {"INSERT INTO k VALUES (1, 'x', 0, 'x')", "INSERT INTO k VALUES (9, 'a', 0, 'x')",
                                "INSERT INTO k VALUES (9, 'x', 0, 'two')", "UPDATE k SET id = 2 WHERE id = 3",
                                "UPDATE k SET code = 'b' WHERE id = 1", "UPDATE k SET name = 'one' WHERE id = 3",
                                "INSERT INTO k VALUES (7, 'q', 0, 'q'), (8, 'q', 0, 'r')"}) {
    EXPECT_EQ(Error(duplicate), kDuplicate) << duplicate;
  }
  EXPECT_EQ(Rows(), rows);
  // A key that left with its row, or moved with it, is free again.
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM k WHERE id = 1"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE k SET code = 'z', name = 'deux', id = 12 WHERE id = 2"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (1, 'a', 30, 'one'), (2, 'b', 40, 'two')"));
  EXPECT_EQ(Error("INSERT INTO k VALUES (13, 'z', 0, 'x')"), kDuplicate);
  EXPECT_EQ(Error("INSERT INTO k VALUES (12, 'y', 0, 'y')"), kDuplicate);
  EXPECT_EQ(Rows(), "1|a|30|one;2|b|40|two;3|c|10|three;12|z|20|deux");
  // NULL never collides in a unique key.
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (20, NULL, 0, NULL), (21, NULL, 0, NULL)"));
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM k WHERE code IS NULL")), "2");
  // Emptied, every key is free.
  ASSERT_NO_FATAL_FAILURE(Exec("TRUNCATE TABLE k"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (1, 'a', 10, 'one')"));
  EXPECT_EQ(Rows(), "1|a|10|one");
}

TEST_F(MemoryTableKeys, ManyRowsThroughSplitsKeepTheirKeys) {
  // Enough keys to split leaves of both trees and grow the hash tables.
  std::string values;
  for (int i = 1; i <= 5000; ++i) {
    values += (values.empty() ? "(" : ",(") + std::to_string(i) + ", 'c" + std::to_string(i) + "', " +
              std::to_string(i % 13) + ", 'name " + std::to_string(i) + "')";
    if (i % 1000 == 0) {
      ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES " + values));
      values.clear();
    }
  }
  EXPECT_EQ(Error("INSERT INTO k VALUES (4321, 'new', 0, 'new')"), kDuplicate);
  EXPECT_EQ(Error("INSERT INTO k VALUES (6000, 'c777', 0, 'new')"), kDuplicate);
  EXPECT_EQ(Error("INSERT INTO k VALUES (6000, 'new', 0, 'name 2500')"), kDuplicate);
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM k WHERE n = 5"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k SELECT id + 10000, CONCAT('d', id), n, CONCAT('again ', id) FROM k "
                               "WHERE n = 6"));
  EXPECT_EQ(Answer(Run("SELECT COUNT(*), COUNT(DISTINCT id), COUNT(DISTINCT code) FROM k")), "5000|5000|5000");
  // A key of a deleted row takes a new row.
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (5, 'c5', 0, 'name 5')"));
  ASSERT_NO_FATAL_FAILURE(Exec("DROP TABLE k"));
}

TEST_P(MemoryTableKeysOfEachCodeType, RollbackTakesBackKeysWithTheirRows) {
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (1, 'a', 10, 'one'), (2, 'b', 20, 'two')"));
  ASSERT_NO_FATAL_FAILURE(Exec("BEGIN"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (3, 'c', 30, 'three')"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM k WHERE id = 1"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE k SET code = 'bb', id = 22 WHERE id = 2"));
  // The transaction's own keys count for its next rows.
  EXPECT_EQ(Error("INSERT INTO k VALUES (3, 'x', 0, 'x')"), kDuplicate);
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (1, 'a', 11, 'one')"));
  ASSERT_NO_FATAL_FAILURE(Exec("ROLLBACK"));
  EXPECT_EQ(Rows(), "1|a|10|one;2|b|20|two");
  for (const char* duplicate : {"INSERT INTO k VALUES (1, 'x', 0, 'x')", "INSERT INTO k VALUES (9, 'b', 0, 'x')",
                                "INSERT INTO k VALUES (9, 'x', 0, 'two')"}) {
    EXPECT_EQ(Error(duplicate), kDuplicate) << duplicate;
  }
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (3, 'c', 30, 'three'), (22, 'bb', 0, 'x')"));
  EXPECT_EQ(Rows(), "1|a|10|one;2|b|20|two;3|c|30|three;22|bb|0|x");
}

TEST_P(MemoryTableKeysOfEachCodeType, AnOpenTransactionsKeyMakesAnotherInsertWaitForItsEnd) {
  ASSERT_NO_FATAL_FAILURE(Exec("BEGIN"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (1, 'a', 10, 'one')"));
  MYSQL* other = OtherClient();
  ASSERT_NE(other, nullptr);
  // The other insert waits for the first transaction; its rollback lets
  // it through.
  ASSERT_NO_FATAL_FAILURE(Send(other, "INSERT INTO k VALUES (1, 'b', 20, 'two')"));
  ASSERT_NO_FATAL_FAILURE(WaitForLockWait(other));
  ASSERT_NO_FATAL_FAILURE(Exec("ROLLBACK"));
  EXPECT_EQ(ReadReply(other).error, 0u);
  EXPECT_EQ(Rows(), "1|b|20|two");
  // After a commit the waiting insert is refused.
  ASSERT_NO_FATAL_FAILURE(Exec("BEGIN"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (2, 'c', 30, 'three')"));
  ASSERT_NO_FATAL_FAILURE(Send(other, "INSERT INTO k VALUES (2, 'd', 40, 'four')"));
  ASSERT_NO_FATAL_FAILURE(WaitForLockWait(other));
  ASSERT_NO_FATAL_FAILURE(Exec("COMMIT"));
  EXPECT_EQ(ReadReply(other).error, kDuplicate);
  EXPECT_EQ(Rows(), "1|b|20|two;2|c|30|three");
}

TEST_P(MemoryTableKeysOfEachCodeType, AKeyAnOpenTransactionDeletedMakesAnotherInsertWaitForItsEnd) {
  // A memory table's hash and B-tree keys and a cached table's key: each
  // key a transaction deleted is waited for by an insert of an equal key,
  // which then goes in after a commit and meets the row again after a
  // rollback, which puts the key back.
  ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE ck (id INT PRIMARY KEY, code CHAR(8), UNIQUE KEY uc (code))"));
  struct Case {
    const char* name;
    const char* rows;
    const char* deleted;
    const char* insert;
    const char* check;
  } cases[] = {
      {"hash", "INSERT INTO k VALUES (1, 'x', 10, 'one')", "DELETE FROM k WHERE code = 'x'",
       "INSERT INTO k VALUES (2, 'x', 20, 'two')", "SELECT id, code FROM k ORDER BY id"},
      {"memory B-tree", "INSERT INTO k VALUES (1, 'x', 10, 'one')", "DELETE FROM k WHERE name = 'one'",
       "INSERT INTO k VALUES (2, 'y', 20, 'one')", "SELECT id, name FROM k ORDER BY id"},
      {"memory primary key", "INSERT INTO k VALUES (1, 'x', 10, 'one')", "DELETE FROM k WHERE id = 1",
       "INSERT INTO k VALUES (1, 'y', 20, 'two')", "SELECT id, name FROM k ORDER BY id"},
      {"cached", "INSERT INTO ck VALUES (1, 'x')", "DELETE FROM ck WHERE code = 'x'", "INSERT INTO ck VALUES (2, 'x')",
       "SELECT id, code FROM ck ORDER BY id"},
  };
  MYSQL* other = OtherClient();
  ASSERT_NE(other, nullptr);
  for (const Case& c : cases) {
    for (const bool commit : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (commit ? ", commit" : ", rollback"));
      ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM k"));
      ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM ck"));
      ASSERT_NO_FATAL_FAILURE(Exec(c.rows));
      const std::string before = Answer(Run(c.check));
      ASSERT_NO_FATAL_FAILURE(Exec("BEGIN"));
      ASSERT_NO_FATAL_FAILURE(Exec(c.deleted));
      ASSERT_NO_FATAL_FAILURE(Send(other, c.insert));
      ASSERT_NO_FATAL_FAILURE(WaitForLockWait(other));
      const ClientReply ended = Run(commit ? "COMMIT" : "ROLLBACK");
      ASSERT_EQ(ended.error, 0u) << ended.message;
      const ClientReply inserted = ReadReply(other);
      if (commit) {
        EXPECT_EQ(inserted.error, 0u) << inserted.message;
        EXPECT_NE(Answer(Run(c.check)), before);
      } else {
        EXPECT_EQ(inserted.error, kDuplicate) << inserted.message;
        EXPECT_EQ(Answer(Run(c.check)), before);
        // The key the rollback put back still refuses its equal.
        EXPECT_EQ(Error(c.insert), kDuplicate);
      }
    }
  }
}

TEST_P(MemoryTableKeysOfEachCodeType, HashKeysOfDeletionsStayRightThroughARestartAndAKill) {
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (1, 'a', 10, 'one'), (2, 'b', 20, 'two'), (3, 'c', 30, 'three')"));
  // A committed delete frees its key; an open one at the kill is taken back
  // with its key.
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM k WHERE code = 'a'"));
  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (4, 'a', 40, 'four')"));
  ASSERT_NO_FATAL_FAILURE(Exec("BEGIN"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM k WHERE code = 'b'"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE k SET code = 'cc' WHERE code = 'c'"));
  ASSERT_NO_FATAL_FAILURE(KillAndStart());
  EXPECT_EQ(Rows(), "2|b|20|two;3|c|30|three;4|a|40|four");
  for (const char* duplicate : {"INSERT INTO k VALUES (9, 'b', 0, 'x')", "INSERT INTO k VALUES (9, 'c', 0, 'x')",
                                "INSERT INTO k VALUES (9, 'a', 0, 'x')"}) {
    EXPECT_EQ(Error(duplicate), kDuplicate) << duplicate;
  }
  // Committed before the kill: the key an update left is free.
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE k SET code = 'cc' WHERE code = 'c'"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM k WHERE code = 'b'"));
  ASSERT_NO_FATAL_FAILURE(KillAndStart());
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (5, 'b', 50, 'five'), (6, 'c', 60, 'six')"));
  EXPECT_EQ(Error("INSERT INTO k VALUES (9, 'cc', 0, 'x')"), kDuplicate);
  EXPECT_EQ(Rows(), "3|cc|30|three;4|a|40|four;5|b|50|five;6|c|60|six");
}

TEST_P(MemoryTableKeysOfEachCodeType, KeysStayThroughARestartAndAKill) {
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (1, 'a', 10, 'one'), (2, 'b', 20, 'two'), (3, 'c', 30, 'three')"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM k WHERE id = 3"));
  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  EXPECT_EQ(Rows(), "1|a|10|one;2|b|20|two");
  EXPECT_EQ(Error("INSERT INTO k VALUES (1, 'x', 0, 'x')"), kDuplicate);
  EXPECT_EQ(Error("INSERT INTO k VALUES (9, 'b', 0, 'x')"), kDuplicate);
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (3, 'c', 30, 'three'), (4, 'd', 40, 'four')"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE k SET code = 'aa' WHERE id = 1"));
  ASSERT_NO_FATAL_FAILURE(Exec("BEGIN"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (5, 'e', 50, 'five')"));
  ASSERT_NO_FATAL_FAILURE(KillAndStart());
  EXPECT_EQ(Rows(), "1|aa|10|one;2|b|20|two;3|c|30|three;4|d|40|four");
  for (const char* duplicate : {"INSERT INTO k VALUES (4, 'x', 0, 'x')", "INSERT INTO k VALUES (9, 'aa', 0, 'x')",
                                "INSERT INTO k VALUES (9, 'x', 0, 'three')"}) {
    EXPECT_EQ(Error(duplicate), kDuplicate) << duplicate;
  }
  // The keys of the row the kill took back and the code the update left are free.
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (5, 'a', 50, 'five')"));
  EXPECT_EQ(Rows(), "1|aa|10|one;2|b|20|two;3|c|30|three;4|d|40|four;5|a|50|five");
}

TEST_F(MemoryTableKeys, PointAndRangeReadsGoThroughTheTreeKeys) {
  std::string values;
  for (int i = 1; i <= 3000; ++i) {
    values += (values.empty() ? "(" : ",(") + std::to_string(i) + ", 'c" + std::to_string(i) + "', " +
              std::to_string(i % 10) + ", 'name " + std::to_string(i) + "')";
  }
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES " + values));
  // The plan reads the keys, not the table.
  const std::string plan = Answer(Run("EXPLAIN SELECT name FROM k WHERE id = 1234"));
  EXPECT_NE(plan.find("PRIMARY"), std::string::npos) << plan;
  EXPECT_EQ(Answer(Run("SELECT name FROM k WHERE id = 1234")), "name 1234");
  EXPECT_EQ(Answer(Run("SELECT id FROM k WHERE id BETWEEN 1500 AND 1504 ORDER BY id")), "1500;1501;1502;1503;1504");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM k WHERE id > 2990")), "10");
  EXPECT_EQ(Answer(Run("SELECT id FROM k WHERE name = 'name 77'")), "77");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*), MIN(id), MAX(id) FROM k FORCE INDEX (b) WHERE n = 3 AND id < 100")),
            "10|3|93");
  // Changed and deleted rows are found under their new keys only.
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE k SET id = id + 5000 WHERE id BETWEEN 10 AND 19"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM k WHERE id BETWEEN 20 AND 29"));
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM k WHERE id BETWEEN 10 AND 29")), "0");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM k WHERE id BETWEEN 5010 AND 5019")), "10");
  // A transaction reads its own changes through the keys; another session
  // the committed rows.
  ASSERT_NO_FATAL_FAILURE(Exec("BEGIN"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE k SET name = 'changed' WHERE id = 1234"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM k WHERE id = 1235"));
  EXPECT_EQ(Answer(Run("SELECT id, name FROM k WHERE id BETWEEN 1234 AND 1236 ORDER BY id")),
            "1234|changed;1236|name 1236");
  MYSQL* other = OtherClient();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Answer(Run(other, "SELECT id, name FROM k WHERE id BETWEEN 1234 AND 1236 ORDER BY id")),
            "1234|name 1234;1235|name 1235;1236|name 1236");
  EXPECT_EQ(Answer(Run(other, "SELECT id FROM k WHERE name = 'name 1234'")), "1234");
  ASSERT_NO_FATAL_FAILURE(Exec("COMMIT"));
  EXPECT_EQ(Answer(Run(other, "SELECT id FROM k WHERE name = 'name 1234'")), "");
  EXPECT_EQ(Answer(Run(other, "SELECT id FROM k WHERE name = 'changed'")), "1234");
  // A join reaches the memory table by its key.
  ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE c (x INT PRIMARY KEY)"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO c VALUES (5), (1234), (5015), (99999)"));
  EXPECT_EQ(Answer(Run("SELECT c.x, k.name FROM c JOIN k ON k.id = c.x ORDER BY c.x")),
            "5|name 5;1234|changed;5015|name 15");
}

TEST_P(MemoryTableKeysOfEachCodeType, HashKeysAreReadByTheirEqualitiesWithTheAnswersOfAFullScan) {
  std::string values;
  for (int i = 1; i <= 3000; ++i) {
    values += (values.empty() ? "(" : ",(") + std::to_string(i) + ", 'c" + std::to_string(i) + "', " +
              std::to_string(i % 10) + ", 'name " + std::to_string(i) + "')";
  }
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES " + values));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (3001, NULL, NULL, 'no code')"));
  // Rows that lost or changed their hash keys, some with keys of others.
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM k WHERE id BETWEEN 100 AND 109"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE k SET code = CONCAT('u', id), n = 11 WHERE id BETWEEN 200 AND 204"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (4000, 'c100', 4, 'again')"));
  EXPECT_NE(Answer(Run("EXPLAIN SELECT id FROM k WHERE code = 'c77'")).find("|uh|"), std::string::npos);
  EXPECT_NE(Answer(Run("EXPLAIN SELECT id FROM k WHERE n = 3")).find("|ref|"), std::string::npos);
  for (const char* where :
       {" WHERE code = 'c77'", " WHERE code = 'C77 '", " WHERE code = 'c100'", " WHERE code = 'c101'",
        " WHERE code = 'c200'", " WHERE code = 'u201'", " WHERE code = 'nothing'", " WHERE code IS NULL",
        " WHERE code IN ('c5', 'c6', 'c5', 'u202', 'c105')", " WHERE code = 'c9' AND n = 9",
        " WHERE code = 'c9' AND n = 8", " WHERE n = 3", " WHERE n = 11", " WHERE n IN (4, 11)", " WHERE n = '7'",
        " WHERE n IS NULL", " WHERE code > 'c2998'", " WHERE code = 12"}) {
    SCOPED_TRACE(where);
    const std::string scanned = Answer(Run(std::string("SELECT id, code FROM k IGNORE INDEX (uh, h, b)") + where +
                                           " ORDER BY id"));
    EXPECT_EQ(Answer(Run(std::string("SELECT id, code FROM k") + where + " ORDER BY id")), scanned);
  }
  // 300 rows less the deleted 103 and the updated 203.
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM k WHERE n = 3")), "298");
  // A join reaches the memory table by its hash key.
  ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE c (x CHAR(8) PRIMARY KEY)"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO c VALUES ('c5'), ('c100'), ('c105'), ('u203'), ('none')"));
  EXPECT_EQ(Answer(Run("SELECT c.x, k.id FROM c JOIN k ON k.code = c.x ORDER BY c.x")), "c100|4000;c5|5;u203|203");
  // A snapshot reads through the key the rows a later committed change
  // took away, and not the ones it added.
  MYSQL* other = OtherClient();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(Run(other, "BEGIN").error, 0u);
  EXPECT_EQ(Answer(Run(other, "SELECT id FROM k WHERE code = 'c50'")), "50");
  ASSERT_NO_FATAL_FAILURE(Exec("BEGIN"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM k WHERE code = 'c50'"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE k SET code = 'moved' WHERE code = 'c51'"));
  EXPECT_EQ(Answer(Run("SELECT id FROM k WHERE code IN ('c50', 'c51', 'moved')")), "51");
  EXPECT_EQ(Answer(Run(other, "SELECT id FROM k WHERE code IN ('c50', 'c51', 'moved') ORDER BY id")), "50;51");
  ASSERT_NO_FATAL_FAILURE(Exec("COMMIT"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (5000, 'c50', 0, 'new')"));
  EXPECT_EQ(Answer(Run(other, "SELECT id FROM k WHERE code IN ('c50', 'c51', 'moved') ORDER BY id")), "50;51");
  ASSERT_EQ(Run(other, "COMMIT").error, 0u);
  EXPECT_EQ(Answer(Run(other, "SELECT id FROM k WHERE code IN ('c50', 'c51', 'moved') ORDER BY id")), "51;5000");
}

TEST_F(MemoryTableKeys, AnIndexHintNamingNoKeyOfTheTableIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE ck (id INT PRIMARY KEY, code CHAR(8), KEY kc (code))"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (1, 'a', 10, 'one')"));
  for (const char* known : {"SELECT id FROM k FORCE INDEX (uh) WHERE code = 'a'", "SELECT id FROM k FORCE INDEX (PRIMARY)",
                            "SELECT id FROM k AS x IGNORE INDEX (UC, b)", "SELECT id FROM ck FORCE INDEX (KC)"}) {
    EXPECT_EQ(Run(known).error, 0u) << known;
  }
  struct Case {
    const char* statement;
    const char* message;
  } cases[] = {
      {"SELECT id FROM k FORCE INDEX (nosuch) WHERE code = 'a'", "Key 'nosuch' doesn't exist in table 'k'"},
      {"SELECT id FROM k AS x IGNORE INDEX (uh, Missing)", "Key 'Missing' doesn't exist in table 'k'"},
      {"SELECT id FROM ck FORCE INDEX (kc, PRIMARY, zz)", "Key 'zz' doesn't exist in table 'ck'"},
      {"EXPLAIN SELECT id FROM ck FORCE INDEX (nosuch)", "Key 'nosuch' doesn't exist in table 'ck'"},
  };
  for (const Case& c : cases) {
    const ClientReply reply = Run(c.statement);
    EXPECT_EQ(reply.error, 1176u) << c.statement;
    EXPECT_NE(reply.message.find(c.message), std::string::npos) << c.statement << ": " << reply.message;
  }
}

// 100,000 rows of a memory table with B-tree keys, placed by multi-row
// INSERTs and by single-row ones, then 10,000 whose keys fall between
// theirs (into existing leaves): after a clean stop the files on disk
// load as they were saved (the memory data file's and the B-tree file's
// bytes in the started services equal the stopped files', directories,
// map pages and blocks alike), and every row is read again through each
// key (the key gives its DataID) and by a scan.
TEST_F(MemoryTables, ManyRowsComeBackWholeThroughASaveAndARestart) {
  const ClientReply made =
      Run("CREATE TABLE big (id INT PRIMARY KEY, k INT, v VARCHAR(40), KEY kk (k)) DATAFILE 'Mem'");
  ASSERT_EQ(made.error, 0u) << made.message;
  auto row = [&](int id) {
    return "(" + std::to_string(id) + ", " + std::to_string(3 * id) + ", 'row " + std::to_string(id) + "')";
  };
  std::vector<int> ids;
  std::string values;
  auto insert_batched = [&](int id) {
    ids.push_back(id);
    values += (values.empty() ? "" : ",") + row(id);
    if (ids.size() % 1000 == 0) {
      const ClientReply reply = Run("INSERT INTO big VALUES " + values);
      ASSERT_EQ(reply.error, 0u) << reply.message;
      values.clear();
    }
  };
  // Even ids: 99,000 in batches, 1,000 one by one in a transaction.
  for (int i = 1; i <= 99000; ++i) ASSERT_NO_FATAL_FAILURE(insert_batched(2 * i));
  ASSERT_EQ(Run("BEGIN").error, 0u);
  for (int i = 99001; i <= 100000; ++i) {
    ids.push_back(2 * i);
    ASSERT_EQ(Run("INSERT INTO big VALUES " + row(2 * i)).error, 0u) << i;
  }
  ASSERT_EQ(Run("COMMIT").error, 0u);
  // Odd ids spread between them.
  for (int j = 0; j < 10000; ++j) ASSERT_NO_FATAL_FAILURE(insert_batched(20 * j + 3));
  int64_t id_sum = 0;
  int64_t v_bytes = 0;
  for (const int id : ids) {
    id_sum += id;
    v_bytes += 4 + static_cast<int64_t>(std::to_string(id).size());
  }
  const std::string expected = std::to_string(ids.size()) + "|" + std::to_string(id_sum) + "|" +
                               std::to_string(3 * id_sum) + "|" + std::to_string(v_bytes);
  const char* const reads[] = {
      "SELECT COUNT(*), SUM(id), SUM(k), SUM(LENGTH(v)) FROM big IGNORE INDEX (PRIMARY, kk)",
      "SELECT COUNT(*), SUM(id), SUM(k), SUM(LENGTH(v)) FROM big FORCE INDEX (PRIMARY) WHERE id >= 0",
      "SELECT COUNT(*), SUM(id), SUM(k), SUM(LENGTH(v)) FROM big FORCE INDEX (kk) WHERE k >= 0",
  };
  for (const char* read : reads) ASSERT_EQ(Answer(Run(read)), expected) << read;

  // The clean stop saves both files; the start loads them.
  mysql_close(client_);
  client_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  auto disk_bytes = [&](const char* file) {
    std::string found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_)) {
      if (entry.path().filename() == file) found = entry.path().string();
    }
    return platform::testing::FileBytes<uint8_t>(found);
  };
  const std::vector<uint8_t> rows_file = disk_bytes("rows.dbf");
  const std::vector<uint8_t> tree_file = disk_bytes("tree.dbf");
  ASSERT_GE(rows_file.size(), size_t{32} << 20);
  ASSERT_GE(tree_file.size(), size_t{16} << 20);
  ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
  ASSERT_EQ(Run("USE shop").error, 0u);
  for (const char* read : reads) EXPECT_EQ(Answer(Run(read)), expected) << read;
  // Point reads through each key, spread over the table.
  for (size_t at = 0; at < ids.size(); at += 997) {
    const std::string id = std::to_string(ids[at]);
    const std::string k = std::to_string(3 * int64_t{ids[at]});
    EXPECT_EQ(Answer(Run("SELECT id, k, v FROM big WHERE id = " + id)), id + "|" + k + "|row " + id);
    EXPECT_EQ(Answer(Run("SELECT id FROM big FORCE INDEX (kk) WHERE k = " + k)), id);
  }
  // The loaded images hold the saved bytes: the header's shared change
  // marks aside, which a start may set again.
  struct File {
    const char* mapping;
    const std::vector<uint8_t>* saved;
  };
  for (const File& f : {File{"Global\\Mem", &rows_file}, File{"Global\\MemTree", &tree_file}}) {
    SCOPED_TRACE(f.mapping);
    platform::SharedMemory loaded;
    ASSERT_EQ(loaded.Open(f.mapping), 0);
    ASSERT_GE(loaded.size(), f.saved->size());
    const auto* bytes = static_cast<const uint8_t*>(loaded.data());
    const size_t data_start = static_cast<size_t>(LAYOUT_LOAD(f.saved->data(), MemoryFileHeader, data_start));
    ASSERT_GT(data_start, 0u);
    EXPECT_EQ(std::memcmp(bytes + sizeof(MemoryFileHeader), f.saved->data() + sizeof(MemoryFileHeader),
                          data_start - sizeof(MemoryFileHeader)),
              0)
        << "the directory";
    size_t differing = 0;
    size_t first = 0;
    size_t used = 0;  // the rows and keys are there to compare
    for (size_t at = data_start; at < f.saved->size(); ++at) {
      used += (*f.saved)[at] != 0 ? 1 : 0;
      if (bytes[at] != (*f.saved)[at] && differing++ == 0) first = at;
    }
    EXPECT_EQ(differing, 0u) << "first at " << first;
    EXPECT_GT(used, size_t{1} << 20);
  }
}

TEST_F(MemoryTables, AMemoryFileAddedWithoutACountTakesManyTablesAndKeys) {
  // Each table brings a primary and a secondary B-tree key and a hash key:
  // past ten of each, the directories of the files must still have room.
  ASSERT_EQ(Run("CREATE DATABASE many").error, 0u);
  ASSERT_EQ(Run("USE many").error, 0u);
  for (int i = 1; i <= 15; ++i) {
    const std::string name = "t" + std::to_string(i);
    const ClientReply made = Run("CREATE TABLE " + name +
                                 " (id INT PRIMARY KEY, c INT, KEY kc (c), UNIQUE KEY h (c) USING HASH) DATAFILE 'Mem'");
    ASSERT_EQ(made.error, 0u) << name << ": " << made.message;
    ASSERT_EQ(Run("INSERT INTO " + name + " VALUES (1, " + std::to_string(i) + ")").error, 0u) << name;
  }
  EXPECT_EQ(Answer(Run("SELECT id, c FROM t15 WHERE c = 15")), "1|15");
}

TEST_P(MemoryTableKeysOfEachCodeType, IgnoreReplaceAndDuplicateKeyUpdateMeetEachUniqueKey) {
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (1, 'a', 10, 'one'), (2, 'b', 20, 'two')"));
  // Each unique key (primary, B-tree, hash) makes IGNORE leave the row out.
  const ClientReply ignored = Run(
      "INSERT IGNORE INTO k VALUES (1, 'x', 0, 'x'), (3, 'a', 0, 'y'), (4, 'z', 0, 'two'), (5, 'e', 50, 'five')");
  ASSERT_EQ(ignored.error, 0u) << ignored.message;
  EXPECT_EQ(Rows(), "1|a|10|one;2|b|20|two;5|e|50|five");
  // REPLACE deletes every row in the way of the new one.
  ASSERT_NO_FATAL_FAILURE(Exec("REPLACE INTO k VALUES (1, 'b', 11, 'five')"));
  EXPECT_EQ(Rows(), "1|b|11|five");
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (1, 'q', 0, 'q') ON DUPLICATE KEY UPDATE n = n + 1"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO k VALUES (7, 'b', 0, 'q') ON DUPLICATE KEY UPDATE n = n + 1"));
  EXPECT_EQ(Rows(), "1|b|13|five");
}

TEST_P(MemoryTableKeysOfEachCodeType, SessionsRacingForTheSameKeysEachWinAKeyOnce) {
  // Four sessions insert rows for the same 150 codes in different orders,
  // some in transactions they roll back: every code ends in exactly one
  // committed row, and the sessions' counted wins add up to the rows.
  constexpr int kSessions = 4;
  constexpr int kCodes = 150;
  std::vector<MYSQL*> clients;
  for (int s = 0; s < kSessions; ++s) {
    clients.push_back(OtherClient());
    ASSERT_NE(clients.back(), nullptr);
  }
  std::vector<int> wins(kSessions, 0);
  std::vector<int> other_errors(kSessions, 0);
  std::vector<std::thread> threads;
  for (int s = 0; s < kSessions; ++s) {
    threads.emplace_back([&, s] {
      MYSQL* client = clients[s];
      for (int i = 0; i < kCodes; ++i) {
        const int code = s % 2 == 0 ? i : kCodes - 1 - i;
        const std::string id = std::to_string(s * 1000 + code);
        const std::string row = "(" + id + ", 'k" + std::to_string(code) + "', " + std::to_string(s) + ", 'n" + id + "')";
        const bool rolled_back = (code + s) % 5 == 0;
        if (rolled_back) {
          (void)Run(client, "BEGIN");
          (void)Run(client, "INSERT INTO k VALUES " + row);
          (void)Run(client, "ROLLBACK");
          continue;
        }
        const unsigned error = Run(client, "INSERT INTO k VALUES " + row).error;
        if (error == 0) {
          ++wins[s];
        } else if (error != kDuplicate) {
          ++other_errors[s];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  int total = 0;
  for (int s = 0; s < kSessions; ++s) {
    EXPECT_EQ(other_errors[s], 0) << s;
    total += wins[s];
  }
  EXPECT_EQ(Answer(Run("SELECT COUNT(*), COUNT(DISTINCT code) FROM k")),
            std::to_string(total) + "|" + std::to_string(total));
  // Every code some session inserted without rolling back is there.
  EXPECT_EQ(total, kCodes);
  for (int code : {0, 74, 149}) {
    EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM k WHERE code = 'k" + std::to_string(code) + "'")), "1") << code;
  }
}

TEST_F(MemoryTableKeys, AUniqueKeyOnATextPrefixComparesThePrefix) {
  ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE t (id INT, label TEXT, UNIQUE KEY (label(4))) DATAFILE 'Mem'"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO t VALUES (1, 'abcdef'), (2, 'abce')"));
  EXPECT_EQ(Error("INSERT INTO t VALUES (3, 'abcdxx')"), kDuplicate);
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE t SET label = 'zzzz' WHERE id = 1"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO t VALUES (3, 'abcdxx')"));
  EXPECT_EQ(Answer(Run("SELECT id, label FROM t ORDER BY id")), "1|zzzz;2|abce;3|abcdxx");
}

}  // namespace
}  // namespace trelun::e2e
