// SELECT COUNT(*) of a whole table, answered from an index's keys: on
// cached and memory tables, through a primary key or only a secondary one
// (NULL keys included), and under transactions, where it must be the
// statement's snapshot: another session's uncommitted inserts and deletes,
// this session's own, rows committed after this session's snapshot, and
// leaves split by a transaction older than the one whose keys they move.
// Range scans under an older snapshot meet a row whose key changed once.
// Each count is as MariaDB gives it for the same rows (recorded) and as
// reading every row gives it (SUM(1), which reads the rows).
#include <gtest/gtest.h>

#include <string>

#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

class WholeTableCount : public MemoryTables {
 protected:
  void Exec(const std::string& statement, MYSQL* client = nullptr) {
    const ClientReply reply = client != nullptr ? Run(client, statement) : Run(statement);
    ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }

  // `rows` rows into `table` (id, k, s): k NULL in every seventh, s NULL
  // in every fifth.
  void Fill(const std::string& table, int first, int rows) {
    std::string insert = "INSERT INTO " + table + " VALUES ";
    for (int i = first; i < first + rows; ++i) {
      const std::string k = i % 7 == 0 ? "NULL" : std::to_string(i * 31 % 1009);
      const std::string s = i % 5 == 0 ? "NULL" : "'s" + std::to_string(i % 113) + "'";
      insert += (i > first ? ",(" : "(") + std::to_string(i) + "," + k + "," + s + ")";
    }
    ASSERT_NO_FATAL_FAILURE(Exec(insert));
  }

  // (id INT PRIMARY KEY, k INT, s VARCHAR(20)) and `keys`: a cached table
  // named c, a memory table named m.
  void MakeKeyedTable(const std::string& table, const std::string& keys = "") {
    const std::string file = table == "m" ? " DATAFILE 'Mem'" : "";
    ASSERT_NO_FATAL_FAILURE(
        Exec("CREATE TABLE " + table + " (id INT PRIMARY KEY, k INT, s VARCHAR(20)" + keys + ")" + file));
  }

  // The count, and the same from the rows.
  std::string Count(const std::string& table, MYSQL* client = nullptr) {
    const std::string count = "SELECT COUNT(*) FROM " + table;
    const std::string summed = "SELECT IFNULL(SUM(1), 0) FROM " + table;
    const ClientReply counted = client != nullptr ? Run(client, count) : Run(count);
    const ClientReply read = client != nullptr ? Run(client, summed) : Run(summed);
    EXPECT_EQ(Answer(counted), Answer(read)) << table;
    return Answer(counted);
  }
};

// A table of each kind and key shape, empty and filled: MariaDB gives the
// number of rows inserted (recorded for these rows: 5000, 0, 6000).
TEST_F(WholeTableCount, EveryKindOfTableAndKeyGivesItsRows) {
  const char* tables[][2] = {
      {"cp", "CREATE TABLE cp (id INT PRIMARY KEY, k INT, s VARCHAR(20), KEY k (k))"},
      {"cs", "CREATE TABLE cs (id INT, k INT, s VARCHAR(20), KEY k (k))"},
      {"ct", "CREATE TABLE ct (id INT, k INT, s VARCHAR(20), KEY s (s))"},
      {"cn", "CREATE TABLE cn (id INT, k INT, s VARCHAR(20))"},
      {"mp", "CREATE TABLE mp (id INT PRIMARY KEY, k INT, s VARCHAR(20)) DATAFILE 'Mem'"},
      {"ms", "CREATE TABLE ms (id INT, k INT, s VARCHAR(20)) DATAFILE 'Mem'"},
  };
  for (const auto& [name, create] : tables) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(Exec(create));
    if (std::string(name) == "ms") {
      ASSERT_NO_FATAL_FAILURE(Exec("CREATE INDEX k ON ms (k)"));
    }
    EXPECT_EQ(Count(name), "0");
    ASSERT_NO_FATAL_FAILURE(Fill(name, 1, 5000));
    EXPECT_EQ(Count(name), "5000");
    ASSERT_NO_FATAL_FAILURE(Exec(std::string("DELETE FROM ") + name + " WHERE id % 3 = 0"));
    EXPECT_EQ(Count(name), "3334");
    ASSERT_NO_FATAL_FAILURE(Exec(std::string("DELETE FROM ") + name));
    EXPECT_EQ(Count(name), "0");
    ASSERT_NO_FATAL_FAILURE(Fill(name, 1, 6000));
    EXPECT_EQ(Count(name), "6000");
  }
  // Forms the count answers alone, and forms it does not.
  const char* answers[][2] = {
      {"SELECT COUNT(*), COUNT(*) FROM cp", "6000|6000"},
      {"SELECT COUNT(*) AS n FROM cs", "6000"},
      {"SELECT COUNT(*) FROM cp LIMIT 0", ""},
      {"SELECT COUNT(*) FROM cp LIMIT 1 OFFSET 1", ""},
      {"SELECT (SELECT COUNT(*) FROM ms) + 1", "6001"},
      {"SELECT n FROM (SELECT COUNT(*) n FROM mp) d", "6000"},
      {"SELECT COUNT(*) FROM cp WHERE k IS NULL", "857"},
      {"SELECT COUNT(k) FROM cp", "5143"},
      {"SELECT COUNT(s) FROM ct", "4800"},
      {"SELECT COUNT(DISTINCT k) FROM cs", "1009"},
      {"SELECT COUNT(*), 7 FROM cp", "6000|7"},
      {"SELECT COUNT(*) FROM cp GROUP BY k IS NULL ORDER BY 1", "857;5143"},
      {"SELECT COUNT(*) FROM cp HAVING COUNT(*) > 6000", ""},
  };
  for (const auto& [query, answer] : answers) {
    SCOPED_TRACE(query);
    EXPECT_EQ(Answer(Run(query)), answer);
  }
}

