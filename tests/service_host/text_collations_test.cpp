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

// Which collation a comparison takes, as MariaDB 10.11 answers (each
// expected row list is its answer): a column outweighs a binary-string
// literal (_binary'a', X'61'), a COLLATE outweighs the column, BINARY makes
// the comparison byte for byte; two different COLLATEs are refused.
// latin1_general_cs keeps letter case apart.
TEST_F(TextCollations, CollateAndLiteralsDecideTheComparison) {
  ASSERT_NO_FATAL_FAILURE(
      Ok("CREATE TABLE k (id INT PRIMARY KEY, ci VARCHAR(10), u VARCHAR(10) COLLATE utf8mb4_bin, b VARBINARY(10),"
         " g VARCHAR(10) CHARACTER SET latin1 COLLATE latin1_general_cs, ku VARCHAR(10) COLLATE utf8mb4_bin,"
         " KEY kci (ci), KEY kku (ku)) DEFAULT CHARSET=utf8mb4"));
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO k VALUES (1,'a','a','a','a','a'), (2,'A','A','A','A','A'),"
                             " (3,'b','b','b','b','b'), (4,'B','B','B','B','B')"));
  struct Case {
    const char* condition;
    const char* rows;
  } const cases[] = {
      {"ci = _binary'a'", "1,2"},
      {"ci = x'61'", "1,2"},
      {"_binary'a' = ci", "1,2"},
      {"ci LIKE _binary'a%'", "1,2"},
      {"ci BETWEEN _binary'a' AND _binary'a'", "1,2"},
      {"ci IN (_binary'a', 'b')", "1,2,3,4"},
      {"ci IN (x'61', x'62')", "1,2,3,4"},
      {"u IN (_binary'a', 'B')", "1,4"},
      {"u = _binary'a'", "1"},
      {"b = _binary'a'", "1"},
      {"ci = BINARY 'a'", "1"},
      {"g = 'a'", "1"},
      {"g = 'A'", "2"},
      {"ci COLLATE utf8mb4_bin = 'A'", "2"},
      {"ci = 'A' COLLATE utf8mb4_bin", "2"},
      {"u COLLATE utf8mb4_general_ci = 'a'", "1,2"},
      {"ku COLLATE utf8mb4_general_ci = 'a'", "1,2"},
      {"'a' = ku COLLATE utf8mb4_general_ci", "1,2"},
      {"b = 'a' COLLATE utf8mb4_general_ci", "1,2"},
      {"ci COLLATE utf8mb4_bin LIKE 'a%'", "1"},
      {"u COLLATE utf8mb4_general_ci LIKE 'A%'", "1,2"},
      {"UPPER(ci) COLLATE utf8mb4_bin = 'A'", "1,2"},
      {"ci COLLATE utf8mb4_bin = 'a' OR u COLLATE utf8mb4_general_ci = 'b'", "1,3,4"},
      {"ci COLLATE utf8mb4_bin > 'Z'", "1,3"},
  };
  for (const Case& c : cases) {
    for (const std::string hint : {"", " FORCE INDEX (kci)", " FORCE INDEX (kku)", " IGNORE INDEX (kci, kku)"}) {
      const std::string query = "SELECT GROUP_CONCAT(id ORDER BY id) FROM k" + hint + " WHERE " + c.condition;
      EXPECT_EQ(Rows(query), c.rows) << query;
    }
  }
  EXPECT_EQ(Rows("SELECT 'a' COLLATE utf8mb4_bin = 'A', 'a' COLLATE utf8mb4_general_ci = 'A', _binary'a' = 'A'"),
            "0,1,0");
  EXPECT_EQ(Rows("SELECT id FROM k ORDER BY ci COLLATE utf8mb4_bin, id"), "2;4;1;3");
  EXPECT_EQ(Rows("SELECT id FROM k ORDER BY u COLLATE utf8mb4_general_ci, id"), "1;2;3;4");
  EXPECT_EQ(Rows("SELECT COUNT(DISTINCT ci COLLATE utf8mb4_bin) FROM k"), "4");
  const ClientReply unknown = Run("SELECT id FROM k WHERE ci COLLATE nosuch = 'a'");
  EXPECT_EQ(unknown.error, 1273u) << unknown.message;
  EXPECT_NE(unknown.message.find("Unknown collation: 'nosuch'"), std::string::npos) << unknown.message;
  const ClientReply mix = Run("SELECT id FROM k WHERE ci COLLATE utf8mb4_bin = 'a' COLLATE utf8mb4_general_ci");
  EXPECT_EQ(mix.error, 1267u) << mix.message;
  EXPECT_NE(mix.message.find("Illegal mix of collations (utf8mb4_bin,EXPLICIT) and (utf8mb4_general_ci,EXPLICIT)"
                             " for operation '='"),
            std::string::npos)
      << mix.message;
}

