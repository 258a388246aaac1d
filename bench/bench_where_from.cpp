// Parsing a FROM list of four tables with joins and a WHERE condition of
// ten predicates, against lexing the same text (splitting it into words and
// classifying every word). The statement is lexed once per iteration in
// both cases; the parse cost is the difference. Both reset the statement
// arena and the table slots every statement.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/text_compare.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/from_list.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/slot_seams.h"

namespace trelun {
namespace {

constexpr const char* kFrom =
    "orders o JOIN customers c ON o.customer = c.id LEFT JOIN items i ON i.order_id = o.id "
    "STRAIGHT_JOIN regions r";
constexpr const char* kWhere =
    "o.total > 100 AND c.name LIKE 'A%' AND i.qty BETWEEN 1 AND 10 AND r.code IN (1, 2, 3) "
    "AND o.status <> 'void' AND c.vip IS NOT NULL AND (o.day >= 20240101 OR o.day < 20230101) "
    "AND i.price * i.qty > 50 AND NOT c.blocked = 1 AND r.zone = c.zone";

class Statement {
 public:
  Statement() : buffer_(0x400000), text_(std::string(kFrom) + " WHERE " + kWhere), seams_(parser_, nullptr) {
    parser_.expressionSeams = &seams_;
  }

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
    (void)parser_.SplitWords(&p, static_cast<int32_t>(copy_.size()), &shared, 0, list_);
    where_ = 0;
    for (int32_t i = 0; i < list_.count; ++i) {
      if (StrCompareNoCase(list_.words[i], "WHERE") == 0) where_ = i;
    }
  }

  int32_t Parse() {
    TokenRange from{};
    from.end = where_;
    FromListResult result;
    if (int32_t code = ParseFromList(parser_, list_, from, 0, result); code != 0) return code;
    ExprParseContext context;
    InitExpressionParser(&context);
    StartExpressionState(context.state, arena_, parser_, list_);
    TokenRange where{};
    where.first = where_ + 1;
    where.end = list_.count;
    const int32_t code = ParseCondition(context, where);
    benchmark::DoNotOptimize(context.root);
    FreeExpressionParser(&context);
    return code;
  }

 private:
  std::vector<uint8_t> buffer_;
  std::string text_;
  CServiceBson arena_;
  CParseSql parser_;
  SlotSeams seams_;
  TokenList list_;
  std::string copy_;
  int32_t where_ = 0;
};

void BM_Lex(benchmark::State& state) {
  Statement statement;
  for (auto _ : state) statement.Lex();
}
BENCHMARK(BM_Lex);

void BM_LexAndParse(benchmark::State& state) {
  Statement statement;
  for (auto _ : state) {
    statement.Lex();
    if (statement.Parse() != 0) state.SkipWithError("parse failed");
  }
}
BENCHMARK(BM_LexAndParse);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
