// The records of LOCK TABLES, RENAME TABLE, TRUNCATE and ANALYZE TABLE,
// and the texts each refuses.
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/analyze_records.h"
#include "core/session/ddl_records.h"
#include "core/session/lock_table_records.h"
#include "core/text/text_field.h"
#include "server/sql/tests/statements/statement_fixture.h"

namespace trelun::testing {
namespace {

// The parameter is a reference to an array of exactly 64 characters, so a pointer or a field of
// another size does not compile. The result owns its characters and does not depend on the local
// record copy it was read from.
std::string Text(const char (&field)[64]) { return std::string(ReadTextField(field)); }

// Turns linked records into short strings so that a whole list can be compared, and printed on
// failure, in one step. Both walkers start from the latest Parse and follow offsets until 0.
class TableAdminStatementsTest : public StatementFixture {
 protected:
  // "kind:db.table as alias" of each item, in list order.
  std::vector<std::string> LockItems() const {
    std::vector<std::string> out;
    // The limit of 100 entries ends the walk if a wrong next offset forms a ring; the comparison
    // then fails instead of the test hanging.
    for (uint32_t at = First(); at != 0 && out.size() < 100;) {
      const LockTableItem item = Read<LockTableItem>(at);
      std::string text = std::to_string(item.kind) + ":" + Text(item.database) + "." + Text(item.table);
      // An absent alias is an empty field. The two cannot be confused, since a quoted empty alias
      // is refused by the parser.
      if (item.alias[0] != '\0') text += " as " + Text(item.alias);
      out.push_back(text);
      at = item.next;
    }
    return out;
  }
  // "db.t>db.t" of each rename action, in list order.
  std::vector<std::string> Renames() const {
    std::vector<std::string> out;
    for (uint32_t at = Alter().detail; at != 0 && out.size() < 100;) {
      const AlterAction action = Read<AlterAction>(at);
      // This check does not stop the walk, so one action of a wrong kind is reported and the
      // remaining names still appear in the comparison.
      EXPECT_EQ(action.kind, kAlterRenameTable);
      out.push_back(Text(action.schema_name) + "." + Text(action.table_name) + ">" +
                    Text(action.new_schema_name) + "." + Text(action.new_table_name));
      at = action.next;
    }
    return out;
  }
};

TEST_F(TableAdminStatementsTest, LockTablesListsItsItemsLastFirst) {
  struct Case {
    const char* sql;
    std::vector<std::string> items;
  };
  // The list runs backwards: a, b, c in the text gives c, b, a in the records. Kind 1 is a read
  // lock and 2 a write lock; LOCAL and LOW_PRIORITY are accepted but do not change the kind. A
  // table without a database leaves that field empty, hence the dot in "1:.c".
  const Case cases[] = {
      {"LOCK TABLES a READ, b AS x WRITE, c READ LOCAL", {"1:.c", "2:.b as x", "1:.a"}},
      {"LOCK TABLES `customer` WRITE", {"2:.customer"}},
      {"lock table s.t low_priority write, s.t y read", {"1:s.t as y", "2:s.t"}},
      // What a dump sends: the version comment's words are read.
      {"LOCK TABLES `a` READ /*!32311 LOCAL */,`b` READ /*!32311 LOCAL */", {"1:.b", "1:.a"}},
      // A table named as a lock word is quoted.
      {"LOCK TABLES `read` READ", {"1:.read"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql;
    EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kLockTables)) << c.sql;
    EXPECT_EQ(LockItems(), c.items) << c.sql;
  }
}

TEST_F(TableAdminStatementsTest, LockTablesReadsEveryWord) {
  // Each table needs its own lock word, and nothing may follow it but a comma and another table.
  // LOW_PRIORITY goes with WRITE only, LOCAL may appear once, and a name has at most two parts.
  // One code covers all of these.
  for (const char* sql : {"LOCK TABLES", "LOCK TABLES t", "LOCK TABLES a READ, b", "LOCK TABLES a WRITE b",
                          "LOCK TABLES a READ,", "LOCK TABLES a READ LOCAL LOCAL", "LOCK TABLES a AS READ",
                          "LOCK TABLES a LOW_PRIORITY READ", "LOCK t READ", "LOCK TABLES a.b.c READ",
                          "LOCK TABLES `` READ", "LOCK TABLES a AS `` READ"}) {
    EXPECT_EQ(Parse(sql), kLockStatementSyntaxError) << sql;
  }
}

TEST_F(TableAdminStatementsTest, RenameTableChainsOneActionPerPair) {
  struct Case {
    const char* sql;
    std::vector<std::string> pairs;
  };
  // Unlike the lock items, the actions keep the order of the text, and that order matters:
  // swapping a and b through tmp works only if a is moved away before b takes its name.
  const Case cases[] = {
      {"RENAME TABLE a TO b, s.c TO s.d", {".a>.b", "s.c>s.d"}},
      {"RENAME TABLE a TO tmp, b TO a, tmp TO b", {".a>.tmp", ".b>.a", ".tmp>.b"}},
      {"rename table `db1`.`x y` to db2.`x y`", {"db1.x y>db2.x y"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql;
    EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kAdministration)) << c.sql;
    EXPECT_EQ(Alter().alter_kind, kDdlGroupTable) << c.sql;
    EXPECT_EQ(Alter().alter_sub_kind, kAlterRenameTable) << c.sql;
    EXPECT_EQ(Renames(), c.pairs) << c.sql;
  }
  // A pair is complete only with TO and a target, so a trailing comma or a half pair refuses the
  // whole statement. A qualifier with no table after its dot counts as a missing name.
  for (const char* sql : {"RENAME TABLE a b", "RENAME TABLE a TO", "RENAME TABLE a TO b,", "RENAME TABLE a TO b c",
                          "RENAME TABLE a TO b, c", "RENAME TABLE s. TO b"}) {
    EXPECT_EQ(Parse(sql), kExpectedTableName) << sql;
  }
  // RENAME USER has its own records; the other forms are not built.
  EXPECT_EQ(Parse("RENAME USER u1 TO u2"), kOk);
  EXPECT_EQ(Parse("RENAME EVENT e1 TO e2"), kUnderDevelopment);
}

// RENAME without a kind word, or with OBJECT, names one object of any kind.
TEST_F(TableAdminStatementsTest, RenameOfAnObjectIsOneActionOfTheObjectGroup) {
  for (const char* sql : {"RENAME t1 TO t2", "RENAME OBJECT t1 TO t2", "rename `t1` to `t2`"}) {
    ASSERT_EQ(Parse(sql), kOk) << sql;
    // Only alter_kind tells this from RENAME TABLE. The sub kind and the action record are the
    // same, so code that handles the record has to look at the group first.
    EXPECT_EQ(Alter().alter_kind, kDdlGroupObject) << sql;
    EXPECT_EQ(Alter().alter_sub_kind, kAlterRenameTable) << sql;
    EXPECT_EQ(Renames(), std::vector<std::string>{".t1>.t2"}) << sql;
  }
  // The code depends on what went wrong: a missing or empty target is a missing name, while a
  // surplus word or an absent TO is reported as a form that is not built.
  const struct {
    const char* sql;
    int32_t code;
  } refused[] = {
      {"RENAME t1 TO", kExpectedTableName},
      {"RENAME OBJECT t1 TO ``", kExpectedTableName},
      {"RENAME t1 TO t2 t3", kUnderDevelopment},
      {"RENAME t1 t2", kUnderDevelopment},
  };
  for (const auto& c : refused) EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
}

TEST_F(TableAdminStatementsTest, TruncateNamesOneTable) {
  struct Case {
    const char* sql;
    const char* database;
    const char* table;
  };
  // The word TABLE is optional and leaves no trace in the record. An unqualified table gets an
  // empty qualifier, not the name of a current database.
  const Case cases[] = {
      {"TRUNCATE t", "", "t"},
      {"TRUNCATE TABLE t", "", "t"},
      {"TRUNCATE db.t", "db", "t"},
      {"TRUNCATE TABLE db.t", "db", "t"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql;
    const DropRecord record = Read<DropRecord>(First());
    // TRUNCATE shares DropRecord with other statements, so the kind is what keeps it from being
    // taken for another drop.
    EXPECT_EQ(record.kind, kDropTruncateTable) << c.sql;
    EXPECT_EQ(Text(record.qualifier), c.database) << c.sql;
    EXPECT_EQ(Text(record.name), c.table) << c.sql;
  }
  // TABLES has its own refusal here, whereas LOCK, CHECK, OPTIMIZE and CHECKSUM accept the plural.
  EXPECT_EQ(Parse("TRUNCATE TABLES t"), kTruncateKeywordMissing) << "TRUNCATE TABLES t";
  for (const char* sql : {"TRUNCATE TABLE t u", "TRUNCATE TABLE"}) {
    // Only the refusal is required for these texts, not a particular code.
    EXPECT_NE(Parse(sql), kOk) << sql;
  }
}

TEST_F(TableAdminStatementsTest, AnalyzeKeepsItsTablesBehindAnOffset) {
  struct Case {
    const char* sql;
    uint8_t local;
    std::vector<std::string> tables;
  };
  const Case cases[] = {
      {"ANALYZE LOCAL TABLE a.t1, t2", 1, {"a.t1", ".t2"}},
      {"ANALYZE NO_WRITE_TO_BINLOG TABLE t", 1, {".t"}},
      {"analyze table `x`", 0, {".x"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql;
    EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kAnalyze)) << c.sql;
    const AnalyzeRecord record = Read<AnalyzeRecord>(First());
    EXPECT_EQ(record.local, c.local) << c.sql;
    // This has to stop the test on a mismatch, because the loop below uses record.count to index
    // the expected tables.
    ASSERT_EQ(record.count, c.tables.size()) << c.sql;
    // The names lie side by side, not in a chain: name k starts k record sizes after the offset in
    // record.tables, so for a.t1, t2 the second is one AnalyzeTableName further on.
    for (uint32_t k = 0; k < record.count; ++k) {
      const AnalyzeTableName name =
          Read<AnalyzeTableName>(record.tables + k * static_cast<uint32_t>(sizeof(AnalyzeTableName)));
      EXPECT_EQ(Text(name.database) + "." + Text(name.table), c.tables[k]) << c.sql;
    }
  }
  // The word TABLE is required even after LOCAL, and every comma needs a name after it.
  for (const char* sql : {"ANALYZE t", "ANALYZE TABLE a.b.c", "ANALYZE TABLE", "ANALYZE TABLE a,", "ANALYZE TABLE a b",
                          "ANALYZE LOCAL t"}) {
    EXPECT_EQ(Parse(sql), kAnalyzeStatementSyntaxError) << sql;
  }
}

// CHECK, OPTIMIZE, REPAIR and CHECKSUM TABLE: ANALYZE's record with their
// operation and the words after the names.
TEST_F(TableAdminStatementsTest, MaintenanceStatementsRecordTheirOperationAndOptions) {
  using M = TableMaintenance;
  // The expected options are a bit mask, so several words in one statement add up in a single
  // byte.
  struct Case {
    const char* sql;
    M operation;
    uint8_t local;
    uint8_t options;
    std::vector<std::string> tables;
  };
  // QUICK and EXTENDED have bits of their own. FOR UPGRADE, CHANGED, FAST, MEDIUM and USE_FRM all
  // set kMaintenanceOther, so the record tells that one of them was given but not which. A quoted
  // `quick` is a table name and sets no option.
  const Case cases[] = {
      {"CHECK TABLE a.t1, t2", M::kCheck, 0, 0, {"a.t1", ".t2"}},
      {"CHECK TABLES t QUICK EXTENDED FOR UPGRADE", M::kCheck, 0,
       kMaintenanceQuick | kMaintenanceExtended | kMaintenanceOther, {".t"}},
      {"check table t changed fast medium", M::kCheck, 0, kMaintenanceOther, {".t"}},
      {"OPTIMIZE LOCAL TABLE t", M::kOptimize, 1, 0, {".t"}},
      {"OPTIMIZE NO_WRITE_TO_BINLOG TABLES a.x, y", M::kOptimize, 1, 0, {"a.x", ".y"}},
      {"REPAIR TABLE t QUICK USE_FRM", M::kRepair, 0, kMaintenanceQuick | kMaintenanceOther, {".t"}},
      {"CHECKSUM TABLE t1, d.t2 EXTENDED", M::kChecksum, 0, kMaintenanceExtended, {".t1", "d.t2"}},
      {"CHECKSUM TABLES `quick`", M::kChecksum, 0, 0, {".quick"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql;
    EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kAnalyze)) << c.sql;
    const AnalyzeRecord record = Read<AnalyzeRecord>(First());
    // All of these share the statement class of ANALYZE, so the operation field is the one place
    // that says which statement was written.
    EXPECT_EQ(record.operation, static_cast<uint8_t>(c.operation)) << c.sql;
    EXPECT_EQ(record.local, c.local) << c.sql;
    EXPECT_EQ(record.options, c.options) << c.sql;
    // Stops before the loop for the same reason as in the ANALYZE test: a larger count would index
    // past the expected names.
    ASSERT_EQ(record.count, c.tables.size()) << c.sql;
    for (uint32_t k = 0; k < record.count; ++k) {
      const AnalyzeTableName name =
          Read<AnalyzeTableName>(record.tables + k * static_cast<uint32_t>(sizeof(AnalyzeTableName)));
      EXPECT_EQ(Text(name.database) + "." + Text(name.table), c.tables[k]) << c.sql;
    }
  }
  // Options only after the last name and only those of the statement; no
  // LOCAL for CHECK or CHECKSUM; ANALYZE keeps TABLE alone.
  for (const char* sql : {"CHECK t", "CHECK TABLE t QUICK, u", "CHECK TABLE t USE_FRM", "CHECK TABLE t FOR",
                          "CHECK LOCAL TABLE t", "OPTIMIZE TABLE t QUICK", "REPAIR TABLE t FAST",
                          "CHECKSUM TABLE t MEDIUM", "CHECKSUM LOCAL TABLE t", "CHECKSUM TABLE", "ANALYZE TABLES t"}) {
    EXPECT_EQ(Parse(sql), kAnalyzeStatementSyntaxError) << sql;
  }
}

// A NUL inside a quoted name would cut it short and name another table.
TEST_F(TableAdminStatementsTest, ANameCutShortOrEmptyIsRefused) {
  using namespace std::string_literals;
  // The text is a std::string and the literals carry the s suffix, so the length includes what
  // follows the NUL. As a const char* the first text would already end after its first t, and the
  // parser would see an unclosed quote instead.
  struct Case {
    std::string sql;
    int32_t code;
  };
  // An embedded NUL and an empty name give the same code, the one each statement uses for its
  // other bad names. The database part is checked like the table part.
  const Case cases[] = {
      {"LOCK TABLES `t\0x` READ"s, kLockStatementSyntaxError},
      {"LOCK TABLES `db\0x`.t READ"s, kLockStatementSyntaxError},
      {"RENAME TABLE a TO `t\0x`"s, kExpectedTableName},
      {"RENAME TABLE `` TO b"s, kExpectedTableName},
      {"ANALYZE TABLE `t\0x`"s, kAnalyzeStatementSyntaxError},
      {"ANALYZE TABLE ``"s, kAnalyzeStatementSyntaxError},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
}

}  // namespace
}  // namespace trelun::testing
