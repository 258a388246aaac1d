// UPDATE and DELETE through the statement entry: the statement records, the
// query block that chooses the rows, the assignments and the targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/update_delete_records.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/tests/queries/query_fixture.h"

namespace trelun {
namespace {

// For these statements the head's first_record is an update or delete record, not a query block,
// so the fixture's Block() does not apply. The tests reach the block through the record's block
// handle instead.
class UpdateDeleteTest : public testing::QueryFixture {
 protected:
  // Neither reader checks the statement class: the caller has to know which kind it parsed, or
  // look at Head().statement_class first.
  UpdateStatementRecord Update() { return Read<UpdateStatementRecord>(Head().first_record); }
  DeleteStatementRecord Delete() { return Read<DeleteStatementRecord>(Head().first_record); }
  // Follows the next handles from first_assignment until 0, in chain order, which the tests index
  // as the order written.
  std::vector<AssignmentRecord> Assignments(const UpdateStatementRecord& u) {
    std::vector<AssignmentRecord> out;
    // The bound of 100 keeps a chain that loops from hanging the test.
    for (uint32_t a = u.first_assignment; a != 0 && out.size() < 100; a = out.back().next) {
      out.push_back(Read<AssignmentRecord>(a));
    }
    // A chain that ends early shows up here as a difference from the recorded count.
    EXPECT_EQ(static_cast<int32_t>(out.size()), u.assignment_count);
    return out;
  }
  // The TableRefs of the record's table and of its chain of targets.
  template <typename R>
  std::vector<TableRef> Targets(const R& r) {
    // The first target sits in the statement record itself and only further ones have chain nodes,
    // so a statement with one target gives a vector of one.
    std::vector<TableRef> out{Read<TableRef>(r.first_table)};
    // The chain runs through TargetTableRecord, not through the next handle of the TableRef, which
    // links the references of the FROM list. The bound stops a looping chain.
    for (uint32_t t = r.next_target; t != 0 && out.size() < 100;) {
      const auto target = Read<TargetTableRecord>(t);
      out.push_back(Read<TableRef>(target.table));
      t = target.next;
    }
    return out;
  }
};

TEST_F(UpdateDeleteTest, UpdateOverAJoin) {
  ASSERT_EQ(Parse("UPDATE t1 JOIN t2 ON t1.id = t2.id SET t1.a = t2.b WHERE t2.c > 0"), kOk) << parser_.errorWord;
  EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kUpdate));
  const UpdateStatementRecord u = Update();
  const std::vector<TableRef> tables = Targets(u);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(Text(tables[0].name), "t1");
  EXPECT_EQ(Text(tables[1].name), "t2");
  const std::vector<AssignmentRecord> a = Assignments(u);
  ASSERT_EQ(a.size(), 1u);
  // Table numbers count from 1 in the order of the references, so t1.a belongs to table 1; the
  // qualifier is not part of the stored name.
  EXPECT_EQ(a[0].table_number, 1);
  EXPECT_EQ(Text(a[0].name), "a");
  const QueryBlock block = Read<QueryBlock>(u.block);
  EXPECT_EQ(block.update_delete, 1);
  EXPECT_EQ(block.from_count, 2);
  // ON and WHERE are ANDed into one condition.
  const BlockClauses clauses = Clauses(block);
  // Handle 0 means no condition, so the root is read only once this holds. The checks below ask
  // for two operands under the AND but do not fix which side ON or WHERE takes.
  ASSERT_NE(clauses.where, 0u);
  const auto root = Read<CondNodeRecord>(clauses.where);
  EXPECT_EQ(root.connective, kConnectiveAnd);
  EXPECT_NE(root.left, 0u);
  EXPECT_NE(root.right, 0u);
}

