// Parsing a whole SELECT through the statement entry (head, words, query
// blocks, FROM with joins, conditions, ordering, grouping, set operation,
// table slots) against lexing the same text alone (splitting it into words
// and classifying every word). Both reset the statement arena every
// statement; the parse lexes the text itself.
// Then sysbench's read statements (point select, ranges, SUM, ORDER BY,
// DISTINCT) parsed by a parser made for each statement, as the server
// parses a COM_QUERY, against the same parses by one parser kept for all:
// what making a parser costs a short statement; and by a parser made for
// each whose alias table is made at once (what the parser did before its
// table waited for the first alias).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/lexed_statement.h"
#include "bench/select_benchmark_statement.h"
#include "core/session/service_bson.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

constexpr const char* kSelect = bench::kSelectWithLimit;

void BM_LexSelect(benchmark::State& state) {
  bench::LexedStatement statement(kSelect);
  for (auto _ : state) statement.Lex();
}
BENCHMARK(BM_LexSelect);

void BM_ParseSelect(benchmark::State& state) {
  std::vector<uint8_t> buffer(0x1000000);
  const std::string text = kSelect;
  CServiceBson arena;
  ServerSqlParser parser;
  parser.arena = &arena;
  for (auto _ : state) {
    arena.Reset();
    (void)arena.AttachWorkBuffer(0, buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
    KeywordID first = 0;
    const int32_t code = parser.ParseStatement(text.data(), static_cast<int32_t>(text.size()), &first, nullptr);
    if (code != 0) state.SkipWithError("the statement does not parse");
    benchmark::DoNotOptimize(parser.Head());
  }
}
BENCHMARK(BM_ParseSelect);

constexpr const char* kSysbenchReads[] = {
    "SELECT c FROM sbtest1 WHERE id=5021",
    "SELECT c FROM sbtest1 WHERE id BETWEEN 4980 AND 5079",
    "SELECT SUM(k) FROM sbtest1 WHERE id BETWEEN 4980 AND 5079",
    "SELECT c FROM sbtest1 WHERE id BETWEEN 4980 AND 5079 ORDER BY c",
    "SELECT DISTINCT c FROM sbtest1 WHERE id BETWEEN 4980 AND 5079 ORDER BY c",
};

bool ParseWith(ServerSqlParser& parser, CServiceBson& arena, std::vector<uint8_t>& buffer, std::string_view text) {
  arena.Reset();
  (void)arena.AttachWorkBuffer(0, buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
  parser.arena = &arena;
  KeywordID first = 0;
  const bool parsed = parser.ParseStatement(text.data(), static_cast<int32_t>(text.size()), &first, nullptr) == 0;
  benchmark::DoNotOptimize(parser.Head());
  return parsed;
}

// One iteration parses the five statements, a parser made for each;
// `alias_table`: its alias table made before its statement, as every parser
// made it before the table waited for a statement's first alias.
void ParseEachWithNewParser(benchmark::State& state, bool alias_table) {
  std::vector<uint8_t> buffer(0x100000);
  CServiceBson arena;
  for (auto _ : state) {
    for (const char* text : kSysbenchReads) {
      ServerSqlParser parser;
      if (alias_table && parser.columnNames.Init(32) != 0) state.SkipWithError("no memory for the alias table");
      if (!ParseWith(parser, arena, buffer, text)) state.SkipWithError("a statement does not parse");
    }
  }
}

void BM_SysbenchReadsNewParserEach(benchmark::State& state) { ParseEachWithNewParser(state, false); }
BENCHMARK(BM_SysbenchReadsNewParserEach);

void BM_SysbenchReadsNewParserEachWithAliasTable(benchmark::State& state) { ParseEachWithNewParser(state, true); }
BENCHMARK(BM_SysbenchReadsNewParserEachWithAliasTable);

void BM_SysbenchReadsOneParser(benchmark::State& state) {
  std::vector<uint8_t> buffer(0x100000);
  CServiceBson arena;
  ServerSqlParser parser;
  for (auto _ : state) {
    for (const char* text : kSysbenchReads) {
      if (!ParseWith(parser, arena, buffer, text)) state.SkipWithError("a statement does not parse");
    }
  }
}
BENCHMARK(BM_SysbenchReadsOneParser);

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