// COUNT of a constant that is no NULL, or of a column the table keeps NOT
// NULL, counts every row as COUNT(*) does, from an index's keys; the index
// is one the table's hints allow for finding rows (USE/FORCE/IGNORE INDEX,
// FOR JOIN or none; FOR ORDER BY does not bind it), and none at all reads
// the rows. Each count is the snapshot's, with another session's inserts
// and deletes open.
TEST_F(WholeTableCount, CountsOfWhatNoRowLacksReadTheKeysTheHintsAllow) {
  MYSQL* other = OtherClient();
  ASSERT_NE(other, nullptr);
  for (const char* name : {"c", "m"}) {
    SCOPED_TRACE(name);
    const std::string t(name);
    const std::string file = t == "m" ? " DATAFILE 'Mem'" : "";
    ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE " + t + " (id INT PRIMARY KEY, k INT NOT NULL, n INT, s VARCHAR(20))" +
                                 file));
    ASSERT_NO_FATAL_FAILURE(Exec("CREATE INDEX k ON " + t + " (k)"));
    ASSERT_NO_FATAL_FAILURE(Exec("CREATE INDEX n ON " + t + " (n)"));
    std::string insert = "INSERT INTO " + t + " VALUES ";
    for (int i = 1; i <= 3000; ++i) {
      insert += (i > 1 ? ",(" : "(") + std::to_string(i) + "," + std::to_string(i % 100) + "," +
                (i % 7 == 0 ? std::string("NULL") : std::to_string(i)) + ",'s')";
    }
    ASSERT_NO_FATAL_FAILURE(Exec(insert));
    ASSERT_NO_FATAL_FAILURE(Exec("START TRANSACTION", other));
    ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO " + t + " VALUES (5001, 1, 1, 'o'), (5002, 2, NULL, 'o')", other));
    ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM " + t + " WHERE id BETWEEN 100 AND 109", other));
    // Answers as MariaDB gives them for these rows (recorded).
    const std::string answers[][2] = {
        {"SELECT COUNT(1), COUNT('a'), COUNT(2.5), COUNT(id), COUNT(k), COUNT(*) FROM " + t,
         "3000|3000|3000|3000|3000|3000"},
        {"SELECT COUNT(n), COUNT(s) FROM " + t, "2572|3000"},
        {"SELECT COUNT(NULL) FROM " + t, "0"},
        {"SELECT COUNT(*) FROM " + t + " IGNORE INDEX (k)", "3000"},
        {"SELECT COUNT(1) FROM " + t + " USE INDEX ()", "3000"},
        {"SELECT COUNT(k) FROM " + t + " FORCE INDEX (n)", "3000"},
        {"SELECT COUNT(*) FROM " + t + " IGNORE INDEX (PRIMARY, k, n)", "3000"},
    };
    for (const auto& [query, answer] : answers) {
      SCOPED_TRACE(query);
      EXPECT_EQ(Answer(Run(query)), answer);
    }
    EXPECT_EQ(Answer(Run(other, "SELECT COUNT(1), COUNT(k) FROM " + t)), "2992|2992");
    // The plans: a read of a whole index, and which one.
    const auto plan = [&](const std::string& query) {
      const ClientReply reply = Run("EXPLAIN " + query);
      EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
      EXPECT_EQ(reply.rows.size(), 1u) << query;
      return reply.rows.empty() || reply.rows[0].size() < 12
                 ? std::string("?")
                 : reply.rows[0][4] + "|" + reply.rows[0][6] + "|" + reply.rows[0][11];
    };
    const std::string counting = plan("SELECT COUNT(*) FROM " + t);
    EXPECT_EQ(counting.rfind("index|", 0), 0u) << counting;
    const std::string key = counting.substr(6, counting.find('|', 6) - 6);
    EXPECT_EQ(plan("SELECT COUNT(1) FROM " + t), counting);
    EXPECT_EQ(plan("SELECT COUNT(k), COUNT('x') FROM " + t), counting);
    EXPECT_EQ(plan("SELECT COUNT(*) FROM " + t + " IGNORE INDEX FOR ORDER BY (" + key + ")"), counting);
    const std::string elsewhere = plan("SELECT COUNT(*) FROM " + t + " IGNORE INDEX (" + key + ")");
    EXPECT_EQ(elsewhere.rfind("index|", 0), 0u) << elsewhere;
    EXPECT_EQ(elsewhere.find("|" + key + "|"), std::string::npos) << elsewhere;
    EXPECT_EQ(plan("SELECT COUNT(*) FROM " + t + " FORCE INDEX (k)"), "index|k|Using index");
    EXPECT_EQ(plan("SELECT COUNT(*) FROM " + t + " USE INDEX FOR JOIN (n)"), "index|n|Using index");
    EXPECT_EQ(plan("SELECT COUNT(*) FROM " + t + " USE INDEX ()"), "ALL|NULL|NULL");
    EXPECT_EQ(plan("SELECT COUNT(*) FROM " + t + " IGNORE INDEX (PRIMARY, k, n)"), "ALL|NULL|NULL");
    ASSERT_NO_FATAL_FAILURE(Exec("ROLLBACK", other));
  }
}

