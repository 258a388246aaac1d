// The lists an UPDATE's SET mapping and a statement's row writes make for
// every statement (the slots of a 4-column table, the items of a 2-item
// list, a block number or two), as InlineArray: against the same lists as
// std::vector kept from one statement to the next (the floor: no heap call
// at all) and as std::vector made for each statement (what the server made
// before: a heap call a list).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/lists/inline_array.h"

namespace trelun {
namespace {

constexpr uint32_t kSlots = 4;
constexpr uint32_t kItems = 2;

template <typename Pointers, typename Bytes>
void MapOneStatement(Pointers& assignments, Bytes& given, Bytes& order, Pointers& order_items, const void* item) {
  assignments.assign(kSlots, nullptr);
  given.assign(kSlots, 0);
  order.clear();
  order_items.clear();
  for (uint32_t k = 0; k < kItems; ++k) {
    const uint32_t slot = (k * 3 + 1) % kSlots;
    order.push_back(static_cast<uint8_t>(slot));
    order_items.push_back(item);
    assignments[slot] = item;
    given[slot] = 1;
  }
}

// The lists' room is taken as used, so that nothing of a round is left out.
template <typename... Lists>
void KeepLists(Lists&... lists) {
  (benchmark::DoNotOptimize(lists.data()), ...);
}

void BM_StatementListsInline(benchmark::State& state) {
  const int item = 0;
  for (auto _ : state) {
    InlineArray<const void*, 32> assignments;
    InlineArray<uint8_t, 32> given;
    InlineArray<uint8_t, 32> order;
    InlineArray<const void*, 32> order_items;
    bool ok = assignments.Assign(kSlots, nullptr) && given.Assign(kSlots, 0);
    for (uint32_t k = 0; k < kItems; ++k) {
      const uint32_t slot = (k * 3 + 1) % kSlots;
      ok = ok && order.PushBack(static_cast<uint8_t>(slot)) && order_items.PushBack(&item);
      assignments[slot] = &item;
      given[slot] = 1;
    }
    if (!ok) state.SkipWithError("no room");
    KeepLists(assignments, given, order, order_items);
  }
}
BENCHMARK(BM_StatementListsInline);

void BM_StatementListsVectorKept(benchmark::State& state) {
  const int item = 0;
  std::vector<const void*> assignments;
  std::vector<uint8_t> given;
  std::vector<uint8_t> order;
  std::vector<const void*> order_items;
  for (auto _ : state) {
    MapOneStatement(assignments, given, order, order_items, &item);
    KeepLists(assignments, given, order, order_items);
  }
}
BENCHMARK(BM_StatementListsVectorKept);

void BM_StatementListsVectorPerStatement(benchmark::State& state) {
  const int item = 0;
  for (auto _ : state) {
    std::vector<const void*> assignments;
    std::vector<uint8_t> given;
    std::vector<uint8_t> order;
    std::vector<const void*> order_items;
    MapOneStatement(assignments, given, order, order_items, &item);
    KeepLists(assignments, given, order, order_items);
  }
}
BENCHMARK(BM_StatementListsVectorPerStatement);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
