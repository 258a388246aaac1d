#pragma once
// Runs SQL expressions as a client would see them: parsed, constant parts
// folded by the parser and EvaluateFunctionNode, each call made through
// CallFunction. The value is shown as text with its type, and the type is
// checked against the one GetFunctionResultType declares.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/cell_views.h"
#include "core/values/conversions/value_text_form.h"
#include "server/sql/functions/call_function.h"
#include "server/sql/functions/function_folding.h"
#include "server/sql/functions/result_types.h"
#include "server/sql/tests/expressions/expression_fixture.h"

namespace trelun::testing {

// One row of an oracle table: an expression, the text MySQL 5.7 shows
// (NULL for the NULL value) and the type of the value.
struct OracleRow {
  const char* sql;
  const char* shown;
  ValueType type;
};

inline const char* TypeName(ValueType t) {
  switch (t) {
    case ValueType::Int: return "INT";
    case ValueType::Bigint: return "BIGINT";
    case ValueType::Double: return "DOUBLE";
    case ValueType::Decimal: return "DECIMAL";
    case ValueType::Varchar: return "VARCHAR";
    case ValueType::Null: return "NULL";
    case ValueType::Date: return "DATE";
    case ValueType::DateTime: return "DATETIME";
    case ValueType::Time: return "TIME";
    case ValueType::Json: return "JSON";
    default: return "other";
  }
}

class FunctionOracle : public ExpressionFixture {
 protected:
  // The types of the rows.
  static constexpr ValueType kText = ValueType::Varchar;
  static constexpr ValueType kInt = ValueType::Int;
  static constexpr ValueType kBigint = ValueType::Bigint;
  static constexpr ValueType kDouble = ValueType::Double;
  static constexpr ValueType kDecimal = ValueType::Decimal;
  static constexpr ValueType kNull = ValueType::Null;

  // The code of evaluating `sql`, the value in `value`.
  int32_t Evaluate(const std::string& sql, ValueCell& value) {
    Rebind();
    uint8_t* head = nullptr;
    uint32_t head_offset = 0;
    EXPECT_EQ(AllocRecord(arena_, 88, head, head_offset), 0);
    const int32_t parsed = Parse(sql);
    if (parsed != kOk) return parsed;
    return EvaluateNode(state_.root, value);
  }

  // "text:TYPE" for a value, "error N" for a failing call.
  std::string Shown(const std::string& sql) {
    ValueCell value{};
    const int32_t code = Evaluate(sql, value);
    if (code != kOk) return "error " + std::to_string(code);
    return ShowValue(value);
  }

  static std::string ShowValue(const ValueCell& value) {
    if (value.type == ValueType::Null) return "NULL:NULL";
    if (value.IsJsonText()) return std::string(TextOf(value)) + ":JSON";
    if (value.type == ValueType::Varchar) return std::string(TextOf(value)) + ":VARCHAR";
    char text[kValueTextSize];
    const int length = WriteValueText(value, text);
    return (length < 0 ? std::string("?") : std::string(text, static_cast<size_t>(length))) + ":" +
           TypeName(value.type);
  }

  void Check(const OracleRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const OracleRow& row = rows[i];
      EXPECT_EQ(Shown(row.sql), std::string(row.shown) + ":" + TypeName(row.type)) << row.sql;
    }
  }

  CTrelunBufferPool pool_;
  // The session calls see (none unless a test gives one).
  SessionView* session_view_ = nullptr;

 private:
  int32_t EvaluateNode(uint32_t node, ValueCell& value) {
    const ExprNodeRecord n = Node(node);
    if (n.op == 0 && n.left_kind == 0) return ReadLiteralOperand(arena_, n.left, value);
    if (n.left_kind != kOperandIsCall) return EvaluateFunctionNode(arena_, pool_, node, value, &ServerCallFolder());
    FunctionArgEntry entries[64];
    const FunctionArgList head = Arguments(node, entries, 64);
    std::vector<ValueCell> args(head.count);
    std::vector<ValueType> types(head.count);
    for (int k = 0; k < head.count && k < 64; ++k) {
      const int32_t code = entries[k].kind == kArgIsNode ? EvaluateNode(entries[k].offset, args[k])
                                                        : ReadLiteralOperand(arena_, entries[k].offset, args[k]);
      if (code != kOk) return code;
      types[k] = args[k].type;
    }
    const uint8_t op = n.op;
    const int32_t code = CallFunction(pool_, session_view_, op, head, args.data(), value);
    ValueType declared = ValueType::None;
    if (code == kOk && value.type != ValueType::Null &&
        GetFunctionResultType(op, head.sub_code, types.data(), head.count, declared) == kOk) {
      // A JSON value is a text marked as JSON.
      const ValueType produced = value.IsJsonText() ? ValueType::Json : value.type;
      EXPECT_EQ(TypeName(produced), std::string(TypeName(declared))) << "declared type of f" << int(op);
    }
    return code;
  }
};

}  // namespace trelun::testing
