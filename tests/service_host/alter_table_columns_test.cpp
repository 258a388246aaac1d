// ALTER TABLE's column clauses on a cached table with rows and keys, as a
// client sends them: the rows after each change (converted, moved,
// dropped, defaulted), the keys still finding every row, SHOW CREATE
// TABLE, what no clause changes kept as it was, strict refusals that
// change nothing, non-strict clipping with warnings, and what a restart
// keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/service_host/client_statements.h"
#include "tests/service_host/joined_rows.h"

namespace trelun::e2e {
namespace {

constexpr char kMakeTable[] =
    "CREATE TABLE t (id INT PRIMARY KEY, a INT, b VARCHAR(10), c INT, KEY ka (a), KEY kb (b))";
constexpr char kFillTable[] = "INSERT INTO t VALUES (1, 10, 'x', NULL), (2, 300, 'yy', 5), (3, NULL, 'abcdef', 7)";

class AlterTableColumns : public ClientStatements {
 protected:
  void Ok(const std::string& statement) {
    const ClientReply reply = Run(statement);
    ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }
  void FreshTable() {
    ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE IF EXISTS t"));
    ASSERT_NO_FATAL_FAILURE(Ok(kMakeTable));
    ASSERT_NO_FATAL_FAILURE(Ok(kFillTable));
  }
  // Every row, columns joined by "," and rows by ";", in id order.
  std::string Rows(const std::string& query = "SELECT * FROM t ORDER BY id") {
    const ClientReply reply = Run(query);
    EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
    return JoinedRows(reply);
  }
  std::string Columns() {
    const ClientReply reply = Run("SELECT * FROM t LIMIT 0");
    std::string names;
    for (const std::string& name : reply.columns) names += (names.empty() ? "" : ",") + name;
    return names;
  }
  std::string CreateText() {
    const ClientReply reply = Run("SHOW CREATE TABLE t");
    return reply.rows.empty() || reply.rows[0].size() < 2 ? std::string() : reply.rows[0][1];
  }
  // The ids each key finds for the value, against those a scan finds.
  void ExpectKeyFinds(const std::string& column, const std::string& value) {
    const std::string where = " WHERE " + column + " = " + value + " ORDER BY id";
    EXPECT_EQ(Rows("SELECT id FROM t" + where), Rows("SELECT id FROM t IGNORE INDEX (ka, kb)" + where))
        << column << " = " << value;
  }
};

TEST_F(AlterTableColumns, ClausesChangeTheRowsAndKeepTheKeysRight) {
  struct Case {
    const char* alter;
    const char* columns;
    const char* rows;
    const char* shown;  // part of SHOW CREATE TABLE afterwards
  } const cases[] = {
      {"ALTER TABLE t ADD COLUMN d INT DEFAULT 7", "id,a,b,c,d", "1,10,x,NULL,7;2,300,yy,5,7;3,NULL,abcdef,7,7",
       "`d` int(11) DEFAULT 7"},
      {"ALTER TABLE t ADD d INT FIRST", "d,id,a,b,c", "NULL,1,10,x,NULL;NULL,2,300,yy,5;NULL,3,NULL,abcdef,7", "`d`"},
      {"ALTER TABLE t ADD d VARCHAR(3) NOT NULL DEFAULT 'q' AFTER id", "id,d,a,b,c",
       "1,q,10,x,NULL;2,q,300,yy,5;3,q,NULL,abcdef,7", "NOT NULL DEFAULT 'q'"},
      {"ALTER TABLE t DROP COLUMN c", "id,a,b", "1,10,x;2,300,yy;3,NULL,abcdef", "KEY `kb` (`b`)"},
      {"ALTER TABLE t MODIFY a BIGINT", "id,a,b,c", "1,10,x,NULL;2,300,yy,5;3,NULL,abcdef,7", "`a` bigint"},
      {"ALTER TABLE t MODIFY c VARCHAR(20) DEFAULT 'z' FIRST", "c,id,a,b", "NULL,1,10,x;5,2,300,yy;7,3,NULL,abcdef",
       "`c` varchar(20)"},
      {"ALTER TABLE t MODIFY b VARCHAR(30) AFTER id", "id,b,a,c", "1,x,10,NULL;2,yy,300,5;3,abcdef,NULL,7",
       "`b` varchar(30)"},
      {"ALTER TABLE t CHANGE a aa BIGINT", "id,aa,b,c", "1,10,x,NULL;2,300,yy,5;3,NULL,abcdef,7",
       "KEY `ka` (`aa`)"},
      {"ALTER TABLE t RENAME COLUMN b TO bb, RENAME COLUMN c TO b", "id,a,bb,b",
       "1,10,x,NULL;2,300,yy,5;3,NULL,abcdef,7", "KEY `kb` (`bb`)"},
      {"ALTER TABLE t RENAME COLUMN a TO c, RENAME COLUMN c TO a", "id,c,b,a",
       "1,10,x,NULL;2,300,yy,5;3,NULL,abcdef,7", "KEY `ka` (`c`)"},
      {"ALTER TABLE t ALTER c SET DEFAULT 9", "id,a,b,c", "1,10,x,NULL;2,300,yy,5;3,NULL,abcdef,7", "DEFAULT 9"},
      {"ALTER TABLE t ALTER COLUMN a DROP DEFAULT", "id,a,b,c", "1,10,x,NULL;2,300,yy,5;3,NULL,abcdef,7", "`a` int"},
      {"ALTER TABLE t ADD d INT DEFAULT 1, MODIFY a BIGINT, DROP c, ALGORITHM=COPY", "id,a,b,d",
       "1,10,x,1;2,300,yy,1;3,NULL,abcdef,1", "`a` bigint"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alter);
    ASSERT_NO_FATAL_FAILURE(FreshTable());
    const ClientReply reply = Run(c.alter);
    ASSERT_EQ(reply.error, 0u) << reply.message;
    EXPECT_EQ(Columns(), c.columns);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_NE(CreateText().find(c.shown), std::string::npos) << CreateText();
    // Rows written afterwards go to the new table, and its keys find them.
    EXPECT_EQ(Run("INSERT INTO t (id) VALUES (4)").error, 0u);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM t"), "4");
    EXPECT_EQ(Rows("SELECT id FROM t WHERE id = 2"), "2");
  }
  // The keys over changed columns find every row they should.
  ASSERT_NO_FATAL_FAILURE(FreshTable());
  Ok("ALTER TABLE t MODIFY a BIGINT, MODIFY b VARCHAR(40)");
  ExpectKeyFinds("a", "300");
  ExpectKeyFinds("b", "'abcdef'");
  Ok("INSERT INTO t VALUES (5, 5000000000, 'new', 1)");
  EXPECT_EQ(Rows("SELECT id FROM t WHERE a = 5000000000"), "5");
  // A default set by ALTER is what a later INSERT takes.
  Ok("ALTER TABLE t ALTER c SET DEFAULT 9");
  Ok("INSERT INTO t (id) VALUES (6)");
  EXPECT_EQ(Rows("SELECT c FROM t WHERE id = 6"), "9");
  // No hidden table is left beside it.
  EXPECT_EQ(Rows("SHOW TABLES"), "t");
}

// What a clause does not change stays as it was: column comments,
// character sets and collations, key prefixes, key kinds and visibility,
// the table's comment, its auto-increment counter and its table file.
TEST_F(AlterTableColumns, WhatTheClausesDoNotChangeStays) {
  Ok("ALTER SYSTEM ADD TABLEFILE 'more.dbf' TABLESPACE 'More' 16M");
  struct Case {
    const char* alter;
    std::vector<std::string> changed;  // the columns whose lines may differ
  } const cases[] = {
      {"ALTER TABLE f MODIFY a BIGINT", {"a"}},
      {"ALTER TABLE f ALTER d SET DEFAULT 5", {"d"}},
      {"ALTER TABLE f DROP COLUMN d", {"d"}},
      {"ALTER TABLE f ADD z INT AFTER id", {"z"}},
      {"ALTER TABLE f RENAME COLUMN d TO d2", {"d", "d2"}},
  };
  const auto kept = [](const std::vector<std::vector<std::string>>& rows, const std::vector<std::string>& changed) {
    std::vector<std::string> lines;
    for (const std::vector<std::string>& row : rows) {
      std::string line;
      for (const std::string& cell : row) line += cell + "|";
      bool names_changed = false;
      for (const std::string& column : changed) {
        names_changed = names_changed || line.find("`" + column + "`") != std::string::npos ||
                        (!row.empty() && row[0] == column);
      }
      if (!names_changed) lines.push_back(line);
    }
    return lines;
  };
  const auto shown = [&](const std::vector<std::string>& changed) {
    std::vector<std::vector<std::string>> lines;
    const ClientReply create = Run("SHOW CREATE TABLE f");
    std::string text = create.rows.empty() ? std::string() : create.rows[0].at(1);
    for (size_t at = 0; at <= text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      lines.push_back({text.substr(at, end - at)});
      at = end + 1;
    }
    std::vector<std::string> all = kept(lines, changed);
    for (const char* query : {"SHOW FULL COLUMNS FROM f", "SHOW INDEX FROM f",
                              "SELECT AUTO_INCREMENT, TABLE_COLLATION, TABLE_COMMENT FROM INFORMATION_SCHEMA.TABLES "
                              "WHERE TABLE_NAME = 'f'",
                              "SELECT * FROM V$INDEXES", "SELECT FILENO FROM V$OBJECT WHERE OBJECTNAME = 'f'"}) {
      const ClientReply reply = Run(query);
      EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
      const std::vector<std::string> rows = kept(reply.rows, changed);
      all.push_back(query);
      all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alter);
    ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE IF EXISTS f"));
    ASSERT_NO_FATAL_FAILURE(
        Ok("CREATE TABLE f (id INT NOT NULL AUTO_INCREMENT COMMENT 'the key',"
           " name VARCHAR(20) CHARACTER SET latin1 COLLATE latin1_bin DEFAULT 'x' COMMENT 'it''s a \\\\name',"
           " body TEXT, code VARCHAR(10) COLLATE utf8_bin NOT NULL, a INT, d INT,"
           " PRIMARY KEY (id), UNIQUE KEY uk (code), KEY kp (name(5)), KEY kb (body(8)),"
           " KEY ka (a)) AUTO_INCREMENT=40 COMMENT='kept table' TABLEFILE='More'"));
    ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO f (name, body, code, a, d) VALUES ('n1', 'some text', 'c1', 1, 1),"
                               " ('n2', 'more text', 'c2', 2, 2)"));
    ASSERT_NO_FATAL_FAILURE(Ok("DELETE FROM f WHERE code = 'c2'"));
    ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE f ALTER INDEX ka INVISIBLE"));
    const std::vector<std::string> before = shown(c.changed);
    ASSERT_NO_FATAL_FAILURE(Ok(c.alter));
    EXPECT_EQ(shown(c.changed), before);
    // The counter goes on where it was, not after the rows copied.
    ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO f (code) VALUES ('c3')"));
    EXPECT_EQ(Rows("SELECT id FROM f WHERE code = 'c3'"), "42");
  }
}

