// FOREIGN KEY elements of CREATE TABLE, a column's REFERENCES clause and
// ALTER TABLE's ADD and DROP FOREIGN KEY, through the statement parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/foreign_key_records.h"
#include "core/text/text_field.h"
#include "server/sql/tests/ddl_parser/ddl_fixture.h"

namespace trelun::testing {
namespace {

// Holds copies rather than handles, so a parsed key outlives the arena records it came from.
struct ParsedKey {
  ForeignKeyRecord key{};
  std::vector<ForeignKeyColumn> columns;
  ReferencedTableRecord table{};
  std::vector<ReferencedColumn> referenced;
};

class ForeignKeyTest : public DdlFixture {
 protected:
  // Hides the fixture's reader of the same name, which walks the ordinary index keys; this one
  // follows the table's separate foreign key list, up to 20 entries.
  std::vector<ParsedKey> Keys() const {
    std::vector<ParsedKey> out;
    for (uint32_t h = Table().first_foreign_key; h != 0 && out.size() < 20; h = out.back().key.next) {
      ParsedKey parsed;
      parsed.key = Read<ForeignKeyRecord>(h);
      // Key columns have no next handle: each is located from the key's own handle and its index,
      // so column_count alone bounds the loop.
      for (uint32_t k = 0; k < parsed.key.column_count; ++k) {
        parsed.columns.push_back(Read<ForeignKeyColumn>(ForeignKeyColumnAt(h, k)));
      }
      const uint32_t t = parsed.key.referenced_table;
      parsed.table = Read<ReferencedTableRecord>(t);
      // A count of 0 is valid here and leaves the list empty, as for REFERENCES p without a column
      // list.
      for (uint32_t k = 0; k < parsed.table.column_count; ++k) {
        parsed.referenced.push_back(Read<ReferencedColumn>(ReferencedColumnAt(t, k)));
      }
      out.push_back(parsed);
    }
    return out;
  }
  // Flattens both column lists into one comparable string: (a, b) REFERENCES q (x, y) becomes
  // "a,b,->x,y,", and an empty referenced list leaves nothing after the arrow.
  static std::string Names(const ParsedKey& key) {
    std::string out;
    for (const auto& c : key.columns) out += std::string(ReadTextField(c.name)) + ",";
    out += "->";
    for (const auto& c : key.referenced) out += std::string(ReadTextField(c.name)) + ",";
    return out;
  }
};

// Generated constraint names use the lower-cased table name and count only the keys without a
// CONSTRAINT name. In the three-key case on table c, the first key becomes c_ibfk_1, the named one
// uses up no number, and the third becomes c_ibfk_2; its own name fk3 goes to the index, not the
// constraint. ON DELETE and ON UPDATE may come in either order.
TEST_F(ForeignKeyTest, CreateTableKeysTheirNamesColumnsAndActions) {
  // With the 7 characters of "_ibfk_1" this makes a generated name of 62 characters, which is
  // accepted. A table name of 56 passes only with an explicit constraint name, as the case with
  // the added "x" shows; without one it is refused in MalformedKeysAreRefused.
  const std::string long55(55, 'T');
  const struct {
    std::string sql;
    std::vector<std::string> names;  // constraint:index:columns->referenced,
    // Left at 0, these demand that a key without ON clauses stores 0 for both actions.
    uint8_t on_delete = 0;
    uint8_t on_update = 0;
  } cases[] = {
      {"CREATE TABLE Orders (id INT, cid INT, FOREIGN KEY (cid) REFERENCES customers (id))",
       {"orders_ibfk_1::cid,->id,"}},
      {"CREATE TABLE c (a INT, b INT, FOREIGN KEY (a) REFERENCES p (x), CONSTRAINT named FOREIGN KEY (b) "
       "REFERENCES p (y), FOREIGN KEY fk3 (a, b) REFERENCES q (x, y))",
       {"c_ibfk_1::a,->x,", "named::b,->y,", "c_ibfk_2:fk3:a,b,->x,y,"}},
      {"CREATE TABLE c (a INT, FOREIGN KEY (a) REFERENCES p (x) ON DELETE CASCADE ON UPDATE SET NULL)",
       {"c_ibfk_1::a,->x,"}, kReferenceCascade, kReferenceSetNull},
      {"CREATE TABLE c (a INT, FOREIGN KEY (a) REFERENCES p (x) MATCH FULL ON UPDATE NO ACTION ON DELETE RESTRICT)",
       {"c_ibfk_1::a,->x,"}, kReferenceRestrict, kReferenceNoAction},
      {"CREATE TABLE c (a INT, FOREIGN KEY (a) REFERENCES shop.p (x) MATCH SIMPLE)", {"c_ibfk_1::a,->x,"}},
      // No referenced columns: the referenced table's, all of them, settled at DDL.
      {"CREATE TABLE c (a INT, FOREIGN KEY (a) REFERENCES p)", {"c_ibfk_1::a,->"}},
      {"CREATE TABLE " + long55 + " (a INT, FOREIGN KEY (a) REFERENCES p (x))",
       {std::string(55, 't') + "_ibfk_1::a,->x,"}},
      {"CREATE TABLE " + long55 + "x (a INT, CONSTRAINT k FOREIGN KEY (a) REFERENCES p (x))", {"k::a,->x,"}},
      // A column's REFERENCES clause is read and makes no key.
      {"CREATE TABLE c (a INT REFERENCES p (x) ON DELETE CASCADE NOT NULL, b INT REFERENCES p)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Stops the test on failure, because after a refused statement the readers would follow
    // handles from an unfinished record tree.
    ASSERT_EQ(Parse(c.sql), kOk);
    const auto keys = Keys();
    // Has to be fatal as well: the loop below indexes the expected names by the position of the
    // parsed key.
    ASSERT_EQ(keys.size(), c.names.size());
    for (size_t k = 0; k < keys.size(); ++k) {
      EXPECT_EQ(std::string(ReadTextField(keys[k].key.constraint_name)) + ":" +
                    std::string(ReadTextField(keys[k].key.index_name)) + ":" + Names(keys[k]),
                c.names[k]);
      // Each key column carries both a column number and a handle to its definition. Both must
      // lead to the same column, and 0 is not a valid number.
      for (const auto& column : keys[k].columns) {
        EXPECT_NE(column.number, 0);
        EXPECT_EQ(Read<ColumnDefinition>(column.definition).number, column.number);
      }
    }
    // The column-level REFERENCES case yields no keys, so there is nothing to index. Actions are
    // compared on the first key only.
    if (!keys.empty()) {
      EXPECT_EQ(keys[0].table.delete_action, c.on_delete);
      EXPECT_EQ(keys[0].table.update_action, c.on_update);
    }
  }
  // A qualified table name is resolved while parsing: "shop" gets number 7 from FakeDatabases even
  // though the session has no current database. The key column cid is the second in the table, and
  // numbering starts at 1, hence 2.
  ASSERT_EQ(Parse("CREATE TABLE c (id INT, cid INT, FOREIGN KEY (cid) REFERENCES shop.customers (id))"), kOk);
  const auto keys = Keys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].columns[0].number, 2);
  EXPECT_EQ(ReadTextField(keys[0].table.database_name), "shop");
  EXPECT_EQ(keys[0].table.database_number, 7);
  EXPECT_EQ(ReadTextField(keys[0].table.table_name), "customers");
}

// The code tells which stage gave up. Errors inside the clause, such as SET DEFAULT, an unfinished
// ON DELETE or an empty column list, give the foreign key code. A word left over after a complete
// clause, or FOREIGN without KEY, gives the general CREATE code. A column list that never opens,
// or a statement that never closes, counts as missing parentheses, while an unknown column or
// database has its own code.
TEST_F(ForeignKeyTest, MalformedKeysAreRefused) {
  const struct {
    std::string sql;
    int32_t code;
  } cases[] = {
      {"CREATE TABLE " + std::string(56, 't') + " (a INT, FOREIGN KEY (a) REFERENCES p (x))", kCreateSyntaxError},
      {"CREATE TABLE c (a INT, FOREIGN KEY (a) REFERENCES p (x) ON DELETE SET DEFAULT)", kForeignKeySyntaxError},
      {"CREATE TABLE c (a INT, FOREIGN KEY (a) REFERENCES p (x) MATCH WHOLE)", kForeignKeySyntaxError},
      {"CREATE TABLE c (a INT, FOREIGN KEY (a) REFERENCES p (x) ON INSERT CASCADE)", kForeignKeySyntaxError},
      {"CREATE TABLE c (a INT, FOREIGN KEY (a) REFERENCES p (x) ON DELETE)", kForeignKeySyntaxError},
      {"CREATE TABLE c (a INT, FOREIGN KEY (a) REFERENCES p (x) ON UPDATE NO)", kForeignKeySyntaxError},
      {"CREATE TABLE c (a INT, b INT, FOREIGN KEY (a b) REFERENCES p (x))", kForeignKeySyntaxError},
      {"CREATE TABLE c (a INT, FOREIGN KEY (a) p (x))", kForeignKeySyntaxError},
      {"CREATE TABLE c (a INT, FOREIGN KEY (a) REFERENCES)", kForeignKeySyntaxError},
      {"CREATE TABLE c (a INT, FOREIGN KEY ((a)) REFERENCES p (x))", kForeignKeySyntaxError},
      {"CREATE TABLE c (a INT, FOREIGN KEY (a) REFERENCES p (x, (y)))", kForeignKeySyntaxError},
      {"CREATE TABLE c (a INT, FOREIGN KEY () REFERENCES p (x))", kForeignKeySyntaxError},
      {"CREATE TABLE c (a INT, FOREIGN KEY a REFERENCES p (x))", kCreateParenthesesMissing},
      {"CREATE TABLE c (a INT, FOREIGN KEY (b) REFERENCES p (x))", kCreateColumnNotFound},
      {"CREATE TABLE c (a INT, FOREIGN KEY (a) REFERENCES nodb.p (x))", kInvalidDatabase},
      {"CREATE TABLE c (a INT, FOREIGN KEY (a) REFERENCES p (x) junk)", kCreateSyntaxError},
      {"CREATE TABLE c (a INT, FOREIGN (a) REFERENCES p (x))", kCreateSyntaxError},
      {"CREATE TABLE c (a INT, FOREIGN KEY (a, a, a, a, a, a, a, a, a) REFERENCES p (x))", kForeignKeySyntaxError},
      {"CREATE TABLE c (a INT, FOREIGN KEY (a) REFERENCES p (x)", kCreateParenthesesMissing},
      {"CREATE TABLE c (a INT REFERENCES p (x) ON DELETE SET DEFAULT)", kForeignKeySyntaxError},
      {"CREATE TABLE c (a INT REFERENCES)", kForeignKeySyntaxError},
  };
  // Every Parse starts on a rebound arena, so one refused statement cannot affect the next, and a
  // mismatch reports its SQL and lets the rest run.
  for (const auto& c : cases) EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
}

// These statements go through the built-in ALTER parser, as the fixture replaces only the CREATE
// one. Unlike in CREATE TABLE, a stray word after a complete clause gives the foreign key syntax
// code here.
TEST_F(ForeignKeyTest, AlterTableReadsTheKeyClauses) {
  // The two refusals must stay distinct: the not-supported code shows that the clause was read to
  // its end, so a syntax error has to win over it. In the statement with two ADD clauses the
  // malformed first one decides the result, although the second is well formed. DROP FOREIGN KEY
  // takes exactly one name; none or two is an ALTER syntax error.
  const struct {
    const char* sql;
    int32_t code;
  } cases[] = {
      // A well-formed clause is read whole; the table copy does not carry
      // keys yet, so it is then refused as not built.
      {"ALTER TABLE c ADD CONSTRAINT fk FOREIGN KEY (a) REFERENCES p (x)", kForeignKeyNotSupported},
      {"ALTER TABLE c ADD FOREIGN KEY (a, b) REFERENCES db2.p (x, y) ON DELETE CASCADE", kForeignKeyNotSupported},
      {"ALTER TABLE c DROP FOREIGN KEY fk", kForeignKeyNotSupported},
      {"ALTER TABLE c ADD FOREIGN KEY (a) REFERENCES p (x) MATCH WHOLE", kForeignKeySyntaxError},
      {"ALTER TABLE c ADD FOREIGN KEY (a) REFERENCES p (x) ON DELETE SET DEFAULT", kForeignKeySyntaxError},
      {"ALTER TABLE c ADD FOREIGN KEY (a) REFERENCES p (x) junk", kForeignKeySyntaxError},
      {"ALTER TABLE c ADD FOREIGN KEY (a b) REFERENCES p (x), ADD FOREIGN KEY (a) REFERENCES p (x)",
       kForeignKeySyntaxError},
      {"ALTER TABLE c DROP FOREIGN KEY", kAlterSyntaxError},
      {"ALTER TABLE c DROP FOREIGN KEY a b", kAlterSyntaxError},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
}

}  // namespace
}  // namespace trelun::testing
