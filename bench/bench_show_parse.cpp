// SHOW COLUMNS FROM t LIKE 'a%' through the statement entry (its rewrite
// into a SELECT on SYS.V$FIELDS and that SELECT's parse) against the
// generated SELECT text parsed directly. Both reset the statement arena
// every statement; no catalogue is attached, so t is not looked up.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/session/service_bson.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/tests/support/plain_parse_session.h"

namespace trelun {
namespace {

const std::string& Statement(int64_t which) {
  static const std::string show = "SHOW COLUMNS FROM t LIKE 'a%'";
  static const std::string select =
      "SELECT Field,Type,Null,Key,Default,Extra FROM SYS.V$FIELDS  WHERE Field LIKE 'a%' ORDER BY FIELDNO";
  return which == 0 ? show : select;
}

void BM_ParseShowColumns(benchmark::State& state) {
  const std::string& text = Statement(state.range(0));
  std::vector<uint8_t> room(0x10000);
  CServiceBson arena;
  ServerSqlParser parser;
  parser.arena = &arena;
  // SHOW needs an account that may run it.
  testing::GrantingParseSession session;
  for (auto _ : state) {
    arena.Reset();
    (void)arena.AttachWorkBuffer(0, room.data(), static_cast<uint32_t>(room.size()), 0);
    KeywordID first = 0;
    if (parser.ParseStatement(text.data(), static_cast<int32_t>(text.size()), &first, &session) != 0) {
      state.SkipWithError("the statement does not parse");
    }
    benchmark::DoNotOptimize(parser.Head());
  }
}
BENCHMARK(BM_ParseShowColumns)->Arg(0)->Arg(1)->ArgNames({"select"});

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