// ORDER BY and LIMIT are taken with a single table; RefusedStatements has the same clauses refused
// over two tables.
TEST_F(UpdateDeleteTest, OrderAndLimitOfOneTable) {
  ASSERT_EQ(Parse("UPDATE LOW_PRIORITY IGNORE t SET a = 1 ORDER BY b LIMIT 10"), kOk);
  const QueryBlock block = Read<QueryBlock>(Update().block);
  EXPECT_NE(block.order_by, 0u);
  EXPECT_EQ(block.limit_form, 3);
  EXPECT_EQ(block.limit_count, 10);
  // Without WHERE the handle stays 0, even though the block has other clauses.
  EXPECT_EQ(Clauses(block).where, 0u);
}

TEST_F(UpdateDeleteTest, AssignmentTargets) {
  // A column may share its table's name. Written without a qualifier, the target has table number
  // 0, where t1.a in the join above has 1.
  ASSERT_EQ(Parse("UPDATE t SET t = 1"), kOk);
  EXPECT_EQ(Text(Assignments(Update())[0].name), "t");
  EXPECT_EQ(Assignments(Update())[0].table_number, 0);
  // Assigning the same column twice is neither refused nor merged: both assignments stay in the
  // chain.
  ASSERT_EQ(Parse("UPDATE t SET a = 1, a = a + 1"), kOk);
  EXPECT_EQ(Assignments(Update()).size(), 2u);
  ASSERT_EQ(Parse("UPDATE t SET a = IF(b = 1, 2, 3), `c` = (SELECT 1)"), kOk);
  // The commas inside IF(...) do not end the first assignment, so index 1 is the `c` target with
  // the sub-query as its value.
  EXPECT_EQ(Assignments(Update())[1].name_size, 4);

  // With a JSON target the name handle leads to an encoded path rather than to text, so its first
  // byte is read instead of calling Text.
  ASSERT_EQ(Parse("UPDATE t SET $.a.b = 5"), kOk) << parser_.errorWord;
  AssignmentRecord json = Assignments(Update())[0];
  EXPECT_EQ(json.json_document, kAssignJsonDocument);
  EXPECT_EQ(Read<uint8_t>(json.name), 2);  // two steps
  ASSERT_EQ(Parse("UPDATE t SET $ = '{}'"), kOk);
  json = Assignments(Update())[0];
  EXPECT_EQ(json.json_document, kAssignJsonDocument);
  EXPECT_EQ(Read<uint8_t>(json.name), 1);  // the whole document
}

// IGNORE among the modifiers, in any order with the others, marks the
// statement; without it the mark stays 0.
TEST_F(UpdateDeleteTest, IgnoreIsRecorded) {
  // The struct needs a name because the braced list in the loop below can only be deduced from
  // elements that spell out one type.
  struct Case {
    const char* text;
    uint8_t ignore;
  };
  for (const Case& c : {Case{"UPDATE IGNORE t SET a = 1", 1}, Case{"UPDATE LOW_PRIORITY IGNORE t SET a = 1", 1},
                        Case{"UPDATE t SET a = 1", 0}, Case{"UPDATE IGNORE t1 JOIN t2 ON t1.id = t2.id SET t1.a = 2", 1},
                        Case{"DELETE IGNORE FROM t WHERE a = 1", 1}, Case{"DELETE QUICK IGNORE FROM t", 1},
                        Case{"DELETE LOW_PRIORITY FROM t", 0}, Case{"DELETE IGNORE t1 FROM t1 JOIN t2 ON t1.id = t2.id", 1}}) {
    ASSERT_EQ(Parse(c.text), kOk) << c.text << " " << parser_.errorWord;
    // first_record is read as whichever type is asked for, so the class has to pick the record
    // before ignore is looked at.
    const bool update = Head().statement_class == static_cast<uint8_t>(StatementClass::kUpdate);
    EXPECT_EQ(update ? Update().ignore : Delete().ignore, c.ignore) << c.text;
  }
}

