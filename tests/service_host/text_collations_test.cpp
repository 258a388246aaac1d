// Columns whose texts compare byte for byte — a _bin collation (utf8mb4_bin,
// latin1_bin, ascii_bin), VARBINARY — against a column of a case-insensitive
// collation: WHERE, ORDER BY, GROUP BY, DISTINCT, MIN/MAX, joins and keys
// all follow the column's collation, as MariaDB 10.11 answers (every
// expected row below is its answer), through a key and without one, and
// again after a restart. SHOW CREATE TABLE keeps the collation.
#include <gtest/gtest.h>

#include <string>

#include "tests/service_host/client_statements.h"
#include "tests/service_host/joined_rows.h"

namespace trelun::e2e {
namespace {

constexpr char kSmallE[] = "\xC3\xA9";    // é
constexpr char kCapitalE[] = "\xC3\x89";  // É

class TextCollations : public ClientStatements {
 protected:
  // u, l, a, b: byte-for-byte columns without a key; ku, kl, kb the same
  // with one; ci case-insensitive, with a key. Rows 5 and 6 hold é and É (a and A in
  // the ascii column, c and C in ci).
  void MakeTable() {
    ASSERT_NO_FATAL_FAILURE(
        Ok("CREATE TABLE c (id INT PRIMARY KEY, u VARCHAR(10) COLLATE utf8mb4_bin,"
           " l VARCHAR(10) CHARACTER SET latin1 COLLATE latin1_bin, a VARCHAR(10) CHARACTER SET ascii COLLATE ascii_bin,"
           " b VARBINARY(10), ci VARCHAR(10), ku VARCHAR(10) COLLATE utf8mb4_bin,"
           " kl VARCHAR(10) CHARACTER SET latin1 COLLATE latin1_bin, kb VARBINARY(10),"
           " KEY ku (ku), KEY kl (kl), KEY kb (kb), KEY kci (ci)) DEFAULT CHARSET=utf8"));
    const std::string e = kSmallE;
    const std::string E = kCapitalE;
    ASSERT_NO_FATAL_FAILURE(
        Ok("INSERT INTO c VALUES (1,'a','a','a','a','a','a','a','a'), (2,'A','A','A','A','A','A','A','A'),"
           " (3,'b','b','b','b','b','b','b','b'), (4,'B','B','B','B','B','B','B','B'),"
           " (5,'" + e + "','" + e + "','a','" + e + "','c','" + e + "','" + e + "','" + e + "'),"
           " (6,'" + E + "','" + E + "','A','" + E + "','C','" + E + "','" + E + "','" + E + "')"));
  }
  std::string Rows(const std::string& query) {
    const ClientReply reply = Run(query);
    EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
    return JoinedRows(reply);
  }
  void ExpectAnswers() {
    const std::string e = kSmallE;
    const std::string E = kCapitalE;
    struct Case {
      std::string query;
      std::string rows;
    } const cases[] = {
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE u = 'a'", "1"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE l = 'a'", "1"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE a = 'a'", "1,5"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE b = 'a'", "1"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE ci = 'a'", "1,2"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE ku = 'a'", "1"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE kl = '" + e + "'", "5"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE kb = 'a'", "1"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE u = '" + e + "'", "5"},
        {"SELECT id FROM c ORDER BY u, id", "2;4;1;3;6;5"},
        {"SELECT id FROM c ORDER BY l, id", "2;4;1;3;6;5"},
        {"SELECT id FROM c ORDER BY b, id", "2;4;1;3;6;5"},
        {"SELECT id FROM c ORDER BY ci, id", "1;2;3;4;5;6"},
        {"SELECT id FROM c ORDER BY ku, id", "2;4;1;3;6;5"},
        {"SELECT id FROM c ORDER BY ku", "2;4;1;3;6;5"},
        {"SELECT id FROM c ORDER BY kb DESC", "5;6;3;1;4;2"},
        {"SELECT COUNT(DISTINCT u), COUNT(DISTINCT l), COUNT(DISTINCT a), COUNT(DISTINCT b), COUNT(DISTINCT ci),"
         " COUNT(DISTINCT ku), COUNT(DISTINCT kb) FROM c",
         "6,6,4,6,3,6,6"},
        {"SELECT u, COUNT(*) FROM c GROUP BY u ORDER BY u", "A,1;B,1;a,1;b,1;" + E + ",1;" + e + ",1"},
        {"SELECT ci, COUNT(*) FROM c GROUP BY ci ORDER BY ci", "a,2;b,2;c,2"},
        {"SELECT a, COUNT(*) FROM c GROUP BY a ORDER BY a", "A,2;B,1;a,2;b,1"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE u < 'b'", "1,2,4"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE ku < 'b'", "1,2,4"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE u LIKE 'a%'", "1"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE ku LIKE 'a%'", "1"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE b LIKE 'a%'", "1"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE u IN ('a', 'B')", "1,4"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE ku IN ('a', 'B')", "1,4"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM c WHERE kl IN ('a', 'B')", "1,4"},
        {"SELECT MAX(u), MIN(u), MAX(ku), MIN(ku), MAX(ci), MIN(ci) FROM c", e + ",A," + e + ",A,c,a"},
        {"SELECT x FROM (SELECT DISTINCT u AS x FROM c) d ORDER BY x", "A;B;a;b;" + E + ";" + e},
        {"SELECT DISTINCT a FROM c ORDER BY a", "A;B;a;b"},
        {"SELECT COUNT(*) FROM c c1 JOIN c c2 ON c1.u = c2.u", "6"},
        {"SELECT COUNT(*) FROM c c1 JOIN c c2 ON c1.ku = c2.ku", "6"},
        {"SELECT COUNT(*) FROM c c1 JOIN c c2 ON c1.ci = c2.ci", "12"},
    };
    for (const Case& c : cases) EXPECT_EQ(Rows(c.query), c.rows) << c.query;
    for (const std::string hint : {"FORCE INDEX (kl)", "IGNORE INDEX (kl)"}) {
      EXPECT_EQ(Rows("SELECT id FROM c " + hint + " WHERE kl = 'A'"), "2") << hint;
      EXPECT_EQ(Rows("SELECT id FROM c " + hint + " WHERE kl = '" + E + "'"), "6") << hint;
    }
    // A byte-for-byte comparison through a key that folds letter case
    // finds its rows among the folded equal keys.
    for (const std::string hint : {"FORCE INDEX (kci)", "IGNORE INDEX (kci)"}) {
      EXPECT_EQ(Rows("SELECT id FROM c " + hint + " WHERE ci = BINARY 'a'"), "1") << hint;
      EXPECT_EQ(Rows("SELECT id FROM c " + hint + " WHERE BINARY ci = 'B'"), "4") << hint;
      EXPECT_EQ(Rows("SELECT id FROM c " + hint + " WHERE ci = BINARY 'C'"), "6") << hint;
      EXPECT_EQ(Rows("SELECT id FROM c " + hint + " WHERE ci = CAST('a' AS BINARY)"), "1") << hint;
      EXPECT_EQ(Rows("SELECT id FROM c " + hint + " WHERE ci IN (BINARY 'a', BINARY 'B') ORDER BY id"), "1;4") << hint;
    }
  }
};

TEST_F(TextCollations, ByteForByteColumnsAnswerAsMariaDb) {
  ASSERT_NO_FATAL_FAILURE(MakeTable());
  ASSERT_NO_FATAL_FAILURE(ExpectAnswers());
}

TEST_F(TextCollations, ShowCreateTableKeepsTheCollationAndItsSet) {
  ASSERT_NO_FATAL_FAILURE(MakeTable());
  const std::string text = CreateText("c");
  for (const char* column : {"`u` varchar(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT NULL",
                             "`l` varchar(10) CHARACTER SET latin1 COLLATE latin1_bin DEFAULT NULL",
                             "`a` varchar(10) CHARACTER SET ascii COLLATE ascii_bin DEFAULT NULL",
                             "`b` varbinary(10) DEFAULT NULL", "`ci` varchar(10) DEFAULT NULL"}) {
    EXPECT_NE(text.find(column), std::string::npos) << column << " in " << text;
  }
  // A collation of another set, or none known, is refused as MySQL refuses it.
  const ClientReply other = Run("CREATE TABLE z (a VARCHAR(5) CHARACTER SET latin1 COLLATE utf8mb4_bin)");
  EXPECT_EQ(other.error, 1253u) << other.message;
  EXPECT_NE(other.message.find("'utf8mb4_bin' is not valid for CHARACTER SET 'latin1'"), std::string::npos)
      << other.message;
  const ClientReply unknown = Run("CREATE TABLE z (a VARCHAR(5) COLLATE nosuch_ci)");
  EXPECT_EQ(unknown.error, 1273u) << unknown.message;
  EXPECT_NE(unknown.message.find("Unknown collation: 'nosuch_ci'"), std::string::npos) << unknown.message;
  // Its column lists the collation too.
  EXPECT_EQ(Rows("SELECT COLLATION_NAME FROM information_schema.COLUMNS WHERE TABLE_NAME = 'c'"
                 " AND COLUMN_NAME IN ('u', 'l', 'a') ORDER BY COLUMN_NAME"),
            "ascii_bin;latin1_bin;utf8mb4_bin");
}

// Keys and rows after a restart answer the same; a unique key of a
// byte-for-byte column takes texts that differ in case only.
TEST_F(TextCollations, KeysAgreeWithTheirColumnsAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(MakeTable());
  Ok("CREATE TABLE uq (k VARCHAR(10) CHARACTER SET latin1 COLLATE latin1_bin PRIMARY KEY, f VARCHAR(10),"
     " UNIQUE KEY fk (f))");
  Ok("INSERT INTO uq VALUES ('a', 'x'), ('A', 'y')");
  EXPECT_EQ(Run("INSERT INTO uq VALUES ('b', 'X')").error, 1062u);
  EXPECT_EQ(Run("INSERT INTO uq VALUES ('a', 'z')").error, 1062u);
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  ASSERT_NO_FATAL_FAILURE(ExpectAnswers());
  EXPECT_EQ(Rows("SELECT k, f FROM uq ORDER BY k"), "A,y;a,x");
  EXPECT_EQ(Rows("SELECT f FROM uq WHERE k = 'A'"), "y");
  EXPECT_EQ(Run("INSERT INTO uq VALUES ('A', 'w')").error, 1062u);
}

}  // namespace
}  // namespace trelun::e2e
