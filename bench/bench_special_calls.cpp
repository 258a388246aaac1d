// The calls with their own syntax: parsing a select list of CASE, CAST and
// TRIM ... FROM against lexing it; CAST(x AS DECIMAL(10,2)) and a simple
// CASE over 1,000,000 values through CallFunction against the same work in
// plain C++; CRC32 of 1 KiB through CallFunction against zlib.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_session_view.h"
#include "bench/lexed_statement.h"
#include "core/parse/keyword_table.h"
#include "core/session/cast_target.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/call_function.h"
#include "core/parse/function_codes.h"
#include "server/sql/functions/session_view.h"

namespace trelun {
namespace {

constexpr const char* kSelectList =
    "CASE status WHEN 1 THEN 'new' WHEN 2 THEN 'paid' WHEN 3 THEN 'sent' ELSE 'other' END, "
    "CAST(price * quantity AS DECIMAL(10, 2)), "
    "TRIM(LEADING '0' FROM code), "
    "CASE WHEN price > 100 THEN 'high' WHEN price > 10 THEN 'mid' ELSE 'low' END, "
    "CONVERT(name USING latin1), "
    "SUBSTRING(name FROM 2 FOR 3)";

// The ranges of the list's items: words between commas at depth 0.
std::vector<TokenRange> Items(bench::LexedStatement& statement) {
  std::vector<TokenRange> items;
  TokenRange item{};
  int depth = 0;
  const int32_t count = statement.words().count;
  for (int32_t i = 0; i <= count; ++i) {
    const KeywordID id = i < count ? statement.parser().GetTokenID(statement.words(), i) : token::kComma;
    if (id == token::kOpenParen) ++depth;
    if (id == token::kCloseParen) --depth;
    if (id != token::kComma || depth != 0) continue;
    item.end = i;
    items.push_back(item);
    item.first = i + 1;
  }
  return items;
}

void BM_SelectListLex(benchmark::State& state) {
  bench::LexedStatement statement(kSelectList);
  for (auto _ : state) {
    statement.Lex();
    for (int32_t i = 0; i < statement.words().count; ++i) {
      benchmark::DoNotOptimize(statement.parser().GetTokenID(statement.words(), i));
    }
  }
}
BENCHMARK(BM_SelectListLex);

void BM_SelectListLexAndParse(benchmark::State& state) {
  bench::LexedStatement statement(kSelectList);
  statement.Lex();
  const std::vector<TokenRange> items = Items(statement);
  for (auto _ : state) {
    statement.Lex();
    for (int32_t i = 0; i < statement.words().count; ++i) {
      benchmark::DoNotOptimize(statement.parser().GetTokenID(statement.words(), i));
    }
    for (const TokenRange& item : items) {
      if (statement.ParseAsExpression(item) != 0) state.SkipWithError("parse failed");
    }
  }
}
BENCHMARK(BM_SelectListLexAndParse);

constexpr int kValues = 1000000;

const std::vector<double>& Prices() {
  static const std::vector<double> prices = [] {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> spread(-1e6, 1e6);
    std::vector<double> values(kValues);
    for (double& v : values) v = spread(random);
    return values;
  }();
  return prices;
}

const std::vector<int32_t>& Statuses() {
  static const std::vector<int32_t> statuses = [] {
    std::mt19937 random(7);
    std::vector<int32_t> values(kValues);
    for (int32_t& v : values) v = static_cast<int32_t>(random() % 5);
    return values;
  }();
  return statuses;
}

void BM_CastDecimalCallFunction(benchmark::State& state) {
  CTrelunBufferPoolEx2 pool(0x4000);
  ValueCell args[2] = {{}, IntCell(PackCastTarget(CastTarget{static_cast<uint8_t>(ValueType::Decimal), 10, 2}))};
  const FunctionArgList list{2, 0, 0, 0};
  ValueCell out{};
  for (auto _ : state) {
    for (double price : Prices()) {
      args[0] = DoubleCell(price, ValueType::Double);
      if (CallFunction(pool, nullptr, function_code::kCast, list, args, out) != 0) state.SkipWithError("cast");
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_CastDecimalCallFunction)->Unit(benchmark::kMillisecond);

// The same rounding by hand: hundredths as a 64-bit integer, half away from
// zero, held to ten figures.
void BM_CastDecimalPlain(benchmark::State& state) {
  constexpr int64_t kLargest = 9999999999;
  for (auto _ : state) {
    for (double price : Prices()) {
      int64_t hundredths = std::llround(price * 100);
      hundredths = hundredths > kLargest ? kLargest : hundredths < -kLargest ? -kLargest : hundredths;
      benchmark::DoNotOptimize(hundredths);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_CastDecimalPlain)->Unit(benchmark::kMillisecond);

ValueCell Text(const char* s) { return BytesCell(ValueType::Varchar, s, static_cast<uint32_t>(std::strlen(s) + 1)); }

// CASE status WHEN 1 THEN 'new' WHEN 2 THEN 'paid' WHEN 3 THEN 'sent' ELSE 'other' END
void BM_CaseCallFunction(benchmark::State& state) {
  CTrelunBufferPoolEx2 pool(0x4000);
  ValueCell args[8] = {{},      IntCell(1), Text("new"),  IntCell(2),
                       Text("paid"), IntCell(3), Text("sent"), Text("other")};
  const FunctionArgList list{8, 0, 0, 0};
  ValueCell out{};
  for (auto _ : state) {
    for (int32_t status : Statuses()) {
      args[0] = IntCell(status);
      if (CallFunction(pool, nullptr, function_code::kCase, list, args, out) != 0) state.SkipWithError("case");
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_CaseCallFunction)->Unit(benchmark::kMillisecond);

void BM_CasePlain(benchmark::State& state) {
  for (auto _ : state) {
    for (int32_t status : Statuses()) {
      const char* text;
      switch (status) {
        case 1: text = "new"; break;
        case 2: text = "paid"; break;
        case 3: text = "sent"; break;
        default: text = "other"; break;
      }
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_CasePlain)->Unit(benchmark::kMillisecond);

const std::string& Kilobyte() {
  static const std::string text = [] {
    std::string s(1024, ' ');
    std::mt19937 random(3);
    for (char& c : s) c = static_cast<char>('a' + random() % 26);
    return s;
  }();
  return text;
}

void BM_Crc32CallFunction(benchmark::State& state) {
  CTrelunBufferPoolEx2 pool(0x4000);
  ValueCell args[1] = {Text(Kilobyte().c_str())};
  const FunctionArgList list{1, 0, 0, 0};
  ValueCell out{};
  for (auto _ : state) {
    if (CallFunction(pool, nullptr, function_code::kCrc32, list, args, out) != 0) state.SkipWithError("crc32");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Crc32CallFunction);

void BM_Crc32Zlib(benchmark::State& state) {
  const std::string& text = Kilobyte();
  for (auto _ : state) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Crc32Zlib);

using KillableSession = bench::BenchSessionView;

// SLEEP(0.5): how long it takes.
void BM_SleepHalfSecond(benchmark::State& state) {
  CTrelunBufferPoolEx2 pool(0x4000);
  KillableSession session;
  ValueCell seconds = DoubleCell(0.5, ValueType::Double);
  ValueCell out{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (CallFunction(pool, &session, function_code::kSleep, FunctionArgList{1, 0, 0, 0}, &seconds, out) != 0) {
      state.SkipWithError("sleep");
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_SleepHalfSecond)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// SLEEP(60) killed from another thread: the time from the mark to the
// answer.
void BM_KillEndsSleep(benchmark::State& state) {
  CTrelunBufferPoolEx2 pool(0x4000);
  ValueCell seconds = IntCell(60);
  ValueCell out{};
  for (auto _ : state) {
    KillableSession session;
    std::atomic<int64_t> marked_at{0};
    std::thread killer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      marked_at = NowNs();
      session.killed = true;
    });
    if (CallFunction(pool, &session, function_code::kSleep, FunctionArgList{1, 0, 0, 0}, &seconds, out) != 0 ||
        out.Int() != 1) {
      state.SkipWithError("sleep was not killed");
    }
    const int64_t ended = NowNs();
    killer.join();
    state.SetIterationTime(static_cast<double>(ended - marked_at.load()) * 1e-9);
  }
}
BENCHMARK(BM_KillEndsSleep)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
