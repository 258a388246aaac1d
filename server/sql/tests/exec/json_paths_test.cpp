// JSON columns read without a path, and predicates over the elements of a
// JSON array ($ paths with an [ANY] step): which rows they apply to, and
// what is refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/json/json_stored_value.h"
#include "core/session/ddl_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/tests/exec/stored_rows_fixture.h"
#include "server/storage/tests/support/int_text_record.h"
#include "server/storage/tests/support/record_test_values.h"

namespace trelun {
namespace {

class JsonArrays : public testing::StoredRows {
 protected:
  void SetUp() override {
    StoredRows::SetUp();
    checker_.Init(&services_, nullptr, &arena_, object_, nullptr);
  }

  // A parsed path of (name, subscript) steps in the arena (name "" none,
  // subscript -1 none).
  uint32_t PathRecord(const std::vector<std::pair<std::string, int>>& steps) {
    uint8_t* path = nullptr;
    uint32_t offset = 0;
    EXPECT_EQ(AllocRecord(arena_, static_cast<uint32_t>(sizeof(IndexPathHead) + sizeof(IndexPathStep) * steps.size()),
                          path, offset),
              0);
    path[0] = static_cast<uint8_t>(steps.size());
    for (size_t k = 0; k < steps.size(); ++k) {
      IndexPathStep step{};
      if (!steps[k].first.empty()) {
        uint8_t* text = nullptr;
        EXPECT_EQ(AllocRecord(arena_, static_cast<uint32_t>(steps[k].first.size() + 1), text, step.key_text), 0);
        std::memcpy(text, steps[k].first.c_str(), steps[k].first.size() + 1);
        step.key_length = static_cast<uint8_t>(steps[k].first.size());
      }
      step.has_subscript = steps[k].second >= 0 ? 1 : 0;
      step.subscript = static_cast<int16_t>(steps[k].second >= 0 ? steps[k].second : 0);
      StoreRecord(At(offset) + sizeof(IndexPathHead) + sizeof(IndexPathStep) * k, step);
    }
    return offset;
  }

  // Binds the $ operands of the condition's predicate to table 1 and gives
  // them the path `steps` ([ANY] unless given).
  uint32_t BoundPaths(const std::string& condition,
                      const std::vector<std::pair<std::string, int>>& steps = {{"", kAnySubscript}}) {
    const uint32_t root = ParseCondition(condition);
    const ConditionPredicate p = Predicate(CondNode(root).left);
    for (const uint32_t node : {p.left, p.right}) {
      const ExprNodeRecord n = Node(node);
      if (n.left_kind != kOperandIsJsonDocument) continue;
      At(n.left)[offsetof(OperandRecord, table_number)] = 1;
      const uint32_t offset = PathRecord(steps);
      StoreRecord(At(n.left) + sizeof(OperandRecord), offset);
    }
    return root;
  }

