// ALTER TABLE's column clauses on a cached table with rows and keys, as a
// client sends them: the rows after each change (converted, moved,
// dropped, defaulted), the keys still finding every row, SHOW CREATE
// TABLE, what no clause changes kept as it was, strict refusals that
// change nothing, non-strict clipping with warnings, and what a restart
// keeps; column and key clauses and table options in one statement, done
// all together or not at all.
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
  // Each key part of t as "key:seq:column:non_unique:visible", sorted.
  std::string Keys() {
    const ClientReply reply = Run("SELECT * FROM V$INDEXES WHERE Table = 't'");
    EXPECT_EQ(reply.error, 0u) << reply.message;
    std::vector<std::string> parts;
    for (const std::vector<std::string>& row : reply.rows) {
      if (row.size() > 13) parts.push_back(row[2] + ":" + row[3] + ":" + row[4] + ":" + row[1] + ":" + row[13]);
    }
    std::sort(parts.begin(), parts.end());
    std::string keys;
    for (const std::string& part : parts) keys += (keys.empty() ? "" : ";") + part;
    return keys;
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
      {"ALTER TABLE t ADD (d INT DEFAULT 4, e VARCHAR(3) NOT NULL DEFAULT 'q')", "id,a,b,c,d,e",
       "1,10,x,NULL,4,q;2,300,yy,5,4,q;3,NULL,abcdef,7,4,q", "`e` varchar(3) NOT NULL DEFAULT 'q'"},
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
      // The first column placed first again: nothing moves.
      {"ALTER TABLE t MODIFY id INT NOT NULL FIRST", "id,a,b,c", "1,10,x,NULL;2,300,yy,5;3,NULL,abcdef,7",
       "PRIMARY KEY (`id`)"},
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
    std::vector<std::string> keys;     // and the keys whose rows (a cell naming one) may
  } const cases[] = {
      {"ALTER TABLE f MODIFY a BIGINT", {"a"}, {}},
      {"ALTER TABLE f ALTER d SET DEFAULT 5", {"d"}, {}},
      {"ALTER TABLE f DROP COLUMN d", {"d"}, {}},
      {"ALTER TABLE f ADD z INT AFTER id", {"z"}, {}},
      {"ALTER TABLE f RENAME COLUMN d TO d2", {"d", "d2"}, {}},
      // Key clauses and table options beside column clauses.
      {"ALTER TABLE f DROP INDEX kb, ADD z INT, ADD INDEX kz (z, a)", {"z", "body"}, {"kb", "kz"}},
      {"ALTER TABLE f ADD z INT, ENGINE=InnoDB, COMMENT='kept table'", {"z"}, {}},
      {"ALTER TABLE f MODIFY d BIGINT, ALTER INDEX kp INVISIBLE, ALTER INDEX kp VISIBLE", {"d"}, {}},
  };
  const auto kept = [](const std::vector<std::vector<std::string>>& rows, const std::vector<std::string>& changed,
                       const std::vector<std::string>& keys) {
    std::vector<std::string> lines;
    for (const std::vector<std::string>& row : rows) {
      std::string line;
      for (const std::string& cell : row) line += cell + "|";
      bool names_changed = false;
      for (const std::string& key : keys) {
        names_changed = names_changed || std::find(row.begin(), row.end(), key) != row.end() ||
                        line.find("`" + key + "`") != std::string::npos;
      }
      for (const std::string& column : changed) {
        names_changed = names_changed || line.find("`" + column + "`") != std::string::npos ||
                        (!row.empty() && row[0] == column);
      }
      if (!names_changed) lines.push_back(line);
    }
    return lines;
  };
  const auto shown = [&](const std::vector<std::string>& changed, const std::vector<std::string>& keys) {
    std::vector<std::vector<std::string>> lines;
    const ClientReply create = Run("SHOW CREATE TABLE f");
    std::string text = create.rows.empty() ? std::string() : create.rows[0].at(1);
    for (size_t at = 0; at <= text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      // Without the comma a line has when another follows: a key added
      // last gives the one before it a comma.
      std::string line = text.substr(at, end - at);
      if (!line.empty() && line.back() == ',') line.pop_back();
      lines.push_back({line});
      at = end + 1;
    }
    std::vector<std::string> all = kept(lines, changed, keys);
    for (const char* query : {"SHOW FULL COLUMNS FROM f", "SHOW INDEX FROM f",
                              "SELECT AUTO_INCREMENT, TABLE_COLLATION, TABLE_COMMENT FROM INFORMATION_SCHEMA.TABLES "
                              "WHERE TABLE_NAME = 'f'",
                              "SELECT * FROM V$INDEXES", "SELECT FILENO FROM V$OBJECT WHERE OBJECTNAME = 'f'"}) {
      const ClientReply reply = Run(query);
      EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
      const std::vector<std::string> rows = kept(reply.rows, changed, keys);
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
    const std::vector<std::string> before = shown(c.changed, c.keys);
    ASSERT_NO_FATAL_FAILURE(Ok(c.alter));
    EXPECT_EQ(shown(c.changed, c.keys), before);
    // The counter goes on where it was, not after the rows copied.
    ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO f (code) VALUES ('c3')"));
    EXPECT_EQ(Rows("SELECT id FROM f WHERE code = 'c3'"), "42");
  }
}