// The BINARY column attribute gives a text column its set's _bin
// collation, as MySQL reads it: the column stays text of its set.
TEST_F(TextCollations, TheBinaryAttributeIsTheSetsBinCollation) {
  ASSERT_NO_FATAL_FAILURE(
      Ok("CREATE TABLE bb (id INT PRIMARY KEY, c CHAR(5) BINARY, t TEXT BINARY,"
         " l VARCHAR(5) CHARACTER SET latin1 BINARY, m VARCHAR(5) BINARY CHARACTER SET latin1) DEFAULT CHARSET=utf8mb4"));
  const std::string text = CreateText("bb");
  for (const char* column : {"`c` char(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT NULL",
                             "`t` text CHARACTER SET utf8mb4 COLLATE utf8mb4_bin",
                             "`l` varchar(5) CHARACTER SET latin1 COLLATE latin1_bin DEFAULT NULL",
                             "`m` varchar(5) CHARACTER SET latin1 COLLATE latin1_bin DEFAULT NULL"}) {
    EXPECT_NE(text.find(column), std::string::npos) << column << " in " << text;
  }
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO bb VALUES (1,'a','a','a','a'), (2,'A','A','A','A')"));
  for (const char* column : {"c", "t", "l", "m"}) {
    EXPECT_EQ(Rows(std::string("SELECT GROUP_CONCAT(id) FROM bb WHERE ") + column + " = 'a'"), "1") << column;
  }
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE bb ADD n VARCHAR(5) BINARY, MODIFY t MEDIUMTEXT BINARY"));
  const std::string altered = CreateText("bb");
  EXPECT_NE(altered.find("`t` mediumtext CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"), std::string::npos) << altered;
  EXPECT_NE(altered.find("`n` varchar(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"), std::string::npos) << altered;
}