TEST_F(UpdateDeleteTest, DeleteTargetsNameReferences) {
  ASSERT_EQ(Parse("DELETE t1, t2.* FROM t1 JOIN t2 ON t1.id = t2.id"), kOk) << parser_.errorWord;
  const DeleteStatementRecord d = Delete();
  // Targets come back in the order written, and t2.* names the same reference as t2 would.
  std::vector<TableRef> targets = Targets(d);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(Text(targets[0].name), "t1");
  EXPECT_EQ(targets[0].table_number, 1);
  EXPECT_EQ(targets[1].table_number, 2);
  EXPECT_NE(Clauses(Read<QueryBlock>(d.block)).where, 0u);  // the ON condition

  // A target names its reference by alias: b is the second reference.
  ASSERT_EQ(Parse("DELETE b FROM t1 a JOIN t1 b ON a.id = b.pid"), kOk) << parser_.errorWord;
  targets = Targets(Delete());
  ASSERT_EQ(targets.size(), 1u);
  // Both references are to t1, so only the table number tells them apart; the name read back is
  // the table's, not the alias.
  EXPECT_EQ(targets[0].table_number, 2);
  EXPECT_EQ(Text(targets[0].name), "t1");

  // DELETE FROM targets USING tables names the same references; a join's
  // own USING is no such list.
  for (const char* sql : {"DELETE FROM t1, t2.* USING t1 JOIN t2 ON t1.id = t2.id",
                          "DELETE QUICK FROM t1, t2 USING t1, t2 WHERE t1.id = t2.id"}) {
    ASSERT_EQ(Parse(sql), kOk) << sql << " " << parser_.errorWord;
    targets = Targets(Delete());
    // Stops the test before the indexing below if a target is absent.
    ASSERT_EQ(targets.size(), 2u) << sql;
    EXPECT_EQ(targets[0].table_number, 1);
    EXPECT_EQ(targets[1].table_number, 2);
    EXPECT_EQ(Read<QueryBlock>(Delete().block).from_count, 2);
    // The first text has its condition in ON and the second in WHERE after a comma list; both
    // arrive in the same clause.
    EXPECT_NE(Clauses(Read<QueryBlock>(Delete().block)).where, 0u);
  }
  ASSERT_EQ(Parse("DELETE FROM b USING t1 a JOIN t1 b ON a.id = b.pid"), kOk) << parser_.errorWord;
  targets = Targets(Delete());
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].table_number, 2);
  ASSERT_EQ(Parse("DELETE t2 FROM t1 JOIN t2 USING (id)"), kOk) << parser_.errorWord;
  // The first target is the reference to delete from, not the first table of FROM: t2 stands
  // second, so its number is 2.
  EXPECT_EQ(Targets(Delete())[0].table_number, 2);

  // A single table without a target list may have ORDER BY and LIMIT; "DELETE t1 FROM t1 ORDER BY
  // a" is refused below.
  ASSERT_EQ(Parse("DELETE LOW_PRIORITY QUICK IGNORE FROM t WHERE a = 1 ORDER BY a LIMIT 2"), kOk);
  EXPECT_EQ(Text(Targets(Delete())[0].name), "t");
  EXPECT_EQ(Read<QueryBlock>(Delete().block).limit_count, 2);
}

TEST_F(UpdateDeleteTest, GraphForms) {
  ASSERT_EQ(Parse("DELETE NODE FROM g WHERE id = 1"), kOk) << parser_.errorWord;
  const DeleteStatementRecord d = Delete();
  // The graph form uses the same record as a plain DELETE; the kind of the table reference is what
  // sets NODE and RELATION apart.
  EXPECT_EQ(Read<TableRef>(d.first_table).kind, kTableRefNode);
  const QueryBlock block = Read<QueryBlock>(d.block);
  EXPECT_EQ(block.from_count, 1);
  EXPECT_NE(Clauses(block).where, 0u);

  ASSERT_EQ(Parse("DELETE RELATION FROM g MATCH g (NULL) <-[NULL]- (NULL) WHERE a = 1"), kOk) << parser_.errorWord;
  EXPECT_EQ(Read<TableRef>(Delete().first_table).kind, kTableRefRelation);
  // MATCH names g, the one table of FROM, and the block records 1 for it. Naming h over the same
  // FROM is refused below.
  EXPECT_EQ(Clauses(Read<QueryBlock>(Delete().block)).match_table, 1);

  ASSERT_EQ(Parse("UPDATE NODE FROM g SET a = 1, b = 2 WHERE id = 1"), kOk) << parser_.errorWord;
  EXPECT_EQ(Update().assignment_count, 2);
  EXPECT_EQ(Read<TableRef>(Update().first_table).kind, kTableRefNode);
}

