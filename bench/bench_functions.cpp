// The cost of the function dispatch and of constant folding over calling
// the bodies and the core operators directly.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_session_view.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/operators/truth_values.h"
#include "core/values/operators/value_add.h"
#include "core/values/operators/value_multiply.h"
#include "server/sql/functions/call_function.h"
#include "server/sql/functions/function_folding.h"
#include "core/parse/function_codes.h"
#include "core/values/operators/integer_division.h"
#include "core/values/operators/logic_operators.h"
#include "server/sql/functions/session_functions.h"
#include "server/sql/functions/session_view.h"

namespace trelun {
namespace {

using BenchSession = bench::BenchSessionView;

void BM_ConnectionIdDirect(benchmark::State& state) {
  CTrelunBufferPool pool;
  BenchSession session;
  ValueCell result{};
  const FunctionCall call{pool, &session, function_code::kConnectionId, 0, 0, 0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(ConnectionIdBody(call, nullptr, result));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ConnectionIdDirect);

void BM_ConnectionIdCallFunction(benchmark::State& state) {
  CTrelunBufferPool pool;
  BenchSession session;
  ValueCell result{};
  const FunctionArgList list{0, 0, 0, 0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(CallFunction(pool, &session, function_code::kConnectionId, list, nullptr, result));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ConnectionIdCallFunction);

// DIV and AND are operators: their wrappers against the plain division of
// two BIGINT cells and the core's LogicalAnd.
void BM_DivDirect(benchmark::State& state) {
  ValueCell a = BigintCell(1000003);
  ValueCell b = BigintCell(7);
  ValueCell result{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    result = b.Bigint() == 0 ? NullCell() : BigintCell(a.Bigint() / b.Bigint());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_DivDirect);

void BM_EvaluateDiv(benchmark::State& state) {
  CTrelunBufferPool pool;
  ValueCell a = BigintCell(1000003);
  ValueCell b = BigintCell(7);
  ValueCell result{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(EvaluateDiv(pool, a, b, result));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_EvaluateDiv);

void BM_AndDirect(benchmark::State& state) {
  ValueCell a = IntCell(1);
  ValueCell b = IntCell(0);
  ValueCell result{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    LogicalAnd(a, b, result);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_AndDirect);

void BM_EvaluateAnd(benchmark::State& state) {
  CTrelunBufferPool pool;
  ValueCell a = IntCell(1);
  ValueCell b = IntCell(0);
  ValueCell result{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(EvaluateAnd(pool, a, b, result));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_EvaluateAnd);

void BM_ArithmeticDirect(benchmark::State& state) {
  CTrelunBufferPool pool;
  const ValueCell one = IntCell(1), two = IntCell(2), three = IntCell(3);
  ValueCell sum{};
  for (auto _ : state) {
    const ValueCell product = ValueMultiply(two, three);
    benchmark::DoNotOptimize(ValueAdd(sum, pool, one, product, static_cast<int32_t>(one.type)));
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ArithmeticDirect);

uint32_t IntRecord(CBaseBson& document, int32_t v) {
  uint8_t* place = nullptr;
  uint32_t offset = 0;
  if (AllocRecord(document, sizeof(OperandRecord) + 4, place, offset) != 0) return 0;
  OperandRecord head{};
  head.type = static_cast<uint8_t>(ValueType::Int);
  head.length = 4;
  StoreRecord(place, head);
  std::memcpy(place + sizeof head, &v, 4);
  return offset;
}

uint32_t NodeRecord(CBaseBson& document, uint8_t op, uint8_t left_kind, uint32_t left, uint32_t right) {
  uint8_t* place = nullptr;
  uint32_t offset = 0;
  if (AllocRecord(document, sizeof(ExprNodeRecord), place, offset) != 0) return 0;
  ExprNodeRecord node{};
  node.op = op;
  node.left_kind = left_kind;
  node.left = left;
  node.right_kind = kOperandIsValue;
  node.right = right;
  StoreRecord(place, node);
  return offset;
}

void BM_FoldOnePlusTwoTimesThree(benchmark::State& state) {
  CBaseBson document;
  uint8_t* head = nullptr;
  uint32_t head_offset = 0;
  if (AllocRecord(document, StatementRecord::kStatementHead, head, head_offset) != 0) return;
  // (2 * 3) + 1: the sum's left operand is the product node.
  const uint32_t product =
      NodeRecord(document, operator_code::kMultiply, kOperandIsValue, IntRecord(document, 2), IntRecord(document, 3));
  const uint32_t sum = NodeRecord(document, operator_code::kAdd, kOperandIsNode, product, IntRecord(document, 1));
  CTrelunBufferPool pool;
  ValueCell result{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(EvaluateFunctionNode(document, pool, sum, result, &ServerCallFolder()));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_FoldOnePlusTwoTimesThree);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