// A refused statement changes nothing: not the rows, not the definition,
// not the keys, and it leaves no table behind.
TEST_F(AlterTableColumns, RefusedStatementsChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(FreshTable());
  Ok("SET sql_mode = 'STRICT_TRANS_TABLES'");
  const std::string rows = Rows();
  const std::string shown = CreateText();
  const std::string keys = Keys();
  struct Refusal {
    const char* alter;
    unsigned error;
    const char* text;  // part of the message
  } const refusals[] = {
      {"ALTER TABLE t MODIFY a TINYINT", 1264, "column 'a'"},
      {"ALTER TABLE t MODIFY b VARCHAR(3)", 1265, "column 'b'"},
      {"ALTER TABLE t MODIFY c INT NOT NULL", 1138, "Invalid use of NULL value"},
      {"ALTER TABLE t CHANGE c c2 INT NOT NULL DEFAULT 1", 1138, "Invalid use of NULL value"},
      {"ALTER TABLE t MODIFY a BIGINT, DROP nosuch", 1091, "nosuch"},
      {"ALTER TABLE t MODIFY nosuch INT", 1054, "nosuch"},
      {"ALTER TABLE t ADD id INT", 1060, ""},
      {"ALTER TABLE t CHANGE a b INT", 1060, ""},
      {"ALTER TABLE t MODIFY a BIGINT AFTER nosuch", 1054, "nosuch"},
      {"ALTER TABLE t DROP COLUMN a, ADD INDEX kx (a)", 1072, ""},
      {"ALTER TABLE t ADD d INT, MODIFY a TINYINT", 1264, "column 'a'"},
      {"ALTER TABLE t ALTER c SET DEFAULT c+1", 1064, ""},
      // The unknown type is found when the table copy's own statement is
      // read: MySQL's other syntax error, its text not the client's.
      {"ALTER TABLE t MODIFY a NOSUCHTYPE", 1149, ""},
      // Column and key clauses together.
      {"ALTER TABLE t ADD COLUMN id2 INT NOT NULL, DROP PRIMARY KEY, ADD PRIMARY KEY (id2)", 1062, "'PRIMARY'"},
      {"ALTER TABLE t ADD d INT DEFAULT 1, ADD UNIQUE KEY ud (d)", 1062, "'ud'"},
      {"ALTER TABLE t DROP INDEX kb, ADD e CHAR(1) DEFAULT 'q', ADD UNIQUE KEY (e)", 1062, "'q' for key 'e'"},
      {"ALTER TABLE t ADD d INT, DROP INDEX nosuch", 1091, "nosuch"},
      {"ALTER TABLE t ADD d INT, DROP INDEX ka, DROP INDEX ka", 1091, "ka"},
      {"ALTER TABLE t ADD d INT, DROP PRIMARY KEY, DROP PRIMARY KEY", 1091, "PRIMARY"},
      {"ALTER TABLE t ADD d INT, RENAME INDEX nosuch TO kx", 1176, "nosuch"},
      {"ALTER TABLE t ADD d INT, ALTER INDEX nosuch INVISIBLE", 1176, "nosuch"},
      {"ALTER TABLE t MODIFY a BIGINT, ADD INDEX ka (b)", 1061, ""},
      {"ALTER TABLE t ADD d INT, RENAME INDEX ka TO kb", 1061, ""},
      {"ALTER TABLE t ADD a INT, ADD INDEX kx (a)", 1060, ""},
      {"ALTER TABLE t ADD d INT, ADD INDEX kx (nosuch)", 1072, ""},
      {"ALTER TABLE t DROP c, ADD INDEX kx (c)", 1072, ""},
      {"ALTER TABLE t ADD d INT, ADD PRIMARY KEY (d)", 1068, ""},
      {"ALTER TABLE t ADD UNIQUE KEY uab (a, b), DROP COLUMN a", 1072, ""},
      {"ALTER TABLE t RENAME INDEX ka TO kz, DROP COLUMN a, ADD INDEX kz (b)", 1061, ""},
      {"ALTER TABLE t ADD d INT, ADD INDEX kd (d), MODIFY a TINYINT", 1264, "column 'a'"},
      {"ALTER TABLE t ADD d INT, AUTO_INCREMENT=5, DROP INDEX nosuch", 1091, "nosuch"},
      // Two key clauses or more alone are one outcome too: the key the
      // first drops stays when the second is refused.
      {"ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (c)", 1138, "Invalid use of NULL value"},
      {"ALTER TABLE t DROP INDEX ka, ADD INDEX kb (a)", 1061, ""},
      {"ALTER TABLE t DROP INDEX ka, ADD INDEX kx (a), DROP INDEX nosuch", 1091, "nosuch"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.alter);
    const ClientReply reply = Run(refusal.alter);
    EXPECT_EQ(reply.error, refusal.error) << reply.message;
    EXPECT_NE(reply.message.find(refusal.text), std::string::npos) << reply.message;
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(CreateText(), shown);
    EXPECT_EQ(Keys(), keys);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM t FORCE INDEX (kb) WHERE b = 'yy'"), "1");
    EXPECT_EQ(Rows("SHOW TABLES"), "t");
  }
}

