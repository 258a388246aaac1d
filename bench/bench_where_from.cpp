// Parsing a FROM list of four tables with joins and a WHERE condition of
// ten predicates, against lexing the same text (splitting it into words and
// classifying every word). The statement is lexed once per iteration in
// both cases; the parse cost is the difference. Both reset the statement
// arena and the table slots every statement.
#include <benchmark/benchmark.h>

#include <string>

#include "core/text/text_compare.h"
#include "bench/lexed_statement.h"
#include "server/sql/front/from_list.h"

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
  Statement() : statement_(std::string(kFrom) + " WHERE " + kWhere) {}

  void Lex() {
    statement_.Lex();
    const TokenList& words = statement_.words();
    where_ = 0;
    for (int32_t i = 0; i < words.count; ++i) {
      if (StrCompareNoCase(words.words[i], "WHERE") == 0) where_ = i;
    }
  }

  int32_t Parse() {
    TokenRange from{};
    from.end = where_;
    FromListResult result;
    if (int32_t code = ParseFromList(statement_.parser(), statement_.words(), from, 0, result); code != 0) {
      return code;
    }
    TokenRange where = statement_.Whole();
    where.first = where_ + 1;
    return statement_.ParseAsCondition(where);
  }

 private:
  bench::LexedStatement statement_;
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
