// Memory tables through SQL: a table whose DATAFILE names a memory data
// file keeps its entry there, its B-tree keys in a memory B-tree file and
// its USING HASH keys in a memory hash file; SHOW CREATE TABLE gives a
// statement that makes the same table again; the tables stay through a
// clean restart and a kill of both services. A key added to a memory
// table (CREATE INDEX, ALTER ... ADD INDEX) is built from its rows (see
// memory_table_index_test.cpp), and USING HASH on a cached table makes a
// B-tree key, as MySQL's disk tables do.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

// A table emptied, given rows, perhaps cleanly restarted, given a row and
// killed. `restart`: the clean restart after the TRUNCATE.
struct TruncateCase {
  const char* table;
  bool restart;
};

class MemoryTableDdl : public MemoryTables {
 protected:
  std::string ShowCreate(const std::string& table) {
    const ClientReply reply = Run("SHOW CREATE TABLE " + table);
    if (reply.error != 0 || reply.rows.empty()) return "error " + std::to_string(reply.error) + " " + reply.message;
    return reply.rows[0][1];
  }
  // "key:column:type" of each SHOW INDEX row, sorted.
  std::string Keys(const std::string& table) {
    const ClientReply reply = Run("SHOW INDEX FROM " + table);
    if (reply.error != 0) return "error " + std::to_string(reply.error);
    std::vector<std::string> keys;
    for (const auto& row : reply.rows) keys.push_back(row[2] + ":" + row[4] + ":" + row[10]);
    std::sort(keys.begin(), keys.end());
    std::string text;
    for (const std::string& key : keys) text += (text.empty() ? "" : " ") + key;
    return text;
  }
  std::string Tables() { return Answer(Run("SHOW TABLES")); }
  void TruncateThenKill(const TruncateCase& c, int n);

};

const char* const kMemoryTable =
    "CREATE TABLE m (id INT PRIMARY KEY, code CHAR(8), n INT, name VARCHAR(30), UNIQUE KEY u USING HASH (code), "
    "KEY h (n) USING HASH, KEY b (name)) DATAFILE 'Mem'";

