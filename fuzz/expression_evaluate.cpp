// Expressions and conditions from SQL text, parsed, bound and evaluated
// against one row: the evaluator and the condition checker read outside
// input through the trees the parsers build. Input: a flag byte (bit 0 the
// rest picks tokens from a vocabulary, one byte each; bit 1 the text is a
// condition for the checker; bit 2 an expression is also gathered as a
// grouped query's select item), then the text or the token picks.
//
// Invariants:
//  - evaluation returns, whatever the tree (no crash, no read outside the
//    arena or the row under the sanitizers, no leak);
//  - the row it reads is unchanged afterwards, its texts included;
//  - a second evaluation of the same tree gives the same code and value;
//  - a checker's answer is one of 0 to 4;
//  - gathering for a group fills no slot beyond those it was given.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/exec/condition_checker.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/tests/support/bind_column_names.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/parse_arena.h"

namespace trelun {
namespace {

constexpr const char* kVocabulary[] = {
    "1", "0", "2.5", "NULL", "'a%'", "'ab'", "'\\%'", "'2'", "a", "b", "c", "x", "(", ")", ",", "+", "-", "*", "/",
    "=", "<=>", "<>", "<", ">=", "AND", "OR", "XOR", "NOT", "!", "IS", "TRUE", "IN", "LIKE", "BETWEEN", "SUM",
    "COUNT", "MAX", "AVG", "DIV", "%", "|", "&", "<<", "~", "@v", ":=", "CONCAT", "IFNULL", "ABS", "'2020-01-01'",
    "DISTINCT", "*", "ESCAPE", "'x'", "BINARY", "-1", "9223372036854775807", "CASE", "WHEN", "THEN", "ELSE",
    "END", "IF", "COALESCE", "INTERVAL", "CAST", "AS", "CONVERT", "USING", "SIGNED", "UNSIGNED", "DECIMAL", "CHAR",
    "gbk", "latin1", "DAY", "MONTH", "HOUR_MINUTE", "EXTRACT", "FROM", "DATE", "TIMESTAMPDIFF", "'1:30'", "SUBSTRING", "TRIM", "LEADING", "FOR",
};

struct Row {
  int32_t count = 3;
  ValueCell cells[3];
};

bool SameValue(const ValueCell& a, const ValueCell& b) {
  return a.type == b.type && CompareValueCells(a, b, TextOrder::kBytes) == 0;
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size > 2048) return 0;
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const std::string_view rest = input.Rest();
  const std::string text = fuzz::TextOrPicks(rest, (flags & 1) != 0, kVocabulary);
  CServiceBson arena;
  ServerSqlParser parser;
  if (!fuzz::StartExpressionArena(arena, parser)) return 0;
  std::unique_ptr<char[]> copy;
  TokenList list;
  if (!fuzz::SplitCopy(parser, text, copy, list)) return 0;
  TokenRange range{};
  range.end = list.count;

  // a INT, b NULL, c VARCHAR on table 1; x names table 2, which has no row.
  char row_text[] = "ab%c";
  Row row;
  row.cells[0] = IntCell(7);
  row.cells[1] = NullCell();
  row.cells[2] = BytesCell(ValueType::Varchar, row_text, sizeof row_text);
  const Row before = row;
  const std::string text_before(row_text, sizeof row_text);
  RowSlot slot;
  slot.kind = RowKind::kCountedCells;
  slot.data = &row;
  const testing::ColumnNames names = {{"a", {1, 1}}, {"b", {1, 2}}, {"c", {1, 3}}, {"x", {2, 1}}};
  const PlanStepView step{1, 1, 0};

  if ((flags & 2) != 0) {
    ExprParseContext context;
    InitExpressionParser(&context);
    StartExpressionState(context.state, arena, parser, list);
    const int32_t parsed = ParseCondition(context, range);
    const uint32_t root = context.root;
    FreeExpressionParser(&context);
    if (parsed != 0) return 0;
    testing::ColumnNameBinder(arena, names).Condition(1, root);
    ConditionChecker checker;
    checker.Init(nullptr, nullptr, &arena, nullptr, nullptr);
    uint8_t answer = 0xEE;
    if (checker.CheckCondition(&step, &slot, root, answer) == 0) FUZZ_CHECK(answer <= 4, fuzz::PrintHex("text", text));
  } else {
    const uint32_t root = fuzz::ParseExpressionRoot(arena, parser, list);
    if (root == 0) return 0;
    testing::ColumnNameBinder(arena, names).Expression(root);
    ExprEvaluator evaluator;
    evaluator.arena = &arena;
    evaluator.current_row = &slot;
    evaluator.plan_step = &step;
    ValueCell first{};
    ValueCell second{};
    const int32_t code1 = evaluator.EvaluateExpression(root, first);
    const int32_t code2 = evaluator.EvaluateExpression(root, second);
    FUZZ_CHECK(code1 == code2, fuzz::PrintHex("text", text));
    // Aggregates accumulate into their cell, so only plain values repeat.
    if (code1 == 0 && first.type != ValueType::Bigint && first.type != ValueType::Decimal) {
      FUZZ_CHECK(SameValue(first, second), fuzz::PrintHex("text", text));
    }
    first.ReleaseBuffer();
    second.ReleaseBuffer();
    if ((flags & 4) != 0) {
      ValueCell slots[4] = {};
      GroupSlots group{slots, 3, 0};
      ValueCell result{};
      (void)evaluator.CollectGroupValues(root, group, result);
      FUZZ_CHECK(group.position <= 3 && slots[3].type == ValueType::None, fuzz::PrintHex("text", text));
      for (ValueCell& c : slots) c.ReleaseBuffer();
      result.ReleaseBuffer();
    }
  }
  FUZZ_CHECK(std::memcmp(&row, &before, sizeof row) == 0, fuzz::PrintHex("text", text));
  FUZZ_CHECK(std::string(row_text, sizeof row_text) == text_before, fuzz::PrintHex("text", text));
  return 0;
}
