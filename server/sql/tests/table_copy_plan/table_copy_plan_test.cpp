// The table made anew for an ALTER TABLE, clause by clause: key clauses
// and table options beside column clauses change the CREATE TABLE text
// the copy runs, a key the statement adds names the columns the statement
// leaves, a dropped column leaves the table's keys, and a clause naming a
// key that is not there, or a key it adds over a column it drops, is
// refused with the name it quotes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "server/sql/exec/maintenance/table_copy_plan.h"

namespace trelun {
namespace {

// t (id INT, a INT, b INT) with PRIMARY KEY (id) and KEY ka (a), as
// CopyOfTable reads such a table.
CopiedTable ThreeColumns() {
  CopiedTable table;
  for (const char* name : {"id", "a", "b"}) {
    CopiedColumn column;
    column.name = column.source = name;
    column.type = "int(11)";
    table.columns.push_back(column);
  }
  table.keys.push_back(CopiedKey{"PRIMARY KEY", "PRIMARY", "", {CopiedKeyPart{"id", "", false, {}}}, false});
  table.keys.push_back(CopiedKey{"KEY", "ka", "", {CopiedKeyPart{"a", "", false, {}}}, false});
  table.auto_increment = " AUTO_INCREMENT=7";
  table.charset = " DEFAULT CHARSET=utf8";
  return table;
}

AlterColumnClause Clause(uint8_t kind, std::string name, std::string new_name = "", std::string definition = "") {
  AlterColumnClause clause;
  clause.kind = kind;
  clause.name = std::move(name);
  clause.new_name = std::move(new_name);
  clause.definition = std::move(definition);
  return clause;
}

AlterColumnClause AddKey(std::string kind, std::string name, std::vector<std::string> columns) {
  AlterColumnClause clause = Clause(kAlterAddIndex, name);
  clause.key.kind = std::move(kind);
  clause.key.name = std::move(name);
  for (std::string& column : columns) clause.key.parts.push_back(CopiedKeyPart{std::move(column), "", true, {}});
  return clause;
}

AlterColumnClause Option(std::string word, std::string value) {
  AlterColumnClause clause = Clause(kAlterTableOption, std::move(word));
  clause.value = std::move(value);
  return clause;
}

TEST(TableCopyPlan, KeyClausesAndOptionsShapeTheNewTable) {
  AlterColumnClause invisible = Clause(kAlterIndexState, "kb");
  invisible.invisible = true;
  struct Case {
    const char* what;
    std::vector<AlterColumnClause> clauses;
    std::string text;  // the CREATE TABLE text after the column list's "(" line
  } const cases[] = {
      {"a key over a column the statement adds",
       {Clause(kAlterAddColumn, "c", "c", "c INT"), AddKey("UNIQUE KEY", "kc", {"c"})},
       "  `id` int(11),\n  `a` int(11),\n  `b` int(11),\n  c INT,\n  PRIMARY KEY (`id`),\n  KEY `ka` (`a`),\n"
       "  UNIQUE KEY `kc` (`c`)\n) AUTO_INCREMENT=7 DEFAULT CHARSET=utf8"},
      {"a column goes with its key",
       {Clause(kAlterDropIndex, "KA"), Clause(kAlterDropColumn, "a")},
       "  `id` int(11),\n  `b` int(11),\n  PRIMARY KEY (`id`)\n) AUTO_INCREMENT=7 DEFAULT CHARSET=utf8"},
      {"an old key follows its column's new name, a new key names it so",
       {Clause(kAlterChangeColumn, "a", "a2", "a2 BIGINT"), AddKey("KEY", "", {"a2", "b"}),
        Clause(kAlterRenameIndex, "ka", "ka2")},
       "  `id` int(11),\n  a2 BIGINT,\n  `b` int(11),\n  PRIMARY KEY (`id`),\n  KEY `ka2` (`a2`),\n"
       "  KEY (`a2`,`b`)\n) AUTO_INCREMENT=7 DEFAULT CHARSET=utf8"},
      {"a new primary key goes first",
       {Clause(kAlterDropPrimaryKey, "PRIMARY"), AddKey("PRIMARY KEY", "PRIMARY", {"b"})},
       "  `id` int(11),\n  `a` int(11),\n  `b` int(11),\n  PRIMARY KEY (`b`),\n  KEY `ka` (`a`)\n"
       ") AUTO_INCREMENT=7 DEFAULT CHARSET=utf8"},
      {"table options",
       {Option("AUTO_INCREMENT", "100"), Option("COMMENT", "'it''s'"), Clause(kAlterDropColumn, "b")},
       "  `id` int(11),\n  `a` int(11),\n  PRIMARY KEY (`id`),\n  KEY `ka` (`a`)\n"
       ") AUTO_INCREMENT=100 DEFAULT CHARSET=utf8 COMMENT='it''s'"},
      {"a hash key's method after its columns",
       {[] {
         AlterColumnClause hash = AddKey("KEY", "h", {"b"});
         hash.key.method = " USING HASH";
         return hash;
       }()},
       "  `id` int(11),\n  `a` int(11),\n  `b` int(11),\n  PRIMARY KEY (`id`),\n  KEY `ka` (`a`),\n"
       "  KEY `h` (`b`) USING HASH\n) AUTO_INCREMENT=7 DEFAULT CHARSET=utf8"},
      {"an added key made invisible",
       {AddKey("KEY", "kb", {"b"}), invisible},
       "  `id` int(11),\n  `a` int(11),\n  `b` int(11),\n  PRIMARY KEY (`id`),\n  KEY `ka` (`a`),\n  KEY `kb` (`b`)\n"
       ") AUTO_INCREMENT=7 DEFAULT CHARSET=utf8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopiedTable table = ThreeColumns();
    std::string named;
    ASSERT_EQ(ApplyAlterClauses(c.clauses, table, &named), kOk) << named;
    EXPECT_EQ(CreateTableText(table, "db", "n"), "CREATE TABLE `db`.`n` (\n" + c.text);
  }
  CopiedTable table = ThreeColumns();
  std::string named;
  ASSERT_EQ(ApplyAlterClauses({AddKey("KEY", "kb", {"b"}), invisible}, table, &named), kOk);
  EXPECT_EQ(InvisibleKeyTexts(table, "db", "n"),
            std::vector<std::string>{"ALTER TABLE `db`.`n` ALTER INDEX `kb` INVISIBLE"});
}

TEST(TableCopyPlan, ClausesNamingNoKeyAreRefused) {
  struct Case {
    std::vector<AlterColumnClause> clauses;
    int32_t code;
    const char* named;
  } const cases[] = {
      {{Clause(kAlterDropIndex, "nope")}, kDropColumnNotFound, "nope"},
      {{Clause(kAlterDropIndex, "ka"), Clause(kAlterDropIndex, "ka")}, kDropColumnNotFound, "ka"},
      {{Clause(kAlterDropPrimaryKey, "PRIMARY"), Clause(kAlterDropPrimaryKey, "PRIMARY")}, kDropColumnNotFound,
       "PRIMARY"},
      {{Clause(kAlterRenameIndex, "nope", "x")}, kRenameIndexNotFound, "nope"},
      {{Clause(kAlterIndexState, "nope")}, kRenameIndexNotFound, "nope"},
      // A key the statement adds over a column it drops (a table changed
      // between binding and the copy's lock).
      {{AddKey("KEY", "kb", {"b"}), Clause(kAlterDropColumn, "b")}, kIndexFieldNotFound, "b"},
      {{AddKey("UNIQUE KEY", "kab", {"a", "b"}), Clause(kAlterDropColumn, "a")}, kIndexFieldNotFound, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    CopiedTable table = ThreeColumns();
    std::string named;
    EXPECT_EQ(ApplyAlterClauses(c.clauses, table, &named), c.code);
    EXPECT_EQ(named, c.named);
  }
}

// A dropped column leaves each key of the table, as MySQL does: the key
// keeps its other columns (their prefixes too), and one left without
// columns goes, the primary key as any other.
TEST(TableCopyPlan, DroppedColumnsLeaveTheTablesKeys) {
  const auto table_with_keys = [] {
    CopiedTable table = ThreeColumns();
    table.keys.push_back(CopiedKey{"UNIQUE KEY", "kab", "", {{"a", "", false, {}}, {"b", "", false, {}}}, false});
    table.keys.push_back(CopiedKey{"KEY", "kba", "", {{"b", "(3)", false, {}}, {"a", "", false, {}}}, true});
    return table;
  };
  struct Case {
    const char* what;
    std::vector<AlterColumnClause> clauses;
    std::string keys;  // the CREATE TABLE text from its last column line on
  } const cases[] = {
      {"a column of one-column and many-column keys",
       {Clause(kAlterDropColumn, "a")},
       "  `b` int(11),\n  PRIMARY KEY (`id`),\n  UNIQUE KEY `kab` (`b`),\n  KEY `kba` (`b`(3))\n)"},
      {"every column of a key",
       {Clause(kAlterDropColumn, "a"), Clause(kAlterDropColumn, "B")},
       "  `id` int(11),\n  PRIMARY KEY (`id`)\n)"},
      {"the primary key's column",
       {Clause(kAlterDropColumn, "id")},
       "  `b` int(11),\n  KEY `ka` (`a`),\n  UNIQUE KEY `kab` (`a`,`b`),\n  KEY `kba` (`b`(3),`a`)\n)"},
      {"a renamed column stays in its keys",
       {Clause(kAlterChangeColumn, "a", "a2", "a2 BIGINT"), Clause(kAlterDropColumn, "b")},
       "  a2 BIGINT,\n  PRIMARY KEY (`id`),\n  KEY `ka` (`a2`),\n  UNIQUE KEY `kab` (`a2`),\n  KEY `kba` (`a2`)\n)"},
      {"a column added again under the dropped one's name is in no old key",
       {Clause(kAlterDropColumn, "a"), Clause(kAlterAddColumn, "a", "a", "a INT")},
       "  a INT,\n  PRIMARY KEY (`id`),\n  UNIQUE KEY `kab` (`b`),\n  KEY `kba` (`b`(3))\n)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopiedTable table = table_with_keys();
    std::string named;
    ASSERT_EQ(ApplyAlterClauses(c.clauses, table, &named), kOk) << named;
    const std::string text = CreateTableText(table, "db", "n");
    const std::string tail = c.keys + " AUTO_INCREMENT=7 DEFAULT CHARSET=utf8";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  }
  // The key that stays keeps its visibility.
  CopiedTable table = table_with_keys();
  std::string named;
  ASSERT_EQ(ApplyAlterClauses({Clause(kAlterDropColumn, "a")}, table, &named), kOk);
  EXPECT_EQ(InvisibleKeyTexts(table, "db", "n"),
            std::vector<std::string>{"ALTER TABLE `db`.`n` ALTER INDEX `kba` INVISIBLE"});
}

// A key on a JSON path names no column: no dropped column takes it, the
// new table's text writes its path as it was, and the row copy carries
// every row's extra JSON document.
TEST(TableCopyPlan, KeysOnJsonPathsAndTheDocumentsGoWithTheCopy) {
  CopiedTable table = ThreeColumns();
  CopiedKeyPart path;
  path.path = R"($."a"[2]."b" (BIGINT))";
  table.keys.push_back(CopiedKey{"UNIQUE KEY", "kp", "", {path}, false});
  std::string named;
  ASSERT_EQ(ApplyAlterClauses({Clause(kAlterDropColumn, "a"), Clause(kAlterDropColumn, "b")}, table, &named), kOk)
      << named;
  const std::string text = CreateTableText(table, "db", "n");
  const std::string tail = R"(  PRIMARY KEY (`id`),
  UNIQUE KEY `kp` ($."a"[2]."b" (BIGINT))
) AUTO_INCREMENT=7 DEFAULT CHARSET=utf8)";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  EXPECT_EQ(CopyRowsText(table, "db", "t", "n"), "INSERT INTO `db`.`n` (`id`,$JSON) SELECT `id`,$ FROM `db`.`t`");
  // The copy goes in runs: the first from the start, each later one after
  // the rows copied so far.
  const std::string copy = CopyRowsText(table, "db", "t", "n");
  EXPECT_EQ(CopyRunText(copy, 0, 512), copy + " LIMIT 512");
  EXPECT_EQ(CopyRunText(copy, 70000, 256), copy + " LIMIT 256 OFFSET 70000");
}

// t (id INT, v VARCHAR(10) NOT NULL, l VARCHAR(5) CHARACTER SET latin1,
// b VARBINARY(4)) in utf8, as CopyOfTable reads it: v has the table's
// character set, so its type names none.
CopiedTable TextColumns() {
  CopiedTable table;
  const auto add = [&table](const char* name, const char* type, const char* nullness, uint8_t charset) {
    CopiedColumn column;
    column.name = column.source = name;
    column.type_name = type;
    column.nullness = nullness;
    column.charset = charset;
    column.type = column.type_name + (charset == 8 ? " CHARACTER SET latin1" : "") + nullness;
    table.columns.push_back(column);
  };
  add("id", "int(11)", "", 0);
  add("v", "varchar(10)", " NOT NULL", 33);
  add("l", "varchar(5)", "", 8);
  add("b", "varbinary(4)", "", 0);
  table.charset = " DEFAULT CHARSET=utf8";
  return table;
}

// A new default leaves the text columns in their character sets (the one
// that had the old default now names it); CONVERT puts every text column
// in the new one, byte strings and numbers untouched.
TEST(TableCopyPlan, CharsetOptionsShapeTheTextColumns) {
  struct Case {
    const char* what;
    std::vector<AlterColumnClause> clauses;
    std::string text;  // after the column list's "(" line
  } const cases[] = {
      {"a new default",
       {Option("CHARSET", "latin1_swedish_ci")},
       "  `id` int(11),\n  `v` varchar(10) CHARACTER SET utf8 NOT NULL,\n  `l` varchar(5) CHARACTER SET latin1,\n"
       "  `b` varbinary(4)\n) DEFAULT CHARSET=latin1"},
      {"a default in a collation not the set's own",
       {Option("CHARSET", "utf8mb4_unicode_ci")},
       "  `id` int(11),\n  `v` varchar(10) CHARACTER SET utf8 NOT NULL,\n  `l` varchar(5) CHARACTER SET latin1,\n"
       "  `b` varbinary(4)\n) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci"},
      {"every text column converted",
       {Option("CONVERT", "utf8mb4_unicode_ci")},
       "  `id` int(11),\n  `v` varchar(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci NOT NULL,\n"
       "  `l` varchar(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci,\n  `b` varbinary(4)\n"
       ") DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci"},
      {"converted in the set's default collation",
       {Option("CONVERT", "utf8mb4_general_ci")},
       "  `id` int(11),\n  `v` varchar(10) CHARACTER SET utf8mb4 NOT NULL,\n  `l` varchar(5) CHARACTER SET utf8mb4,\n"
       "  `b` varbinary(4)\n) DEFAULT CHARSET=utf8mb4"},
      {"a column the statement defines keeps its definition",
       {Clause(kAlterModifyColumn, "v", "v", "v TEXT"), Option("CONVERT", "latin1_swedish_ci")},
       "  `id` int(11),\n  v TEXT,\n  `l` varchar(5) CHARACTER SET latin1,\n  `b` varbinary(4)\n"
       ") DEFAULT CHARSET=latin1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CopiedTable table = TextColumns();
    std::string named;
    ASSERT_EQ(ApplyAlterClauses(c.clauses, table, &named), kOk) << named;
    EXPECT_EQ(CreateTableText(table, "db", "n"), "CREATE TABLE `db`.`n` (\n" + c.text);
  }
  CopiedTable table = TextColumns();
  std::string named;
  EXPECT_EQ(ApplyAlterClauses({Option("CONVERT", "klingon_ci")}, table, &named), kUnknownCollation);
  EXPECT_EQ(named, "klingon_ci");
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

// CHECK constraints go with the table made anew: ADD names an unnamed one
// the table's next t_chk_n, DROP of a name the table lacks is refused, and
// a column a condition reads may be neither dropped nor renamed.
TEST(TableCopyPlan, CheckClausesShapeTheNewTable) {
  CopiedTable table = ThreeColumns();
  table.name = "t";
  table.checks.push_back(CopiedCheck{"t_chk_2", "(`a` > 0)", {"a"}});
  table.checks.push_back(CopiedCheck{"small", "(`a` + `b` < 9)", {"a", "b"}});
  std::string named;
  ASSERT_EQ(ApplyAlterClauses({Clause(kAlterAddCheck, "", "", "id <> 0"), Clause(kAlterDropCheck, "SMALL"),
                               Clause(kAlterDropColumn, "b")},
                              table, &named),
            kOk)
      << named;
  const std::string text = CreateTableText(table, "d", "n");
  EXPECT_NE(text.find("  KEY `ka` (`a`),\n  CONSTRAINT `t_chk_2` CHECK ((`a` > 0)),\n"
                      "  CONSTRAINT `t_chk_3` CHECK ((id <> 0))\n)"),
            std::string::npos)
      << text;
  struct Case {
    std::vector<AlterColumnClause> clauses;
    int32_t code;
    const char* named;
  } const cases[] = {
      {{Clause(kAlterDropCheck, "nothing")}, kConstraintNotFound, "nothing"},
      {{Clause(kAlterAddCheck, "T_CHK_2", "", "b > 0")}, kCheckDuplicateName, "T_CHK_2"},
      {{Clause(kAlterDropColumn, "b")}, kColumnUsedByCheck, "b"},
      {{Clause(kAlterRenameColumn, "b", "z")}, kColumnUsedByCheck, "b"},
      {{Clause(kAlterChangeColumn, "b", "z", "z INT")}, kColumnUsedByCheck, "b"},
      {{Clause(kAlterModifyColumn, "b", "b", "b BIGINT")}, kOk, ""},
      {{Clause(kAlterDropCheck, "t_chk_2"), Clause(kAlterDropColumn, "b")}, kOk, ""},
  };
  for (const Case& c : cases) {
    CopiedTable again = ThreeColumns();
    again.name = "t";
    again.checks.push_back(CopiedCheck{"t_chk_2", "(`b` > 0)", {"b"}});
    named.clear();
    EXPECT_EQ(ApplyAlterClauses(c.clauses, again, &named), c.code) << c.named;
    if (c.code != kOk) {
      EXPECT_EQ(named, c.named);
    }
  }
}

}  // namespace
}  // namespace trelun
