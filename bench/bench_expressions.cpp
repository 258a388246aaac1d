// Parsing expressions from tokens to a tree, against lexing the same text
// (splitting it into words and classifying every word). Each case runs
// once lexed only and once lexed and parsed; the parse cost is the
// difference. Both reset the statement arena every 64 statements.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

std::string InList() {
  std::string text = "x IN (";
  for (int i = 0; i < 100; ++i) text += (i ? ", " : "") + std::to_string(i * 7);
  return text + ")";
}

const std::vector<std::string>& Cases() {
  static const std::vector<std::string> cases = {
      "price * quantity + ROUND(price * 0.08, 2) - ABS(discount) / 100",
      "a = 1 AND b <> 2 OR c >= 3 AND d < 4 AND e BETWEEN 5 AND 6 OR f IS NOT NULL",
      InList(),
  };
  return cases;
}

class Statement {
 public:
  Statement() : buffer_(0x400000) { Bind(); }

  // Splits the case's text and classifies every word.
  void Lex(const std::string& text) {
    if (++statements_ % 64 == 0) Bind();
    copy_ = text;
    char* p = copy_.data();
    int32_t shared = 1;
    (void)parser_.SplitWords(&p, static_cast<int32_t>(copy_.size()), &shared, 0, list_);
    for (int32_t i = 0; i < list_.count; ++i) benchmark::DoNotOptimize(parser_.GetTokenID(list_, i));
  }

  int32_t Parse() {
    StartExpressionState(state_, arena_, parser_, list_);
    TokenRange range{};
    range.end = list_.count;
    const int32_t code = ParseSqlExpression(state_, range, 0);
    ExprParseState::Free(&state_);
    return code;
  }

 private:
  void Bind() {
    arena_.Reset();
    (void)arena_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0);
    parser_.arena = &arena_;
    uint8_t* head = nullptr;
    uint32_t offset = 0;
    (void)AllocRecord(arena_, 88, head, offset);
  }

  std::vector<uint8_t> buffer_;
  CServiceBson arena_;
  ServerSqlParser parser_;
  ExprParseState state_;
  TokenList list_;
  std::string copy_;
  int statements_ = 0;
};

void BM_Lex(benchmark::State& state) {
  Statement statement;
  const std::string& text = Cases()[static_cast<size_t>(state.range(0))];
  for (auto _ : state) statement.Lex(text);
}
BENCHMARK(BM_Lex)->DenseRange(0, 2);

void BM_LexAndParse(benchmark::State& state) {
  Statement statement;
  const std::string& text = Cases()[static_cast<size_t>(state.range(0))];
  for (auto _ : state) {
    statement.Lex(text);
    if (statement.Parse() != 0) state.SkipWithError("parse failed");
  }
}
BENCHMARK(BM_LexAndParse)->DenseRange(0, 2);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