// A COLLATE names a collation of its operand's set, and two different
// explicit collations never meet, wherever the operand stands: select list,
// ORDER BY, ON, SET of an UPDATE, CONCAT. Codes and texts as MariaDB 10.11
// answers them (its utf8mb3 reads utf8 here, as MySQL 5.7 names it).
TEST_F(TextCollations, CollateSuitsItsSetAndExplicitCollationsAgreeEverywhere) {
  ASSERT_NO_FATAL_FAILURE(
      Ok("CREATE TABLE m (id INT PRIMARY KEY, a VARCHAR(10), l VARCHAR(10) CHARACTER SET latin1,"
         " b VARCHAR(10) COLLATE utf8mb4_bin, vb VARBINARY(10)) DEFAULT CHARSET=utf8mb4"));
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO m VALUES (1,'a','a','a','a'), (2,'B','B','B','B')"));
  const std::string mix = "Illegal mix of collations (utf8mb4_bin,EXPLICIT) and (utf8mb4_general_ci,EXPLICIT)";
  struct Case {
    const char* statement;
    unsigned error;
    std::string message;
  } const cases[] = {
      {"SELECT _utf8mb4'a' COLLATE latin1_bin", 1253, "'latin1_bin' is not valid for CHARACTER SET 'utf8mb4'"},
      {"SELECT 'a' COLLATE latin1_bin", 1253, "'latin1_bin' is not valid for CHARACTER SET 'utf8mb4'"},
      {"SELECT 'a' COLLATE utf8_bin", 1253, "'utf8_bin' is not valid for CHARACTER SET 'utf8mb4'"},
      {"SELECT _utf8'a' COLLATE utf8mb4_bin", 1253, "'utf8mb4_bin' is not valid for CHARACTER SET 'utf8'"},
      {"SELECT _binary'a' COLLATE utf8mb4_bin", 1253, "'utf8mb4_bin' is not valid for CHARACTER SET 'binary'"},
      {"SELECT a COLLATE latin1_bin FROM m", 1253, "'latin1_bin' is not valid for CHARACTER SET 'utf8mb4'"},
      {"SELECT l COLLATE utf8mb4_bin FROM m", 1253, "'utf8mb4_bin' is not valid for CHARACTER SET 'latin1'"},
      {"SELECT id FROM m ORDER BY a COLLATE latin1_bin", 1253, "'latin1_bin' is not valid for CHARACTER SET"},
      {"SELECT id FROM m WHERE a COLLATE latin1_bin = 'a'", 1253, "'latin1_bin' is not valid for CHARACTER SET"},
      {"SELECT id FROM m WHERE 'a' COLLATE latin1_bin = a", 1253, "'latin1_bin' is not valid for CHARACTER SET"},
      {"SELECT vb COLLATE utf8mb4_bin FROM m", 1253, "'utf8mb4_bin' is not valid for CHARACTER SET 'binary'"},
      {"SELECT a COLLATE utf8mb4_bin = b COLLATE utf8mb4_general_ci FROM m", 1267, mix + " for operation '='"},
      {"SELECT 'a' COLLATE utf8mb4_bin < 'A' COLLATE utf8mb4_general_ci", 1267, mix + " for operation '<'"},
      {"SELECT 'a' COLLATE utf8mb4_bin <=> 'A' COLLATE utf8mb4_general_ci", 1267, mix + " for operation '<=>'"},
      {"SELECT 'a' COLLATE utf8mb4_bin NOT LIKE 'A' COLLATE utf8mb4_general_ci", 1267,
       mix + " for operation 'like'"},
      {"SELECT 'a' COLLATE utf8mb4_bin REGEXP 'A' COLLATE utf8mb4_general_ci", 1267, mix + " for operation 'regexp'"},
      {"SELECT id FROM m ORDER BY a COLLATE utf8mb4_bin = b COLLATE utf8mb4_general_ci", 1267,
       mix + " for operation '='"},
      {"SELECT CONCAT(a COLLATE utf8mb4_bin, b COLLATE utf8mb4_general_ci) FROM m", 1267,
       mix + " for operation 'concat'"},
      {"SELECT CONCAT('a' COLLATE utf8mb4_bin, 'b') = 'A' COLLATE utf8mb4_general_ci", 1267,
       mix + " for operation '='"},
      {"SELECT m1.id FROM m m1 JOIN m m2 ON m1.a COLLATE utf8mb4_bin = m2.a COLLATE utf8mb4_general_ci", 1267,
       mix + " for operation '='"},
      {"UPDATE m SET id = (a COLLATE utf8mb4_bin = b COLLATE utf8mb4_general_ci) + 10", 1267,
       mix + " for operation '='"},
      {"SELECT UPPER(a) COLLATE utf8mb4_bin = b COLLATE utf8mb4_general_ci FROM m", 1267,
       mix + " for operation '='"},
      {"SELECT UPPER('a') COLLATE utf8mb4_bin = 'A' COLLATE utf8mb4_general_ci", 1267, mix + " for operation '='"},
      {"SELECT UPPER(a) COLLATE nosuch FROM m", 1273, "Unknown collation: 'nosuch'"},
      // What MySQL takes: a collation of the operand's own set, one explicit
      // collation meeting an implicit one, numbers under COLLATE.
      {"SELECT l COLLATE latin1_bin FROM m", 0, ""},
      {"SELECT _utf8mb4'a' COLLATE utf8mb4_bin, _utf8'a' COLLATE utf8_bin", 0, ""},
      {"SELECT a COLLATE utf8mb4_bin = b FROM m", 0, ""},
      {"SELECT 'a' COLLATE utf8mb4_bin = 'A' COLLATE utf8mb4_bin", 0, ""},
      {"SELECT 1 COLLATE utf8mb4_bin", 0, ""},
  };
  for (const Case& c : cases) {
    const ClientReply reply = Run(c.statement);
    EXPECT_EQ(reply.error, c.error) << c.statement << ": " << reply.message;
    EXPECT_NE(reply.message.find(c.message), std::string::npos) << c.statement << ": " << reply.message;
  }
  // The refused UPDATE changed nothing.
  EXPECT_EQ(Rows("SELECT GROUP_CONCAT(id ORDER BY id) FROM m"), "1,2");
  EXPECT_EQ(Rows("SELECT id FROM m ORDER BY b COLLATE utf8mb4_bin = 'a' COLLATE utf8mb4_bin, id"), "2;1");
}