// Column and key clauses in one statement, as tools write them: each key
// clause sees the keys the earlier ones leave, a key may name a column the
// statement adds, a column goes with the key that the statement drops.
TEST_F(AlterTableColumns, ColumnAndKeyClausesInOneStatement) {
  struct Case {
    const char* alter;
    const char* columns;
    const char* keys;   // Keys() afterwards
    const char* shown;  // part of SHOW CREATE TABLE
    const char* query;  // and what it finds
    const char* found;
  } const cases[] = {
      {"ALTER TABLE t ADD COLUMN d INT DEFAULT 4, ADD INDEX kd (d)", "id,a,b,c,d",
       "PRIMARY:1:id:0:YES;ka:1:a:1:YES;kb:1:b:1:YES;kd:1:d:1:YES", "KEY `kd` (`d`)",
       "SELECT COUNT(*) FROM t FORCE INDEX (kd) WHERE d = 4", "3"},
      {"ALTER TABLE t ADD INDEX kd (d), ADD COLUMN d INT DEFAULT 4", "id,a,b,c,d",
       "PRIMARY:1:id:0:YES;ka:1:a:1:YES;kb:1:b:1:YES;kd:1:d:1:YES", "KEY `kd` (`d`)",
       "SELECT COUNT(*) FROM t WHERE d = 4", "3"},
      {"ALTER TABLE t DROP INDEX ka, DROP COLUMN a", "id,b,c", "PRIMARY:1:id:0:YES;kb:1:b:1:YES", "KEY `kb` (`b`)",
       "SELECT id FROM t WHERE b = 'yy'", "2"},
      {"ALTER TABLE t DROP COLUMN a, DROP KEY ka", "id,b,c", "PRIMARY:1:id:0:YES;kb:1:b:1:YES", "KEY `kb` (`b`)",
       "SELECT id FROM t WHERE b = 'yy'", "2"},
      {"ALTER TABLE t MODIFY a BIGINT, ADD UNIQUE KEY (a)", "id,a,b,c",
       "PRIMARY:1:id:0:YES;a:1:a:0:YES;ka:1:a:1:YES;kb:1:b:1:YES", "UNIQUE KEY `a` (`a`)",
       "SELECT id FROM t FORCE INDEX (a) WHERE a = 300", "2"},
      {"ALTER TABLE t ADD COLUMN id2 INT NOT NULL AUTO_INCREMENT, DROP PRIMARY KEY, ADD PRIMARY KEY (id2)",
       "id,a,b,c,id2", "PRIMARY:1:id2:0:YES;ka:1:a:1:YES;kb:1:b:1:YES", "PRIMARY KEY (`id2`)",
       "SELECT id, id2 FROM t ORDER BY id2", "1,1;2,2;3,3"},
      {"ALTER TABLE t CHANGE a aa INT, RENAME INDEX ka TO kaa, ALTER INDEX kb INVISIBLE", "id,aa,b,c",
       "PRIMARY:1:id:0:YES;kaa:1:aa:1:YES;kb:1:b:1:NO", "KEY `kaa` (`aa`)", "SELECT id FROM t WHERE aa = 10", "1"},
      {"ALTER TABLE t DROP INDEX kb, ADD INDEX kb (b(2), c), ADD e INT", "id,a,b,c,e",
       "PRIMARY:1:id:0:YES;ka:1:a:1:YES;kb:1:b:1:YES;kb:2:c:1:YES", "KEY `kb` (`b`(2),`c`)",
       "SELECT id FROM t WHERE b = 'yy' AND c = 5", "2"},
      {"ALTER TABLE t ADD d INT, ADD INDEX (d), ADD INDEX (d, a)", "id,a,b,c,d",
       "PRIMARY:1:id:0:YES;d:1:d:1:YES;d_2:1:d:1:YES;d_2:2:a:1:YES;ka:1:a:1:YES;kb:1:b:1:YES", "KEY `d_2` (`d`,`a`)",
       "SELECT COUNT(*) FROM t IGNORE INDEX (d, d_2) WHERE d IS NULL", "3"},
      {"ALTER TABLE t ADD d INT, ENGINE=InnoDB, COMMENT='mixed'", "id,a,b,c,d",
       "PRIMARY:1:id:0:YES;ka:1:a:1:YES;kb:1:b:1:YES", "COMMENT='mixed'", "SELECT COUNT(*) FROM t", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alter);
    ASSERT_NO_FATAL_FAILURE(FreshTable());
    const ClientReply reply = Run(c.alter);
    ASSERT_EQ(reply.error, 0u) << reply.message;
    EXPECT_EQ(Columns(), c.columns);
    EXPECT_EQ(Keys(), c.keys);
    EXPECT_NE(CreateText().find(c.shown), std::string::npos) << CreateText();
    EXPECT_EQ(Rows(c.query), c.found);
    EXPECT_EQ(Rows("SELECT id FROM t ORDER BY id"), "1;2;3");
    EXPECT_EQ(Rows("SHOW TABLES"), "t");
  }
}

