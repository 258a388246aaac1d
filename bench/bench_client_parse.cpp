// The client library's parser against the server's ServerSqlParser over the same
// statements: the client parser's corpus (client/tests/data), the
// statements both accept. Each side parses as its owner does: the client
// makes one parser (and document) per statement, the server gives its
// statement buffer back empty before each one.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/select_benchmark_statement.h"
#include "bench/statement_buffer.h"
#include "client/parser/parse_sql.h"
#include "core/parse/keyword_table.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/slot_seams.h"
#include "tests/client_parser/client_dialect_session.h"
#include "tests/client_parser/condition_parses.h"
#include "tests/client_parser/statement_corpus.h"

namespace {

constexpr uint8_t kDatabase = trelun::testing::kClientDialectDatabase;

const std::vector<std::string>& Statements() {
  static const std::vector<std::string> statements = [] {
    std::vector<std::string> out;
    for (const auto& s : trelun::testing::ReadStatementCorpus(TRELUN_CLIENT_CORPUS)) {
      if (s.refusal == 0 && !s.dialectOnly) out.push_back(s.text);
    }
    return out;
  }();
  return statements;
}

void BM_ClientParser(benchmark::State& state) {
  const auto& statements = Statements();
  for (auto _ : state) {
    for (const std::string& text : statements) {
      trelun::client::ClientSqlParser parser;
      uint8_t* head = nullptr;
      if (parser.ParseStatement(text.c_str(), text.size(), head, 0, 0, kDatabase) != 0) {
        state.SkipWithError("the client refused a statement of the corpus");
        return;
      }
      benchmark::DoNotOptimize(head);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * statements.size()));
}
BENCHMARK(BM_ClientParser);

// What the client side spends on its document alone: one made (main
// buffer and scratch area) and given back per statement.
void BM_ClientDocumentOnly(benchmark::State& state) {
  const auto& statements = Statements();
  for (auto _ : state) {
    for (size_t i = 0; i < statements.size(); ++i) {
      trelun::CBaseBson document;
      if (document.AllocMainBuffer(nullptr, trelun::client::ClientSqlParser::kDataSizeUnit) != 0) {
        state.SkipWithError("no document");
        return;
      }
      benchmark::DoNotOptimize(document.GetHeaderRoom());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * statements.size()));
}
BENCHMARK(BM_ClientDocumentOnly);

void BM_ServerParser(benchmark::State& state) {
  const auto& statements = Statements();
  trelun::bench::StatementBuffer buffer;
  trelun::testing::ClientDialectSession session;
  buffer.parser.keywordBlock = trelun::GetKeywordTable();
  for (auto _ : state) {
    for (const std::string& text : statements) {
      if (!buffer.Empty()) {
        state.SkipWithError("no statement buffer");
        return;
      }
      trelun::KeywordID first = 0;
      if (buffer.parser.ParseStatement(text.c_str(), static_cast<int32_t>(text.size()), &first, &session) != 0) {
        state.SkipWithError("the server refused a statement of the corpus");
        return;
      }
      benchmark::DoNotOptimize(buffer.parser.Head());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * statements.size()));
}
BENCHMARK(BM_ServerParser);

// A condition of ten predicates: function calls, comparisons over
// arithmetic, IN lists, BETWEEN, LIKE, IS NOT NULL, an OR group and a
// parameter marker. Each side parses it as its owner would: a parser per
// condition, the table references t, u and orders as o first, the
// server's statement buffer given back empty before each one.
const std::string kTenPredicates =
    "ABS(a) = 1 AND ROUND(b, 2) > 2.5 AND c IN (1, 2, 3, 4) AND d BETWEEN 10 AND 20 AND UPPER(t.e) <> 'x' "
    "AND f LIKE 'ab%' AND g IS NOT NULL AND (LENGTH(h) < 5 OR i >= -7) AND j NOT IN ('a', 'b') AND k + 1 * 2 = ?";

void BM_ClientCondition(benchmark::State& state) {
  for (auto _ : state) {
    trelun::client::ClientSqlParser parser;
    for (const trelun::testing::TableRefName& ref : trelun::testing::kConditionTables) {
      uint8_t number = 0;
      if (parser.AddTableReference("", ref.table, 1, ref.alias, number) != 0) {
        state.SkipWithError("no table reference");
        return;
      }
    }
    uint32_t root = 0;
    if (parser.ParseConditionText(kTenPredicates.data(), kTenPredicates.size(), root) != 0) {
      state.SkipWithError("the client refused the condition");
      return;
    }
    benchmark::DoNotOptimize(root);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ClientCondition);

void BM_ServerCondition(benchmark::State& state) {
  std::vector<uint8_t> bytes(0x100000);
  trelun::CServiceBson arena;
  trelun::testing::ClientDialectSession session;
  std::string text;
  for (auto _ : state) {
    arena.Reset();
    if (arena.AttachWorkBuffer(0, bytes.data(), static_cast<uint32_t>(bytes.size()), 0) != 0) {
      state.SkipWithError("no statement buffer");
      return;
    }
    trelun::ServerSqlParser parser;
    parser.arena = &arena;
    parser.keywordBlock = trelun::GetKeywordTable();
    parser.session = &session;
    trelun::SlotSeams seams(parser, nullptr);
    parser.expressionSeams = &seams;
    uint8_t* head = nullptr;
    uint32_t offset = 0;
    bool ready = trelun::AllocRecord(arena, 88, head, offset) == 0;
    for (const trelun::testing::TableRefName& ref : trelun::testing::kConditionTables) {
      uint8_t number = 0;
      ready = ready && parser.AddFromTableSlot("", ref.table, trelun::kTableRefTable, ref.alias, number) == 0;
    }
    text = kTenPredicates;
    char* words = text.data();
    int32_t shared = 1;
    trelun::TokenList list;
    ready = ready && parser.SplitWords(&words, static_cast<int32_t>(text.size()), &shared, 0, list) == 0;
    trelun::ExprParseContext context;
    trelun::InitExpressionParser(&context);
    trelun::StartExpressionState(context.state, arena, parser, list);
    trelun::TokenRange range{};
    range.end = list.count;
    const bool parsed = ready && trelun::ParseCondition(context, range) == 0;
    benchmark::DoNotOptimize(context.root);
    trelun::FreeExpressionParser(&context);
    if (!parsed) {
      state.SkipWithError("the server refused the condition");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ServerCondition);

// The server parser's SELECT benchmark statement (bench_select.cpp) with
// PAGING for its LIMIT (the client's dialect). Both parsers accept it and
// write the same document.
const std::string kSelect = trelun::bench::kSelectWithPaging;

// One parse of the client's: 0 or its code.
int32_t ClientParse(trelun::client::ClientSqlParser& parser) {
  uint8_t* head = nullptr;
  const int32_t rc = parser.ParseStatement(kSelect.c_str(), kSelect.size(), head, 0, 0, kDatabase);
  benchmark::DoNotOptimize(head);
  return rc;
}

// As the client library parses: a parser, and its document, per statement.
void BM_ClientSelect(benchmark::State& state) {
  for (auto _ : state) {
    trelun::client::ClientSqlParser parser;
    if (ClientParse(parser) != 0) {
      state.SkipWithError("the client refused the statement");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ClientSelect);

// One parser for every statement: its document is made again each time.
void BM_ClientSelectOneParser(benchmark::State& state) {
  trelun::client::ClientSqlParser parser;
  for (auto _ : state) {
    if (ClientParse(parser) != 0) {
      state.SkipWithError("the client refused the statement");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ClientSelectOneParser);

void BM_ServerSelect(benchmark::State& state) {
  trelun::bench::StatementBuffer buffer;
  trelun::testing::ClientDialectSession session;
  buffer.parser.keywordBlock = trelun::GetKeywordTable();
  for (auto _ : state) {
    if (!buffer.Empty()) {
      state.SkipWithError("no statement buffer");
      return;
    }
    trelun::KeywordID first = 0;
    if (buffer.parser.ParseStatement(kSelect.c_str(), static_cast<int32_t>(kSelect.size()), &first, &session) != 0) {
      state.SkipWithError("the server refused the statement");
      return;
    }
    benchmark::DoNotOptimize(buffer.parser.Head());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ServerSelect);

}  // namespace

// The statements parse with the parsers of this build, as in the server.
int main(int argc, char** argv) {
  trelun::RegisterBuiltInParsers();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
