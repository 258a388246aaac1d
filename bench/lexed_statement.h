#pragma once
// What the parse benchmarks share: a statement's text split into words over
// a fresh arena, with the table-slot seams a FROM list or a condition asks,
// and the parse of a range of its words as a condition or an expression.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/slot_seams.h"

namespace trelun::bench {

class LexedStatement {
 public:
  explicit LexedStatement(std::string text)
      : buffer_(0x1000000), text_(std::move(text)), seams_(parser_, nullptr) {
    parser_.expressionSeams = &seams_;
  }

  // Empties the arena (the words and every record built from them), puts the
  // statement head first and splits the text again; no table is known.
  void Lex() {
    arena_.Reset();
    (void)arena_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0);
    parser_.arena = &arena_;
    parser_.tableCount = 0;
    parser_.queryDepth = 1;
    parser_.queryBlockAtDepth[1] = 1;
    uint8_t* head = nullptr;
    uint32_t offset = 0;
    (void)AllocRecord(arena_, 88, head, offset);
    copy_ = text_;
    char* p = copy_.data();
    int32_t shared = 1;
    (void)parser_.SplitWords(&p, static_cast<int32_t>(copy_.size()), &shared, 0, words_);
  }

  int32_t ParseAsCondition(TokenRange range) {
    ExprParseContext context;
    InitExpressionParser(&context);
    StartExpressionState(context.state, arena_, parser_, words_);
    const int32_t code = ParseCondition(context, range);
    benchmark::DoNotOptimize(context.root);
    FreeExpressionParser(&context);
    return code;
  }

  int32_t ParseAsExpression(TokenRange range) {
    ExprParseState state;
    StartExpressionState(state, arena_, parser_, words_);
    const int32_t code = ParseSqlExpression(state, range, 0);
    benchmark::DoNotOptimize(state.root);
    ExprParseState::Free(&state);
    return code;
  }

  // All the words, as a range to parse.
  TokenRange Whole() const {
    TokenRange range{};
    range.end = words_.count;
    return range;
  }

  ServerSqlParser& parser() { return parser_; }
  TokenList& words() { return words_; }

 private:
  std::vector<uint8_t> buffer_;
  std::string text_;
  CServiceBson arena_;
  ServerSqlParser parser_;
  SlotSeams seams_;
  TokenList words_;
  std::string copy_;
};

}  // namespace trelun::bench
