// Keys over long texts through a stock client: a key is bound to 3072 bytes
// as MySQL 5.7 counts them (characters times the widest character of the
// column's set). A plain key over a longer column becomes a prefix key with
// warning 1071, and then takes every row its column takes; a unique or
// primary key, or a key too long in all, is refused with 1071 and nothing
// is made. Before, such keys were made whole and refused the longer rows
// with an unknown error.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr unsigned kKeyTooLong = 1071;

class LongTextKeys : public ClientStatements {
 protected:
  std::string Create(const std::string& table) {
    const ClientReply reply = Run("SHOW CREATE TABLE " + table);
    if (reply.error != 0 || reply.rows.empty() || reply.rows[0].size() < 2) return Answer(reply);
    return reply.rows[0][1];
  }
  std::string Warnings() { return Answer(Run("SHOW WARNINGS")); }
};

TEST_F(LongTextKeys, APlainKeyOverALongColumnIsCutAndTakesEveryRowItsColumnTakes) {
  const ClientReply created = Run("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(2000), w TEXT, KEY kv (v), "
                                  "KEY kw (w(1500)))");
  ASSERT_EQ(created.error, 0u) << created.message;
  EXPECT_EQ(created.warnings, 2u);
  EXPECT_EQ(Warnings(), "Warning|1071|Specified key was too long; max key length is 3072 bytes;"
                        "Warning|1071|Specified key was too long; max key length is 3072 bytes");
  const std::string shown = Create("t");
  EXPECT_NE(shown.find("KEY `kv` (`v`(1024))"), std::string::npos) << shown;
  EXPECT_NE(shown.find("KEY `kw` (`w`(1024))"), std::string::npos) << shown;

  // Rows of 2000 three-byte characters, equal up to their last one.
  const std::string head = "REPEAT('中', 1999)";
  ASSERT_EQ(Run("INSERT INTO t VALUES (1, CONCAT(" + head + ", 'a'), CONCAT(" + head + ", 'a')), (2, CONCAT(" +
                head + ", 'b'), CONCAT(" + head + ", 'b')), (3, 'short', 'short')").error,
            0u);
  EXPECT_EQ(Answer(Run("SELECT id FROM t FORCE INDEX (kv) WHERE v = CONCAT(" + head + ", 'b')")), "2");
  EXPECT_EQ(Answer(Run("SELECT id FROM t FORCE INDEX (kw) WHERE w = CONCAT(" + head + ", 'a')")), "1");
  EXPECT_EQ(Answer(Run("SELECT id FROM t FORCE INDEX (kv) WHERE v > 'short' ORDER BY id")), "1;2");
  EXPECT_EQ(Answer(Run("SELECT id FROM t FORCE INDEX (kv) WHERE v = 'short'")), "3");

  // CREATE INDEX and ADD INDEX follow the same rule over the stored rows.
  const ClientReply added = Run("CREATE INDEX kv2 ON t (v)");
  ASSERT_EQ(added.error, 0u) << added.message;
  EXPECT_EQ(added.warnings, 1u);
  ASSERT_EQ(Run("ALTER TABLE t ADD INDEX kvw (id, v)").error, kKeyTooLong) << "1024 characters and an INT";
  EXPECT_NE(Create("t").find("KEY `kv2` (`v`(1024))"), std::string::npos) << Create("t");
  EXPECT_EQ(Answer(Run("SELECT id FROM t FORCE INDEX (kv2) WHERE v = CONCAT(" + head + ", 'a')")), "1");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM t FORCE INDEX (kv2) WHERE v >= ''")), "3");
}

TEST_F(LongTextKeys, KeysThatCannotBeCutAreRefusedAndNothingIsMade) {
  for (const char* statement : {
           "CREATE TABLE r (v VARCHAR(1025), UNIQUE KEY (v))",
           "CREATE TABLE r (v VARCHAR(1025) PRIMARY KEY)",
           "CREATE TABLE r (v VARCHAR(800) CHARACTER SET utf8mb4, UNIQUE KEY (v))",
           "CREATE TABLE r (a VARCHAR(512), b VARCHAR(513), KEY (a, b))",
           "CREATE TABLE r (v VARCHAR(2000), PRIMARY KEY (v))",
       }) {
    EXPECT_EQ(Run(statement).error, kKeyTooLong) << statement;
    EXPECT_EQ(Run("SHOW CREATE TABLE r").error, 1146u) << statement;
  }
  // At the bound itself, and in a one-byte set, keys are made whole.
  for (const char* statement : {"CREATE TABLE r1 (v VARCHAR(1024), UNIQUE KEY (v))",
                                "CREATE TABLE r2 (a VARCHAR(512), b VARCHAR(512), KEY (a, b))",
                                "CREATE TABLE r3 (v VARCHAR(3000) CHARACTER SET latin1, UNIQUE KEY (v))",
                                "CREATE TABLE r4 (v VARCHAR(2000)) DEFAULT CHARSET=latin1"}) {
    const ClientReply reply = Run(statement);
    EXPECT_EQ(reply.error, 0u) << statement << ": " << reply.message;
    EXPECT_EQ(reply.warnings, 0u) << statement;
  }
  ASSERT_EQ(Run("INSERT INTO r1 VALUES (REPEAT('中', 1024))").error, 0u);
  EXPECT_EQ(Run("INSERT INTO r1 VALUES (REPEAT('中', 1024))").error, 1062u);
  ASSERT_EQ(Run("INSERT INTO r4 VALUES (REPEAT('x', 2000))").error, 0u);
  EXPECT_EQ(Run("CREATE UNIQUE INDEX u ON r4 (v)").error, 0u) << "latin1 counts one byte a character";
  EXPECT_EQ(Run("CREATE UNIQUE INDEX u2 ON r1 (v(1025))").error, kKeyTooLong);
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM INFORMATION_SCHEMA.STATISTICS WHERE INDEX_NAME = 'u2'")), "0");
}

}  // namespace
}  // namespace trelun::e2e