  // Row (5, column document, extra document) of a table of an INT, a JSON
  // column and the extra JSON column.
  std::vector<uint8_t> JsonRow(const testing::RecordTestTable& table, const std::string& column,
                               const std::string& extra) {
    RecordBuildContext context;
    context.columns = table.columns();
    context.buffers = &buffers_;
    context.pool = &pool_;
    const ValueCell values[3] = {IntCell(5), testing::JsonCell(column), testing::JsonCell(extra)};
    const std::string built = testing::BuiltRecord(context, values);
    return std::vector<uint8_t>(built.begin(), built.end());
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
  // Without [ANY] the path is an ordinary read inside the document: the
  // table has none, so it is no JSON value.
  EXPECT_EQ(Check(BoundPaths("$.tags = 'x'", {{"tags", -1}}), stored), "code " + std::to_string(kInvalidExpression));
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
  const std::vector<uint8_t> record = JsonRow(json_table, column_document, extra_document);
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

// A table of an INT, a JSON column and the extra JSON column, whose rows
// hold documents in their stored form with the key index.
class JsonDocuments : public JsonArrays {
 protected:
  void SetUp() override {
    JsonArrays::SetUp();
    definitions_json_.assign(json_table_.columns().definitions, json_table_.columns().definitions + 3);
    std::memset(&json_schema_, 0, sizeof json_schema_);
    json_schema_.m_pTableFieldInfo = definitions_json_.data();
    object_->m_nFieldNum = 2;
    object_->m_nFieldArraySize = 3;
    object_->m_pFieldInfo = &json_table_.field(0);
    object_->m_pTableSchema = &json_schema_;
  }
  std::string Stored(std::string_view json) {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(MakeStoredJsonValue(pool_, json.data(), static_cast<int32_t>(json.size()), &bytes, &size), 0) << json;
    return std::string(reinterpret_cast<const char*>(bytes), size);
  }
  // Row (5, column document, extra document).
  std::vector<uint8_t> Row(std::string_view column, std::string_view extra) {
    return JsonRow(json_table_, Stored(column), Stored(extra));
  }
  // Column `column`'s value at the path.
  std::string ReadAt(const std::vector<uint8_t>& record, uint8_t column,
                     const std::vector<std::pair<std::string, int>>& steps) {
    const RowSlot row = StoredRows::Stored(record);
    evaluator_.current_row = &row;
    const uint32_t reference = Reference(1, column);
    const uint32_t path = PathRecord(steps);
    uint8_t* place = nullptr;
    uint32_t offset = 0;
    // The reference and the path's offset behind it, as the binder leaves them.
    EXPECT_EQ(AllocRecord(arena_, sizeof(ColumnReference) + sizeof(uint32_t), place, offset), 0);
    std::memcpy(place, At(reference), sizeof(ColumnReference));
    At(offset)[offsetof(ColumnReference, path_form)] = kPathRecordFollows;
    StoreRecord(At(offset) + offsetof(ColumnReference, length), static_cast<int32_t>(sizeof(uint32_t)));
    StoreRecord(At(offset) + sizeof(ColumnReference), path);
    const std::string shown = Read(offset);
    evaluator_.current_row = nullptr;
    return shown;
  }

  testing::RecordTestTable json_table_{{{ValueType::Int}, {ValueType::Json}}, true};
  std::vector<TableFieldInfo> definitions_json_;
  TableSchema json_schema_;
};

TEST_F(JsonDocuments, AColumnsPathReadsTheValueThroughTheKeyIndex) {
  const std::vector<uint8_t> record =
      Row(R"({"c":1,"b":"x","a":2,"arr":[10,{"k":"v"},"t"],"q":"say \"hi\"","n":{"big":12345678901,"d":1.5e1}})",
          R"({"b":{"c":[true,null]}})");
  struct Case {
    uint8_t column;
    std::vector<std::pair<std::string, int>> steps;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {2, {{"b", -1}}, "'x'"},
      {2, {{"a", -1}}, "INT 2"},
      {2, {{"arr", 2}}, "'t'"},
      {2, {{"arr", 3}}, "NULL"},
      {2, {{"arr", 1}, {"k", -1}}, "'v'"},
      {2, {{"arr", 1}}, R"('{"k": "v"}')"},
      {2, {{"q", -1}}, R"('say "hi"')"},
      {2, {{"n", -1}, {"big", -1}}, "BIGINT 12345678901"},
      {2, {{"n", -1}, {"d", -1}}, "DOUBLE 15"},
      {2, {{"missing", -1}}, "NULL"},
      {2, {{"b", -1}, {"deeper", -1}}, "NULL"},
      {kExtraJsonColumn, {{"b", -1}, {"c", 0}}, "'true'"},
      {kExtraJsonColumn, {{"b", -1}, {"c", 1}}, "NULL"},
      // A path on a column that holds no JSON is refused.
      {1, {{"b", -1}}, "code 1533"},
  };
  for (const Case& c : cases) {
    std::string path;
    for (const auto& [name, subscript] : c.steps) path += "." + name + (subscript >= 0 ? "[" + std::to_string(subscript) + "]" : "");
    EXPECT_EQ(ReadAt(record, c.column, c.steps), c.shown) << int{c.column} << path;
  }
}

TEST_F(JsonDocuments, APredicateOverAnyElementHoldsWhenOneElementSatisfiesIt) {
  struct Case {
    const char* extra;
    const char* condition;
    const char* answer;
  };
  const std::vector<Case> cases = {
      {R"({"tags":["y","x"]})", "$.tags = 'x'", "answer 1"},
      {R"({"tags":["y","z"]})", "$.tags = 'x'", "answer 0"},
      {R"({"tags":["y","x"]})", "NOT ($.tags = 'x')", "answer 0"},
      {R"({"tags":["y"]})", "NOT ($.tags = 'x')", "answer 1"},
      {R"({"tags":[1,5,3]})", "$.tags > 4", "answer 1"},
      {R"({"tags":[1,2]})", "$.tags > 4", "answer 0"},
      // An element of no value leaves the answer unknown unless another
      // satisfies the predicate.
      {R"({"tags":[null,"y"]})", "$.tags = 'x'", "answer 2"},
      {R"({"tags":[null,"x"]})", "$.tags = 'x'", "answer 1"},
      // No array there: no element satisfies it.
      {R"({"tags":"x"})", "$.tags = 'x'", "answer 0"},
      {R"({"tags":[]})", "$.tags = 'x'", "answer 0"},
      {R"({"other":["x"]})", "$.tags = 'x'", "answer 0"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> record = Row("{}", c.extra);
    const RowSlot row = StoredRows::Stored(record);
    EXPECT_EQ(Check(BoundPaths(c.condition, {{"tags", kAnySubscript}}), row), c.answer) << c.extra << " " << c.condition;
    EXPECT_EQ(evaluator_.json_element, -1);
  }
}

}  // namespace
}  // namespace trelun
