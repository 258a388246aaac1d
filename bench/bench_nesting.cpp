// Parentheses in conditions and expressions, nested and side by side, at
// 1,000, 10,000 and 100,000 levels or groups. Nested ones are refused at
// the nesting limit: a condition after the one pass that matches the
// parentheses around it, an expression where the level past the limit
// opens. Groups side by side (terms joined by AND, OR, XOR or by + and *)
// parse in full. "per_level" is the time per level or group: flat while
// the work grows linearly.
//
// A refused parse writes nothing to the arena, so the nested cases lex
// their text once; the side-by-side ones build trees, so they lex again
// (untimed) into a fresh arena before every parse.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/lexed_statement.h"
#include "core/common/result_codes.h"

namespace trelun {
namespace {

std::string Nested(int64_t levels, const char* core) {
  std::string text(static_cast<size_t>(levels), '(');
  text += core;
  text.append(static_cast<size_t>(levels), ')');
  return text;
}

std::string WideCondition(int64_t groups) {
  static const char* const kJoins[] = {" AND ", " OR ", " XOR "};
  std::string text;
  for (int64_t k = 0; k < groups; ++k) {
    if (k > 0) text += kJoins[k % 3];
    text += "(a = " + std::to_string(k) + ")";
  }
  return text;
}

std::string WideExpression(int64_t groups) {
  std::string text;
  for (int64_t k = 0; k < groups; ++k) {
    if (k > 0) text += k % 2 == 0 ? " + " : " * ";
    text += "(a - " + std::to_string(k) + ")";
  }
  return text;
}

void PerLevel(benchmark::State& state) {
  state.counters["per_level"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

int32_t ParseWhole(bench::LexedStatement& statement, bool condition) {
  const TokenRange whole = statement.Whole();
  return condition ? statement.ParseAsCondition(whole) : statement.ParseAsExpression(whole);
}

// Parses the nested text again and again: refused, it writes nothing.
void NestedRefused(benchmark::State& state, const char* core, bool condition) {
  bench::LexedStatement statement(Nested(state.range(0), core));
  statement.Lex();
  for (auto _ : state) {
    if (ParseWhole(statement, condition) != kExpectedExpression) state.SkipWithError("not refused at the limit");
  }
  PerLevel(state);
}

// Parses the groups side by side, lexed afresh (untimed) before each parse.
void Wide(benchmark::State& state, const std::string& text, bool condition) {
  bench::LexedStatement statement(text);
  for (auto _ : state) {
    state.PauseTiming();
    statement.Lex();
    state.ResumeTiming();
    if (ParseWhole(statement, condition) != kOk) state.SkipWithError("parse failed");
  }
  PerLevel(state);
}

void BM_NestedConditionRefused(benchmark::State& state) { NestedRefused(state, "a = 1", true); }
void BM_NestedExpressionRefused(benchmark::State& state) { NestedRefused(state, "1", false); }
void BM_WideCondition(benchmark::State& state) { Wide(state, WideCondition(state.range(0)), true); }
void BM_WideExpression(benchmark::State& state) { Wide(state, WideExpression(state.range(0)), false); }

BENCHMARK(BM_NestedConditionRefused)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NestedExpressionRefused)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WideCondition)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WideExpression)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