// Under transactions the count is the statement's snapshot, on either
// kind of table.
TEST_F(WholeTableCount, TheCountIsTheSnapshots) {
  MYSQL* other = OtherClient();
  ASSERT_NE(other, nullptr);
  for (const char* name : {"c", "m"}) {
    SCOPED_TRACE(name);
    const std::string table(name);
    ASSERT_NO_FATAL_FAILURE(MakeKeyedTable(table));
    ASSERT_NO_FATAL_FAILURE(Fill(table, 1, 4000));
    // Another session's inserts and deletes, open: neither is seen; that
    // session sees its own.
    ASSERT_NO_FATAL_FAILURE(Exec("START TRANSACTION", other));
    ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO " + table + " VALUES (5001, 1, 'o'), (5002, 2, 'o')", other));
    ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM " + table + " WHERE id BETWEEN 100 AND 149", other));
    EXPECT_EQ(Count(table), "4000");
    EXPECT_EQ(Count(table, other), "3952");
    // This session's snapshot is taken before the other commits.
    ASSERT_NO_FATAL_FAILURE(Exec("START TRANSACTION WITH CONSISTENT SNAPSHOT"));
    EXPECT_EQ(Count(table), "4000");
    ASSERT_NO_FATAL_FAILURE(Exec("COMMIT", other));
    EXPECT_EQ(Count(table), "4000");
    // Its own changes, seen by it alone.
    ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO " + table + " VALUES (6001, 1, 'a')"));
    ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM " + table + " WHERE id BETWEEN 3000 AND 3009"));
    ASSERT_NO_FATAL_FAILURE(Exec("UPDATE " + table + " SET id = id + 10000 WHERE id BETWEEN 200 AND 299"));
    EXPECT_EQ(Count(table), "3991");
    EXPECT_EQ(Count(table, other), "3952");
    ASSERT_NO_FATAL_FAILURE(Exec("ROLLBACK"));
    EXPECT_EQ(Count(table), "3952");
    ASSERT_NO_FATAL_FAILURE(Exec("START TRANSACTION"));
    ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM " + table + " WHERE id > 1000"));
    EXPECT_EQ(Count(table), "950");
    EXPECT_EQ(Count(table, other), "3952");
    ASSERT_NO_FATAL_FAILURE(Exec("COMMIT"));
    EXPECT_EQ(Count(table, other), "950");
  }
}