TEST_F(AlterTableColumns, RefusedStatementsChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(FreshTable());
  Ok("SET sql_mode = 'STRICT_TRANS_TABLES'");
  const std::string rows = Rows();
  const std::string shown = CreateText();
  struct Refusal {
    const char* alter;
    unsigned error;
    const char* text;  // part of the message
  } const refusals[] = {
      {"ALTER TABLE t MODIFY a TINYINT", 1264, "column 'a'"},
      {"ALTER TABLE t MODIFY b VARCHAR(3)", 1265, "column 'b'"},
      {"ALTER TABLE t MODIFY c INT NOT NULL", 1048, ""},
      {"ALTER TABLE t MODIFY a BIGINT, DROP nosuch", 1091, "nosuch"},
      {"ALTER TABLE t MODIFY nosuch INT", 1054, "nosuch"},
      {"ALTER TABLE t ADD id INT", 1060, ""},
      {"ALTER TABLE t CHANGE a b INT", 1060, ""},
      {"ALTER TABLE t MODIFY a BIGINT AFTER nosuch", 1054, "nosuch"},
      {"ALTER TABLE t DROP COLUMN a", 1105, "ka"},
      {"ALTER TABLE t ADD d INT, MODIFY a TINYINT", 1264, "column 'a'"},
      {"ALTER TABLE t ADD INDEX kc (c), MODIFY a BIGINT", 1235, ""},
      {"ALTER TABLE t ALTER c SET DEFAULT c+1", 1149, ""},
      {"ALTER TABLE t MODIFY a NOSUCHTYPE", 1149, ""},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.alter);
    const ClientReply reply = Run(refusal.alter);
    EXPECT_EQ(reply.error, refusal.error) << reply.message;
    EXPECT_NE(reply.message.find(refusal.text), std::string::npos) << reply.message;
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(CreateText(), shown);
    EXPECT_EQ(Rows("SHOW TABLES"), "t");
  }
}