TEST_F(MemoryTableDdl, KeysGoToTheirMemoryFilesAndShowCreateMakesTheSameTableAgain) {
  ASSERT_EQ(Run(kMemoryTable).error, 0u) << Run(kMemoryTable).message;
  const std::string shown = ShowCreate("m");
  EXPECT_NE(shown.find(") ENGINE=InnoDB DEFAULT CHARSET=utf8 DATAFILE='Mem'"), std::string::npos) << shown;
  EXPECT_NE(shown.find("UNIQUE KEY `u` USING HASH (`code`)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("KEY `h` USING HASH (`n`)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("KEY `b` (`name`)"), std::string::npos) << shown;
  const std::string keys = Keys("m");
  EXPECT_EQ(keys, "PRIMARY:id:BTREE b:name:BTREE h:n:HASH u:code:HASH");
  // The shown statement is one the server takes: dropped and made again from
  // it, the table is the same.
  ASSERT_EQ(Run("DROP TABLE m").error, 0u);
  EXPECT_EQ(Tables(), "");
  const ClientReply again = Run(shown);
  ASSERT_EQ(again.error, 0u) << again.message;
  EXPECT_EQ(ShowCreate("m"), shown);
  EXPECT_EQ(Keys("m"), keys);
  // A copy made LIKE it is a memory table with the same keys.
  ASSERT_EQ(Run("CREATE TABLE copied LIKE m").error, 0u);
  std::string copied = shown;
  copied.replace(copied.find("`m`"), 3, "`copied`");
  EXPECT_EQ(ShowCreate("copied"), copied);
  EXPECT_EQ(Keys("copied"), keys);
  ASSERT_EQ(Run("DROP TABLE copied").error, 0u);
  // A B-tree file of the other kind of table is refused, and nothing is made.
  for (const char* mixed : {"CREATE TABLE x1 (id INT PRIMARY KEY) DATAFILE 'Mem' TREEFILE 'Keys'",
                            "CREATE TABLE x2 (id INT PRIMARY KEY) DATAFILE 'Tables' TREEFILE 'MemTree'"}) {
    EXPECT_NE(Run(mixed).error, 0u) << mixed;
  }
  EXPECT_EQ(Tables(), "m");
}

TEST_F(MemoryTableDdl, UsingHashOnACachedTableMakesBTreeKeysThatFindTheirRows) {
  // A KVFILE is there, yet a cached table has no hash index: both spellings
  // give B-tree keys, which its row writes keep.
  ASSERT_EQ(Run("CREATE TABLE c (id INT PRIMARY KEY, a INT, b INT, KEY ka USING HASH (a), KEY kb (b) USING HASH)")
                .error,
            0u);
  EXPECT_EQ(Keys("c"), "PRIMARY:id:BTREE ka:a:BTREE kb:b:BTREE");
  const std::string shown = ShowCreate("c");
  EXPECT_EQ(shown.find("USING HASH"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("DATAFILE"), std::string::npos) << shown;
  ASSERT_EQ(Run("INSERT INTO c VALUES (1, 10, 100), (2, 20, 200), (3, 10, 300)").error, 0u);
  EXPECT_EQ(Answer(Run("SELECT id FROM c FORCE INDEX (ka) WHERE a = 10 ORDER BY id")), "1;3");
  EXPECT_EQ(Answer(Run("SELECT id FROM c FORCE INDEX (kb) WHERE b = 200")), "2");
  // So do keys added later, before or after their columns.
  ASSERT_EQ(Run("CREATE INDEX kc USING HASH ON c (b, a)").error, 0u);
  ASSERT_EQ(Run("ALTER TABLE c ADD UNIQUE KEY kd (b) USING HASH").error, 0u);
  EXPECT_EQ(Keys("c"), "PRIMARY:id:BTREE ka:a:BTREE kb:b:BTREE kc:a:BTREE kc:b:BTREE kd:b:BTREE");
  EXPECT_EQ(Answer(Run("SELECT id FROM c FORCE INDEX (kc) WHERE b = 300 AND a = 10")), "3");
  EXPECT_EQ(Run("INSERT INTO c VALUES (4, 40, 100)").error, 1062u);
}

// The method may stand between a key's name and its columns in every
// statement that makes a key, as MySQL writes it (USING, or TYPE after a
// name), or after the columns; the key made is the same.
TEST_F(MemoryTableDdl, AKeysMethodMayStandBeforeOrAfterItsColumns) {
  ASSERT_EQ(Run("CREATE TABLE s (id INT PRIMARY KEY, a INT, b INT, c INT, d VARCHAR(8), KEY ka TYPE HASH (a)) "
                "DATAFILE 'Mem'")
                .error,
            0u);
  for (const char* statement :
       {"ALTER TABLE s ADD INDEX kb USING HASH (b)", "ALTER TABLE s ADD UNIQUE KEY USING HASH (c)",
        "ALTER TABLE s ADD UNIQUE kd TYPE HASH (d)", "ALTER TABLE s ADD INDEX ke USING BTREE (b)",
        "ALTER TABLE s ADD KEY kf USING HASH (a) USING BTREE", "CREATE INDEX kg TYPE HASH ON s (c)",
        "CREATE INDEX kh USING HASH ON s (d)"}) {
    const ClientReply reply = Run(statement);
    EXPECT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }
  EXPECT_EQ(Keys("s"),
            "PRIMARY:id:BTREE c:c:HASH ka:a:HASH kb:b:HASH kd:d:HASH ke:b:BTREE kf:a:BTREE kg:c:HASH kh:d:HASH");
  // Refused, and nothing made: an unknown method, a method of a text key,
  // TYPE without a name, a method without a word.
  for (const char* refused : {"ALTER TABLE s ADD INDEX kx USING LIST (a)", "ALTER TABLE s ADD FULLTEXT kx USING HASH (d)",
                              "ALTER TABLE s ADD INDEX TYPE HASH (a)", "ALTER TABLE s ADD INDEX kx USING (a)"}) {
    EXPECT_NE(Run(refused).error, 0u) << refused;
  }
  EXPECT_EQ(Keys("s").find("kx"), std::string::npos);
  // The keys hold their rows: the unique hash keys refuse an equal one.
  ASSERT_EQ(Run("INSERT INTO s VALUES (1, 10, 20, 30, 'x'), (2, 11, 21, 31, 'y')").error, 0u);
  EXPECT_EQ(Run("INSERT INTO s VALUES (3, 12, 22, 30, 'z')").error, 1062u);
  EXPECT_EQ(Run("INSERT INTO s VALUES (3, 12, 22, 32, 'X')").error, 1062u);
  EXPECT_EQ(Answer(Run("SELECT id FROM s FORCE INDEX (kb) WHERE b = 21")), "2");
}

TEST_F(MemoryTableDdl, KeysOfRowsAreKeptAddedAndGoWithTheirKeysAndTheTable) {
  ASSERT_EQ(Run(kMemoryTable).error, 0u);
  const std::string before = ShowCreate("m");
  for (const char* statement : {"INSERT INTO m VALUES (1, 'a', 1, 'x'), (2, 'b', 2, 'y')",
                                "REPLACE INTO m VALUES (1, 'a', 1, 'x')", "UPDATE m SET n = 2", "DELETE FROM m",
                                "INSERT INTO m VALUES (3, 'c', 3, 'z')"}) {
    const ClientReply reply = Run(statement);
    EXPECT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }
  EXPECT_EQ(Answer(Run("SELECT * FROM m WHERE id = 3")), "3|c|3|z");
  // A key made over the rows finds them, and goes again with its space.
  ASSERT_EQ(Run("CREATE INDEX later ON m (n)").error, 0u);
  EXPECT_EQ(Answer(Run("SELECT id FROM m FORCE INDEX (later) WHERE n = 3")), "3");
  EXPECT_EQ(Run("ALTER TABLE m ADD INDEX later (n)").error, 1061u);
  ASSERT_EQ(Run("ALTER TABLE m DROP INDEX later").error, 0u);
  EXPECT_EQ(ShowCreate("m"), before);
  // Emptying, dropping keys and the table give every key's space back.
  EXPECT_EQ(Run("TRUNCATE TABLE m").error, 0u);
  EXPECT_EQ(ShowCreate("m"), before);
  EXPECT_EQ(Run("INSERT INTO m VALUES (3, 'c', 3, 'z')").error, 0u);
  EXPECT_EQ(Run("DROP INDEX h ON m").error, 0u);
  EXPECT_EQ(Run("ALTER TABLE m DROP INDEX b").error, 0u);
  EXPECT_EQ(Keys("m"), "PRIMARY:id:BTREE u:code:HASH");
  EXPECT_EQ(Run("DROP TABLE m").error, 0u);
  EXPECT_EQ(Tables(), "");
  // Every key's space went back to its file: none was left behind.
  const std::string log = FilesText(LogFolder(), "TrelunService");
  EXPECT_EQ(log.find("100102006"), std::string::npos) << "a key's space was not reclaimed";
}

TEST_F(MemoryTableDdl, TablesStayThroughARestartAndAKillAndCanBeDroppedAfter) {
  ASSERT_EQ(Run(kMemoryTable).error, 0u);
  ASSERT_EQ(Run("CREATE TABLE m2 (id INT PRIMARY KEY, k INT, KEY (k) USING HASH) DATAFILE 'Mem'").error, 0u);
  ASSERT_EQ(Run("CREATE TABLE gone (id INT PRIMARY KEY) DATAFILE 'Mem'").error, 0u);
  ASSERT_EQ(Run("DROP TABLE gone").error, 0u);
  const std::string m = ShowCreate("m");
  const std::string m2 = ShowCreate("m2");
  const std::string keys = Keys("m");
  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  EXPECT_EQ(Tables(), "m;m2");
  EXPECT_EQ(ShowCreate("m"), m);
  EXPECT_EQ(Keys("m"), keys);
  // Each table is bound to its file's entry again: an emptying and a drop
  // reach the file, and the names can be used again.
  EXPECT_EQ(Run("TRUNCATE TABLE m2").error, 0u);
  ASSERT_EQ(Run("DROP TABLE m2").error, 0u);
  ASSERT_EQ(Run("CREATE TABLE m3 (id INT PRIMARY KEY, code CHAR(4), UNIQUE KEY USING HASH (code)) DATAFILE 'Mem'")
                .error,
            0u);
  const std::string m3 = ShowCreate("m3");
  ASSERT_NO_FATAL_FAILURE(KillAndStart());
  EXPECT_EQ(Tables(), "m;m3");
  EXPECT_EQ(ShowCreate("m"), m);
  EXPECT_EQ(ShowCreate("m3"), m3);
  for (const char* table : {"m", "m3"}) EXPECT_EQ(Run(std::string("DROP TABLE ") + table).error, 0u) << table;
  ASSERT_EQ(Run("CREATE TABLE m (id INT PRIMARY KEY) DATAFILE 'Mem'").error, 0u);
  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  EXPECT_EQ(Tables(), "m");
}


TEST_F(MemoryTableDdl, TextSearchKeysAreRefusedAsMySqlMemoryTablesRefuseThem) {
  // No table keeps FULLTEXT keys yet, a memory table nor a cached one:
  // refused when asked for, not at the first row that cannot get its key
  // (a cached table took the key and then refused every INSERT with 1105).
  for (const std::string file : {" DATAFILE 'Mem'", ""}) {
    SCOPED_TRACE(file);
    const ClientReply made = Run("CREATE TABLE f (id INT PRIMARY KEY, s VARCHAR(40), FULLTEXT KEY (s))" + file);
    EXPECT_EQ(made.error, 1214u) << made.message;
    EXPECT_NE(made.message.find("The used table type doesn't support FULLTEXT indexes"), std::string::npos)
        << made.message;
    EXPECT_EQ(Tables(), "");
    ASSERT_EQ(Run("CREATE TABLE f (id INT PRIMARY KEY, s VARCHAR(40))" + file).error, 0u);
    ASSERT_EQ(Run("INSERT INTO f VALUES (1, 'ab, cd')").error, 0u);
    for (const char* statement : {"CREATE FULLTEXT INDEX x ON f (s)", "ALTER TABLE f ADD FULLTEXT INDEX x (s)"}) {
      EXPECT_EQ(Run(statement).error, 1214u) << statement;
    }
    EXPECT_EQ(Keys("f"), "PRIMARY:id:BTREE");
    ASSERT_EQ(Run("INSERT INTO f VALUES (2, 'ef')").error, 0u);
    EXPECT_EQ(Answer(Run("SELECT id, s FROM f ORDER BY id")), "1|ab, cd;2|ef");
    ASSERT_EQ(Run("DROP TABLE f").error, 0u);
  }
}

TEST_F(MemoryTableDdl, HashKeysOverValuesNoHashFileHoldsAreBTreeKeys) {
  // A hash file keeps integer, date and text keys only; a USING HASH key
  // over a floating, DECIMAL, DATETIME or TIMESTAMP column is a B-tree key
  // (the table took the hash key and then refused every INSERT with 1104).
  const struct {
    const char* type;
    const char* low;
    const char* high;
  } cases[] = {{"DOUBLE", "1.5", "12"},
               {"FLOAT", "1.5", "12"},
               {"DECIMAL(10,2)", "1.25", "12.50"},
               {"DATETIME", "2020-01-01 10:00:00", "2021-01-01 00:00:00"},
               {"TIMESTAMP NULL", "2020-01-01 10:00:00", "2021-01-01 00:00:00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(Run(std::string("CREATE TABLE h (id INT PRIMARY KEY, v ") + c.type +
                  ", KEY hv (v) USING HASH) DATAFILE 'Mem'")
                  .error,
              0u);
    EXPECT_EQ(Keys("h"), "PRIMARY:id:BTREE hv:v:BTREE");
    const ClientReply inserted =
        Run(std::string("INSERT INTO h VALUES (1, '") + c.low + "'), (2, '" + c.high + "'), (3, NULL)");
    ASSERT_EQ(inserted.error, 0u) << inserted.message;
    EXPECT_EQ(Answer(Run(std::string("SELECT id FROM h FORCE INDEX (hv) WHERE v = '") + c.high + "'")), "2");
    EXPECT_EQ(Answer(Run("SELECT id FROM h FORCE INDEX (hv) WHERE v IS NULL")), "3");
    ASSERT_EQ(Run("DROP TABLE h").error, 0u);
  }
}

TEST_F(MemoryTableDdl, TruncateStartsTheAutoIncrementCounterAgainAndARestartContinuesIt) {
  // The counter's key may be a B-tree or a hash key, the only key or one
  // of several.
  for (const char* key : {"PRIMARY KEY (id)", "PRIMARY KEY (id), KEY (v)", "PRIMARY KEY USING HASH (id)",
                          "KEY kh USING HASH (id)", "UNIQUE KEY kh USING HASH (id), KEY (v) USING HASH"}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(Run(std::string("CREATE TABLE a (id INT AUTO_INCREMENT, v INT, ") + key + ") DATAFILE 'Mem'").error, 0u);
    ASSERT_EQ(Run("INSERT INTO a (v) VALUES (1), (2), (3)").error, 0u);
    ASSERT_EQ(Run("TRUNCATE TABLE a").error, 0u);
    ASSERT_EQ(Run("INSERT INTO a (v) VALUES (4), (5)").error, 0u);
    EXPECT_EQ(Answer(Run("SELECT id, v FROM a ORDER BY id")), "1|4;2|5");
    ASSERT_NO_FATAL_FAILURE(RestartInShop());
    ASSERT_EQ(Run("INSERT INTO a (v) VALUES (6)").error, 0u);
    EXPECT_EQ(Answer(Run("SELECT id, v FROM a ORDER BY id")), "1|4;2|5;3|6");
    ASSERT_EQ(Run("DROP TABLE a").error, 0u);
  }
}


TEST_F(MemoryTableDdl, BlocksTakenAndFreedBetweenTwoSavesLeaveAFileThatOpens) {
  // TRUNCATE puts the table's blocks on the recycle chain and the next rows
  // take a new block, all before any save writes them; the saved map names
  // the freed blocks, so the save must write them too.
  ASSERT_EQ(Run("CREATE TABLE kept (id INT PRIMARY KEY, v VARCHAR(200)) DATAFILE 'Mem'").error, 0u);
  ASSERT_EQ(Run("INSERT INTO kept VALUES (1, REPEAT('a', 200)), (2, REPEAT('b', 200))").error, 0u);
  ASSERT_EQ(Run("TRUNCATE TABLE kept").error, 0u);
  ASSERT_EQ(Run("INSERT INTO kept VALUES (3, 'c'), (4, 'd')").error, 0u);
  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  EXPECT_EQ(Answer(Run("SELECT id, v FROM kept ORDER BY id")), "3|c;4|d");
  ASSERT_EQ(Run("INSERT INTO kept VALUES (5, 'e')").error, 0u);
  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  EXPECT_EQ(Answer(Run("SELECT id FROM kept ORDER BY id")), "3;4;5");
}

// TRUNCATE leaves a mark in the redo log: a recovery after a kill empties
// the table again there, and applies none of the table's earlier
// statements again (they brought back rows 1 and 2 of a memory table, and
// rows 3 and 4 a second time in a cached table). A save of the rows before
// the TRUNCATE (a clean restart) must not bring them back either.
void MemoryTableDdl::TruncateThenKill(const TruncateCase& c, int n) {
  const std::string name = "kept" + std::to_string(n);
  SCOPED_TRACE(name + " " + c.table + (c.restart ? " with a restart" : " without a restart"));
  ASSERT_EQ(Run("CREATE TABLE " + name + " (id INT PRIMARY KEY AUTO_INCREMENT, v VARCHAR(200), KEY kv (v)) " +
                c.table).error,
            0u);
  ASSERT_EQ(Run("INSERT INTO " + name + " VALUES (1, REPEAT('a', 200)), (2, REPEAT('b', 200))").error, 0u);
  ASSERT_EQ(Run("TRUNCATE TABLE " + name).error, 0u);
  ASSERT_EQ(Run("INSERT INTO " + name + " VALUES (3, 'c'), (4, 'd')").error, 0u);
  if (c.restart) {
    ASSERT_NO_FATAL_FAILURE(RestartInShop());
  }
  ASSERT_EQ(Run("INSERT INTO " + name + " VALUES (5, 'e')").error, 0u);
  ASSERT_NO_FATAL_FAILURE(KillAndStart());
  EXPECT_EQ(Answer(Run("SELECT id FROM " + name + " ORDER BY id")), "3;4;5");
  EXPECT_EQ(Answer(Run("SELECT id FROM " + name + " FORCE INDEX (kv) WHERE v > '' ORDER BY v")), "3;4;5");
  // Saved rows, then TRUNCATE and a kill with nothing after it.
  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  ASSERT_EQ(Run("TRUNCATE TABLE " + name).error, 0u);
  ASSERT_NO_FATAL_FAILURE(KillAndStart());
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM " + name)), "0");
  ASSERT_EQ(Run("INSERT INTO " + name + " (v) VALUES ('f')").error, 0u);
  EXPECT_EQ(Answer(Run("SELECT id, v FROM " + name)), "1|f") << "the counter starts again";
}

TEST_F(MemoryTableDdl, RowsOfATruncatedTableStayGoneAfterAKill) {
  int n = 0;
  for (const TruncateCase& c : {TruncateCase{"DATAFILE 'Mem'", false}, TruncateCase{"", false},
                                TruncateCase{"DATAFILE 'Mem'", true}, TruncateCase{"", true}}) {
    ASSERT_NO_FATAL_FAILURE(TruncateThenKill(c, ++n));
  }
}

}  // namespace
}  // namespace trelun::e2e
