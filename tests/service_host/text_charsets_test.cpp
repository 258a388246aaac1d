// Texts and the character sets of their columns, as a client meets them:
// what a latin1, ascii or utf8 column refuses (1366, its bytes shown as
// MySQL shows them) or keeps as '?' outside strict mode, lengths counted in
// characters, SET NAMES latin1 both ways, keys of latin1 columns found with
// utf8mb4 literals, CONVERT TO CHARACTER SET widening TEXT types and
// refusing what the new set lacks, and all of it after a restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/service_host/client_statements.h"
#include "tests/service_host/joined_rows.h"

namespace trelun::e2e {
namespace {

// UTF-8 texts.
constexpr char kEmoji[] = "\xF0\x9F\x98\x80";
constexpr char kCafe[] = "caf\xC3\xA9";
constexpr char kEuroYe[] = "\xE2\x82\xAC\xC5\xB8\xC3\xA9";  // € Ÿ é: latin1's 0x80, 0x9F, 0xE9

class TextCharsets : public ClientStatements {
 protected:
  void MakeTable() {
    ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE IF EXISTS t"));
    ASSERT_NO_FATAL_FAILURE(
        Ok("CREATE TABLE t (id INT PRIMARY KEY, l VARCHAR(5) CHARACTER SET latin1, a VARCHAR(5) CHARACTER SET ascii,"
           " u3 VARCHAR(5) CHARACTER SET utf8, u4 VARCHAR(5) CHARACTER SET utf8mb4, b VARBINARY(8),"
           " KEY kl (l)) DEFAULT CHARSET=utf8mb4"));
  }
  std::string Rows(const std::string& query) {
    const ClientReply reply = Run(query);
    EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
    return JoinedRows(reply);
  }
};

TEST_F(TextCharsets, StrictModeRefusesWhatTheColumnsSetLacks) {
  ASSERT_NO_FATAL_FAILURE(MakeTable());
  struct Case {
    std::string insert;  // after "INSERT INTO t "
    unsigned error;
    std::string message;
  } const cases[] = {
      {"(id, l) VALUES (1, 'a" + std::string(kEmoji) + "b')", 1366,
       "Incorrect string value: '\\xF0\\x9F\\x98\\x80b' for column 'l' at row 1"},
      {"(id, a) VALUES (1, '" + std::string(kCafe) + "')", 1366,
       "Incorrect string value: '\\xC3\\xA9' for column 'a' at row 1"},
      {"(id, u3) VALUES (1, 'x" + std::string(kEmoji) + "')", 1366,
       "Incorrect string value: '\\xF0\\x9F\\x98\\x80' for column 'u3' at row 1"},
      {"(id, l) VALUES (1, '" + std::string(kEmoji) + kEmoji + "')", 1366,
       "Incorrect string value: '\\xF0\\x9F\\x98\\x80\\xF0\\x9F...' for column 'l' at row 1"},
      {"(id, l) VALUES (1, 'ok'), (2, '\xC4\x80')", 1366,
       "Incorrect string value: '\\xC4\\x80' for column 'l' at row 2"},
      {"(id, u4) VALUES (1, x'E9')", 1366, "Incorrect string value: '\\xE9' for column 'u4' at row 1"},
      // Past the column's length a text is too long, whatever it holds.
      {"(id, l) VALUES (1, 'abcdefg" + std::string(kEmoji) + "')", 1406, "Data too long for column 'l'"},
      // What the sets hold.
      {"(id, l, a, u3, u4, b) VALUES (1, '" + std::string(kEuroYe) + "', 'plain', '\xE4\xB8\xAD', '" + kEmoji +
           "', x'F09F')",
       0, ""},
      {"(id, l) VALUES (2, x'E9')", 0, ""},  // a latin1 column reads the byte as its character
      {"(id, l) VALUES (3, '\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9')", 0, ""},  // five characters, ten bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.insert);
    const ClientReply reply = Run("INSERT INTO t " + c.insert);
    EXPECT_EQ(reply.error, c.error) << reply.message;
    EXPECT_NE(reply.message.find(c.message), std::string::npos) << reply.message;
  }
  EXPECT_EQ(Rows("SELECT id, l, a, u3, u4, HEX(b) FROM t ORDER BY id"),
            std::string("1,") + kEuroYe + ",plain,\xE4\xB8\xAD," + kEmoji + ",F09F;2,\xC3\xA9,NULL,NULL,NULL,NULL;" +
                "3,\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9,NULL,NULL,NULL,NULL");
  // An UPDATE is refused the same way and changes nothing.
  const ClientReply update = Run("UPDATE t SET a = 'x\xC3\xA9' WHERE id = 1");
  EXPECT_EQ(update.error, 1366u);
  EXPECT_EQ(One("SELECT a FROM t WHERE id = 1"), "plain");
}

TEST_F(TextCharsets, OutsideStrictModeMisfitsAreStoredAsQuestionMarksWithWarnings) {
  ASSERT_NO_FATAL_FAILURE(MakeTable());
  Ok("SET sql_mode = ''");
  Ok("INSERT INTO t (id, l, a, u3) VALUES (1, 'a" + std::string(kEmoji) + "b', '" + kCafe + "', 'x" + kEmoji + "')");
  EXPECT_EQ(WarningLines(), (std::vector<std::string>{
                                "Warning 1366 Incorrect string value: '\\xF0\\x9F\\x98\\x80b' for column 'l' at row 1",
                                "Warning 1366 Incorrect string value: '\\xC3\\xA9' for column 'a' at row 1",
                                "Warning 1366 Incorrect string value: '\\xF0\\x9F\\x98\\x80' for column 'u3' at row 1",
                            }));
  Ok("INSERT INTO t (id, l) VALUES (2, '\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9')");
  EXPECT_EQ(WarningLines(), (std::vector<std::string>{"Warning 1265 Data truncated for column 'l' at row 1"}));
  Ok("INSERT IGNORE INTO t (id, u4) VALUES (3, x'C328FF')");
  EXPECT_EQ(Rows("SELECT id, l, a, u3, u4 FROM t ORDER BY id"),
            "1,a?b,caf?,x?,NULL;2,\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9,NULL,NULL,NULL;3,NULL,NULL,NULL,?(?");
}

// A table naming no set takes its database's: a utf8mb4 database's tables
// keep emoji, those of a database of the server's default set (utf8) do
// not, as SHOW CREATE TABLE says.
TEST_F(TextCharsets, TablesTakeTheirDatabasesCharacterSet) {
  Ok("CREATE DATABASE wide CHARACTER SET utf8mb4");
  Ok("CREATE TABLE wide.t (id INT PRIMARY KEY, c VARCHAR(5))");
  Ok("CREATE TABLE t (id INT PRIMARY KEY, c VARCHAR(5))");
  EXPECT_NE(CreateText("wide.t").find(") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"), std::string::npos) << CreateText("wide.t");
  EXPECT_NE(CreateText("t").find(") ENGINE=InnoDB DEFAULT CHARSET=utf8"), std::string::npos) << CreateText("t");
  Ok("INSERT INTO wide.t VALUES (1, '" + std::string(kEmoji) + "')");
  EXPECT_EQ(One("SELECT c FROM wide.t"), kEmoji);
  EXPECT_EQ(Run("INSERT INTO t VALUES (1, '" + std::string(kEmoji) + "')").error, 1366u);
}

// A latin1 client's bytes are its characters both ways; a utf8mb4 client
// reads the same characters; latin1 keys are found with either.
TEST_F(TextCharsets, Latin1AndUtf8mb4ClientsReadTheSameCharacters) {
  ASSERT_NO_FATAL_FAILURE(MakeTable());
  Ok("INSERT INTO t (id, l, u4) VALUES (1, '" + std::string(kEuroYe) + "', '" + kEmoji + "')");
  Ok("SET NAMES latin1");
  EXPECT_EQ(One("SELECT @@character_set_results"), "latin1");
  Ok("INSERT INTO t (id, l, u4) VALUES (2, 'caf\xE9', 'd\xE9j\xE0')");
  EXPECT_EQ(Rows("SELECT id, l, u4 FROM t ORDER BY id"), "1,\x80\x9F\xE9,?;2,caf\xE9,d\xE9j\xE0");
  EXPECT_EQ(Rows("SELECT id FROM t FORCE INDEX (kl) WHERE l = 'caf\xE9'"), "2");
  Ok("SET NAMES utf8mb4");
  EXPECT_EQ(Rows("SELECT id, l, u4 FROM t ORDER BY id"),
            std::string("1,") + kEuroYe + "," + kEmoji + ";2," + kCafe + ",d\xC3\xA9j\xC3\xA0");
  for (const std::string hint : {"FORCE INDEX (kl)", "IGNORE INDEX (kl)"}) {
    EXPECT_EQ(Rows("SELECT id FROM t " + hint + " WHERE l = '" + kCafe + "'"), "2") << hint;
    EXPECT_EQ(Rows("SELECT id FROM t " + hint + " WHERE l = '" + kEuroYe + "'"), "1") << hint;
  }
  // character_set_results NULL: the texts as the server holds them.
  Ok("SET character_set_results = NULL");
  EXPECT_EQ(One("SELECT l FROM t WHERE id = 2"), kCafe);
}

// A refusal shows the bytes as the client's connection set has them: a
// latin1 client's é is '\xE9', a gbk client's 中 '\xD6\xD0'; a binary
// string its own bytes whatever the set (answers of MariaDB 10.11).
TEST_F(TextCharsets, ARefusalShowsTheTextInTheClientsSet) {
  ASSERT_NO_FATAL_FAILURE(MakeTable());
  struct Case {
    std::string names;
    std::string insert;  // after "INSERT INTO t "
    std::string shown;
  } const cases[] = {
      {"latin1", "(id, a) VALUES (1, 'caf\xE9')", "'\\xE9'"},
      {"gbk", "(id, a) VALUES (1, '\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0')",
       "'\\xD6\\xD0\\xCE\\xC4\\xD6\\xD0...'"},
      {"latin1", "(id, u4) VALUES (1, x'E9')", "'\\xE9'"},
      {"gbk", "(id, a) VALUES (1, '\xD6\xD0x')", "'\\xD6\\xD0x'"},
      {"gb2312", "(id, l) VALUES (1, 'a\xD6\xD0')", "'\\xD6\\xD0'"},
      {"utf8mb4", "(id, a) VALUES (1, '" + std::string(kCafe) + "')", "'\\xC3\\xA9'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names + ": " + c.insert);
    Ok("SET NAMES " + c.names);
    const ClientReply reply = Run("INSERT INTO t " + c.insert);
    EXPECT_EQ(reply.error, 1366u) << reply.message;
    EXPECT_NE(reply.message.find("Incorrect string value: " + c.shown + " for column"), std::string::npos)
        << reply.message;
  }
  // Outside strict mode the warning shows them the same way.
  Ok("SET NAMES latin1");
  Ok("SET sql_mode = ''");
  Ok("INSERT INTO t (id, a) VALUES (1, 'caf\xE9')");
  EXPECT_EQ(WarningLines(),
            (std::vector<std::string>{"Warning 1366 Incorrect string value: '\\xE9' for column 'a' at row 1"}));
}

// gbk and gb2312 columns keep what their sets encode: 們 is gbk's, not
// gb2312's; gbk has no euro sign; neither has an emoji. A gbk client's
// bytes come back as it sent them, and a character its set lacks reaches
// it as '?' (answers of MariaDB 10.11).
TEST_F(TextCharsets, GbkAndGb2312ColumnsKeepWhatTheirSetsEncode) {
  Ok("CREATE TABLE g (id INT PRIMARY KEY, g VARCHAR(5) CHARACTER SET gbk, g2 VARCHAR(5) CHARACTER SET gb2312,"
     " u VARCHAR(5) CHARACTER SET utf8mb4)");
  struct Case {
    std::string column;
    std::string text;
    std::string shown;  // empty: taken
  } const cases[] = {
      {"g", "\xE4\xB8\xAD\xE6\x96\x87", ""},                   // 中文
      {"g2", "\xE4\xB8\xAD\xE6\x96\x87", ""},
      {"g", "\xE5\x80\x91", ""},                                   // 們
      {"g2", "\xE5\x80\x91", "'\\xE5\\x80\\x91'"},
      {"g", "\xE2\x82\xAC", "'\\xE2\\x82\\xAC'"},             // €
      {"g", "a" + std::string(kEmoji), "'\\xF0\\x9F\\x98\\x80'"},
      {"g2", std::string(kEmoji), "'\\xF0\\x9F\\x98\\x80'"},
      {"g", "\xC2\xB7", ""},                                        // ·
      {"g2", "\xC2\xB7", "'\\xC2\\xB7'"},
      {"g", "\xE3\x80\x87", ""},                                   // 〇
      {"g2", "\xE3\x80\x87", "'\\xE3\\x80\\x87'"},
      {"g", "\xC3\xBC", ""},                                        // ü
      {"g2", "\xC3\xBC", ""},
      {"g2", "\xEF\xBD\x9E", ""},                                  // ～
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column + " " + c.text);
    const ClientReply reply =
        Run("INSERT INTO g (id, " + c.column + ") VALUES (" + std::to_string(++id) + ", '" + c.text + "')");
    if (c.shown.empty()) {
      EXPECT_EQ(reply.error, 0u) << reply.message;
      EXPECT_EQ(One("SELECT " + c.column + " FROM g WHERE id = " + std::to_string(id)), c.text);
    } else {
      EXPECT_EQ(reply.error, 1366u) << reply.message;
      EXPECT_NE(reply.message.find("Incorrect string value: " + c.shown + " for column '" + c.column + "'"),
                std::string::npos)
          << reply.message;
    }
  }
  Ok("DELETE FROM g");
  Ok("INSERT INTO g VALUES (1, '\xE4\xB8\xAD\xE6\x96\x87', '\xE4\xB8\xAD\xE6\x96\x87', '" + std::string(kEmoji) +
     "')");
  Ok("SET NAMES gbk");
  Ok("INSERT INTO g VALUES (2, '\x82\x83', '\xD6\xD0', '\x82\x83')");
  EXPECT_EQ(Rows("SELECT id, g, g2, u FROM g ORDER BY id"),
            "1,\xD6\xD0\xCE\xC4,\xD6\xD0\xCE\xC4,?;2,\x82\x83,\xD6\xD0,\x82\x83");
  Ok("SET NAMES utf8mb4");
  EXPECT_EQ(Rows("SELECT g, g2, u FROM g WHERE id = 2"), "\xE5\x80\x91,\xE4\xB8\xAD,\xE5\x80\x91");
  // Outside strict mode a misfit is stored as '?'.
  Ok("SET sql_mode = ''");
  Ok("INSERT INTO g (id, g2) VALUES (3, 'a\xE5\x80\x91" "b')");
  EXPECT_EQ(WarningLines(), (std::vector<std::string>{
                                "Warning 1366 Incorrect string value: '\\xE5\\x80\\x91b' for column 'g2' at row 1"}));
  EXPECT_EQ(One("SELECT g2 FROM g WHERE id = 3"), "a?b");
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  EXPECT_EQ(Rows("SELECT g, g2 FROM g WHERE id = 2"), "\xE5\x80\x91,\xE4\xB8\xAD");
  EXPECT_EQ(Run("INSERT INTO g (id, g2) VALUES (4, '\xE5\x80\x91')").error, 1366u);  // a new session is strict
}

TEST_F(TextCharsets, ConvertToWidensTextTypesAndRefusesWhatTheNewSetLacks) {
  Ok("CREATE TABLE w (id INT PRIMARY KEY, tt TINYTEXT, t TEXT, m MEDIUMTEXT, l LONGTEXT, v VARCHAR(100),"
     " u TEXT CHARACTER SET utf8mb4, b BLOB) DEFAULT CHARSET=latin1");
  Ok("INSERT INTO w VALUES (1, '" + std::string(kCafe) + "', '" + kEuroYe + "', 'm', 'l', 'v', 'u', x'FF')");
  const std::string rows = Rows("SELECT * FROM w");
  const std::string head = "CREATE TABLE `w` (\n  `id` int(11) NOT NULL,\n";
  Ok("ALTER TABLE w CONVERT TO CHARACTER SET utf8mb4");
  const std::string widened = head +
                              "  `tt` text DEFAULT NULL,\n  `t` mediumtext DEFAULT NULL,\n"
                              "  `m` longtext DEFAULT NULL,\n  `l` longtext DEFAULT NULL,\n"
                              "  `v` varchar(100) DEFAULT NULL,\n  `u` text DEFAULT NULL,\n  `b` blob DEFAULT NULL,\n"
                              "  PRIMARY KEY (`id`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
  EXPECT_EQ(CreateText("w"), widened);
  EXPECT_EQ(Rows("SELECT * FROM w"), rows);
  // Back to latin1 nothing narrows; an emoji has no place there.
  Ok("UPDATE w SET u = 'a" + std::string(kEmoji) + "b'");
  const ClientReply refused = Run("ALTER TABLE w CONVERT TO CHARACTER SET latin1");
  EXPECT_EQ(refused.error, 1366u);
  EXPECT_NE(refused.message.find("Incorrect string value: '\\xF0\\x9F\\x98\\x80b' for column 'u' at row 1"),
            std::string::npos)
      << refused.message;
  EXPECT_EQ(CreateText("w"), widened);
  Ok("SET sql_mode = ''");
  Ok("ALTER TABLE w CONVERT TO CHARACTER SET latin1");
  EXPECT_EQ(One("SELECT u FROM w"), "a?b");
  EXPECT_EQ(CreateText("w"),
            head +
                "  `tt` text DEFAULT NULL,\n  `t` mediumtext DEFAULT NULL,\n"
                "  `m` longtext DEFAULT NULL,\n  `l` longtext DEFAULT NULL,\n"
                "  `v` varchar(100) DEFAULT NULL,\n  `u` text DEFAULT NULL,\n  `b` blob DEFAULT NULL,\n"
                "  PRIMARY KEY (`id`)\n) ENGINE=InnoDB DEFAULT CHARSET=latin1");
  // utf8 TEXT holds a third of its bytes in characters: utf8mb4 needs more.
  Ok("CREATE TABLE w3 (t TEXT) DEFAULT CHARSET=utf8");
  Ok("ALTER TABLE w3 CONVERT TO CHARACTER SET utf8mb4");
  EXPECT_NE(CreateText("w3").find("`t` mediumtext"), std::string::npos);
}

// LENGTH, OCTET_LENGTH, BIT_LENGTH and HEX of a column count and show the
// bytes of the column's own set, as MariaDB 10.11 answers: é€a is 3 bytes
// in latin1 (E9 80 61), 6 in utf8mb4; 中a 3 in gbk.
TEST_F(TextCharsets, ByteFunctionsCountTheColumnsOwnSet) {
  ASSERT_NO_FATAL_FAILURE(
      Ok("CREATE TABLE m (id INT PRIMARY KEY, l VARCHAR(10) CHARACTER SET latin1,"
         " lb VARCHAR(10) CHARACTER SET latin1 COLLATE latin1_bin, g VARCHAR(10) CHARACTER SET gbk,"
         " a VARCHAR(10) CHARACTER SET ascii, u VARCHAR(10) CHARACTER SET utf8mb4)"));
  const std::string latin = "\xC3\xA9\xE2\x82\xAC" "a";  // é€a
  const std::string chinese = "\xE4\xB8\xAD" "a";         // 中a
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO m VALUES (1, '" + latin + "', '" + latin + "', '" + chinese + "', 'ab', '" +
                             latin + "')"));
  EXPECT_EQ(Rows("SELECT LENGTH(l), OCTET_LENGTH(l), BIT_LENGTH(l), HEX(l), LENGTH(lb), HEX(lb), LENGTH(g),"
                 " BIT_LENGTH(g), CHAR_LENGTH(g), LENGTH(a), HEX(a), LENGTH(u), HEX(u), CHAR_LENGTH(l) FROM m"),
            "3,3,24,E98061,3,E98061,3,24,2,2,6162,6,C3A9E282AC61,3");
}

TEST_F(TextCharsets, ARestartKeepsEveryColumnsCharacters) {
  ASSERT_NO_FATAL_FAILURE(MakeTable());
  Ok("INSERT INTO t (id, l, a, u3, u4, b) VALUES (1, '" + std::string(kEuroYe) + "', 'plain', '\xE4\xB8\xAD', '" +
     kEmoji + "', x'F09F')");
  const std::string before = Rows("SELECT id, l, a, u3, u4, HEX(b) FROM t");
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  EXPECT_EQ(Rows("SELECT id, l, a, u3, u4, HEX(b) FROM t"), before);
  EXPECT_EQ(Rows("SELECT id FROM t FORCE INDEX (kl) WHERE l = '" + std::string(kEuroYe) + "'"), "1");
  const ClientReply refused = Run("INSERT INTO t (id, a) VALUES (2, '" + std::string(kCafe) + "')");
  EXPECT_EQ(refused.error, 1366u);
}

// A gbk client's bytes that gbk does not read are refused by the column
// they are stored into (1366, the column and row named, the bytes from the
// first it does not read shown as sent), in INSERT and UPDATE and through
// CONCAT; a lead byte before the closing quote leaves the quote closing; outside strict mode each such byte is kept as '?' and the rest as
// sent, after a restart too (answers of MariaDB 10.11).
TEST_F(TextCharsets, BytesAGbkClientsSetDoesNotReadAreRefusedByTheirColumn) {
  Ok("CREATE TABLE gc (id INT PRIMARY KEY, c VARCHAR(10) CHARACTER SET gbk, u VARCHAR(10) CHARACTER SET utf8mb4)");
  Ok("INSERT INTO gc VALUES (1, 'x', 'x')");
  Ok("SET NAMES gbk");
  struct Case {
    std::string statement;
    std::string refusal;
  } const cases[] = {
      {"INSERT INTO gc VALUES (2, 'a\xFF" "b', 'x')", "'\\xFFb' for column 'c' at row 1"},
      {"INSERT INTO gc VALUES (2, 'x', 'a\xFF" "b')", "'\\xFFb' for column 'u' at row 1"},
      {"INSERT INTO gc (id, c) VALUES (2, 'ok'), (3, '\xFF\xFE')", "'\\xFF\\xFE' for column 'c' at row 2"},
      {"INSERT INTO gc VALUES (2, 'a\x81\x30', 'x')", "'\\x810' for column 'c' at row 1"},
      {"INSERT INTO gc VALUES (2, '\xD6\xD0\xFF\xD6\xD0\xD6\xD0\xD6\xD0', 'x')",
       "'\\xFF\\xD6\\xD0\\xD6\\xD0\\xD6...' for column 'c' at row 1"},
      {"INSERT INTO gc VALUES (2, CONCAT('a\xFF', 'b'), 'x')", "'\\xFFb' for column 'c' at row 1"},
      {"UPDATE gc SET c = 'z\xFF' WHERE id = 1", "'\\xFF' for column 'c' at row 1"},
      {"UPDATE gc SET u = 'z\xD6\xD0\xFF' WHERE id = 1", "'\\xFF' for column 'u' at row 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const ClientReply reply = Run(c.statement);
    EXPECT_EQ(reply.error, 1366u) << reply.message;
    EXPECT_NE(reply.message.find("Incorrect string value: " + c.refusal), std::string::npos) << reply.message;
  }
  EXPECT_EQ(Rows("SELECT id, c, u FROM gc"), "1,x,x");
  Ok("SET sql_mode = ''");
  Ok("INSERT INTO gc VALUES (3, 'a\xFF\xD6\xD0', 'a\x81\x30z')");
  EXPECT_EQ(WarningLines(),
            (std::vector<std::string>{"Warning 1366 Incorrect string value: '\\xFF\\xD6\\xD0' for column 'c' at row 1",
                                      "Warning 1366 Incorrect string value: '\\x810z' for column 'u' at row 1"}));
  Ok("SET NAMES utf8mb4");
  EXPECT_EQ(Rows("SELECT c, HEX(u) FROM gc WHERE id = 3"), "a?\xE4\xB8\xAD,613F307A");
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  Ok("SET NAMES gbk");
  EXPECT_EQ(Rows("SELECT c, u FROM gc WHERE id = 3"), "a?\xD6\xD0,a?0z");
}

}  // namespace
}  // namespace trelun::e2e
