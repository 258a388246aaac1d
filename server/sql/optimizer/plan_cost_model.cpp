#include "server/sql/optimizer/plan_cost_model.h"

#include <atomic>
#include <cmath>

#include "server/catalog/dictionary/object_info.h"
#include "server/sql/optimizer/default_selectivity.h"
#include "server/system/virtual_object_manage.h"

namespace trelun {
namespace {

constexpr double kIndexRowCost = 0.005;
constexpr double kScanRowCost = 0.01;
constexpr double kRandomRowCost = 0.01;
// Block counts taken for a table without object manager.
constexpr double kIndexBlocksWithoutManager = 10000;
constexpr double kScanBlocksWithoutManager = 1000;
// The cost of a table the catalogue does not know.
constexpr double kUnknownTableCost = 4.0;

std::atomic<bool> g_block_counts{false};

// The index depth: the smallest d with 2^d >= trunc(t), 0 for t <= 1.
double IndexDepth(double t) {
  const double rows = std::trunc(t);
  if (rows <= 1) return 0;
  double depth = 0;
  for (double reach = 1; reach < rows && depth < 64; reach *= 2) ++depth;
  return depth;
}

}  // namespace

TableCostFacts CostFactsOf(const ObjectInfo* table) {
  TableCostFacts facts;
  if (table == nullptr) return facts;
  facts.exists = true;
  facts.has_counter = table->m_pRowCount != nullptr;
  facts.rows = static_cast<double>(facts.has_counter ? StoredRowCount(*table) : kRowsWithoutCounter);
  if (table->m_pObjectManage != nullptr && g_block_counts.load(std::memory_order_acquire)) {
    facts.has_blocks = true;
    facts.blocks = static_cast<double>(static_cast<IVirtualObjectManage*>(table->m_pObjectManage)->GetBlockCount());
  }
  return facts;
}

void RegisterTableBlockCounts() { g_block_counts.store(true, std::memory_order_release); }

double IndexAccessCost(const TableCostFacts& table, double t, double k, double x, bool random, bool statistics) {
  if (!table.exists) return kUnknownTableCost;
  double cost = kIndexRowCost * (IndexDepth(t) + 1) + x + kIndexRowCost * k;
  if (!random) return cost;
  cost += kRandomRowCost * k;
  if (!statistics) {
    const double blocks = table.has_blocks ? table.blocks : kIndexBlocksWithoutManager;
    // Rows met per block read: one row is one block; many rows spread over
    // at most twice the table's blocks.
    const double reads = k == 1 ? 1 : 2 * blocks * k / (2 * blocks + k);
    cost += 2 * reads;
  }
  return cost;
}

double ScanCost(const TableCostFacts& table, double t, bool statistics) {
  if (!table.exists) return kUnknownTableCost;
  const double blocks = statistics ? 0 : table.has_blocks ? table.blocks : kScanBlocksWithoutManager;
  return kScanRowCost * t + blocks;
}

JoinEstimate NestedLoopJoin(double outer_rows, double outer_cost, double inner_rows, double inner_cost,
                            bool statistics) {
  // Outside statistics mode a rescan is weighed four times: nothing tells
  // how much of it the cache still holds.
  const double per_outer_row = statistics ? inner_cost : 4 * inner_cost;
  return {outer_rows * inner_rows, outer_rows * per_outer_row + outer_cost};
}

double JoinFanOut(uint8_t method, double outer_table_rows, double inner_table_rows, uint8_t key_class) {
  if (outer_table_rows < 0) return 2;
  const double g = outer_table_rows <= 0 ? 1 : outer_table_rows;
  const double t = inner_table_rows;
  double base = 1;
  if (method == 2) {
    base = key_class == 2 ? 4 : 1;
  } else {
    base = key_class != 0 ? 8 : 2;
  }
  return g > t ? base : base * t / g;
}

}  // namespace trelun