// Table options: ENGINE changes nothing, COMMENT sets the table's comment,
// AUTO_INCREMENT the counter's next value (never at or below a value the
// column holds), alone or beside other clauses.
TEST_F(AlterTableColumns, TableOptionsBesideTheClauses) {
  Ok("DROP TABLE IF EXISTS n");
  Ok("CREATE TABLE n (id INT AUTO_INCREMENT PRIMARY KEY, v INT)");
  Ok("INSERT INTO n (v) VALUES (1), (2)");
  const auto next_id = [&](const char* v) {
    Ok(std::string("INSERT INTO n (v) VALUES (") + v + ")");
    return Rows(std::string("SELECT id FROM n WHERE v = ") + v);
  };
  Ok("ALTER TABLE n ENGINE=InnoDB");
  EXPECT_EQ(next_id("3"), "3");
  Ok("ALTER TABLE n AUTO_INCREMENT=100");
  EXPECT_EQ(next_id("4"), "100");
  Ok("ALTER TABLE n ADD w INT DEFAULT 0, ADD INDEX kw (w), AUTO_INCREMENT=200 COMMENT='counted'");
  EXPECT_EQ(next_id("5"), "200");
  Ok("ALTER TABLE n AUTO_INCREMENT=1");
  EXPECT_EQ(next_id("6"), "201");
  Ok("ALTER TABLE n COMMENT 'it''s n'");
  const ClientReply shown = Run("SHOW CREATE TABLE n");
  ASSERT_FALSE(shown.rows.empty());
  EXPECT_NE(shown.rows[0][1].find("COMMENT='it''s n'"), std::string::npos) << shown.rows[0][1];
  EXPECT_NE(shown.rows[0][1].find("KEY `kw` (`w`)"), std::string::npos) << shown.rows[0][1];
  EXPECT_EQ(Rows("SELECT id, v, w FROM n ORDER BY id"), "1,1,0;2,2,0;3,3,0;100,4,0;200,5,0;201,6,0");
  EXPECT_EQ(Rows("SHOW TABLES"), "n");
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
  // A NULL in a column made NOT NULL takes the type's implicit default.
  reply = Run("ALTER TABLE t MODIFY c INT NOT NULL");
  ASSERT_EQ(reply.error, 0u) << reply.message;
  EXPECT_EQ(reply.warnings, 1u);
  EXPECT_EQ(Rows("SELECT id, c FROM t ORDER BY id"), "1,0;2,5;3,7");
  EXPECT_NE(CreateText().find("`c` int(11) NOT NULL"), std::string::npos) << CreateText();
}

