// Rows of memory tables through SQL: a table whose DATAFILE names a memory
// data file and has no keys takes INSERT, UPDATE (in place and rows that
// grow out of their place), DELETE, TRUNCATE, transactions with ROLLBACK
// and savepoints, joins with cached tables, and its rows stay through a
// clean restart (the files saved) and a kill of both services (the save,
// then the log since it). A memory table with keys still refuses row
// changes (1235): its keys are not kept by row statements yet.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>

#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

constexpr unsigned kNotBuilt = 1235;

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

TEST_F(MemoryTableRows, ATableWithKeysStillRefusesRowStatements) {
  ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE k (id INT PRIMARY KEY, v INT) DATAFILE 'Mem'"));
  for (const char* statement : {"INSERT INTO k VALUES (1, 1)", "UPDATE k SET v = 2", "DELETE FROM k"}) {
    EXPECT_EQ(Run(statement).error, kNotBuilt) << statement;
  }
  EXPECT_EQ(Answer(Run("SELECT * FROM k WHERE id = 1")), "");
}

}  // namespace
}  // namespace trelun::e2e