TEST_F(AlterTableColumns, NonStrictModeClipsWithWarnings) {
  ASSERT_NO_FATAL_FAILURE(FreshTable());
  Ok("SET sql_mode = ''");
  ClientReply reply = Run("ALTER TABLE t MODIFY a TINYINT, MODIFY b VARCHAR(3)");
  ASSERT_EQ(reply.error, 0u) << reply.message;
  EXPECT_EQ(reply.warnings, 2u);
  const ClientReply warnings = Run("SHOW WARNINGS");
  ASSERT_EQ(warnings.rows.size(), 2u) << warnings.error << " " << warnings.message;
  EXPECT_EQ(warnings.rows[0][1], "1264");
  EXPECT_NE(warnings.rows[0][2].find("'a'"), std::string::npos) << warnings.rows[0][2];
  EXPECT_NE(warnings.rows[1][2].find("'b'"), std::string::npos) << warnings.rows[1][2];
  EXPECT_EQ(Rows("SELECT id, a, b FROM t ORDER BY id"), "1,10,x;2,127,yy;3,NULL,abc");
  ExpectKeyFinds("a", "127");
  ExpectKeyFinds("b", "'abc'");
}

TEST_F(AlterTableColumns, ARestartKeepsTheChangedTable) {
  ASSERT_NO_FATAL_FAILURE(FreshTable());
  Ok("ALTER TABLE t MODIFY a BIGINT, ADD d INT DEFAULT 3 AFTER a, DROP c");
  const std::string rows = Rows();
  const std::string shown = CreateText();
  mysql_close(client_);
  client_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  ASSERT_EQ(Config("start").exit_code, 0);
  client_ = mysql_init(nullptr);
  ASSERT_NE(mysql_real_connect(client_, "127.0.0.1", "root", password_.c_str(), "shop", port_, nullptr, 0), nullptr)
      << mysql_error(client_);
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(CreateText(), shown);
  ExpectKeyFinds("a", "300");
  EXPECT_EQ(Rows("SHOW TABLES"), "t");
}

}  // namespace
}  // namespace trelun::e2e