// The values of a column whose type changes, read back as MySQL gives
// them, and the keys over it finding them.
TEST_F(AlterTableColumns, ValuesOfAChangedTypeReadBackConverted) {
  Ok("SET sql_mode = 'STRICT_TRANS_TABLES'");
  Ok("DROP TABLE IF EXISTS v");
  Ok("CREATE TABLE v (id INT PRIMARY KEY, a INT, b INT, d DECIMAL(6,2), s VARCHAR(10), x TEXT, KEY kab (a, b))");
  Ok("INSERT INTO v VALUES (1, 300, 1, 1.25, 'abc', '{\"k\": 1}'), (2, NULL, 2, -2.35, NULL, '[1, 2]'),"
     " (3, -7, NULL, 0.05, 'x y', NULL)");
  struct Case {
    const char* alter;
    const char* query;
    const char* rows;
  } const cases[] = {
      {"ALTER TABLE v MODIFY a BIGINT", "SELECT id, a FROM v ORDER BY id", "1,300;2,NULL;3,-7"},
      {"ALTER TABLE v MODIFY d DECIMAL(6,1)", "SELECT id, d FROM v ORDER BY id", "1,1.3;2,-2.4;3,0.1"},
      // Widened again, the rounded values stay as they were rounded.
      {"ALTER TABLE v MODIFY d DECIMAL(8,3)", "SELECT id, d FROM v ORDER BY id", "1,1.300;2,-2.400;3,0.100"},
      {"ALTER TABLE v MODIFY s TEXT", "SELECT id, s FROM v ORDER BY id", "1,abc;2,NULL;3,x y"},
      {"ALTER TABLE v MODIFY x JSON", "SELECT id, x->'$[1]', x->'$.k' FROM v ORDER BY id",
       "1,NULL,1;2,2,NULL;3,NULL,NULL"},
      {"ALTER TABLE v MODIFY a VARCHAR(10)", "SELECT id, a FROM v WHERE a = '300'", "1,300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alter);
    const ClientReply reply = Run(c.alter);
    ASSERT_EQ(reply.error, 0u) << reply.message;
    EXPECT_EQ(Rows(c.query), c.rows);
    // The key over (a, b) finds what a scan finds, whatever a's type.
    for (const char* where : {"a = 300 AND b = 1", "a = -7", "a IS NULL"}) {
      EXPECT_EQ(Rows(std::string("SELECT id FROM v FORCE INDEX (kab) WHERE ") + where + " ORDER BY id"),
                Rows(std::string("SELECT id FROM v IGNORE INDEX (kab) WHERE ") + where + " ORDER BY id"))
          << where;
    }
  }
  // A text that is not JSON refuses the change, which then changes nothing.
  Ok("CREATE TABLE j (id INT PRIMARY KEY, x TEXT)");
  Ok("INSERT INTO j VALUES (1, '[1]'), (2, 'abc')");
  const ClientReply refused = Run("ALTER TABLE j MODIFY x JSON");
  EXPECT_EQ(refused.error, 3140u) << refused.message;
  EXPECT_EQ(Rows("SELECT id, x FROM j ORDER BY id"), "1,[1];2,abc");
  EXPECT_NE(CreateText("j").find("`x` text"), std::string::npos) << CreateText("j");
}

// Clauses that change nothing: answered OK (ENABLE and DISABLE KEYS with
// MySQL's note for an engine that keeps its keys current), the table as it
// was; still refused for a table that is not there. Words no clause begins
// with are syntax errors; MySQL's clauses this server does not carry out
// are refused as such.
TEST_F(AlterTableColumns, ClausesThatChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(FreshTable());
  const std::string rows = Rows();
  const std::string shown = CreateText();
  struct Case {
    const char* alter;
    unsigned error;
    std::vector<std::string> warnings;
  } const cases[] = {
      {"/*!40000 ALTER TABLE `t` DISABLE KEYS */", 0, {"Note 1031 Table storage engine for 't' doesn't have this option"}},
      {"ALTER TABLE t ENABLE KEYS", 0, {"Note 1031 Table storage engine for 't' doesn't have this option"}},
      {"ALTER TABLE shop.t ENGINE=InnoDB", 0, {}},
      {"ALTER TABLE t ENGINE = InnoDB ROW_FORMAT=DYNAMIC STATS_PERSISTENT=0, ALGORITHM=INPLACE, LOCK=NONE", 0, {}},
      {"ALTER TABLE t INITRANS 4", 0, {}},
      {"ALTER TABLE nosuch DISABLE KEYS", 1146, {}},
      {"ALTER TABLE nosuch ENGINE=InnoDB", 1146, {}},
      {"ALTER TABLE nodb.t ENABLE KEYS", 1146, {}},
      {"ALTER TABLE t INITRANS 256", 1064, {}},
      {"ALTER TABLE t ADD e INT, f INT", 1064, {}},
      {"ALTER TABLE t ALGORITHM=FAST", 1064, {}},
      {"ALTER TABLE t ORDER BY a", 1235, {}},
      {"ALTER TABLE t TRUNCATE PARTITION ALL", 1235, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alter);
    const ClientReply reply = Run(c.alter);
    EXPECT_EQ(reply.error, c.error) << reply.message;
    if (c.error == 0) {
      EXPECT_EQ(reply.warnings, c.warnings.size());
      EXPECT_EQ(WarningLines(), c.warnings);
    }
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(CreateText(), shown);
  }
  // The bracketed DROP is the plain one.
  Ok("ALTER TABLE t DROP (c)");
  EXPECT_EQ(Columns(), "id,a,b");
}

// A dropped column leaves every key that uses it, as MySQL does: a key of
// several columns keeps the others and finds the rows by them, a key left
// without columns goes, and a unique key that its rows would then break
// refuses the statement, which changes nothing.
TEST_F(AlterTableColumns, ADroppedColumnLeavesTheKeysThatUseIt) {
  const auto fresh = [this] {
    Ok("DROP TABLE IF EXISTS t");
    Ok("CREATE TABLE t (id INT PRIMARY KEY, a INT, b INT, c VARCHAR(10), KEY kab (a, b), UNIQUE KEY ubc (b, c(3)),"
       " KEY kc (c), KEY ka (a))");
    Ok("ALTER TABLE t ALTER INDEX ka INVISIBLE");
    Ok("INSERT INTO t VALUES (1, 10, 100, 'xa'), (2, 10, 200, 'xb'), (3, 30, 200, 'xc'), (4, NULL, NULL, NULL)");
  };
  struct Case {
    const char* alter;
    const char* columns;
    const char* keys;   // Keys() afterwards
    const char* query;  // a read through a key that stays
    const char* found;
  } const cases[] = {
      {"ALTER TABLE t DROP COLUMN a", "id,b,c", "PRIMARY:1:id:0:YES;kab:1:b:1:YES;kc:1:c:1:YES;ubc:1:b:0:YES;ubc:2:c:0:YES",
       "SELECT id FROM t FORCE INDEX (kab) WHERE b = 200 ORDER BY id", "2;3"},
      {"ALTER TABLE t DROP COLUMN b", "id,a,c",
       "PRIMARY:1:id:0:YES;ka:1:a:1:NO;kab:1:a:1:YES;kc:1:c:1:YES;ubc:1:c:0:YES",
       "SELECT id FROM t FORCE INDEX (ubc) WHERE c = 'xb'", "2"},
      {"ALTER TABLE t DROP COLUMN a, DROP COLUMN b", "id,c", "PRIMARY:1:id:0:YES;kc:1:c:1:YES;ubc:1:c:0:YES",
       "SELECT id FROM t FORCE INDEX (ubc) WHERE c = 'xc'", "3"},
      {"ALTER TABLE t DROP COLUMN id", "a,b,c",
       "ka:1:a:1:NO;kab:1:a:1:YES;kab:2:b:1:YES;kc:1:c:1:YES;ubc:1:b:0:YES;ubc:2:c:0:YES",
       "SELECT COUNT(*) FROM t FORCE INDEX (kab) WHERE a = 10", "2"},
      {"ALTER TABLE t DROP COLUMN a, ADD a INT DEFAULT 5", "id,b,c,a",
       "PRIMARY:1:id:0:YES;kab:1:b:1:YES;kc:1:c:1:YES;ubc:1:b:0:YES;ubc:2:c:0:YES",
       "SELECT COUNT(*) FROM t WHERE a = 5", "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alter);
    ASSERT_NO_FATAL_FAILURE(fresh());
    const ClientReply reply = Run(c.alter);
    ASSERT_EQ(reply.error, 0u) << reply.message;
    EXPECT_EQ(Columns(), c.columns);
    EXPECT_EQ(Keys(), c.keys);
    EXPECT_EQ(Rows(c.query), c.found);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM t"), "4");
  }
  // Without c the unique key over (b, c) would hold 200 twice.
  ASSERT_NO_FATAL_FAILURE(fresh());
  const std::string rows = Rows();
  const std::string keys = Keys();
  const ClientReply refused = Run("ALTER TABLE t DROP COLUMN c");
  EXPECT_EQ(refused.error, 1062u) << refused.message;
  EXPECT_NE(refused.message.find("'ubc'"), std::string::npos) << refused.message;
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(Keys(), keys);
  EXPECT_EQ(Rows("SHOW TABLES"), "t");
  // What a drop leaves stays after a restart.
  Ok("ALTER TABLE t DROP COLUMN a");
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  EXPECT_EQ(Keys(), "PRIMARY:1:id:0:YES;kab:1:b:1:YES;kc:1:c:1:YES;ubc:1:b:0:YES;ubc:2:c:0:YES");
  EXPECT_EQ(Rows("SELECT id FROM t FORCE INDEX (kab) WHERE b = 200 ORDER BY id"), "2;3");
  EXPECT_EQ(Run("INSERT INTO t VALUES (5, 100, 'xa')").error, 1062u) << "ubc still holds (100, 'xa')";
}

// A NOT NULL column added without a default holds its type's implicit
// value in the rows already there, as MySQL gives it; the zero date is
// refused where the SQL mode refuses it, and the statement changes nothing.
TEST_F(AlterTableColumns, AddedNotNullColumnsTakeTheirTypesImplicitValue) {
  ASSERT_NO_FATAL_FAILURE(FreshTable());
  Ok("ALTER TABLE t ADD n INT NOT NULL, ADD v VARCHAR(3) NOT NULL, ADD e ENUM('p', 'q') NOT NULL,"
     " ADD s SET('u', 'w') NOT NULL, ADD tm TIME NOT NULL, ADD k INT NOT NULL DEFAULT 5");
  EXPECT_EQ(Rows("SELECT id, n, v, e, s, tm, k FROM t ORDER BY id"),
            "1,0,,p,,00:00:00,5;2,0,,p,,00:00:00,5;3,0,,p,,00:00:00,5");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM t WHERE n = 0 AND v = '' AND e = 'p' AND s = '' AND tm = '00:00:00'"), "3");
  // A JSON column reads the JSON null (it answered 1364).
  Ok("ALTER TABLE t ADD j JSON NOT NULL");
  EXPECT_EQ(Rows("SELECT id, j, JSON_TYPE(j) FROM t ORDER BY id"), "1,null,NULL;2,null,NULL;3,null,NULL");
  Ok("ALTER TABLE t DROP j");
  const std::string rows = Rows();
  Ok("SET sql_mode = 'STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE'");
  for (const char* alter : {"ALTER TABLE t ADD d DATE NOT NULL", "ALTER TABLE t ADD dt DATETIME NOT NULL"}) {
    SCOPED_TRACE(alter);
    const ClientReply reply = Run(alter);
    EXPECT_EQ(reply.error, 1292u) << reply.message;
    EXPECT_EQ(Rows(), rows);
  }
}

TEST_F(AlterTableColumns, ARestartKeepsTheChangedTable) {
  ASSERT_NO_FATAL_FAILURE(FreshTable());
  Ok("ALTER TABLE t MODIFY a BIGINT, ADD d INT DEFAULT 3 AFTER a, DROP c");
  const std::string rows = Rows();
  const std::string shown = CreateText();
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(CreateText(), shown);
  ExpectKeyFinds("a", "300");
  EXPECT_EQ(Rows("SHOW TABLES"), "t");
}

// A new default keeps the columns' texts in their character sets; CONVERT
// puts every text column in the new one; non-ASCII texts survive both and
// a restart, and names the server lacks or that do not agree are refused.
TEST_F(AlterTableColumns, CharacterSetClauses) {
  Ok("DROP TABLE IF EXISTS cs");
  Ok("CREATE TABLE cs (id INT PRIMARY KEY, name VARCHAR(20), note TEXT, code VARBINARY(4),"
     " l VARCHAR(10) CHARACTER SET latin1, KEY kn (name)) DEFAULT CHARSET=utf8");
  Ok("INSERT INTO cs VALUES (1, 'M\xc3\xbcller', '\xe6\x97\xa5\xe6\x9c\xac', 'ab', 'caf\xc3\xa9'),"
     " (2, '\xc3\xb1" "and\xc3\xba', NULL, NULL, 'Zo\xc3\xab')");
  const std::string rows = Rows("SELECT * FROM cs ORDER BY id");
  EXPECT_EQ(rows, "1,M\xc3\xbcller,\xe6\x97\xa5\xe6\x9c\xac,ab,caf\xc3\xa9;2,\xc3\xb1" "and\xc3\xba,NULL,NULL,Zo\xc3\xab");
  const std::string head = "CREATE TABLE `cs` (\n  `id` int(11) NOT NULL,\n";
  const std::string keys = "  PRIMARY KEY (`id`),\n  KEY `kn` (`name`)\n) ";

  Ok("ALTER TABLE cs DEFAULT CHARSET=latin1");
  EXPECT_EQ(CreateText("cs"), head +
                                  "  `name` varchar(20) CHARACTER SET utf8 DEFAULT NULL,\n"
                                  "  `note` text CHARACTER SET utf8 DEFAULT NULL,\n"
                                  "  `code` varbinary(4) DEFAULT NULL,\n"
                                  "  `l` varchar(10) DEFAULT NULL,\n" +
                                  keys + "ENGINE=InnoDB DEFAULT CHARSET=latin1");
  EXPECT_EQ(Rows("SELECT * FROM cs ORDER BY id"), rows);

  Ok("ALTER TABLE cs CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
  const std::string converted = head +
                                "  `name` varchar(20) COLLATE utf8mb4_unicode_ci DEFAULT NULL,\n"
                                "  `note` mediumtext COLLATE utf8mb4_unicode_ci DEFAULT NULL,\n"
                                "  `code` varbinary(4) DEFAULT NULL,\n"
                                "  `l` varchar(10) COLLATE utf8mb4_unicode_ci DEFAULT NULL,\n" +
                                keys + "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";
  EXPECT_EQ(CreateText("cs"), converted);
  EXPECT_EQ(Rows("SELECT * FROM cs ORDER BY id"), rows);
  EXPECT_EQ(Rows("SELECT id FROM cs FORCE INDEX (kn) WHERE name = 'M\xc3\xbcller'"), "1");

  struct Refusal {
    const char* alter;
    unsigned code;
    const char* message;
  } const refusals[] = {
      {"ALTER TABLE cs CONVERT TO CHARACTER SET klingon", 1115, ""},
      {"ALTER TABLE cs DEFAULT COLLATE = klingon_ci", 1273, "Unknown collation: 'klingon_ci'"},
      {"ALTER TABLE cs CHARSET latin1 COLLATE utf8_bin", 1253,
       "COLLATION 'utf8_bin' is not valid for CHARACTER SET 'latin1'"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.alter);
    const ClientReply reply = Run(r.alter);
    EXPECT_EQ(reply.error, r.code) << reply.message;
    if (r.message[0] != '\0') {
      EXPECT_NE(reply.message.find(r.message), std::string::npos) << reply.message;
    }
  }
  EXPECT_EQ(CreateText("cs"), converted);

  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  EXPECT_EQ(CreateText("cs"), converted);
  EXPECT_EQ(Rows("SELECT * FROM cs ORDER BY id"), rows);
}

}  // namespace
}  // namespace trelun::e2e
