// Parsing the statements that change rows through the statement entry, each
// against lexing the same text alone: a 1,000-row INSERT ... VALUES, a
// two-table UPDATE with a ten-predicate WHERE and sysbench's one-row INSERT
// of four columns (its oltp_insert sends it as text, a parse a statement).
// All reset the statement arena every statement; the parse lexes the text
// itself.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/lexed_statement.h"
#include "core/session/service_bson.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

std::string ThousandRowInsert() {
  std::string text = "INSERT INTO order_lines (order_id, product_id, quantity, amount, note) VALUES ";
  for (int row = 0; row < 1000; ++row) {
    if (row > 0) text += ", ";
    // Appended piece by piece: g++ 12 warns falsely about "(" + std::string.
    text.append("(").append(std::to_string(1000 + row)).append(", ").append(std::to_string(7 * row));
    text.append(", ").append(std::to_string(row % 5 + 1)).append(", ").append(std::to_string(row));
    text.append(".99, 'row ").append(std::to_string(row)).append("')");
  }
  return text;
}

const std::string& Statement(int64_t which) {
  static const std::string insert = ThousandRowInsert();
  static const std::string update =
      "UPDATE orders o JOIN customers c ON o.customer = c.id SET o.total = o.total * 1.1, c.note = 'priced' "
      "WHERE o.total > 100 AND c.name LIKE 'A%' AND o.qty BETWEEN 1 AND 10 AND c.region IN (1, 2, 3) "
      "AND o.status <> 'void' AND c.vip IS NOT NULL AND (o.day >= 20240101 OR o.day < 20230101) "
      "AND o.price * o.qty > 50 AND NOT c.blocked = 1 AND o.zone = c.zone";
  static const std::string one_row =
      "INSERT INTO sbtest1 (id, k, c, pad) VALUES (0, 5012, "
      "'68487932199-96439406143-93774651418-41631865787-96406072701-20604855487-25459966574-28203206787-41238978918-"
      "19503783441', '22195207048-70116052123-74140395089-76317954521-98694025897')";
  return which == 0 ? insert : which == 1 ? update : one_row;
}

void BM_LexStatement(benchmark::State& state) {
  bench::LexedStatement statement(Statement(state.range(0)));
  for (auto _ : state) statement.Lex();
}
BENCHMARK(BM_LexStatement)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"statement"});

void BM_ParseRowChange(benchmark::State& state) {
  const std::string& text = Statement(state.range(0));
  std::vector<uint8_t> room(0x1000000);
  CServiceBson arena;
  ServerSqlParser parser;
  parser.arena = &arena;
  for (auto _ : state) {
    arena.Reset();
    (void)arena.AttachWorkBuffer(0, room.data(), static_cast<uint32_t>(room.size()), 0);
    KeywordID first = 0;
    if (parser.ParseStatement(text.data(), static_cast<int32_t>(text.size()), &first, nullptr) != 0) {
      state.SkipWithError("the statement does not parse");
    }
    benchmark::DoNotOptimize(parser.Head());
  }
}
BENCHMARK(BM_ParseRowChange)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"statement"});

}  // namespace
}  // namespace trelun

// The statements parse with the parsers of this build, as in the server.
int main(int argc, char** argv) {
  trelun::RegisterBuiltInParsers();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
