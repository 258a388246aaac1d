#pragma once
// Parses expressions and conditions, binds their column names to table
// numbers and column numbers as the binder would, and evaluates them with
// an evaluator over the parse arena. Results are shown as text: NULL,
// INT 1, BIGINT 5, DEC 1.50, DOUBLE 2.5, 'text', marker 50, or the code.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "core/locks/core_session_context.h"
#include "core/session/user_variables.h"
#include "core/values/conversions/value_conversions.h"
#include "server/sql/evaluator/execution_services.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/exec/condition_checker.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/tests/conditions/condition_fixture.h"
#include "server/sql/tests/support/bind_column_names.h"

namespace trelun::testing {

class ExecFixture : public ConditionFixture {
 protected:
  void SetUp() override {
    ConditionFixture::SetUp();
    // The check space for preloaded columns; the head record again first.
    ASSERT_EQ(arena_.PrepareWorkAreas(), 0);
    uint8_t* head = nullptr;
    uint32_t offset = 0;
    ASSERT_EQ(AllocRecord(arena_, 88, head, offset), 0);
    evaluator_.services = &services_;
    evaluator_.arena = &arena_;
  }
  void TearDown() override {
    FreeUserVariableRing(session_.userVariables);
    session_.userVariables = nullptr;
    ConditionFixture::TearDown();
  }

  // Column names the tests use: name -> (table number, column number).
  ColumnNames columns_ = {
      {"a", {1, 1}}, {"b", {1, 2}}, {"c", {1, 3}}, {"x", {2, 1}}, {"y", {2, 2}}};

  // Parses and binds an expression; its root, 0 on a parse failure.
  uint32_t ParseBound(const std::string& text) {
    if (Parse(text) != 0) return 0;
    ColumnNameBinder(arena_, columns_).Expression(state_.root);
    return state_.root;
  }

  // Parses and binds a condition; its root.
  uint32_t ParseCondition(const std::string& text) {
    EXPECT_EQ(ParseWhere(text), 0) << text;
    ColumnNameBinder(arena_, columns_).Condition(1, context_.root);
    return context_.root;
  }

  static std::string Show(const ValueCell& v) {
    switch (v.type) {
      case ValueType::Null: return "NULL";
      case ValueType::None: return "EMPTY";
      case ValueType::Int: return "INT " + std::to_string(v.Int());
      case ValueType::Bigint: return "BIGINT " + std::to_string(v.Bigint());
      case ValueType::NoRow: return "marker 50";
      case ValueType::ForeignRow: return "marker 49";
      case ValueType::AbsentOperand: return "marker 19";
      default: break;
    }
    CTrelunBufferPool pool;
    ValueCell text{};
    if (ConvertValueTo(v, &pool, ValueType::Varchar, text, false) != 0 || text.Text() == nullptr) {
      return "type " + std::to_string(static_cast<int>(v.type));
    }
    std::string s(text.Text(), text.length);
    while (!s.empty() && s.back() == '\0') s.pop_back();
    switch (v.type) {
      case ValueType::Decimal: return "DEC " + s;
      case ValueType::Double: return "DOUBLE " + s;
      case ValueType::Varchar: return "'" + s + "'";
      default: return "type " + std::to_string(static_cast<int>(v.type)) + " " + s;
    }
  }

  // The value of an expression, or "code N".
  std::string Eval(const std::string& text) {
    const uint32_t root = ParseBound(text);
    if (root == 0) return "parse error";
    ValueCell out{};
    const int32_t code = evaluator_.EvaluateExpression(root, out);
    const std::string shown = code == 0 ? Show(out) : "code " + std::to_string(code);
    out.ReleaseBuffer();
    return shown;
  }

  // A counted cell row of the given cells, kept by the fixture.
  RowSlot CellRow(std::vector<ValueCell> cells) {
    auto& bytes = rows_.emplace_back(sizeof(int32_t) + sizeof(ValueCell) * cells.size());
    const auto count = static_cast<int32_t>(cells.size());
    std::memcpy(bytes.data(), &count, sizeof count);
    std::memcpy(bytes.data() + sizeof count, cells.data(), sizeof(ValueCell) * cells.size());
    RowSlot slot;
    slot.kind = RowKind::kCountedCells;
    slot.data = bytes.data();
    slot.data_id = 1;
    return slot;
  }

  CoreSessionContext session_;
  ContextServices services_{&session_, nullptr};
  ExprEvaluator evaluator_;
  std::vector<std::vector<uint8_t>> rows_;
};

}  // namespace trelun::testing
