// Keys over ENUM and SET columns through a stock client library: no key
// class stores their values yet, so every way of declaring such a key is
// refused with MySQL's "not supported yet" (1235) and leaves the schema as
// it was; and a failed statement on a table with an ENUM column is taken
// back whole, so the services start again with the table and its rows.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr unsigned kNotSupportedYet = 1235;

class EnumSetKeys : public ClientStatements {
 protected:
  std::string Create(const char* table) {
    const ClientReply reply = Run(std::string("SHOW CREATE TABLE ") + table);
    if (reply.error != 0 || reply.rows.empty() || reply.rows[0].size() < 2) return Answer(reply);
    return reply.rows[0][1];
  }
};

TEST_F(EnumSetKeys, EveryWayToDeclareAKeyOverAnEnumOrSetColumnIsRefused) {
  for (const char* statement : {
           "CREATE TABLE zi (id INT PRIMARY KEY, e ENUM('a','b') NOT NULL, KEY ke (e))",
           "CREATE TABLE zi (id INT PRIMARY KEY, s SET('a','b') NOT NULL, KEY ks (s))",
           "CREATE TABLE zi (id INT PRIMARY KEY, e ENUM('a','b'), KEY k (id, e))",
           "CREATE TABLE zi (id INT PRIMARY KEY, v VARCHAR(8), s SET('a','b'), UNIQUE KEY k (v, s))",
           "CREATE TABLE zi (e ENUM('a','b') PRIMARY KEY)",
           "CREATE TABLE zi (id INT, e ENUM('a','b') UNIQUE)",
           "CREATE TABLE zi (id INT, e ENUM('a','b'), PRIMARY KEY (e, id))",
       }) {
    EXPECT_EQ(Run(statement).error, kNotSupportedYet) << statement;
  }
  EXPECT_EQ(Run("SELECT * FROM zi").error, 1146u) << "a refused CREATE TABLE makes no table";

  ASSERT_EQ(Run("CREATE TABLE t (id INT PRIMARY KEY, n INT, e ENUM('a','b'), s SET('x','y'), KEY kn (n))").error,
            0u);
  ASSERT_EQ(Run("INSERT INTO t VALUES (1, 5, 'a', 'x,y'), (2, 6, 'b', '')").error, 0u);
  const std::string before = Create("t");
  for (const char* statement : {
           "CREATE INDEX k1 ON t (e)",
           "CREATE UNIQUE INDEX k1 ON t (id, s)",
           "ALTER TABLE t ADD KEY k2 (s)",
           "ALTER TABLE t ADD KEY k2 (n, e)",
           "ALTER TABLE t ADD COLUMN f ENUM('p','q') UNIQUE",
           "ALTER TABLE t ADD COLUMN f SET('p','q'), ADD KEY k3 (f)",
           // A keyed column cannot become an ENUM or SET column either.
           "ALTER TABLE t MODIFY n ENUM('5','6')",
           "ALTER TABLE t CHANGE n m SET('5','6')",
       }) {
    EXPECT_EQ(Run(statement).error, kNotSupportedYet) << statement;
  }
  EXPECT_EQ(Create("t"), before);
  EXPECT_EQ(Answer(Run("SELECT id, n, e, s FROM t ORDER BY id")), "1|5|a|x,y;2|6|b|");
}

TEST_F(EnumSetKeys, AFailedStatementOnATableWithAnEnumColumnLeavesAServerThatStarts) {
  // The statements of the report: the key is refused, the insert finds no
  // table.
  EXPECT_EQ(Run("CREATE TABLE zi (id INT PRIMARY KEY, e ENUM('a','b') NOT NULL, KEY ke (e))").error,
            kNotSupportedYet);
  EXPECT_EQ(Run("INSERT INTO zi VALUES (1,'a')").error, 1146u);
  // A failure after the row and its primary key went in (the unique key
  // refuses a duplicate): the statement's revert takes back all of it.
  ASSERT_EQ(Run("CREATE TABLE zu (id INT PRIMARY KEY, e ENUM('a','b') NOT NULL, u INT, UNIQUE KEY ku (u))").error,
            0u);
  ASSERT_EQ(Run("INSERT INTO zu VALUES (1, 'a', 10), (2, 'b', 20)").error, 0u);
  EXPECT_EQ(Run("INSERT INTO zu VALUES (3, 'b', 10)").error, 1062u);
  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_EQ(Run("USE shop").error, 0u);
  EXPECT_EQ(Answer(Run("SELECT id, e, u FROM zu ORDER BY id")), "1|a|10;2|b|20");
  EXPECT_EQ(Answer(Run("SELECT id FROM zu WHERE u = 20")), "2");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM zu WHERE id = 3")), "0");
  EXPECT_EQ(Run("INSERT INTO zu VALUES (3, 'a', 20)").error, 1062u);
  EXPECT_EQ(Run("INSERT INTO zu VALUES (3, 'a', 30)").error, 0u);
  EXPECT_EQ(Answer(Run("SELECT e FROM zu WHERE u = 30")), "a");
  // No revert of the services' lifetimes was left incomplete.
  EXPECT_EQ(FilesText(LogFolder(), "TrelunService").find("Rollback failed"), std::string::npos);
  // The table without the key is made and filled as before.
  ASSERT_EQ(Run("CREATE TABLE zi (id INT PRIMARY KEY, e ENUM('a','b') NOT NULL)").error, 0u);
  ASSERT_EQ(Run("INSERT INTO zi VALUES (1,'a'), (2,'b')").error, 0u);
  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_EQ(Run("USE shop").error, 0u);
  EXPECT_EQ(Answer(Run("SELECT id, e FROM zi ORDER BY id")), "1|a;2|b");
}

}  // namespace
}  // namespace trelun::e2e