// A leaf split by a transaction that began before the one whose key it
// moves: the new leaf holds that key, still uncommitted once the older
// transaction has committed, so it is no leaf to count whole.
TEST_F(WholeTableCount, LeavesSplitByAnOlderTransactionKeepTheMovedKeysStamps) {
  MYSQL* older = OtherClient();
  MYSQL* newer = OtherClient();
  ASSERT_NE(older, nullptr);
  ASSERT_NE(newer, nullptr);
  for (const char* name : {"c", "m"}) {
    SCOPED_TRACE(name);
    const std::string table(name);
    ASSERT_NO_FATAL_FAILURE(MakeKeyedTable(table));
    ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO " + table + " VALUES (0, 0, 'a'), (100000, 0, 'z')"));
    ASSERT_NO_FATAL_FAILURE(Exec("START TRANSACTION", older));
    ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO " + table + " VALUES (1, 1, 'o')", older));
    ASSERT_NO_FATAL_FAILURE(Exec("START TRANSACTION", newer));
    ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO " + table + " VALUES (50000, 1, 'n')", newer));
    // The older transaction's keys, all below the newer one's, split its
    // leaf again and again and carry its key to the right.
    for (int first = 2; first < 6000; first += 1000) {
      std::string insert = "INSERT INTO " + table + " VALUES ";
      for (int i = first; i < first + 1000; ++i) {
        insert += (i > first ? ",(" : "(") + std::to_string(i) + ",1,'o')";
      }
      ASSERT_NO_FATAL_FAILURE(Exec(insert, older));
    }
    ASSERT_NO_FATAL_FAILURE(Exec("COMMIT", older));
    EXPECT_EQ(Count(table), "6003");
    ASSERT_NO_FATAL_FAILURE(Exec("COMMIT", newer));
    EXPECT_EQ(Count(table), "6004");
  }
}

// A key another session's open UPDATE changed lands far from the old one,
// in a leaf that holds no old key: a range scan under an older snapshot
// still meets the row once, under the key its visible version has.
TEST_F(WholeTableCount, ARangeScanMeetsARowWhoseKeyChangedOnce) {
  MYSQL* other = OtherClient();
  ASSERT_NE(other, nullptr);
  for (const char* name : {"c", "m"}) {
    SCOPED_TRACE(name);
    const std::string table(name);
    ASSERT_NO_FATAL_FAILURE(MakeKeyedTable(table, ", KEY k (k)"));
    ASSERT_NO_FATAL_FAILURE(Fill(table, 1, 3000));
    ASSERT_NO_FATAL_FAILURE(Exec("START TRANSACTION", other));
    ASSERT_NO_FATAL_FAILURE(Exec("UPDATE " + table + " SET id = id + 100000, k = 5000 WHERE id BETWEEN 200 AND 299",
                                 other));
    const std::string ranges[][2] = {{"SELECT COUNT(*) FROM " + table + " WHERE id > 0", "3000"},
                                     {"SELECT COUNT(*) FROM " + table + " WHERE id >= 150 AND id < 200000", "2851"},
                                     {"SELECT COUNT(*) FROM " + table + " WHERE k >= 0", "2572"},
                                     {"SELECT MAX(id) FROM " + table, "3000"}};
    for (const auto& [query, answer] : ranges) {
      SCOPED_TRACE(query);
      EXPECT_EQ(Answer(Run(query)), answer);
    }
    EXPECT_EQ(Count(table), "3000");
    ASSERT_NO_FATAL_FAILURE(Exec("COMMIT", other));
    EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM " + table + " WHERE id > 100000")), "100");
    EXPECT_EQ(Count(table), "3000");
  }
}

}  // namespace
}  // namespace trelun::e2e
