// The per-row descriptor operations of the insert path: the auto-increment
// counter handed out under the table's m_lock, against a bare
// std::atomic fetch_add; and an ENUM value given as text (20 members, the
// last one asked for) turned into its member number, against
// std::unordered_map<std::string, int>::find of the same text.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/locks/lock_pair_scope.h"
#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/auto_increment.h"
#include "server/catalog/dictionary/enum_set_values.h"
#include "server/catalog/tests/support/table_stand.h"

namespace {

using namespace trelun;

void BM_NextAutoIncrementUnderLock(benchmark::State& state) {
  testing::TableHolder table(testing::MakeTable({{"ID", ValueType::Bigint, {}}}));
  uint64_t counter = 1;
  table->m_pAutoIncrement = &counter;
  table->m_nAutoIncrementField = 1;
  const AutoIncrementSettings settings{1, 1};
  for (auto _ : state) {
    LockPairScope hold(table->m_lock);
    benchmark::DoNotOptimize(NextAutoIncrement(*table, settings));
  }
  table->m_pAutoIncrement = nullptr;
}
BENCHMARK(BM_NextAutoIncrementUnderLock);

void BM_AtomicFetchAdd(benchmark::State& state) {
  std::atomic<uint64_t> counter{1};
  for (auto _ : state) benchmark::DoNotOptimize(counter.fetch_add(1, std::memory_order_acq_rel));
}
BENCHMARK(BM_AtomicFetchAdd);

std::vector<std::string> MemberNames() {
  std::vector<std::string> names;
  for (int m = 1; m <= 20; ++m) names.push_back("member_" + std::to_string(m));
  return names;
}

void BM_ConvertEnumText(benchmark::State& state) {
  const std::vector<std::string> names = MemberNames();
  std::vector<const char*> members;
  for (const std::string& name : names) members.push_back(name.c_str());
  testing::TableHolder table(testing::MakeTable({{"E", ValueType::Enum, members}}));
  const ValueCell in = BytesCell(ValueType::Varchar, "MEMBER_20", 10);
  ValueCell out{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(ConvertEnumSetValue(*table, 0, in, out));
    benchmark::DoNotOptimize(out.Int());
  }
}
BENCHMARK(BM_ConvertEnumText);

void BM_UnorderedMapFind(benchmark::State& state) {
  std::unordered_map<std::string, int> map;
  int k = 1;
  for (const std::string& name : MemberNames()) map.emplace(name, k++);
  const std::string key = "member_20";
  for (auto _ : state) {
    auto it = map.find(key);
    benchmark::DoNotOptimize(it->second);
  }
}
BENCHMARK(BM_UnorderedMapFind);

}  // namespace

BENCHMARK_MAIN();