// Introducers give a literal their character set, wherever it stands:
// _latin1 and _ascii (and the sets with keywords of their own), N'..',
// before a quoted string, X'..', 0x.. and b'..', with COLLATE after them,
// in the select list, WHERE and VALUES. The answers are MariaDB 10.11's; a
// set MySQL knows and this server does not store is refused with 1115, a
// name that is no set's stays a column.
TEST_F(TextCollations, IntroducersGiveTheirLiteralsTheirSet) {
  ASSERT_NO_FATAL_FAILURE(
      Ok("CREATE TABLE m (id INT PRIMARY KEY, a VARCHAR(10), l VARCHAR(10) CHARACTER SET latin1) DEFAULT CHARSET=utf8mb4"));
  const std::string e = kSmallE;
  // The two bytes of é read as latin1 are two letters: Ã and ©.
  const std::string latin1_e = "\xC3\x83\xC2\xA9";
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO m VALUES (1, _latin1'" + e + "', _latin1'" + e + "'), (2, N'" + e +
                             "', 'x'), (3, _latin1 0x41, _utf8mb4 b'01000010')"));
  struct Case {
    std::string query;
    std::string rows;
  } const answers[] = {
      {"SELECT _latin1'abc', _latin1'" + e + "', _latin1'a' = 'A'", "abc," + latin1_e + ",1"},
      {"SELECT _ascii'q', _utf8mb3'x', _gb2312'x', N'x', n'" + e + "', _utf8'x' COLLATE utf8_bin", "q,x,x,x," + e + ",x"},
      {"SELECT _latin1 X'41', _latin1 0x41, _utf8mb4 b'01000001', _latin1 'x', _binary 0x4142, _latin1 b'1000011'",
       "A,A,A,x,AB,C"},
      {"SELECT _latin1'abc' COLLATE latin1_bin, _latin1'a' COLLATE latin1_bin = 'A', _latin1'a' COLLATE latin1_general_ci = 'A'",
       "abc,0,1"},
      {"SELECT _latin1'a' 'b', CONCAT(_latin1'a', N'b')", "ab,ab"},
      {"SELECT id, a, l FROM m ORDER BY id", "1," + latin1_e + "," + latin1_e + ";2," + e + ",x;3,A,B"},
      {"SELECT id FROM m WHERE l = _latin1'x' OR a = _latin1 0x41 ORDER BY id", "2;3"},
      {"SELECT 1 FROM DUAL WHERE _utf8 0x41 = 'A' AND N'b' = 'B' AND _latin1'c' COLLATE latin1_bin = 'c'", "1"},
      {"SELECT id FROM m WHERE a = N'" + e + "'", "2"},
  };
  for (const Case& c : answers) EXPECT_EQ(Rows(c.query), c.rows) << c.query;
  struct Refusal {
    const char* statement;
    unsigned error;
  } const refusals[] = {
      {"SELECT _koi8r'x'", 1115},
      {"SELECT _utf16'x', 1", 1115},
      {"SELECT id FROM m WHERE a = _ucs2'x'", 1115},
      {"SELECT _latin1'x' COLLATE utf8_bin", 1253},
      {"SELECT _latin1'x' COLLATE nosuch", 1273},
      {"SELECT _nosuch'x'", 1054},  // the column _nosuch, aliased 'x'
      {"SELECT _latin1", 1054},
      {"SELECT N 'x'", 1054},  // the column N, aliased 'x'
  };
  for (const Refusal& r : refusals) EXPECT_EQ(Run(r.statement).error, r.error) << r.statement;
}

}  // namespace
}  // namespace trelun::e2e
