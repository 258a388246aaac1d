// JSON columns read without a path, and predicates over the elements of a
// JSON array ($ paths with an [ANY] step): which rows they apply to, and
// what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/sql/ddl_parser/ddl_records.h"
#include "server/sql/tests/exec/stored_rows_fixture.h"
#include "server/storage/tests/support/record_test_values.h"

namespace trelun {
namespace {

class JsonArrays : public testing::StoredRows {
 protected:
  void SetUp() override {
    StoredRows::SetUp();
    checker_.Init(&services_, nullptr, &arena_, object_, nullptr);
  }

  // Binds the $ operands of the condition's predicate to table 1 and gives
  // them the path [ANY], or without `any` a path of one key (the parser's
  // stand-in leaves an empty path).
  uint32_t BoundPaths(const std::string& condition, bool any = true) {
    const uint32_t root = ParseCondition(condition);
    const ConditionPredicate p = Predicate(CondNode(root).left);
    for (const uint32_t node : {p.left, p.right}) {
      const ExprNodeRecord n = Node(node);
      if (n.left_kind != kOperandIsJsonDocument) continue;
      At(n.left)[offsetof(OperandRecord, table_number)] = 1;
      uint8_t* path = nullptr;
      uint32_t offset = 0;
      EXPECT_EQ(AllocRecord(arena_, sizeof(IndexPathHead) + sizeof(IndexPathStep), path, offset), 0);
      IndexPathStep step{};
      step.has_subscript = any ? 1 : 0;
      step.subscript = any ? kAnySubscript : 0;
      step.key_length = any ? 0 : 1;
      path[0] = 1;
      StoreRecord(path + sizeof(IndexPathHead), step);
      StoreRecord(At(n.left) + sizeof(OperandRecord), offset);
    }
    return root;
  }

  std::string Check(uint32_t root, const RowSlot& row) {
    uint8_t answer = 0xEE;
    const int32_t code = checker_.CheckCondition(nullptr, &row, root, answer);
    return code == 0 ? "answer " + std::to_string(answer) : "code " + std::to_string(code);
  }

  ConditionChecker checker_;
};

TEST_F(JsonArrays, RowsTheElementsAreReadFrom) {
  // The table has no JSON column: no row holds an element that matches.
  const std::vector<uint8_t> record = Build({IntCell(1), NullCell(), NullCell(), NullCell()});
  const RowSlot stored = Stored(record);
  EXPECT_EQ(Check(BoundPaths("$.tags = 'x'"), stored), "answer 0");
  EXPECT_EQ(Check(BoundPaths("NOT ($.tags = 'x')"), stored), "answer 1");
  // Rows of cells carry no document.
  EXPECT_EQ(Check(BoundPaths("$.tags = 'x'"), CellRow({IntCell(1)})), "code 1500");
  // One array per predicate.
  EXPECT_EQ(Check(BoundPaths("$.a = $.b"), stored), "code 1533");
  // Before the row is read nothing is known of its elements: the pre-check
  // rejects nothing, negated or not.
  const PlanStepView step{1, 1, 0};
  for (const char* condition : {"$.tags = 'x'", "NOT ($.tags = 'x')"}) {
    const uint32_t root = BoundPaths(condition);
    At(CondNode(root).left)[kPredicateJoinPosition] = 1;
    uint8_t answer = 0xEE;
    ASSERT_EQ(checker_.PreCheckCondition(&step, root, true, answer), 0);
    EXPECT_EQ(answer, 1) << condition;
  }
  // Without [ANY] the path is an ordinary read inside the document.
  EXPECT_EQ(Check(BoundPaths("$.tags = 'x'", false), stored), "code 99");
}

// A table of an INT, a JSON column and the extra JSON column.
TEST_F(JsonArrays, DocumentsWithoutAPathReadAsTheirText) {
  testing::RecordTestTable json_table({{ValueType::Int}, {ValueType::Json}}, true);
  std::vector<TableFieldInfo> definitions(json_table.columns().definitions, json_table.columns().definitions + 3);
  TableSchema schema{};
  schema.m_pTableFieldInfo = definitions.data();
  object_->m_nFieldNum = 3;
  object_->m_nFieldArraySize = 3;
  object_->m_pFieldInfo = &json_table.field(0);
  object_->m_pTableSchema = &schema;
  const std::string column_document = testing::StoredJson("[1,2]");
  const std::string extra_document = testing::StoredJson("{\"a\":7}");
  RecordBuildContext context;
  context.columns = json_table.columns();
  context.buffers = &buffers_;
  context.pool = &pool_;
  CInsertRecordBuilder builder(context);
  const ValueCell values[3] = {IntCell(5), testing::JsonCell(column_document), testing::JsonCell(extra_document)};
  uint32_t length = 0;
  ASSERT_EQ(builder.RecordSizeOf(values, kHeadKindNone, &length), 0);
  RecordDescriptor built;
  built.head_kind = kHeadKindNone;
  ASSERT_EQ(builder.BuildFromValues(values, length, built), 0);
  const std::vector<uint8_t> record(built.record, built.record + built.length);
  const RowSlot row = Stored(record);
  evaluator_.current_row = &row;

  const uint32_t json_column = Reference(1, 2);
  const uint32_t whole = Reference(1, kExtraJsonColumn);
  At(whole)[offsetof(ColumnReference, path_form)] = kPathRecordFollows;  // "$": a path of no steps
  const uint32_t unquoted = Reference(1, 2);
  At(unquoted)[offsetof(ColumnReference, path_form)] = 12;  // ->>
  EXPECT_EQ(Read(json_column), "'[1,2]'");
  EXPECT_EQ(Read(whole), "'{\"a\":7}'");
  // column->>path carries its path after the column's name: a reference
  // without one is refused, never read as the whole document.
  EXPECT_EQ(Read(unquoted), "code " + std::to_string(kInvalidExpression));
  ValueCell cells[2] = {};
  ASSERT_EQ(evaluator_.ReadAllColumns(record.data(), static_cast<uint32_t>(record.size()), cells), 0);
  EXPECT_EQ(Show(cells[1]), "'[1,2]'");
  object_->m_pFieldInfo = nullptr;
  object_->m_pTableSchema = nullptr;
}

}  // namespace
}  // namespace trelun