TEST_F(UpdateDeleteTest, RefusedStatements) {
  const struct {
    const char* sql;
    int32_t code;
  } cases[] = {
      {"UPDATE t SET a = SUM(b)", kUpdateExpressionInvalid},
      {"UPDATE t SET a = 1 + COUNT(*)", kUpdateExpressionInvalid},
      {"UPDATE t SET a = 1,", kUpdateSyntaxError},
      {"UPDATE t SET a = , b = 1", kUpdateSyntaxError},
      {"UPDATE t SET a 1", kUpdateSyntaxError},
      {"UPDATE t SET", kUpdateSyntaxError},
      {"UPDATE SET a = 1", kUpdateSyntaxError},
      {"UPDATE t a = 1", kUpdateSyntaxError},
      {"UPDATE t SET u.a = 1", kUpdateSyntaxError},
      {"UPDATE t SET a = (1", kUpdateSyntaxError},
      {"UPDATE t SET + = 1", kExpectedTableName},
      {"UPDATE t1, t2 SET a = 1 ORDER BY a", kUpdateSyntaxError},
      {"UPDATE t1 JOIN t2 ON t1.id = t2.id SET a = 1 LIMIT 1", kUpdateSyntaxError},
      {"DELETE FROM t1 JOIN t2 ON t1.id = t2.id", kDeleteTableNameIncorrect},
      {"DELETE x FROM t1 JOIN t2 ON t1.id = t2.id", kDeleteTableNameIncorrect},
      {"DELETE t1. FROM t1", kDeleteTableNameIncorrect},
      {"DELETE t1, FROM t1", kDeleteTableNameIncorrect},
      {"DELETE t1 FROM t1 ORDER BY a", kDeleteSyntaxError},
      {"DELETE FROM x USING t1 JOIN t2 ON t1.id = t2.id", kDeleteTableNameIncorrect},
      {"DELETE t1 FROM t1 USING t1", kDeleteSyntaxError},
      {"DELETE FROM t1 USING t1 ORDER BY a", kDeleteSyntaxError},
      {"DELETE FROM t1 USING", kSelectTableNameIncorrect},
      {"DELETE t WHERE a = 1", kDeleteSyntaxError},
      {"DELETE FROM", kDeleteSyntaxError},
      {"DELETE FROM t WHERE", kDeleteSyntaxError},
      {"DELETE FROM t ORDER a", kDeleteSyntaxError},
      {"DELETE NODE g WHERE id = 1", kDeleteSyntaxError},
      {"UPDATE NODE FROM g a = 1", kUpdateSyntaxError},
      {"DELETE NODE FROM g ORDER BY a", kDeleteSyntaxError},
      {"DELETE NODE FROM g MATCH h (NULL)", kSelectSyntaxError},
  };
  // The cases share one parser, so each refusal must leave it able to take the next statement.
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
  }
  // The word node is still usable as a table name when FROM does not follow it; compare UPDATE
  // NODE FROM g above.
  EXPECT_EQ(Parse("UPDATE node SET a = 1"), kOk);
  // A target list over one table is accepted with WHERE; with ORDER BY or a USING list the same
  // form is refused above.
  EXPECT_EQ(Parse("DELETE t1 FROM t1 WHERE a = 1"), kOk);
}

}  // namespace
}  // namespace trelun
